/*
 * Checks that a survey turned into project text and read back is the same survey, to the 15 digits
 * the file keeps, and what the reader does with text of other shapes. Most tests work in memory
 * through ProjectText, ProjectLines and ReadProjectText; the later ones go through SaveProjectFile
 * and LoadProjectFile and look at the folder afterwards. KnownSurvey is tied to the fixture file,
 * so a change to one needs the same change in the other. FlatHeader supplies sixteen valid lines
 * with a simple geometry, so that a test can append point lines and know where they land.
 */
#include "persistence/ProjectFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/NumberText.h"
#include "core/Projection.h"
#include "persistence/Windows1252.h"
#include "tests/support/SurveyFixtures.h"
#include "tests/support/TempFolders.h"

namespace {

using testfolders::ReadBytes;
using testfolders::TTempFolder;
using testfolders::WriteBytes;

// The survey whose file is persistence/testdata/known_survey.txt under a comma: a path with a German letter,
// an empty one, one beyond Windows-1252, and values at the edges of the number format.
TSurvey KnownSurvey() {
  TSurvey s;
  s.FPanoFile = {R"(C:\Vermessung\Straße\p0.bmp)", "", "/home/anna/Πανό/p2.bmp"};
  TPanoAlignment& a = s.Alignment;
  a.P0NPHoehe = 1.6L;
  a.P1v0a = 350.4L;
  a.P1v0e = -1;
  a.P1v0m = 23.456L;
  a.P2v0a = 10.25L;
  a.P2v0e = 0.00005L;
  // Nine digits before the separator leave six of the 15 for the decimals, so this is written as
  // 123456789.123457, the text UsesTheGivenSeparator expects.
  a.P2v0m = 123456789.123456789L;
  a.P0v1a = 171.25L;
  a.P0v1e = 0;
  a.P0v2a = 1e15L;
  a.P0v2e = -0.0001L;
  // Some of these cannot come back bit for bit: 0.1 + 0.2 is 0.30000000000000004 as a double and
  // keeps only 0.3 at 15 digits, and 99999.99999999999 has 16 digits and rounds up to 100000. That
  // is why the comparison works on 15 digits and not on equality.
  s.FPoints = {{12.5, -3.25, 8, 191.4, -2.07, 355.9, -1.6},
               {0.1 + 0.2, 1.5e20, 360, 123.4567890123456789, -45, 1e-7, 99999.99999999999}};
  return s;
}

std::vector<Extended> AlignmentValues(const TSurvey& s) {
  const TPanoAlignment& a = s.Alignment;
  return {a.P0NPHoehe, a.P1v0a, a.P1v0e, a.P1v0m, a.P2v0a, a.P2v0e, a.P2v0m, a.P0v1a, a.P0v1e, a.P0v2a, a.P0v2e};
}

std::vector<double> PointValues(const TPanoPoint& p) { return {p.P0a, p.P0e, p.P0m, p.P1a, p.P1e, p.P2a, p.P2e}; }

// Two values are the same to 15 significant digits when the file writes them alike.
void ExpectSameTo15Digits(const TSurvey& read, const TSurvey& written, char sep) {
  EXPECT_EQ(read.FPanoFile, written.FPanoFile);
  const std::vector<Extended> a = AlignmentValues(read);
  const std::vector<Extended> b = AlignmentValues(written);
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(FloatToStr(a[i], sep), FloatToStr(b[i], sep)) << "alignment value " << i;
    // Rounding to 15 significant digits moves a value by at most half a unit of the last digit,
    // which is 5e-15 of the value when it starts with 1.000; the rest of the 6e-15 leaves room for
    // binary rounding. For a written 0 the bound is 0, so exactly zero must come back.
    EXPECT_LE(std::fabs(a[i] - b[i]), 6e-15L * std::fabs(b[i])) << "alignment value " << i;
  }
  // The loop below indexes both lists by the same p, so a difference in length has to end the
  // helper here. It ends only the helper, not the test that called it.
  ASSERT_EQ(read.FPoints.size(), written.FPoints.size());
  for (std::size_t p = 0; p < read.FPoints.size(); ++p) {
    const std::vector<double> x = PointValues(read.FPoints[p]);
    const std::vector<double> y = PointValues(written.FPoints[p]);
    for (std::size_t i = 0; i < x.size(); ++i) {
      EXPECT_EQ(FloatToStr(x[i], sep), FloatToStr(y[i], sep)) << "point " << p << " value " << i;
      EXPECT_LE(std::fabs(x[i] - y[i]), 6e-15 * std::fabs(y[i])) << "point " << p << " value " << i;
    }
  }
}

