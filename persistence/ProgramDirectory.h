#pragma once

#include <string>

// The directory of the running program file, as the system reports it for this process (never
// argv[0] or the working directory), with its trailing separator: "/opt/panolot/bin/" here,
// "C:\Vermessung\" on Windows. UTF-8. Empty when the system cannot tell.
std::string ProgramDirectory();

// A program file's path cut back to its last separator, which it keeps. A path without any
// separator gives an empty text.
std::string CutToLastSeparator(const std::string& path, char separator);
