#pragma once

#include <QString>
#include <functional>

namespace platform {

// Starts the program file at an absolute path as a process of its own: no arguments, no shell and
// no search path, the given working directory, this program's environment. Returns false, having
// started nothing, when the path is not absolute or the program cannot be started.
// Once it runs, calls started() and then waits until the process has ended, however it ends, in an
// event loop that takes no user input: windows still repaint and this program still hands its
// clipboard text to readers. Returns true after the end.
bool RunProgramAndWait(const QString& program, const QString& workingDirectory, const std::function<void()>& started);

}  // namespace platform
