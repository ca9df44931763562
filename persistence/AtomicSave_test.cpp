#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/Errors.h"
#include "persistence/FileSystem.h"
#include "persistence/ProjectFile.h"
#include "persistence/Settings.h"
#include "tests/support/TempFolders.h"

namespace {

using testfolders::ReadBytes;
using testfolders::TReadOnlyFolder;
using testfolders::TSmallFileSystem;
using testfolders::TTempFolder;
using testfolders::WriteBytes;

TSurvey SurveyWithPoints(int count, double seed) {
  TSurvey s;
  s.FPanoFile = {"/daten/p0.bmp", "/daten/p1.bmp", "/daten/p2.bmp"};
  s.Alignment.P0NPHoehe = seed;
  for (int i = 0; i < count; ++i) {
    const double v = seed + i * 0.001234567890123;
    s.FPoints.push_back({v, -v / 9, v / 3, v + 180, v / 11, v + 90, -v / 13});
  }
  return s;
}

std::string ErrorOf(const std::function<void()>& command) {
  try {
    command();
  } catch (const EPanolotError& e) {
    return e.what();
  }
  return "";
}

#if defined(_WIN32)

std::wstring Wide(const std::string& utf8) { return testfolders::PathOf(utf8).wstring(); }

// The file held open as another program would hold it, sharing only what `share` allows.
class THeldFile {
public:
  THeldFile(const std::string& path, DWORD share)
      : FHandle(CreateFileW(Wide(path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  ~THeldFile() {
    if (FHandle != INVALID_HANDLE_VALUE) CloseHandle(FHandle);
  }
  THeldFile(const THeldFile&) = delete;
  THeldFile& operator=(const THeldFile&) = delete;
  bool Ok() const { return FHandle != INVALID_HANDLE_VALUE; }

private:
  HANDLE FHandle;
};

// Started again with this variable set, the test program saves into that file until it is killed.
constexpr const wchar_t* kSaveLoopVariable = L"PANOLOT_TEST_SAVE_LOOP";

#endif

}  // namespace

// Whatever makes a save fail, the error is the platform's text and the old file keeps every byte; no
// temporary file is left behind.
TEST(AtomicSave, FailedSavesLeaveTheOldFile) {
  const std::string old = ProjectText(SurveyWithPoints(10, 1), ',');
  const TSurvey large = SurveyWithPoints(3000, 2);  // about 200 KB: more than the small disk holds

  {
    SCOPED_TRACE("disk full");
    TSmallFileSystem disk(64);
    if (!disk.Ok()) {
      std::printf("[  SKIPPED ] disk full: %s\n", disk.Why().c_str());
    } else {
      WriteBytes(disk.File("projekt.txt"), old);
      EXPECT_EQ(ErrorOf([&] { SaveProjectFile(disk.File("projekt.txt"), large, ','); }), "Zu wenig Speicherplatz");
      EXPECT_EQ(ReadBytes(disk.File("projekt.txt")), old);
      EXPECT_EQ(testfolders::EntryCount(disk.Folder()), 1u);
      // The settings file likewise, once the disk is full to the last byte.
      WriteBytes(disk.File(kSettingsFileName), "/alt/projekt.txt\r\n");
      WriteBytes(disk.File("fill"), "");
      {
        std::FILE* fill = std::fopen(disk.File("fill").c_str(), "wb");
        const std::string block(4096, 'x');
        while (std::fwrite(block.data(), 1, block.size(), fill) == block.size() && std::fflush(fill) == 0) {
        }
        std::fclose(fill);
      }
      EXPECT_EQ(ErrorOf([&] { WriteSettings({disk.Folder(), ""}, std::string(8192, 'n')); }), "Zu wenig Speicherplatz");
      EXPECT_EQ(ReadBytes(disk.File(kSettingsFileName)), "/alt/projekt.txt\r\n");
    }
  }
  {
    SCOPED_TRACE("read-only folder");
    TReadOnlyFolder folder(testfolders::TFiles{{"projekt.txt", old}});
    if (!folder.Ok()) {
      std::printf("[  SKIPPED ] read-only folder: %s\n", folder.Why().c_str());
    } else {
      EXPECT_EQ(ErrorOf([&] { SaveProjectFile(folder.File("projekt.txt"), large, ','); }), "Dateizugriff verweigert");
      EXPECT_EQ(ReadBytes(folder.File("projekt.txt")), old);
      EXPECT_EQ(testfolders::EntryCount(folder.Folder()), 1u);
    }
  }
#if defined(_WIN32)
  // Another program holds the file: one that keeps it from being written fails the save before anything is
  // written, one that keeps it from being replaced fails it at the rename; the new bytes are gone either way.
  struct THolder {
    const char* Name;
    DWORD Share;
    std::vector<std::string> Errors;
  };
  const THolder holders[] = {
      {"held open against writing", FILE_SHARE_READ, {"E/A-Fehler 32"}},
      {"held open against replacing", FILE_SHARE_READ | FILE_SHARE_WRITE,
       {"Dateizugriff verweigert", "E/A-Fehler 32"}},
  };
  for (const THolder& holder : holders) {
    SCOPED_TRACE(holder.Name);
    TTempFolder folder;
    WriteBytes(folder.File("projekt.txt"), old);
    {
      THeldFile held(folder.File("projekt.txt"), holder.Share);
      ASSERT_TRUE(held.Ok());
      const std::string error = ErrorOf([&] { SaveProjectFile(folder.File("projekt.txt"), large, ','); });
      EXPECT_NE(std::find(holder.Errors.begin(), holder.Errors.end(), error), holder.Errors.end()) << error;
    }
    EXPECT_EQ(ReadBytes(folder.File("projekt.txt")), old);
    EXPECT_EQ(testfolders::EntryCount(folder.Folder()), 1u);
  }
#endif
  {
    SCOPED_TRACE("a folder of that name");
    TTempFolder folder;
    std::filesystem::create_directory(testfolders::PathOf(folder.File("projekt.txt")));
    WriteBytes(folder.File("projekt.txt/inhalt"), old);
    EXPECT_EQ(ErrorOf([&] { SaveProjectFile(folder.File("projekt.txt"), large, ','); }), "Dateizugriff verweigert");
    EXPECT_EQ(ReadBytes(folder.File("projekt.txt/inhalt")), old);
    EXPECT_EQ(testfolders::EntryCount(folder.Folder()), 1u);
  }
#if defined(_WIN32)
  {
    SCOPED_TRACE("read-only file");
    TTempFolder folder;
    WriteBytes(folder.File("projekt.txt"), old);
    ASSERT_TRUE(SetFileAttributesW(Wide(folder.File("projekt.txt")).c_str(), FILE_ATTRIBUTE_READONLY));
#else
  if (::geteuid() != 0) {  // root may write any file
    SCOPED_TRACE("read-only file");
    TTempFolder folder;
    WriteBytes(folder.File("projekt.txt"), old);
    ::chmod(folder.File("projekt.txt").c_str(), 0444);
#endif
    EXPECT_EQ(ErrorOf([&] { SaveProjectFile(folder.File("projekt.txt"), large, ','); }), "Dateizugriff verweigert");
    EXPECT_EQ(ReadBytes(folder.File("projekt.txt")), old);
    EXPECT_EQ(testfolders::EntryCount(folder.Folder()), 1u);
#if defined(_WIN32)
    SetFileAttributesW(Wide(folder.File("projekt.txt")).c_str(), FILE_ATTRIBUTE_NORMAL);  // to be removed
#endif
  }
}

#if defined(_WIN32)

namespace {

// The test program started again with the loop variable naming the file, its output thrown away.
PROCESS_INFORMATION StartSaveLoop(const std::string& path) {
  std::wstring self(32768, L'\0');
  self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  std::wstring command = L"\"" + self + L"\" --gtest_filter=AtomicSave.KilledSaveLeavesOldOrNewNeverAMix";
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const HANDLE nothing = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inherited, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = startup.hStdOutput = startup.hStdError = nothing;
  PROCESS_INFORMATION process{};
  SetEnvironmentVariableW(kSaveLoopVariable, Wide(path).c_str());
  if (!CreateProcessW(self.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    process = {};
  }
  SetEnvironmentVariableW(kSaveLoopVariable, nullptr);
  CloseHandle(nothing);
  return process;
}

}  // namespace

#endif

// A save killed at any moment leaves the old file or the new one, whole.
TEST(AtomicSave, KilledSaveLeavesOldOrNewNeverAMix) {
  const TSurvey a = SurveyWithPoints(8000, 1);
  const TSurvey b = SurveyWithPoints(6000, 5);
#if defined(_WIN32)
  if (const wchar_t* loop = _wgetenv(kSaveLoopVariable)) {
    const std::string path = testfolders::Utf8(std::filesystem::path(loop));
    for (int i = 0;; ++i) SaveProjectFile(path, i % 2 == 0 ? b : a, ',');
  }
#endif
  TTempFolder folder;
  const std::string path = folder.File("projekt.txt");
  const std::string textA = ProjectText(a, ',');
  const std::string textB = ProjectText(b, ',');
  WriteBytes(path, textA);
  std::mt19937 random(3);
#if defined(_WIN32)
  // Windows has no fork: the test program itself, started again, saves until it is terminated, at a random
  // moment of a save once it writes its first temporary file.
  const auto started = std::chrono::steady_clock::now();
  SaveProjectFile(path, a, ',');
  const auto saveTime = std::chrono::steady_clock::now() - started;
  std::uniform_int_distribution<long long> delayUs(
      0, 2 * std::chrono::duration_cast<std::chrono::microseconds>(saveTime).count());
#else
  std::uniform_int_distribution<int> delayMs(1, 300);
#endif
  int sawNew = 0;
  for (int round = 0; round < 12; ++round) {
#if defined(_WIN32)
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(testfolders::PathOf(folder.Folder()))) {
      if (entry.path().filename() != "projekt.txt") std::filesystem::remove(entry.path(), ignored);
    }
    const PROCESS_INFORMATION child = StartSaveLoop(path);
    ASSERT_NE(child.hProcess, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (testfolders::EntryCount(folder.Folder()) < 2 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
    TerminateProcess(child.hProcess, 1);
    WaitForSingleObject(child.hProcess, INFINITE);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
#else
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0;; ++i) SaveProjectFile(path, i % 2 == 0 ? b : a, ',');
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
#endif
    const std::string now = ReadBytes(path);
    ASSERT_TRUE(now == textA || now == textB) << "round " << round << ": a file of " << now.size() << " bytes";
    sawNew += now == textB;
  }
  std::printf("the new file stood %d of 12 times\n", sawNew);
}

#if defined(_WIN32)

// A replaced file keeps the attributes a user gave it; a new one gets none.
TEST(AtomicSave, ReplacedFileKeepsItsAttributes) {
  TTempFolder folder;
  const std::wstring path = Wide(folder.File("projekt.txt"));
  WriteFileAtomically(folder.File("projekt.txt"), "a");
  EXPECT_EQ(GetFileAttributesW(path.c_str()) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY), 0u);
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN));
  WriteFileAtomically(folder.File("projekt.txt"), "b");
  EXPECT_NE(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_EQ(ReadBytes(folder.File("projekt.txt")), "b");
  EXPECT_EQ(testfolders::EntryCount(folder.Folder()), 1u);
}

#else

// A new file follows the umask; a replaced one keeps its permissions; a link stays a link to the new file.
// (POSIX only: Windows has no file modes or umask, and its links need rights a user rarely has.)
TEST(AtomicSave, PermissionsAndLinks) {
  TTempFolder folder;
  const mode_t mask = ::umask(022);
  WriteFileAtomically(folder.File("neu.txt"), "a");
  struct stat status {};
  ASSERT_EQ(::stat(folder.File("neu.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0644u);

  ::chmod(folder.File("neu.txt").c_str(), 0640);
  WriteFileAtomically(folder.File("neu.txt"), "b");
  ASSERT_EQ(::stat(folder.File("neu.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
  ::umask(mask);

  std::filesystem::create_directory(folder.File("echt"));
  WriteBytes(folder.File("echt/p.txt"), "alt");
  std::filesystem::create_symlink("echt/p.txt", folder.File("link.txt"));
  WriteFileAtomically(folder.File("link.txt"), "neu");
  EXPECT_TRUE(std::filesystem::is_symlink(folder.File("link.txt")));
  EXPECT_EQ(ReadBytes(folder.File("echt/p.txt")), "neu");
  EXPECT_EQ(testfolders::EntryCount(folder.File("echt")), 1u);
}

#endif
