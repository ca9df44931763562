/*
 * Checks the argument parser directly and then the built program from outside. The parser tests
 * compare the resulting settings and look for part of each error message. The program test goes
 * through RunImporter, which starts the executable at PANOLOT_IMPORT_EXE and returns its exit code
 * and both output streams in a TRun. Its runs share one temporary directory and one output path,
 * so their order matters: the run that succeeds comes last.
 */
#include "importer/CommandLine.h"

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using importer::EUsageError;
using importer::ParseCommandLine;
using TArgs = std::vector<std::string>;

TEST(CommandLine, ReadsOptionsInBothSpellings) {
  // "-2.5" begins with a dash yet must be taken as the value of --pitch. The comma in "1,75" and
  // the plus in "+30" cover the two spellings that ParseAngle converts itself. The fractions used
  // are exact in binary, so comparing with EXPECT_EQ is sound.
  const auto line = ParseCommandLine(
      {"--pitch", "-2.5", "--roll=1,75", "--north", "--azimuth-zero", "+30", "--coverage=60:-45", "-q", "in.jpg", "out.bmp"});
  EXPECT_EQ(line.Settings.Pitch, -2.5);
  EXPECT_EQ(line.Settings.Roll, 1.75);
  EXPECT_TRUE(line.Settings.UseImageHeading);
  EXPECT_TRUE(line.Settings.UseImagePose);
  EXPECT_EQ(line.Settings.AzimuthZero, 30);
  ASSERT_TRUE(line.Settings.Coverage);
  EXPECT_EQ(line.Settings.Coverage->Top, 60);
  EXPECT_EQ(line.Settings.Coverage->Bottom, -45);
  EXPECT_TRUE(line.Quiet);
  EXPECT_EQ(line.Settings.InputPath, "in.jpg");
  EXPECT_EQ(line.Settings.OutputPath, "out.bmp");

  // Without "--" the name "-odd name.jpg" would be refused as an unknown option.
  const auto plain = ParseCommandLine({"--no-pose", "--", "-odd name.jpg", "out.bmp"});
  EXPECT_FALSE(plain.Settings.UseImagePose);
  EXPECT_FALSE(plain.Settings.Pitch);
  EXPECT_EQ(plain.Settings.InputPath, "-odd name.jpg");
  EXPECT_TRUE(ParseCommandLine({"-h"}).Help);
}

TEST(CommandLine, RefusesWrongArgumentsWithOneLine) {
  // Message is only a part of the expected text, so a row can leave out wording that does not
  // matter to it.
  const struct {
    TArgs Args;
    const char* Message;
  } cases[] = {
      {{}, "Kamerabild und Ausgabedatei angeben."},
      {{"a.jpg"}, "Kamerabild und Ausgabedatei angeben."},
      {{"a.jpg", "b.bmp", "c.bmp"}, "Zu viele Dateien"},
      {{"--tilt", "3", "a.jpg", "b.bmp"}, "Unbekannte Option „--tilt“."},
      {{"a.jpg", "b.bmp", "--pitch"}, "Zu --pitch fehlt der Wert."},
      {{"--pitch", "zwei", "a.jpg", "b.bmp"}, "--pitch erwartet eine Zahl in Grad, nicht „zwei“."},
      {{"--pitch", "1.5.2", "a.jpg", "b.bmp"}, "--pitch erwartet eine Zahl"},
      {{"--roll", "inf", "a.jpg", "b.bmp"}, "--roll erwartet eine Zahl"},
      {{"--pitch=91", "a.jpg", "b.bmp"}, "zwischen -90 und 90 Grad"},
      {{"--roll", "-180.5", "a.jpg", "b.bmp"}, "zwischen -180 und 180 Grad"},
      {{"--coverage", "60", "a.jpg", "b.bmp"}, "--coverage erwartet OBEN:UNTEN"},
      {{"--coverage", "-45:60", "a.jpg", "b.bmp"}, "Der obere Rand muss über dem unteren liegen"},
      {{"--north=yes", "a.jpg", "b.bmp"}, "--north nimmt keinen Wert."},
  };
  for (const auto& c : cases) {
    try {
      ParseCommandLine(c.Args);
      // Reached only when nothing was thrown; the expected message tells which row it was.
      ADD_FAILURE() << c.Message << ": accepted";
    } catch (const EUsageError& error) {
      EXPECT_NE(std::string(error.what()).find(c.Message), std::string::npos) << error.what();
    }
  }
}