// Takes the starting survey by value, so the caller's stays untouched. With no operations set,
// paths are only stored and missing survey angles are computed by the default.
TSurvey Read(const std::string& text, char sep, TSurvey start = {}) {
  ReadProjectText(start, text, sep, {});
  return start;
}

std::string Lines(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

// Lines 1 to 16 of a file with the flat test alignment and the given nodal height.
std::vector<std::string> FlatHeader(const std::string& height = "1,5") {
  // The ten values after the height put P1 at distance 10 in direction 90 and P2 at distance 10 in
  // direction 360, both level, with 270 and 180 as the directions back.
  // RecomputesMissingSurveyAngles takes its expected angles from this right-angled layout.
  return {"/p/p0.bmp", "/p/p1.bmp", "/p/p2.bmp", "label", height, "90", "0", "10", "360", "0", "10",
          "270",       "0",         "180",       "0",     "label"};
}

// A braced list cannot stand as an operand of +, so callers must spell out the vector type on the
// right.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TEST(ProjectFile, WritesTheKnownSurveyByteForByte) {
  // The bytes are compared as they are, CR LF and Windows-1252 letters included, so an editor or
  // checkout that converts line ends or encoding in the fixture makes this test fail.
  const std::string fixture = ReadBytes(PANOLOT_PERSISTENCE_TESTDATA "/known_survey.txt");
  ASSERT_FALSE(fixture.empty());
  EXPECT_EQ(ProjectText(KnownSurvey(), ','), fixture);
  // Reading the fixture gives the survey back.
  ExpectSameTo15Digits(Read(fixture, ','), KnownSurvey(), ',');
}

TEST(ProjectFile, LinesOfASurveyWithoutPoints) {
  const std::vector<std::string> lines = ProjectLines(TSurvey{}, ',');
  // Sixteen fixed lines, index 0 to 15, and then EOF directly at index 16, where the first point
  // would otherwise stand.
  ASSERT_EQ(lines.size(), 17u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[4], "0");
  EXPECT_EQ(lines[16], "EOF");
  const TSurvey read = Read(ProjectText(TSurvey{}, ','), ',');
  EXPECT_TRUE(read.FPoints.empty());
}

TEST(ProjectFile, UsesTheGivenSeparator) {
  const std::vector<std::string> lines = ProjectLines(KnownSurvey(), '.');
  EXPECT_EQ(lines[4], "1.6");
  EXPECT_EQ(lines[10], "123456789.123457");
  EXPECT_EQ(lines[16], "12.5;-3.25;8;191.4;-2.07;355.9;-1.6");
}

// Realistic surveys under either separator: paths of every kind, and every value, come back to 15 digits.
TEST(ProjectFile, RoundTripUnderCommaAndPoint) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> angle(-45, 540);
  // Starts at 0 and not at -45 like the range above: a P1a or P2a below 0 counts as missing, and
  // the reader would replace it with a computed angle instead of returning the written one.
  std::uniform_real_distribution<double> surveyAzimuth(0, 540);
  std::uniform_real_distribution<double> distance(0.5, 5000);
  std::uniform_real_distribution<long double> extended(-400, 400);
  for (const char sep : {',', '.'}) {
    SCOPED_TRACE(std::string("separator ") + sep);
    TSurvey s;
    // The third path is not valid UTF-8, since the byte E9 is not followed by continuation bytes,
    // and it holds a control byte. It must still come back byte for byte.
    s.FPanoFile = {"C:\\Daten\\Übung 1\\p0.bmp", "/home/anna/Πανοράματα/全景 1.bmp", "/mnt/alt/caf\xE9\x01.bmp"};
    s.Alignment.P0NPHoehe = 1.6123456789012345678L;
    s.Alignment.P1v0a = extended(random);
    s.Alignment.P1v0e = -1e-20L;
    // Seventeen digits, two more than the file keeps: it comes back as 12345678901234600, off by
    // 33 or about 2.7e-15 of the value, which is inside the tolerance.
    s.Alignment.P1v0m = 12345678901234567.0L;
    s.Alignment.P2v0a = extended(random);
    s.Alignment.P2v0e = extended(random) / 1e5L;
    s.Alignment.P2v0m = 0.1L;
    s.Alignment.P0v1a = extended(random);
    s.Alignment.P0v1e = -0.0;
    s.Alignment.P0v2a = 359.99999999999999L;
    s.Alignment.P0v2e = extended(random);
    for (int i = 0; i < 300; ++i) {
      s.FPoints.push_back({angle(random), angle(random) / 7, distance(random), surveyAzimuth(random),
                           -angle(random) / 12, surveyAzimuth(random), 1e-300 * i});
    }
    ExpectSameTo15Digits(Read(ProjectText(s, sep), sep), s, sep);
  }
}

