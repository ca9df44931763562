#include "platform/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "platform/NativeX11.h"

namespace platform {

TClipboardHooks& ClipboardHooks() {
  static TClipboardHooks hooks;
  return hooks;
}

void SetClipboardText(const QString& text) {
  if (ClipboardHooks().SetText) return ClipboardHooks().SetText(text);
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) throw EClipboardError();
  auto* data = new QMimeData;
  data->setText(text);
  clipboard->setMimeData(data, QClipboard::Clipboard);
  // Whether this program became the owner: X11 and Wayland answer the data's reader with the data
  // set here only while it is; Windows reports it directly. Elsewhere the text cannot be refused.
  const QString platform = QGuiApplication::platformName();
  bool owned = true;
  if (platform == QLatin1String("xcb") || platform == QLatin1String("wayland")) {
    owned = clipboard->mimeData(QClipboard::Clipboard) == data;
  } else if (platform == QLatin1String("windows")) {
    owned = clipboard->ownsClipboard();
  }
  if (!owned) throw EClipboardError();
}

TClipboardKeeper::TClipboardKeeper(qint64 processId) : ProcessId_(processId) {
  x11::TClipboardOwner owner;
  if (!x11::ClipboardOwner(owner)) return;
  QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] { ClipboardChanged(); });
}

void TClipboardKeeper::ClipboardChanged() {
  x11::TClipboardOwner owner;
  // Nobody's clipboard: the program has ended, or whoever owned it gave it up; what was noted stays.
  if (!x11::ClipboardOwner(owner) || owner.Window == 0) return;
  // A server that does not tell the owner's process leaves every text as the program's.
  if (owner.ProcessId != 0 && owner.ProcessId != ProcessId_) {
    Text_.reset();
    return;
  }
  const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
  if (data != nullptr && data->hasText()) {
    Text_ = data->text();
  } else {
    Text_.reset();
  }
  Owner_ = owner.Window;
}

void TClipboardKeeper::TakeOver() {
  if (!Text_) return;
  x11::TClipboardOwner owner;
  if (!x11::ClipboardOwner(owner)) return;
  // The window the program served its text from may still be the owner for a moment after the
  // program's end, until the server has noticed it.
  if (owner.Window != 0 && owner.Window != Owner_) return;
  SetClipboardText(*Text_);
}

}  // namespace platform
