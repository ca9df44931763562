#include "platform/Process.h"

#include <QDir>
#include <QEventLoop>
#include <QProcess>

namespace platform {

bool RunProgramAndWait(const QString& program, const QString& workingDirectory, const std::function<void()>& started) {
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
  if (started) started();
  // finished() may already have come while started() ran.
  if (process.state() != QProcess::NotRunning) loop.exec(QEventLoop::ExcludeUserInputEvents);
  return true;
}

}  // namespace platform