// The line rule, for files of every shape. Each starts from a survey that holds one point, whose paths are
// "old" and whose alignment values are all 7, to see what a file leaves as it was.
TEST(ProjectFile, LineRule) {
  const TPanoPoint p1{12.5, -3.25, 8, 191.4, -2.07, 355.9, -1.6};
  const TPanoPoint p2{1, 2, 3, 4, 5, 6, 7};
  const TPanoPoint held{9, 9, 9, 9, 9, 9, 9};
  const std::string l1 = "12,5;-3,25;8;191,4;-2,07;355,9;-1,6";
  const std::string l2 = "1;2;3;4;5;6;7";
  struct TCase {
    const char* Name;
    std::string Text;
    std::string Error;  // empty: none
    std::vector<TPanoPoint> Points;  // added after the held one
    Extended Height;     // P0NPHoehe afterwards
    Extended LastValue;  // P0v2e afterwards
    std::string Path0;
  };
  const std::vector<TCase> cases = {
      {"whole file", Lines(FlatHeader() + std::vector<std::string>{l1, l2, "EOF"}), "", {p1, p2}, 1.5L, 0, "/p/p0.bmp"},
      {"line feeds alone", Lines(FlatHeader() + std::vector<std::string>{l1, l2, "EOF"}, "\n"), "", {p1, p2}, 1.5L, 0,
       "/p/p0.bmp"},
      {"last line without line end", Lines(FlatHeader() + std::vector<std::string>{l1}) + l2, "", {p1, p2}, 1.5L, 0,
       "/p/p0.bmp"},
      {"empty label lines",
       Lines({"/p/p0.bmp", "", "", "", "1,5", "90", "0", "10", "360", "0", "10", "270", "0", "180", "0", "", l1}), "",
       {p1}, 1.5L, 0, "/p/p0.bmp"},
      {"points after EOF, a second EOF skipped",
       Lines(FlatHeader() + std::vector<std::string>{l1, "EOF", l2, "EOF", l1}), "", {p1, p2, p1}, 1.5L, 0,
       "/p/p0.bmp"},
      {"byte 1A ends the text", Lines(FlatHeader() + std::vector<std::string>{l1}) + "\x1A" + Lines({l2, l2}), "", {p1},
       1.5L, 0, "/p/p0.bmp"},
      {"spaces around numbers",
       Lines({"/p/p0.bmp", "", "", "", " 1,5 ", "90", "0", "10", "360", "0", "10", "270", "0", "180", "0", "",
              " 1 ;2; 3;4 ;  5;6  ;7 "}),
       "", {p2}, 1.5L, 0, "/p/p0.bmp"},
      {"short file", Lines({"/p/p0.bmp", "/p/p1.bmp", "/p/p2.bmp", "x", "1,5"}), "", {}, 1.5L, 7, "/p/p0.bmp"},
      {"empty file", "", "", {}, 7, 7, "old"},
      {"one empty line", "\r\n", "", {}, 7, 7, ""},
      {"other separator in a point", Lines(FlatHeader() + std::vector<std::string>{l1, "12.5;1;1;1;1;1;1", l2}),
       "'12.5' ist kein gültiger Gleitkommawert", {p1}, 1.5L, 0, "/p/p0.bmp"},
      {"other separator in the alignment", Lines({"/p/p0.bmp", "", "", "", "1.5", "90"}),
       "'1.5' ist kein gültiger Gleitkommawert", {}, 7, 7, "/p/p0.bmp"},
      {"too few semicolons", Lines(FlatHeader() + std::vector<std::string>{l1, "1;2;3;4;5;6", l2}),
       "'' ist kein gültiger Gleitkommawert", {p1}, 1.5L, 0, "/p/p0.bmp"},
      {"too many semicolons", Lines(FlatHeader() + std::vector<std::string>{"1;2;3;4;5;6;7;8"}),
       "'7;8' ist kein gültiger Gleitkommawert", {}, 1.5L, 0, "/p/p0.bmp"},
      {"empty line among the points", Lines(FlatHeader() + std::vector<std::string>{l1, "", l2}),
       "'' ist kein gültiger Gleitkommawert", {p1}, 1.5L, 0, "/p/p0.bmp"},
      {"empty alignment line", Lines({"/p/p0.bmp", "", "", "", "1,5", ""}), "'' ist kein gültiger Gleitkommawert", {},
       1.5L, 7, "/p/p0.bmp"},
      {"letters in Windows-1252", Lines({"", "", "", "", "zw\xF6lf"}), "'zwölf' ist kein gültiger Gleitkommawert", {},
       7, 7, ""},
      {"point beyond the range of double", Lines(FlatHeader() + std::vector<std::string>{"1E400;1;1;1;1;1;1"}),
       "Gleitkommaüberlauf", {}, 1.5L, 0, "/p/p0.bmp"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSurvey s;
    s.FPanoFile = {"old", "old", "old"};
    // Lists the alignment values one by one, so a field added to TPanoAlignment has to be added
    // here too. 7 differs from what FlatHeader sets, so a value still at 7 shows that its line was
    // not applied.
    for (const auto field : {&TPanoAlignment::P0NPHoehe, &TPanoAlignment::P1v0a, &TPanoAlignment::P1v0e,
                             &TPanoAlignment::P1v0m, &TPanoAlignment::P2v0a, &TPanoAlignment::P2v0e,
                             &TPanoAlignment::P2v0m, &TPanoAlignment::P0v1a, &TPanoAlignment::P0v1e,
                             &TPanoAlignment::P0v2a, &TPanoAlignment::P0v2e}) {
      s.Alignment.*field = 7;
    }
    // The held point must stay first in the result, which shows that reading appends to the list
    // and does not clear it.
    s.FPoints = {held};
    std::string error;
    try {
      ReadProjectText(s, c.Text, ',', {});
    } catch (const EPanolotError& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.Error);
    std::vector<TPanoPoint> expected{held};
    expected.insert(expected.end(), c.Points.begin(), c.Points.end());
    EXPECT_EQ(s.FPoints, expected);
    EXPECT_EQ(s.Alignment.P0NPHoehe, c.Height);
    EXPECT_EQ(s.Alignment.P0v2e, c.LastValue);
    EXPECT_EQ(s.FPanoFile[0], c.Path0);
  }
}

// Points stored without survey angles (P1a or P2a below 0) get them from the alignment read before them; the
// cursor stays on the last point so recomputed.
TEST(ProjectFile, RecomputesMissingSurveyAngles) {
  TSurvey s;
  int projections = 0;
  TProjectOperations operations;
  // A set operation replaces the default, so the lambda has to call the free function itself after
  // counting, or the angles would stay as read.
  operations.ComputeSurveyAngles = [&](TSurvey& survey) {
    ++projections;
    ComputeSurveyAngles(survey);
  };
  ReadProjectText(s,
                  Lines(FlatHeader("0") + std::vector<std::string>{"45;0;14,142135623731;-1;5;10;6",
                                                                "270;0;5;10;0;-0,5;0", "90;0;5;0;1;0;2", "EOF"}),
                  ',', operations);
  EXPECT_EQ(projections, 2);
  ASSERT_EQ(s.FPoints.size(), 3u);
  const TPanoPoint& a = s.FPoints[0];
  EXPECT_EQ(a.P0a, 45);
  EXPECT_EQ(a.P0m, 14.142135623731);
  // The point lies at 45 degrees and distance 14.142, the square root of 200, so 10 along each
  // axis. P1 is 10 along the first axis and sees it straight ahead in direction 360; P2 is 10
  // along the other and sees it in direction 90.
  EXPECT_NEAR(a.P1a, 360, 1e-6);
  EXPECT_NEAR(a.P1e, 0, 1e-6);
  EXPECT_NEAR(a.P2a, 90, 1e-6);
  const TPanoPoint& b = s.FPoints[1];
  EXPECT_NEAR(b.P1a, 270, 1e-9);  // behind the station, seen from P1
  // From P2 the point is 5 to the side and 10 back, so the direction is 180 plus the arc tangent
  // of 5/10, 26.565051.
  EXPECT_NEAR(b.P2a, 206.565051, 1e-6);
  EXPECT_EQ(s.FPoints[2], (TPanoPoint{90, 0, 5, 0, 1, 0, 2}));  // 0 is not below 0: taken as it stands
  EXPECT_EQ(s.FCursor.P0a, 270);
  EXPECT_EQ(s.FCursor.P0m, 5);
}

// An error of an operation ends the read at its line, with the lines before applied.
TEST(ProjectFile, OperationErrorsStopAtTheirLine) {
  {
    TSurvey s;
    TProjectOperations operations;
    // With this operation set the reader leaves storing the path to it, so the lambda fills
    // FPanoFile itself. It throws for the second path, before the line with the height is reached.
    operations.LoadPanoImage = [&](int i, const std::string& path) {
      if (i == 1) throw EInvalidGraphic();
      s.FPanoFile[static_cast<std::size_t>(i)] = path;
    };
    EXPECT_THROW(ReadProjectText(s, Lines(FlatHeader()), ',', operations), EInvalidGraphic);
    EXPECT_EQ(s.FPanoFile[0], "/p/p0.bmp");
    EXPECT_EQ(s.FPanoFile[1], "");
    EXPECT_EQ(s.Alignment.P0NPHoehe, 0);
  }
  {
    // Distances of 0: the projection of a point without survey angles fails; the plain point before stays.
    TSurvey s;
    // Both station distances, at index 7 and 10, are 0. Only the second point has negative survey
    // angles and needs the projection, so the first is added, the second raises the error and the
    // third is not reached.
    const std::vector<std::string> zeros = {"", "", "", "", "0", "90", "0", "0", "360", "0", "0", "270", "0", "180",
                                            "0", ""};
    try {
      ReadProjectText(s, Lines(zeros + std::vector<std::string>{"1;2;3;4;5;6;7", "45;0;5;-1;0;-1;0", "1;1;1;1;1;1;1"}),
                      ',', {});
      ADD_FAILURE() << "no error";
    } catch (const EPanolotError& e) {
      EXPECT_STREQ(e.what(), "Ungültige Gleitkommaoperation");
    }
    ASSERT_EQ(s.FPoints.size(), 1u);
    EXPECT_EQ(s.FPoints[0].P0a, 1);
  }
}

// No line-length limit: a 50 MB path loads, a 50 MB number fails with a message of reasonable size.
TEST(ProjectFile, FiftyMegabyteLines) {
  const std::string huge(50u << 20, '7');
  const TSurvey paths = Read(Lines({"/" + huge, "", ""}), ',');
  EXPECT_EQ(paths.FPanoFile[0].size(), huge.size() + 1);
  EXPECT_EQ(PathLineFromPath(paths.FPanoFile[0]).size(), huge.size() + 1);

  // The "x" at the very end makes the text no number, once on the height line and once as the
  // seventh value of a point. The message must quote only a part of it: it starts with the quote
  // mark and seven digits and stays below 1100 bytes.
  for (const std::string& text : {Lines({"", "", "", "", huge + "x"}),
                                  Lines(FlatHeader() + std::vector<std::string>{"1;2;3;4;5;6;" + huge + "x"})}) {
    TSurvey s;
    try {
      ReadProjectText(s, text, ',', {});
      ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
      EXPECT_LT(std::string(e.what()).size(), 1100u);
      EXPECT_EQ(std::string(e.what()).substr(0, 8), "'7777777");
    }
    EXPECT_TRUE(s.FPoints.empty());
  }
}

TEST(ProjectFile, SaveAndLoadOnDisk) {
  TTempFolder folder;
  const std::string path = folder.File("projekt.txt");
  SaveProjectFile(path, KnownSurvey(), ',');
  EXPECT_EQ(ReadBytes(path), ProjectText(KnownSurvey(), ','));
  TSurvey read;
  LoadProjectFile(path, read, ',', {});
  ExpectSameTo15Digits(read, KnownSurvey(), ',');
  // A second save replaces the file whole.
  SaveProjectFile(path, TSurvey{}, ',');
  EXPECT_EQ(ReadBytes(path), ProjectText(TSurvey{}, ','));
  // One entry means that neither save left a temporary file beside the project.
  EXPECT_EQ(testfolders::EntryCount(folder.Folder()), 1u);
}

// Names beyond ASCII are UTF-8 (on Windows given to the system as UTF-16): the file stands under that very
// name for every other program too.
TEST(ProjectFile, SaveAndLoadUnderANameBeyondAscii) {
  TTempFolder folder;
  const std::string subfolder = folder.File("Höhe Πανό");
  std::filesystem::create_directory(testfolders::PathOf(subfolder));
  const std::string path = subfolder + "/Prüfung ß.txt";
  SaveProjectFile(path, KnownSurvey(), ',');
  TSurvey read;
  LoadProjectFile(path, read, ',', {});
  ExpectSameTo15Digits(read, KnownSurvey(), ',');
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(testfolders::PathOf(subfolder))) {
    names.push_back(testfolders::Utf8(entry.path().filename()));
  }
  // Compares the whole listing, so both a name stored in another encoding and a leftover second
  // file would show.
  EXPECT_EQ(names, std::vector<std::string>{"Prüfung ß.txt"});
}

