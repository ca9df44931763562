#include "platform/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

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

}  // namespace platform
