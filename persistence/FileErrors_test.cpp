#include "persistence/FileErrors.h"

#include <gtest/gtest.h>

#include <cerrno>

TEST(FileErrors, SystemErrorsBecomeThePlatformTexts) {
  struct TCase {
    int SystemError;
    int Code;
    const char* Text;
  };
  const TCase cases[] = {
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
  };
  for (const TCase& c : cases) {
    const EInOutError error = FileError(c.SystemError);
    EXPECT_EQ(error.ErrorCode, c.Code) << c.SystemError;
    EXPECT_STREQ(error.what(), c.Text) << c.SystemError;
  }
}
