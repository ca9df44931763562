/*
 * Turns a system error number into the exception to throw, in two steps. PlatformFileCode picks a
 * code through a switch for the system being built for, and a 0 from it sends FileError to the raw
 * number with a text of its own.
 */
#include "persistence/FileErrors.h"

#include <cerrno>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#endif

int PlatformFileCode(int systemError) {
#if defined(_WIN32)
  switch (systemError) {
    // The system's own numbers where they have a text; the rest count as the nearest of them.
    case ERROR_FILE_NOT_FOUND:
      return 2;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
      return 3;
    case ERROR_TOO_MANY_OPEN_FILES:
      return 4;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return 5;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return 101;
    default:
      return 0;
  }
#else
  switch (systemError) {
    case ENOENT:
      return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case EILSEQ:
    // ReadFileBytes raises EINVAL itself for a path with a NUL in it.
    case EINVAL:
    case ELOOP:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return 5;
    case ENOSPC:
    case EDQUOT:
      return 101;
    default:
      return 0;
  }
#endif
}

EInOutError FileError(int systemError) {
  const int code = PlatformFileCode(systemError);
  if (code != 0) return EInOutError(code);
  // The text is passed along because the number alone can mislead: EIO is 5 on Linux, the code of
  // denied access.
  return EInOutError(systemError, "E/A-Fehler " + std::to_string(systemError));
}

void RaiseFileError(int systemError) {
  throw FileError(systemError);
}
