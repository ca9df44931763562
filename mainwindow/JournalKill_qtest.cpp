// A real crash, many times over: a child process stores points one after the other in a main window with a crash
// journal and is killed with SIGKILL at a random moment, during its start, its restore or its stores. Each next
// child answers the start question with "Ja" and must hold every point whose store had returned before the kill,
// in order and bit for bit, before it stores more.
//
// The same program is the child when started as "JournalKill_qtest --child <journal folder> <settings folder>".

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/Projection.h"
#include "mainwindow/ChangeRecorder.h"
#include "mainwindow/KeyCodes.h"
#include "mainwindow/ProjectCommands.h"
#include "mainwindow/Unit1.h"
#include "platform/Dialogs.h"
#include "platform/MessageDlg.h"
#include "tests/support/SurveyFixtures.h"

namespace {

// The cursor for the i-th point: values that no double holds exactly, different for every i.
TCursorPoint Aim(std::uint64_t i) {
  TCursorPoint cursor;
  cursor.P0a = std::fmod(1 + static_cast<Extended>(i) * 37.1234567890123456789L, 358.0L) + 1.0L / 3;
  cursor.P0e = std::fmod(static_cast<Extended>(i) * 7.77777777777777777L, 120.0L) - 40 + 1.0L / 7;
  cursor.P0m = 1.5L + std::fmod(static_cast<Extended>(i) * 0.123456789L, 50.0L);
  return cursor;
}

// The point that storing the i-th aim gives: projected as F2 projects it, rounded as Enter stores it.
std::vector<TPanoPoint> ExpectedPoints(std::size_t count) {
  TSurvey survey;
  survey.Alignment = FlatAlignment();
  std::vector<TPanoPoint> points;
  for (std::size_t i = 0; i < count; ++i) {
    survey.FCursor = Aim(i);
    ComputeSurveyAngles(survey);
    points.push_back(PointFromCursor(survey.FCursor));
  }
  return points;
}

// FNV-1a over the points' bytes.
std::uint64_t Digest(const std::vector<TPanoPoint>& points) {
  std::uint64_t hash = 14695981039346656037u;
  for (const TPanoPoint& point : points) {
    unsigned char bytes[sizeof(TPanoPoint)];
    std::memcpy(bytes, &point, sizeof bytes);
    for (const unsigned char byte : bytes) hash = (hash ^ byte) * 1099511628211u;
  }
  return hash;
}

int RunChild(int argc, char** argv) {
  QApplication app(argc, argv);
  const std::string journal = argv[2];
  const std::string settings = std::string(argv[3]) + "/";
  JournalFolderHook() = [journal] { return journal; };
  SettingsFoldersHook() = [settings] { return TSettingsFolders{settings, ""}; };
  platform::TDialogHooks& hooks = platform::DialogHooks();
  hooks.MessageDlg = [](const platform::TMessageDlg&) { return platform::TMsgDlgBtn::mbYes; };
  hooks.ErrorBox = [](const QString& text) {
    std::fprintf(stdout, "error %s\n", text.toUtf8().constData());
    std::fflush(stdout);
    std::_Exit(3);
  };
  hooks.Information = hooks.ErrorBox;

  TForm1 form;
  const std::size_t restored = form.FSurvey.FPoints.size();
  std::printf("ready %zu %llx\n", restored, static_cast<unsigned long long>(Digest(form.FSurvey.FPoints)));
  std::fflush(stdout);
  form.FSurvey.Alignment = FlatAlignment();
  for (std::uint64_t i = restored;; ++i) {
    form.FSurvey.FCursor = Aim(i);
    form.FormKeyDown(kKeyF2);
    form.FormKeyDown(kKeyEnter);
    // The store has returned.
    std::printf("stored %llu\n", static_cast<unsigned long long>(i));
    std::fflush(stdout);
  }
}

}  // namespace

class JournalKillTest : public QObject {
  Q_OBJECT

 private slots:
  void everyReturnedStoreSurvivesAKill();
};

void JournalKillTest::everyReturnedStoreSurvivesAKill() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString journal = dir.filePath(QStringLiteral("daten"));
  const QString settings = dir.filePath(QStringLiteral("programm"));
  QVERIFY(QDir().mkpath(settings));
  std::mt19937 random(20240501);
  std::size_t known = 0;  // points whose store was reported as returned
  int killedWhileStoring = 0;
  int killedBeforeReady = 0;
  constexpr int kCycles = 24;

  for (int cycle = 0; cycle <= kCycles; ++cycle) {
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), journal, settings});
    QVERIFY(child.waitForStarted(10000));
    QElapsedTimer clock;
    clock.start();
    // Most children die in their stores, some while they start or restore; the last one is only asked. A child in
    // its stores is killed after a number of reported stores rather than a time, so that a slow or busy machine
    // still makes it store enough; the kill lands wherever the next stores have got to.
    const bool early = cycle % 4 == 3;
    const int delay = std::uniform_int_distribution<int>(0, 120)(random);
    const int storesBeforeKill = std::uniform_int_distribution<int>(4, 30)(random);
    QByteArray output;
    bool isReady = false;
    while (true) {
      child.waitForReadyRead(1);
      output += child.readAllStandardOutput();
      isReady = isReady || output.contains("ready ");
      if (cycle == kCycles && isReady) break;
      if (early && clock.elapsed() >= delay) break;
      if (!early && output.count("stored ") >= storesBeforeKill) break;
      QVERIFY2(clock.elapsed() < 60000, "the child did not start");
      QVERIFY2(child.state() == QProcess::Running, output.constData());
    }
    child.kill();
    QVERIFY(child.waitForFinished(10000));
    output += child.readAllStandardOutput();
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    std::size_t restored = 0;
    long long lastStored = -1;
    bool ready = false;
    for (const QByteArray& line : output.split('\n')) {
      QVERIFY2(!line.startsWith("error"), line.constData());
      const QList<QByteArray> words = line.split(' ');
      if (words[0] == "ready" && words.size() == 3) {
        ready = true;
        restored = words[1].toULongLong();
        // Every point whose store returned, and at most the one whose report the kill cut off.
        QVERIFY2(restored == known || restored == known + 1,
                 qPrintable(QStringLiteral("cycle %1: %2 restored, %3 known").arg(cycle).arg(restored).arg(known)));
        QCOMPARE(words[2], QByteArray::number(static_cast<qulonglong>(Digest(ExpectedPoints(restored))), 16));
      } else if (words[0] == "stored" && words.size() == 2) {
        lastStored = words[1].toLongLong();
      }
    }
    if (!ready) {
      ++killedBeforeReady;
      continue;
    }
    known = lastStored >= 0 ? static_cast<std::size_t>(lastStored) + 1 : restored;
    if (lastStored >= 0) ++killedWhileStoring;
  }
  QVERIFY2(killedWhileStoring >= kCycles / 2, qPrintable(QString::number(killedWhileStoring)));
  QVERIFY(known > 100);
  qInfo("%d kills while storing, %d before the restore was done, %zu points in the end", killedWhileStoring,
        killedBeforeReady, known);
  // One journal, taken over from child to child.
  QCOMPARE(QDir(journal).entryList({QStringLiteral("Sitzung-*.journal")}, QDir::Files).size(), 1);
}

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--child") == 0) return RunChild(argc, argv);
  QApplication app(argc, argv);
  JournalKillTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "JournalKill_qtest.moc"
