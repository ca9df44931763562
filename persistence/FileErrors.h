#pragma once

#include "core/Errors.h"

// The one place where the system's file errors become the program's file error texts.
//
// A system error maps to the platform code that fits it: a missing file 2 (here also a missing folder, which
// the system does not tell apart), an invalid name 3 (on Windows also a missing folder, the system's
// ERROR_PATH_NOT_FOUND), too many open files 4, access denied or a read-only file system 5, a full disk 101.
// Any other error keeps the system's own number and reads "E/A-Fehler <number>" (on Windows for example 32,
// a file another program holds open).

// The platform code for a system error number (errno here, GetLastError on Windows), or 0 when no
// platform code fits.
int PlatformFileCode(int systemError);

// The error to raise for a failed file operation with that system error number.
EInOutError FileError(int systemError);

[[noreturn]] void RaiseFileError(int systemError);
