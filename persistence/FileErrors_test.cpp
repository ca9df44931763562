/*
 * Runs a table of system errors through FileError and compares both the code and the text of the
 * resulting error. The rows are chosen at build time, Windows numbers or errno values, while one
 * loop serves both sets. Rows with a platform code and rows that fall back to the raw number go
 * through the same two checks.
 */
#include "persistence/FileErrors.h"

#include <gtest/gtest.h>

#include <cerrno>

#if defined(_WIN32)
#include <windows.h>
#endif

TEST(FileErrors, SystemErrorsBecomeThePlatformTexts) {
  struct TCase {
    int SystemError;
    int Code;
    const char* Text;
  };
  const TCase cases[] = {
#if defined(_WIN32)
      // The system's numbers are the codes where they have a text.
      {ERROR_FILE_NOT_FOUND, 2, "Datei nicht gefunden"},
      {ERROR_PATH_NOT_FOUND, 3, "Ungültiger Dateiname"},
      {ERROR_INVALID_NAME, 3, "Ungültiger Dateiname"},
      {ERROR_FILENAME_EXCED_RANGE, 3, "Ungültiger Dateiname"},
      {ERROR_TOO_MANY_OPEN_FILES, 4, "Zu viele geöffnete Dateien"},
      {ERROR_ACCESS_DENIED, 5, "Dateizugriff verweigert"},
      {ERROR_WRITE_PROTECT, 5, "Dateizugriff verweigert"},
      {ERROR_DISK_FULL, 101, "Zu wenig Speicherplatz"},
      {ERROR_HANDLE_DISK_FULL, 101, "Zu wenig Speicherplatz"},
      {ERROR_SHARING_VIOLATION, 32, "E/A-Fehler 32"},
      {ERROR_LOCK_VIOLATION, 33, "E/A-Fehler 33"},
      {ERROR_NOT_READY, 21, "E/A-Fehler 21"},
#else
      {ENOENT, 2, "Datei nicht gefunden"},
      {ENOTDIR, 3, "Ungültiger Dateiname"},
      {ENAMETOOLONG, 3, "Ungültiger Dateiname"},
      {EMFILE, 4, "Zu viele geöffnete Dateien"},
      {EACCES, 5, "Dateizugriff verweigert"},
      {EROFS, 5, "Dateizugriff verweigert"},
      {EISDIR, 5, "Dateizugriff verweigert"},
      {ENOSPC, 101, "Zu wenig Speicherplatz"},
      {EDQUOT, 101, "Zu wenig Speicherplatz"},
      // Without a platform code the system's number stands, even where it equals one of those codes.
      {EIO, EIO, "E/A-Fehler 5"},
      {EINTR, EINTR, "E/A-Fehler 4"},
      {EBUSY, EBUSY, "E/A-Fehler 16"},
#endif
  };
  for (const TCase& c : cases) {
    const EInOutError error = FileError(c.SystemError);
    // The streamed number names the failing row, since EXPECT lets the loop run on.
    EXPECT_EQ(error.ErrorCode, c.Code) << c.SystemError;
    // Compares characters, not pointers. On Linux only the text tells EIO from EACCES, as both end
    // with code 5.
    EXPECT_STREQ(error.what(), c.Text) << c.SystemError;
  }
}
