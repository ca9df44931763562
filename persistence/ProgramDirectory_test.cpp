#include "persistence/ProgramDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>

TEST(ProgramDirectory, CutsBackToTheLastSeparatorAndKeepsIt) {
  struct TCase {
    const char* Path;
    char Separator;
    const char* Directory;
  };
  const TCase cases[] = {
      {R"(C:\Vermessung\Prog.exe)", '\\', R"(C:\Vermessung\)"},
      {R"(C:\Prog.exe)", '\\', R"(C:\)"},
      {"/opt/panolot/bin/Panolot", '/', "/opt/panolot/bin/"},
      {"/Panolot", '/', "/"},
      {"Panolot", '/', ""},
      {"", '/', ""},
      {"/a/b/", '/', "/a/b/"},
  };
  for (const TCase& c : cases) EXPECT_EQ(CutToLastSeparator(c.Path, c.Separator), c.Directory) << c.Path;
}

TEST(ProgramDirectory, IsTheDirectoryOfThisTestProgram) {
  const std::string directory = ProgramDirectory();
  ASSERT_FALSE(directory.empty());
  const char last = directory.back();
  EXPECT_TRUE(last == '/' || last == '\\');
  // The directory holds this very program, whatever the working directory is.
  const std::filesystem::path here = std::filesystem::u8path(directory);
  EXPECT_TRUE(std::filesystem::exists(here / "persistence_tests") ||
              std::filesystem::exists(here / "persistence_tests.exe"));
}