TEST(ProjectFile, FileErrors) {
  TTempFolder folder;
  std::filesystem::create_directory(testfolders::PathOf(folder.File("ordner.txt")));
#if defined(_WIN32)
  // Windows tells a missing folder (its error 3) from a missing file (2).
  const char* const missingFolder = "Ungültiger Dateiname";
#else
  const char* const missingFolder = "Datei nicht gefunden";
#endif
  struct TCase {
    const char* Name;
    std::function<void()> Command;
    const char* Error;
  };
  // Shared by all the load cases, so that the check after the loop can tell that none of them
  // added a point before failing.
  TSurvey s;
  const TCase cases[] = {
      {"load a missing file", [&] { LoadProjectFile(folder.File("fehlt.txt"), s, ',', {}); }, "Datei nicht gefunden"},
      {"load from a missing folder", [&] { LoadProjectFile(folder.File("fehlt/p.txt"), s, ',', {}); },
       missingFolder},
      {"load a folder", [&] { LoadProjectFile(folder.File("ordner.txt"), s, ',', {}); }, "Dateizugriff verweigert"},
      {"save into a missing folder", [&] { SaveProjectFile(folder.File("fehlt/p.txt"), KnownSurvey(), ','); },
       missingFolder},
      {"save onto a folder", [&] { SaveProjectFile(folder.File("ordner.txt"), KnownSurvey(), ','); },
       "Dateizugriff verweigert"},
      {"save under a name too long", [&] { SaveProjectFile(folder.File(std::string(300, 'n')), KnownSurvey(), ','); },
       "Ungültiger Dateiname"},
#if defined(_WIN32)
      // Windows names are UTF-16: bytes that are not UTF-8 name nothing.
      {"save under a name that is not UTF-8", [&] { SaveProjectFile(folder.Folder() + "p\xF6.txt", KnownSurvey(), ','); },
       "Ungültiger Dateiname"},
      {"load under a name that is not UTF-8", [&] { LoadProjectFile(folder.Folder() + "p\xF6.txt", s, ',', {}); },
       "Ungültiger Dateiname"},
#endif
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    try {
      c.Command();
      ADD_FAILURE() << "no error";
    } catch (const EInOutError& e) {
      EXPECT_STREQ(e.what(), c.Error);
    }
  }
  EXPECT_TRUE(s.FPoints.empty());
  EXPECT_TRUE(std::filesystem::is_directory(testfolders::PathOf(folder.File("ordner.txt"))));
  // Only the folder made at the start may remain: a failed save must leave no partly written file
  // behind.
  EXPECT_EQ(testfolders::EntryCount(folder.Folder()), 1u);
}
