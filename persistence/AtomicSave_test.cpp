#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>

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
  {
    SCOPED_TRACE("a folder of that name");
    TTempFolder folder;
    std::filesystem::create_directory(folder.File("projekt.txt"));
    WriteBytes(folder.File("projekt.txt/inhalt"), old);
    EXPECT_EQ(ErrorOf([&] { SaveProjectFile(folder.File("projekt.txt"), large, ','); }), "Dateizugriff verweigert");
    EXPECT_EQ(ReadBytes(folder.File("projekt.txt/inhalt")), old);
    EXPECT_EQ(testfolders::EntryCount(folder.Folder()), 1u);
  }
  if (::geteuid() != 0) {
    SCOPED_TRACE("read-only file");
    TTempFolder folder;
    WriteBytes(folder.File("projekt.txt"), old);
    ::chmod(folder.File("projekt.txt").c_str(), 0444);
    EXPECT_EQ(ErrorOf([&] { SaveProjectFile(folder.File("projekt.txt"), large, ','); }), "Dateizugriff verweigert");
    EXPECT_EQ(ReadBytes(folder.File("projekt.txt")), old);
  }
}

// A save killed at any moment leaves the old file or the new one, whole.
TEST(AtomicSave, KilledSaveLeavesOldOrNewNeverAMix) {
  TTempFolder folder;
  const std::string path = folder.File("projekt.txt");
  const TSurvey a = SurveyWithPoints(8000, 1);
  const TSurvey b = SurveyWithPoints(6000, 5);
  const std::string textA = ProjectText(a, ',');
  const std::string textB = ProjectText(b, ',');
  WriteBytes(path, textA);
  std::mt19937 random(3);
  std::uniform_int_distribution<int> delayMs(1, 300);
  int sawNew = 0;
  for (int round = 0; round < 12; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0;; ++i) SaveProjectFile(path, i % 2 == 0 ? b : a, ',');
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    const std::string now = ReadBytes(path);
    ASSERT_TRUE(now == textA || now == textB) << "round " << round << ": a file of " << now.size() << " bytes";
    sawNew += now == textB;
  }
  std::printf("the new file stood %d of 12 times\n", sawNew);
}

// A new file follows the umask; a replaced one keeps its permissions; a link stays a link to the new file.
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
