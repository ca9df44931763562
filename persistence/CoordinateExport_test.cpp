#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "persistence/CoordinateExport.h"

namespace {

std::vector<std::string> Lines(const std::string& text, const std::string& end) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(end, from)) != std::string::npos; from = at + end.size()) {
    lines.push_back(text.substr(from, at - from));
  }
  EXPECT_EQ(from, text.size()) << "the text ends with a line end";
  return lines;
}

double Read(std::string text, char sep) {
  for (char& c : text) {
    if (c == sep) c = '.';
  }
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  EXPECT_TRUE(error == std::errc() && end == text.data() + text.size()) << text;
  return value;
}

// Two points with hand-computed coordinates (nodal height 1.5): 10 m at azimuth 90 level with the lens, and 2 m at
// azimuth 0 and elevation 30 (horizontal 2 cos 30 = sqrt(3), up 2 sin 30 = 1).
TSurvey TwoPoints() {
  TSurvey survey;
  survey.Alignment.P0NPHoehe = 1.5L;
  survey.FPoints = {{90, 0, 10, 0, 0, 0, 0}, {0, 30, 2, 0, 0, 0, 0}};
  return survey;
}

TEST(CoordinateExport, FormatByEnding) {
  EXPECT_EQ(CoordinateFormatOfName("/a/punkte.CSV"), TCoordinateFormat::Csv);
  EXPECT_EQ(CoordinateFormatOfName("punkte.xyz"), TCoordinateFormat::Xyz);
  EXPECT_EQ(CoordinateFormatOfName("C:\\x\\p.Ply"), TCoordinateFormat::Ply);
  EXPECT_EQ(CoordinateFormatOfName("punkte.txt"), std::nullopt);
  EXPECT_EQ(CoordinateFormatOfName("csv"), std::nullopt);
}

TEST(CoordinateExport, NumbersReadBackAsTheSameDouble) {
  const struct {
    double Value;
    char Sep;
    const char* Text;
  } cases[] = {
      {1.5, ',', "1,5"}, {-2.25, '.', "-2.25"}, {10, ',', "10"}, {-0.0, ',', "0"}, {0.1 + 0.2, '.', "0.30000000000000004"},
      {1e-7, ',', "1E-07"}, {123456789.125, ',', "123456789,125"},
  };
  for (const auto& c : cases) EXPECT_EQ(CoordinateText(c.Value, c.Sep), c.Text);
  // Every double of a run of awkward values comes back unchanged from its text.
  for (double value = std::sqrt(2.0); value < 1e6; value *= 3.7) {
    for (const char sep : {',', '.'}) EXPECT_EQ(Read(CoordinateText(value, sep), sep), value);
  }
}

TEST(CoordinateExport, CsvHasNumbersAndTheUsersSeparator) {
  const std::vector<std::string> lines =
      Lines(CoordinateFileText(TCoordinateFormat::Csv, TwoPoints(), {"0", "3"}, ','), "\r\n");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Nr;X;Y;Z");
  EXPECT_EQ(lines[1], "0;10;0;1,5");
  // sqrt(3) to the last bit of the double, and 1.5 + 1 exactly.
  std::istringstream second(lines[2]);
  std::string number, x, y, z;
  std::getline(second, number, ';');
  std::getline(second, x, ';');
  std::getline(second, y, ';');
  std::getline(second, z, ';');
  EXPECT_EQ(number, "3");
  EXPECT_EQ(x, "0");
  EXPECT_NEAR(Read(y, ','), std::sqrt(3.0), 1e-15);
  EXPECT_EQ(z, "2,5");
}

TEST(CoordinateExport, XyzIsPlainTextWithADecimalPoint) {
  const std::vector<std::string> lines = Lines(CoordinateFileText(TCoordinateFormat::Xyz, TwoPoints(), {}, ','), "\r\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "10 0 1.5");
  EXPECT_EQ(lines[1].substr(0, 6), "0 1.73");
  EXPECT_EQ(lines[1].substr(lines[1].size() - 4), " 2.5");
}

TEST(CoordinateExport, PlyHasThePointsAndTheStations) {
  TSurvey survey = TwoPoints();
  // Survey panorama 1 at azimuth 90, 10 m away and level; survey panorama 2 without a distance has no place.
  survey.Alignment.P0NPHoehe = 0;
  survey.Alignment.P1v0a = 90;
  survey.Alignment.P1v0m = 10;
  const std::string text = CoordinateFileText(TCoordinateFormat::Ply, survey, {}, ',');
  const std::vector<std::string> lines = Lines(text, "\n");
  const auto endHeader = std::find(lines.begin(), lines.end(), "end_header");
  ASSERT_NE(endHeader, lines.end());
  EXPECT_EQ(lines[0], "ply");
  EXPECT_EQ(lines[1], "format ascii 1.0");
  EXPECT_NE(std::find(lines.begin(), endHeader, "element vertex 4"), endHeader);
  for (const char* property : {"property double x", "property double y", "property double z", "property uchar red",
                               "property uchar green", "property uchar blue"}) {
    EXPECT_NE(std::find(lines.begin(), endHeader, property), endHeader) << property;
  }
  const std::vector<std::string> vertices(endHeader + 1, lines.end());
  // x y z and the colour; the survey panorama's height comes from the projection's height offset, 0 up to rounding.
  const struct {
    double X, Y, Z;
    const char* Colour;
  } expected[] = {
      {10, 0, 0, "255 255 255"}, {0, std::sqrt(3.0), 1, "255 255 255"}, {0, 0, 0, "255 0 0"}, {10, 0, 0, "0 200 0"},
  };
  ASSERT_EQ(vertices.size(), std::size(expected));
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    std::istringstream in(vertices[i]);
    std::string x, y, z, r, g, b;
    in >> x >> y >> z >> r >> g >> b;
    EXPECT_NEAR(Read(x, '.'), expected[i].X, 1e-12) << vertices[i];
    EXPECT_NEAR(Read(y, '.'), expected[i].Y, 1e-12) << vertices[i];
    EXPECT_NEAR(Read(z, '.'), expected[i].Z, 1e-12) << vertices[i];
    EXPECT_EQ(r + " " + g + " " + b, expected[i].Colour) << vertices[i];
  }
  EXPECT_EQ(text.find('\r'), std::string::npos);
}

}  // namespace
