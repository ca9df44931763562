#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/Errors.h"
#include "core/LocalCoordinates.h"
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
  EXPECT_EQ(CoordinateFormatOfName("zeichnung.DXF"), TCoordinateFormat::Dxf);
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

TEST(CoordinateExport, RepeatedLabelsGetSuffixesThatNoLabelHas) {
  const struct {
    std::vector<std::string> Labels;
    std::vector<std::string> Numbers;
  } cases[] = {
      {{}, {}},
      {{"0", "1", "2"}, {"0", "1", "2"}},
      {{"2", "2", "2"}, {"2", "2-2", "2-3"}},
      // A label "15-2" in the table keeps its number; the repeated "15" goes round it, before and after it.
      {{"15", "15", "15-2", "15"}, {"15", "15-3", "15-2", "15-4"}},
      {{"15-2", "15", "15"}, {"15-2", "15", "15-3"}},
      // A repeated suffixed label gets a suffix of its own.
      {{"15", "15-2", "15-2", "15"}, {"15", "15-2", "15-2-2", "15-3"}},
  };
  for (const auto& c : cases) EXPECT_EQ(UniquePointNumbers(c.Labels), c.Numbers);
}

// One group of a DXF file: its code and its value.
struct TGroup {
  int Code;
  std::string Value;
};

std::vector<TGroup> DxfGroups(const std::string& text) {
  const std::vector<std::string> lines = Lines(text, "\r\n");
  EXPECT_EQ(lines.size() % 2, 0u);
  std::vector<TGroup> groups;
  for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
    // The code right-aligned in three places, as AutoCAD writes it.
    EXPECT_EQ(lines[i].size(), 3u) << lines[i];
    groups.push_back({std::atoi(lines[i].c_str()), lines[i + 1]});
  }
  return groups;
}

// An entity or table entry: its type and its groups up to the next group 0.
struct TDxfObject {
  std::string Type;
  std::vector<TGroup> Groups;

  std::string Text(int code) const {
    for (const TGroup& g : Groups) {
      if (g.Code == code) return g.Value;
    }
    ADD_FAILURE() << Type << " has no group " << code;
    return {};
  }
  double Number(int code) const { return Read(Text(code), '.'); }
  TLocalPosition Position(int code) const { return {Number(code), Number(code + 10), Number(code + 20)}; }
};

// The objects of a section, or of a table within the TABLES section.
std::vector<TDxfObject> DxfObjects(const std::vector<TGroup>& groups, const std::string& section,
                                   const std::string& table = "") {
  std::vector<TDxfObject> objects;
  bool inside = false;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const TGroup& g = groups[i];
    if (g.Code == 0 && (g.Value == "ENDSEC" || g.Value == "ENDTAB")) {
      inside = false;
    } else if (g.Code == 2 && i > 0 && groups[i - 1].Code == 0 &&
               groups[i - 1].Value == (table.empty() ? "SECTION" : "TABLE")) {
      inside = g.Value == (table.empty() ? section : table);
    } else if (inside && g.Code == 0) {
      objects.push_back({g.Value, {}});
    } else if (inside && !objects.empty()) {
      objects.back().Groups.push_back(g);
    }
  }
  return objects;
}

// A header variable's groups.
TDxfObject DxfVariable(const std::vector<TGroup>& groups, const std::string& name) {
  TDxfObject variable{name, {}};
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (groups[i].Code != 9 || groups[i].Value != name) continue;
    for (std::size_t j = i + 1; j < groups.size() && groups[j].Code != 9 && groups[j].Code != 0; ++j) {
      variable.Groups.push_back(groups[j]);
    }
  }
  return variable;
}