struct TRun {
  int ExitCode = -1;
  QString Out;
  QString Err;
};

TRun RunImporter(const QStringList& arguments) {
  QProcess process;
  process.start(QStringLiteral(PANOLOT_IMPORT_EXE), arguments);
  // Waits up to two minutes, given in milliseconds; Qt's default is 30 seconds.
  process.waitForFinished(120000);
  // A crash becomes -1, which matches none of the codes expected below.
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

// The program itself, as a script would call it: help on stdout, errors and progress on stderr, exit codes.
TEST(PanolotImport, AnswersAsACommandLineToolShould) {
  const TRun help = RunImporter({QStringLiteral("--help")});
  EXPECT_EQ(help.ExitCode, 0);
  EXPECT_TRUE(help.Out.startsWith(QStringLiteral("Aufruf: panolot-import")));

  // The missing value is noticed while the options are read, before the files are counted, so the
  // message speaks of --pitch and not of the absent files.
  const TRun usage = RunImporter({QStringLiteral("--pitch")});
  EXPECT_EQ(usage.ExitCode, 2);
  EXPECT_TRUE(usage.Err.startsWith(QStringLiteral("panolot-import: Zu --pitch fehlt der Wert.\n")));
  EXPECT_TRUE(usage.Err.contains(QStringLiteral("Aufruf:")));
  EXPECT_TRUE(usage.Out.isEmpty());

  QTemporaryDir dir;
  const QString output = dir.filePath(QStringLiteral("pano.bmp"));
  const TRun missing = RunImporter({dir.filePath(QStringLiteral("missing.jpg")), output});
  EXPECT_EQ(missing.ExitCode, 1);
  EXPECT_TRUE(missing.Err.contains(QStringLiteral("wurde nicht gefunden.")));

  const QString wide = dir.filePath(QStringLiteral("wide.png"));
  // Three times as wide as high, where a full sphere is twice as wide as high.
  QImage(900, 300, QImage::Format_RGB32).save(wide);
  const TRun refused = RunImporter({wide, output});
  EXPECT_EQ(refused.ExitCode, 1);
  EXPECT_TRUE(refused.Err.contains(QStringLiteral("kein vollständiges 360°-Panorama")));
  // The run with the missing input named the same output, so this covers both failures.
  EXPECT_FALSE(QFileInfo::exists(output));

  const QString camera = dir.filePath(QStringLiteral("camera.png"));
  QImage sphere(720, 360, QImage::Format_RGB32);
  sphere.fill(Qt::darkGreen);
  sphere.save(camera);
  const TRun done = RunImporter({QStringLiteral("--pitch"), QStringLiteral("-1"), camera, output});
  EXPECT_EQ(done.ExitCode, 0) << done.Err.toStdString();
  EXPECT_TRUE(done.Err.contains(QStringLiteral("Panorama wird berechnet")));
  // Only --pitch was given; the roll is reported as 0.
  EXPECT_TRUE(done.Err.contains(QStringLiteral("Ausgerichtet nach den angegebenen Winkeln: Neigung -1°, Rollwinkel 0°.")));
  EXPECT_TRUE(done.Err.contains(QStringLiteral("Panorama gespeichert: ") + output));
  // 54 bytes are the two bitmap headers, 14 and 40. A row takes 3 * 8160 = 24480 bytes, a multiple
  // of four, so it needs no padding, and the file comes to 74908854 bytes.
  EXPECT_EQ(QFileInfo(output).size(), 54 + 3 * 8160 * 3060);
}

}  // namespace
