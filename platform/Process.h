#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

namespace platform {

// Starts the program file at an absolute path as a process of its own: no arguments, no shell and
// no search path, the given working directory, this program's environment. Returns false, having
// started nothing, when the path is not absolute or the program cannot be started.
// Once it runs, calls started() with its process id and then waits until the process has ended,
// however it ends. Meanwhile this program's windows repaint and it still hands its clipboard text to
// readers, but every input to its windows (keys, mouse, wheel, touch) is dropped and every request to
// close one of them refused, also those that come from the window system: none of it takes effect
// when the wait is over. Returns true after the end.
bool RunProgramAndWait(const QString& program, const QString& workingDirectory,
                       const std::function<void(qint64 processId)>& started);

}  // namespace platform