// The drawing: the sections in order, the layers with their colours, each point as a POINT with its number beside
// it, the stations with a place, and header extents that hold all of it.
TEST(CoordinateExport, DxfDrawingOfPointsNumbersAndStations) {
  TSurvey survey = TwoPoints();
  survey.Alignment.P1v0a = 90;
  survey.Alignment.P1v0m = 10;
  const std::string text = CoordinateFileText(TCoordinateFormat::Dxf, survey, {"0", "3"}, ',');
  const std::vector<TGroup> groups = DxfGroups(text);

  std::vector<std::string> sections;
  for (std::size_t i = 1; i < groups.size(); ++i) {
    if (groups[i].Code == 2 && groups[i - 1].Value == "SECTION") sections.push_back(groups[i].Value);
  }
  EXPECT_EQ(sections, (std::vector<std::string>{"HEADER", "TABLES", "ENTITIES"}));
  ASSERT_FALSE(groups.empty());
  EXPECT_EQ(groups.back().Value, "EOF");
  EXPECT_EQ(DxfVariable(groups, "$ACADVER").Text(1), "AC1009");

  std::vector<std::pair<std::string, int>> layers;
  for (const TDxfObject& layer : DxfObjects(groups, "TABLES", "LAYER")) {
    layers.emplace_back(layer.Text(2), std::atoi(layer.Text(62).c_str()));
  }
  EXPECT_EQ(layers,
            (std::vector<std::pair<std::string, int>>{{"0", 7}, {"Punkte", 7}, {"Nummern", 3}, {"Standorte", 1}}));

  // Coordinates read back as the very doubles of the points; survey panorama 2 has no place and no entity.
  const TStationPositions stations = StationPositions(survey.Alignment);
  ASSERT_TRUE(stations.Survey[0]);
  const struct {
    const char* Layer;
    TLocalPosition At;
    const char* TextLayer;
    const char* Text;
  } expected[] = {
      {"Punkte", PointPosition(survey.FPoints[0], 1.5L), "Nummern", "0"},
      {"Punkte", PointPosition(survey.FPoints[1], 1.5L), "Nummern", "3"},
      {"Standorte", stations.Station, "Standorte", "P0"},
      {"Standorte", *stations.Survey[0], "Standorte", "P1"},
  };
  const std::vector<TDxfObject> entities = DxfObjects(groups, "ENTITIES");
  ASSERT_EQ(entities.size(), 2 * std::size(expected));
  TLocalPosition low = entities[0].Position(10);
  TLocalPosition high = low;
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const TDxfObject& point = entities[2 * i];
    const TDxfObject& number = entities[2 * i + 1];
    EXPECT_EQ(point.Type, "POINT");
    EXPECT_EQ(point.Text(8), expected[i].Layer);
    EXPECT_EQ(point.Position(10), expected[i].At) << expected[i].Text;
    EXPECT_EQ(number.Type, "TEXT");
    EXPECT_EQ(number.Text(8), expected[i].TextLayer);
    EXPECT_EQ(number.Text(1), expected[i].Text);
    EXPECT_EQ(number.Number(40), 0.1);
    const TLocalPosition insert = number.Position(10);
    EXPECT_EQ(insert, (TLocalPosition{expected[i].At.X + 0.05, expected[i].At.Y + 0.05, expected[i].At.Z}));
    const TLocalPosition end{insert.X + 0.1 * static_cast<double>(std::strlen(expected[i].Text)), insert.Y + 0.1,
                             insert.Z};
    for (const TLocalPosition& p : {point.Position(10), end}) {
      low = {std::min(low.X, p.X), std::min(low.Y, p.Y), std::min(low.Z, p.Z)};
      high = {std::max(high.X, p.X), std::max(high.Y, p.Y), std::max(high.Z, p.Z)};
    }
  }
  EXPECT_EQ(DxfVariable(groups, "$EXTMIN").Position(10), low);
  EXPECT_EQ(DxfVariable(groups, "$EXTMAX").Position(10), high);
}

// Every format numbers a point alike; a missing label is the point's index, and repeats get suffixes.
TEST(CoordinateExport, EveryFormatHasTheSameUniqueNumbers) {
  TSurvey survey = TwoPoints();
  survey.FPoints.push_back({180, 0, 3, 0, 0, 0, 0});
  const std::vector<std::string> labels{"2", "2"};
  const std::vector<std::string> numbers{"2", "2-2", "2-3"};

  std::vector<std::string> csv;
  for (const std::string& line : Lines(CoordinateFileText(TCoordinateFormat::Csv, survey, labels, ','), "\r\n")) {
    csv.push_back(line.substr(0, line.find(';')));
  }
  EXPECT_EQ(csv, (std::vector<std::string>{"Nr", "2", "2-2", "2-3"}));

  std::vector<std::string> ply;
  for (const std::string& line : Lines(CoordinateFileText(TCoordinateFormat::Ply, survey, labels, ','), "\n")) {
    if (line.rfind("comment Nr ", 0) == 0) ply.push_back(line.substr(11));
  }
  EXPECT_EQ(ply, numbers);

  std::vector<std::string> dxf;
  for (const TDxfObject& entity :
       DxfObjects(DxfGroups(CoordinateFileText(TCoordinateFormat::Dxf, survey, labels, ',')), "ENTITIES")) {
    if (entity.Type == "TEXT" && entity.Text(8) == "Nummern") dxf.push_back(entity.Text(1));
  }
  EXPECT_EQ(dxf, numbers);
}

// Points so far apart that the span of the drawing exceeds double: an error, not "inf" in the file.
TEST(CoordinateExport, DxfSpanBeyondDoubleRaisesOverflow) {
  TSurvey survey;
  survey.FPoints = {{90, 0, 1.5e308, 0, 0, 0, 0}, {270, 0, 1.5e308, 0, 0, 0, 0}};
  EXPECT_THROW(CoordinateFileText(TCoordinateFormat::Dxf, survey, {}, ','), EOverflow);
}

}  // namespace
