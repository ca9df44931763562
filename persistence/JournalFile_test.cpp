/*
 * Runs the crash journal against real files: creating, locking, appending, cutting, removing,
 * setting aside and listing. Each test works in a random temporary folder of its own and checks
 * results both through the journal object and by reading the disk separately. The folder is
 * declared before the journals in each test, so destruction in reverse order closes the journals
 * first and deletes the folder last.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "persistence/FileSystem.h"
#include "persistence/Journal.h"
#include "persistence/JournalFile.h"

namespace {

namespace fs = std::filesystem;

// A fresh folder, removed with everything in it when this goes.
class TFolder {
public:
  TFolder() {
    // The clock is mixed in because std::random_device may give the same sequence on every run on
    // some platforms, which would make folder names collide.
    std::mt19937_64 random(std::random_device{}() ^
                           static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    FPath = fs::temp_directory_path() / ("panolot-journal-" + std::to_string(random()));
    fs::create_directories(FPath);
  }
  ~TFolder() {
    // The overload with an error code keeps a failed deletion from throwing, since an exception
    // leaving a destructor ends the program.
    std::error_code ignored;
    fs::remove_all(FPath, ignored);
  }
  std::string Path() const { return FPath.string(); }
  std::string File(const std::string& name) const { return (FPath / name).string(); }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(FPath)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

private:
  fs::path FPath;
};

// Reads through a stream of its own, so it sees what is in the file and not what the journal
// object believes. Binary mode keeps line ends as they are; a file that cannot be opened gives an
// empty text.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(JournalFile, ANewJournalIsHeldUntilItsHolderGoes) {
  const TFolder folder;
  // Neither of the two levels exists yet, so Create has to make both.
  const std::string nested = folder.File("daten/Panolot");
  std::string path;
  {
    std::unique_ptr<TJournalFile> journal = TJournalFile::Create(nested);
    path = journal->Path();
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(nested));
    EXPECT_EQ(JournalFilesIn(nested), std::vector<std::string>{path});
    journal->Append("abc");
    // What an append handed over is in the file while the holder still runs.
    EXPECT_EQ(FileBytes(path), std::string(kJournalHeader) + "abc");
    // Held: neither another holder in this process nor in another takes it over.
    EXPECT_EQ(TJournalFile::TryTakeOver(path), nullptr);
  }
  // The holder went without removing it, as a crash leaves it: the next one takes it over.
  std::unique_ptr<TJournalFile> taken = TJournalFile::TryTakeOver(path);
  // Stops the test here on null, before the pointer is used below.
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->ReadAll(), std::string(kJournalHeader) + "abc");
  // Taking over locks the file anew, so a further attempt must fail just as it did against the
  // first holder.
  EXPECT_EQ(TJournalFile::TryTakeOver(path), nullptr);
}

TEST(JournalFile, ATakenJournalIsCutAndWrittenOn) {
  const TFolder folder;
  std::string path;
  {
    std::unique_ptr<TJournalFile> journal = TJournalFile::Create(folder.Path());
    path = journal->Path();
    journal->Append("complete|torn");
  }
  std::unique_ptr<TJournalFile> taken = TJournalFile::TryTakeOver(path);
  ASSERT_NE(taken, nullptr);
  // "complete|" is 9 bytes, so the cut drops "torn". The append must then start at the new end:
  // written at the old one, it would leave a gap of four bytes before "|next".
  taken->Truncate(kJournalHeader.size() + 9);
  taken->Append("|next");
  EXPECT_EQ(taken->ReadAll(), std::string(kJournalHeader) + "complete||next");
}

TEST(JournalFile, RemovedOrSetAside) {
  const TFolder folder;
  std::unique_ptr<TJournalFile> removed = TJournalFile::Create(folder.Path());
  const std::string removedPath = removed->Path();
  removed->Remove();
  // A second call on a journal already deleted must do no harm.
  removed->Remove();
  EXPECT_FALSE(IsExistingFile(removedPath));

  std::unique_ptr<TJournalFile> aside = TJournalFile::Create(folder.Path());
  aside->Append("x");
  const std::string oldPath = aside->Path();
  // The time is read while the journal is still held, because MoveTo lets go of the file.
  const std::string asidePath = AsideJournalPath(folder.Path(), aside->LastChange());
  aside->MoveTo(asidePath);
  EXPECT_FALSE(IsExistingFile(oldPath));
  EXPECT_EQ(FileBytes(asidePath), std::string(kJournalHeader) + "x");
  // Set aside, it is no journal to offer any more.
  EXPECT_TRUE(JournalFilesIn(folder.Path()).empty());
}

TEST(JournalFile, AsideNamesCarryTheDateAndNeverReplaceAFile) {
  const TFolder folder;
  const std::int64_t when = 1714565002;  // 2024-05-01 12:03:22 UTC
  const std::time_t time = static_cast<std::time_t>(when);
  char expected[64] = {};
  // Built with local time like the name under test, so the check holds in any time zone: two hours
  // ahead of UTC both give 14-03-22.
  std::strftime(expected, sizeof expected, "Beiseite-%Y-%m-%d_%H-%M-%S", std::localtime(&time));
  const std::string first = AsideJournalPath(folder.Path(), when);
  EXPECT_EQ(fs::path(first).filename().string(), std::string(expected) + ".journal");
  // Asking for a path reserves nothing; only a file really there makes the name taken and brings
  // on the "-2".
  std::ofstream(first) << "x";
  const std::string second = AsideJournalPath(folder.Path(), when);
  EXPECT_EQ(fs::path(second).filename().string(), std::string(expected) + "-2.journal");
}

TEST(JournalFile, OnlyJournalsAreListedAndThoseSetAsideApart) {
  const TFolder folder;
  // Near misses around one good name of each kind: a further ending, a leading dot, and nothing
  // between the dash and the ending.
  for (const char* name : {"Sitzung-abc.journal", "Beiseite-2024-05-01_14-03-22.journal", "Sitzung-abc.journal.bak",
                           ".Sitzung-xyz.tmp", "Panolot.ini", "Sitzung-.journal"}) {
    std::ofstream(folder.File(name)) << "x";
  }
  // A folder does not count, even where its name fits the pattern.
  fs::create_directory(folder.File("Sitzung-ordner.journal"));
  std::ofstream(folder.File("Beiseite-.journal")) << "x";
  fs::create_directory(folder.File("Beiseite-ordner.journal"));
  const std::vector<std::string> listed = JournalFilesIn(folder.Path());
  ASSERT_EQ(listed.size(), 1u);
  // Compared as paths, not texts, so a different spelling of the separators on Windows does not
  // matter.
  EXPECT_EQ(fs::path(listed[0]), fs::path(folder.File("Sitzung-abc.journal")));
  EXPECT_TRUE(JournalFilesIn(folder.File("fehlt")).empty());
  const std::vector<std::string> aside = AsideJournalFilesIn(folder.Path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(fs::path(aside[0]), fs::path(folder.File("Beiseite-2024-05-01_14-03-22.journal")));
  EXPECT_TRUE(AsideJournalFilesIn(folder.File("fehlt")).empty());
}

}  // namespace
