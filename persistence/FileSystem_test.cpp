#include "persistence/FileSystem.h"

#include <gtest/gtest.h>

#include <string>

#include "core/Errors.h"
#include "persistence/ProjectFile.h"
#include "tests/support/TempFolders.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>
#endif

namespace {

using testfolders::TTempFolder;
using testfolders::WriteBytes;

#if !defined(_WIN32)

// A load that blocks ends the test program at once instead of waiting for ctest's timeout.
class TAlarm {
public:
  TAlarm() { ::alarm(30); }
  ~TAlarm() { ::alarm(0); }
};

// Standard input on a pipe whose writer stays open, while the object lives: reading it would wait for ever.
class TStdinOnOpenPipe {
public:
  TStdinOnOpenPipe() : FSaved(::dup(0)) {
    if (::pipe(FEnds) == 0) ::dup2(FEnds[0], 0);
  }
  ~TStdinOnOpenPipe() {
    ::dup2(FSaved, 0);
    ::close(FSaved);
    ::close(FEnds[0]);
    ::close(FEnds[1]);
  }

private:
  int FSaved;
  int FEnds[2] = {-1, -1};
};

// Paths that name no regular file fail at once with the error of the open command; none of them blocks, and the
// survey keeps what it held.
TEST(ReadFileBytes, RefusesWhatIsNoRegularFile) {
  TTempFolder folder;
  const std::string fifo = folder.File("fifo.txt");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string folderPath = folder.File("ordner.txt");
  ASSERT_EQ(::mkdir(folderPath.c_str(), 0700), 0);
  const std::string withNul = folder.File("p.txt") + std::string(1, '\0') + "x";
  WriteBytes(folder.File("p.txt"), "\r\n\r\n\r\n\r\n1\r\n");
  struct TCase {
    std::string Path;
    const char* Error;
  };
  const TCase cases[] = {
      {fifo, "Dateizugriff verweigert"},
      {"/dev/zero", "Dateizugriff verweigert"},
      {"/dev/stdin", "Dateizugriff verweigert"},
      {folderPath, "Dateizugriff verweigert"},
      {withNul, "Ungültiger Dateiname"},
  };
  TStdinOnOpenPipe stdinPipe;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Path);
    TSurvey survey;
    survey.Alignment.P0NPHoehe = 2.5L;
    TAlarm alarm;
    try {
      LoadProjectFile(c.Path, survey, ',', {});
      ADD_FAILURE() << "no error";
    } catch (const EInOutError& e) {
      EXPECT_STREQ(e.what(), c.Error);
    }
    EXPECT_EQ(survey.Alignment.P0NPHoehe, 2.5L);
  }
}

// A file that another program keeps writing to is read as far as it was when it was opened: the load ends, with
// the points that were there or with the error of a line cut short.
TEST(ReadFileBytes, GrowingFileReadsAsItWas) {
  TTempFolder folder;
  const std::string path = folder.File("wachsend.txt");
  std::string text = "\r\n\r\n\r\nx\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\nx\r\n";
  for (int i = 0; i < 1000; ++i) text += "1;2;3;4;5;6;7\r\n";
  WriteBytes(path, text);
  std::atomic<bool> stop = false;
  std::thread writer([&] {
    FILE* file = std::fopen(path.c_str(), "ab");
    if (file == nullptr) return;
    const std::string block = [] {
      std::string lines;
      for (int i = 0; i < 4096; ++i) lines += "1;2;3;4;5;6;7\r\n";
      return lines;
    }();
    while (!stop) {
      std::fwrite(block.data(), 1, block.size(), file);
      std::fflush(file);
    }
    std::fclose(file);
  });
  TSurvey survey;
  {
    TAlarm alarm;
    try {
      LoadProjectFile(path, survey, ',', {});
    } catch (const EConvertError&) {
    }
  }
  stop = true;
  writer.join();
  EXPECT_GE(survey.FPoints.size(), 1000u);
}

#endif

}  // namespace
