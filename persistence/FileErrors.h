#pragma once

#include "core/Errors.h"

// The one place where the system's file errors become the program's file error texts.
//
// A system error maps to the platform code that fits it: a missing file or folder 2, an invalid name 3,
// too many open files 4, access denied or a read-only file system 5, a full disk 101. Any other error
// keeps the system's own number and reads "E/A-Fehler <number>".

// The platform code for a system error number (errno here, GetLastError on Windows), or 0 when no
// platform code fits.
int PlatformFileCode(int systemError);

// The error to raise for a failed file operation with that system error number.
EInOutError FileError(int systemError);

[[noreturn]] void RaiseFileError(int systemError);
