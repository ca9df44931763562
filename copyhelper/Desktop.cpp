/*
 * Reaches the clipboard, the beep and the error box through hooks first and through Qt when no
 * hook is set. A failed clipboard access leaves as EClipboardError, and TApplication::notify turns
 * exceptions that escape an event handler into a queued error box.
 */
#include "copyhelper/Desktop.h"

#include <QClipboard>
#include <QMessageBox>
#include <QMimeData>

namespace panoclip {

TDesktopHooks& DesktopHooks() {
  // One instance shared by all callers; a hook stays in force until it is assigned again.
  static TDesktopHooks hooks;
  return hooks;
}

QString ClipboardText() {
  if (DesktopHooks().ClipboardText) return DesktopHooks().ClipboardText();
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) throw EClipboardError();
  return clipboard->text(QClipboard::Clipboard);
}

void SetClipboardText(const QString& text) {
  if (DesktopHooks().SetClipboardText) return DesktopHooks().SetClipboardText(text);
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) throw EClipboardError();
  // The clipboard takes ownership of this object in setMimeData, so it is not deleted here. The
  // pointer is kept for the ownership test below.
  auto* data = new QMimeData;
  data->setText(text);
  clipboard->setMimeData(data, QClipboard::Clipboard);
  // Whether this program became the owner: X11 and Wayland answer readers with the data set here
  // only while it is; Windows reports it directly. Elsewhere the text cannot be refused.
  const QString platform = QGuiApplication::platformName();
  bool owned = true;
  if (platform == QLatin1String("xcb") || platform == QLatin1String("wayland")) {
    owned = clipboard->mimeData(QClipboard::Clipboard) == data;
  } else if (platform == QLatin1String("windows")) {
    owned = clipboard->ownsClipboard();
  }
  if (!owned) throw EClipboardError();
}

void Beep() {
  if (DesktopHooks().Beep) return DesktopHooks().Beep();
  QApplication::beep();
}

void ShowErrorBox(const QString& text) {
  if (DesktopHooks().ErrorBox) return DesktopHooks().ErrorBox(text);
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Panoclip"), text, QMessageBox::NoButton,
                  QApplication::activeWindow());
  box.setTextFormat(Qt::PlainText);
  box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  box.exec();
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    // The text is copied now because the box opens later, when the exception object is gone.
    const QString text = QString::fromUtf8(error.what());
    // Queued, so that the box's own event loop starts after this dispatch has returned and not
    // inside it.
    QMetaObject::invokeMethod(this, [text] { ShowErrorBox(text); }, Qt::QueuedConnection);
  } catch (...) {
    QMetaObject::invokeMethod(this, [] { ShowErrorBox(QStringLiteral("Unbekannter Fehler")); }, Qt::QueuedConnection);
  }
  // Reports the event as handled, although its handler was cut short.
  return true;
}

}  // namespace panoclip
