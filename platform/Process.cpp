#include "platform/Process.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QProcess>
#include <QWidget>
#include <QWindow>

namespace platform {

namespace {

bool IsUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::NativeGesture:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      return true;
    default:
      return false;
  }
}

// A window that a close request can end: a native window, or a top-level widget other than a pop-up
// or a tooltip, which close themselves.
bool IsClosableWindow(const QObject* object) {
  if (object->isWindowType()) return true;
  const auto* widget = qobject_cast<const QWidget*>(object);
  if (widget == nullptr || !widget->isWindow()) return false;
  const Qt::WindowType type = widget->windowType();
  return type != Qt::Popup && type != Qt::ToolTip;
}

// Drops all user input and refuses every close request for as long as it lives. Waiting with
// QEventLoop::ExcludeUserInputEvents would not do: Qt holds such events back and delivers them all
// once the wait is over, and counts a window manager's close request among them.
class TInputBlock : public QObject {
public:
  TInputBlock() { QCoreApplication::instance()->installEventFilter(this); }
  ~TInputBlock() override { QCoreApplication::instance()->removeEventFilter(this); }
  TInputBlock(const TInputBlock&) = delete;
  TInputBlock& operator=(const TInputBlock&) = delete;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (IsUserInput(event->type())) return true;
    if (event->type() == QEvent::Close && IsClosableWindow(watched)) {
      event->ignore();
      return true;
    }
    return false;
  }
};

}  // namespace

bool RunProgramAndWait(const QString& program, const QString& workingDirectory,
                       const std::function<void(qint64 processId)>& started) {
  // A relative name would be looked up in the search path.
  if (program.isEmpty() || !QDir::isAbsolutePath(program)) return false;
  QProcess process;
  process.setProgram(program);
  process.setArguments({});
  process.setWorkingDirectory(workingDirectory);
  process.setProcessChannelMode(QProcess::ForwardedChannels);
  process.setInputChannelMode(QProcess::ForwardedInputChannel);
  QEventLoop loop;
  QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
  process.start();
  if (!process.waitForStarted(-1)) return false;
  const TInputBlock block;
  if (started) started(process.processId());
  // finished() may already have come while started() ran.
  if (process.state() != QProcess::NotRunning) loop.exec();
  // What the window system delivered up to the end is still dropped, not left for later.
  QCoreApplication::processEvents();
  return true;
}

}  // namespace platform
