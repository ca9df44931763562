#include "persistence/ProgramDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

#if defined(_WIN32)
constexpr char kSeparator = '\\';
constexpr const char* kProgramName = "persistence_tests.exe";
#else
constexpr char kSeparator = '/';
constexpr const char* kProgramName = "persistence_tests";
#endif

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
  EXPECT_EQ(directory.back(), kSeparator);
  // A full path: from the root here, from a drive ("Z:\" for the root under Wine) on Windows.
  EXPECT_TRUE(fs::u8path(directory).is_absolute()) << directory;
  // The directory holds this very program, whatever the working directory is.
  EXPECT_TRUE(fs::exists(fs::u8path(directory) / kProgramName)) << directory;
}

// A directory name beyond ASCII comes back as UTF-8 (on Windows from the system's wide name): a
// copy of this program started there finds itself by the name ProgramDirectory gives.
TEST(ProgramDirectory, NamesADirectoryWithUmlautsInUtf8) {
  fs::path directory = fs::temp_directory_path() / fs::path(u8"Prüfung Höhe ß");
  directory += " " + std::to_string(std::random_device()());
  fs::create_directories(directory);
  const fs::path copy = directory / kProgramName;
  fs::copy_file(fs::u8path(ProgramDirectory()) / kProgramName, copy, fs::copy_options::overwrite_existing);

#if defined(_WIN32)
  const std::wstring command =
      L"\"\"" + copy.wstring() + L"\" --gtest_brief=1 --gtest_filter=ProgramDirectory.IsTheDirectoryOfThisTestProgram\"";
  const int status = _wsystem(command.c_str());
#else
  const std::string command =
      "'" + copy.string() + "' --gtest_brief=1 --gtest_filter=ProgramDirectory.IsTheDirectoryOfThisTestProgram";
  const int status = std::system(command.c_str());
#endif
  std::error_code ignored;
  fs::remove_all(directory, ignored);
  EXPECT_EQ(status, 0);
}

}  // namespace
