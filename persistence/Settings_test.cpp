#include "persistence/Settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/Errors.h"
#include "tests/support/TempFolders.h"

namespace {

using testfolders::ReadBytes;
using testfolders::TReadOnlyFolder;
using testfolders::TTempFolder;
using testfolders::WriteBytes;

}  // namespace

TEST(Settings, ReadsTheFirstLineUnchanged) {
  struct TCase {
    const char* Name;
    std::optional<std::string> Content;  // none: no file
    std::optional<std::string> Line;
  };
  const TCase cases[] = {
      {"no file", std::nullopt, std::nullopt},
      {"empty file", "", ""},
      {"empty line", "\r\n", ""},
      {"several lines", "C:\\Projekte\\a.txt\r\nC:\\Projekte\\b.txt\r\n", "C:\\Projekte\\a.txt"},
      {"line feed alone, no trimming", "  /home/j\xF6rg/p 1.txt \nx", "  /home/jörg/p 1.txt "},
      {"Windows-1252", "/home/j\xF6rg/p.txt\r\n", "/home/jörg/p.txt"},
      {"beyond Windows-1252", "\x81/home/%CE%A0.txt\r\n", "/home/Π.txt"},
      {"no line end", "/p.txt", "/p.txt"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempFolder program;
    if (c.Content) WriteBytes(program.File(kSettingsFileName), *c.Content);
    EXPECT_EQ(ReadSettings({program.Folder(), ""}), c.Line);
  }
  TTempFolder program;
  std::filesystem::create_directory(testfolders::PathOf(program.File(kSettingsFileName)));
  EXPECT_EQ(ReadSettings({program.Folder(), ""}), std::nullopt);
}

TEST(Settings, WritesOneLine) {
  TTempFolder program;
  WriteBytes(program.File(kSettingsFileName), "alt\r\nzwei\r\n");
  for (const std::string name : {"C:\\Projekte\\b.txt", "", "/home/anna/Πανό.txt", "/daten/caf\xE9.txt"}) {
    WriteSettings({program.Folder(), ""}, name);
    EXPECT_EQ(ReadSettings({program.Folder(), ""}), name);
  }
  WriteSettings({program.Folder(), ""}, "C:\\Projekte\\b.txt");
  EXPECT_EQ(ReadBytes(program.File(kSettingsFileName)), "C:\\Projekte\\b.txt\r\n");
  EXPECT_EQ(testfolders::EntryCount(program.Folder()), 1u);
}

// A program folder that may be written keeps the file; one that may not sends it to the user's configuration
// folder, which is created as needed and read from then on. Until then the file in the program folder is read.
TEST(Settings, UserFolderWhereTheProgramFolderMayNotBeWritten) {
  TTempFolder home;
  const std::string user = home.File("config/Panolot");
  {
    TTempFolder program;
    WriteSettings({program.Folder(), user}, "/p/a.txt");
    EXPECT_EQ(ReadBytes(program.File(kSettingsFileName)), "/p/a.txt\r\n");
    EXPECT_FALSE(std::filesystem::exists(testfolders::PathOf(user)));
  }
  {
    // A program folder that is not there cannot be written either.
    const std::string missing = home.File("fehlt") + "/";
    const std::string elsewhere = home.File("anderswo/config/Panolot");
    EXPECT_EQ(ReadSettings({missing, elsewhere}), std::nullopt);
    WriteSettings({missing, elsewhere}, "/p/c.txt");
    EXPECT_EQ(ReadBytes(elsewhere + "/" + kSettingsFileName), "/p/c.txt\r\n");
    EXPECT_EQ(ReadSettings({missing, elsewhere}), "/p/c.txt");
    EXPECT_FALSE(std::filesystem::exists(testfolders::PathOf(missing)));
  }
  // Windows: Wine, run as root here, ignores a folder's access rights (TReadOnlyFolder says so).
  TReadOnlyFolder program(testfolders::TFiles{{kSettingsFileName, "/von/der/installation.txt\r\n"}});
  if (!program.Ok()) GTEST_SKIP() << program.Why();
  EXPECT_EQ(ReadSettings({program.Folder(), user}), "/von/der/installation.txt");
  // A folder of that name in the user's folder is no settings file either.
  std::filesystem::create_directories(testfolders::PathOf(user + "/" + kSettingsFileName));
  EXPECT_EQ(ReadSettings({program.Folder(), user}), "/von/der/installation.txt");
  std::filesystem::remove(testfolders::PathOf(user + "/" + kSettingsFileName));
  WriteSettings({program.Folder(), user}, "/p/b.txt");
  EXPECT_EQ(ReadBytes(user + "/" + kSettingsFileName), "/p/b.txt\r\n");
  EXPECT_EQ(ReadSettings({program.Folder(), user}), "/p/b.txt");
  EXPECT_EQ(ReadBytes(program.File(kSettingsFileName)), "/von/der/installation.txt\r\n");
}

TEST(Settings, FailedWriteKeepsTheOldState) {
  TTempFolder program;
  std::filesystem::create_directory(testfolders::PathOf(program.File(kSettingsFileName)));
  try {
    WriteSettings({program.Folder(), ""}, "/p/a.txt");
    ADD_FAILURE() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_STREQ(e.what(), "Dateizugriff verweigert");
  }
  EXPECT_TRUE(std::filesystem::is_directory(testfolders::PathOf(program.File(kSettingsFileName))));
  EXPECT_EQ(testfolders::EntryCount(program.Folder()), 1u);
}
