#include "persistence/CoordinateDxf.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "core/CheckedMath.h"
#include "persistence/CoordinateExport.h"
#include "persistence/Windows1252.h"

namespace {

constexpr double kTextHeight = 0.1;
// A number starts half a text height right of and above its point.
constexpr double kTextOffset = kTextHeight / 2;
// For the extents: no font of the CAD programs makes a digit wider than it is high.
constexpr double kCharacterWidth = kTextHeight;
// The active viewport shows the extents with a margin, in a window of this width to height.
constexpr double kViewMargin = 1.1;
constexpr double kViewAspect = 1.5;

// AutoCAD's colour numbers: 7 is white on a dark background and black on paper.
constexpr int kRed = 1;
constexpr int kGreen = 3;
constexpr int kWhite = 7;
// $PDMODE: a cross (3) in a circle (32), $PDSIZE across.
constexpr int kPointMode = 35;

constexpr std::string_view kPointLayer = "Punkte";
constexpr std::string_view kNumberLayer = "Nummern";
constexpr std::string_view kStationLayer = "Standorte";

struct TExtents {
  TLocalPosition Min{0, 0, 0};
  TLocalPosition Max{0, 0, 0};
  bool Empty = true;

  void Add(double x, double y, double z) {
    if (Empty) {
      Min = Max = {x, y, z};
      Empty = false;
      return;
    }
    Min = {std::min(Min.X, x), std::min(Min.Y, y), std::min(Min.Z, z)};
    Max = {std::max(Max.X, x), std::max(Max.Y, y), std::max(Max.Z, z)};
  }
};

// A group's value: a whole number, a real with the shortest digits that read back as it, or a text.
struct TValue {
  std::string Text;

  TValue(int value) : Text(std::to_string(value)) {}
  TValue(double value) : Text(CoordinateText(value, '.')) {}
  TValue(std::string_view value) : Text(value) {}
  TValue(const char* value) : Text(value) {}
};

// Group codes and values, one line each, the code right-aligned in three places as AutoCAD writes it.
class TDxfWriter {
public:
  std::string Out;

  void Group(int code, const TValue& value) {
    char line[8];
    const int length = std::snprintf(line, sizeof line, "%3d\r\n", code);
    Out.append(line, static_cast<std::size_t>(length));
    Out += value.Text;
    Out += "\r\n";
  }

  void Groups(std::initializer_list<std::pair<int, TValue>> groups) {
    for (const auto& [code, value] : groups) Group(code, value);
  }

  // The X, Y and Z of a point under code, code + 10 and code + 20.
  void Position(int code, const TLocalPosition& p) { Groups({{code, p.X}, {code + 10, p.Y}, {code + 20, p.Z}}); }

  void Point(std::string_view layer, const TLocalPosition& p) {
    Groups({{0, "POINT"}, {8, layer}});
    Position(10, p);
  }

  void Text(std::string_view layer, const TLocalPosition& at, std::string_view text) {
    Groups({{0, "TEXT"}, {8, layer}});
    Position(10, at);
    Groups({{40, kTextHeight}, {1, text}});
  }
};

TLocalPosition TextPosition(const TLocalPosition& p) { return {p.X + kTextOffset, p.Y + kTextOffset, p.Z}; }

struct TLabelledPoint {
  std::string_view Layer;
  TLocalPosition Position;
  std::string_view TextLayer;
  std::string Text;
};

void WriteHeader(TDxfWriter& dxf, const TExtents& extents) {
  // No $INSUNITS for metres: Release 12 has no unit, and LibreCAD 2.2 prints a drawing in metres to PDF on a page a
  // thousand times too large, which PDF readers refuse. A drawing unit is a metre by convention.
  dxf.Groups({{0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, "AC1009"}, {9, "$DWGCODEPAGE"}, {3, "ANSI_1252"},
              {9, "$INSBASE"}, {10, 0.0}, {20, 0.0}, {30, 0.0}, {9, "$EXTMIN"}});
  dxf.Position(10, extents.Min);
  dxf.Group(9, "$EXTMAX");
  dxf.Position(10, extents.Max);
  // "Zoom all" shows the limits as well: they are the extents, not AutoCAD's 12 by 9 units.
  dxf.Groups({{9, "$LIMMIN"}, {10, extents.Min.X}, {20, extents.Min.Y}, {9, "$LIMMAX"}, {10, extents.Max.X},
              {20, extents.Max.Y}, {9, "$TEXTSIZE"}, {40, kTextHeight}, {9, "$PDMODE"}, {70, kPointMode},
              {9, "$PDSIZE"}, {40, kTextHeight}, {0, "ENDSEC"}});
}

void WriteTables(TDxfWriter& dxf, const TExtents& extents) {
  // In extended precision: the span of coordinates near the limit of double may exceed it, which raises EOverflow.
  const Extended width = static_cast<Extended>(extents.Max.X) - extents.Min.X;
  const Extended height = static_cast<Extended>(extents.Max.Y) - extents.Min.Y;
  dxf.Groups({{0, "SECTION"}, {2, "TABLES"}, {0, "TABLE"}, {2, "VPORT"}, {70, 1}, {0, "VPORT"}, {2, "*ACTIVE"},
              {70, 0}, {10, 0.0}, {20, 0.0}, {11, 1.0}, {21, 1.0}});
  // The view's centre; snap and grid of 1, seen from above onto the origin; the view's height and the ratio of its
  // width to its height; a 50 mm lens, no clipping or twist, the usual modes.
  dxf.Groups({{12, ToDouble(extents.Min.X + width / 2)}, {22, ToDouble(extents.Min.Y + height / 2)}, {13, 0.0},
              {23, 0.0}, {14, 1.0}, {24, 1.0}, {15, 1.0}, {25, 1.0}, {16, 0.0}, {26, 0.0}, {36, 1.0}, {17, 0.0},
              {27, 0.0}, {37, 0.0}, {40, ToDouble(std::max(height, width / kViewAspect) * kViewMargin)},
              {41, kViewAspect}, {42, 50.0}, {43, 0.0}, {44, 0.0}, {50, 0.0}, {51, 0.0}, {71, 0}, {72, 100},
              {73, 1}, {74, 3}, {75, 0}, {76, 0}, {77, 0}, {78, 0}, {0, "ENDTAB"}});

  dxf.Groups({{0, "TABLE"}, {2, "LTYPE"}, {70, 1}, {0, "LTYPE"}, {2, "CONTINUOUS"}, {70, 0}, {3, "Solid line"},
              {72, 65}, {73, 0}, {40, 0.0}, {0, "ENDTAB"}});

  dxf.Groups({{0, "TABLE"}, {2, "LAYER"}, {70, 4}});
  for (const auto& [name, colour] : {std::pair<std::string_view, int>{"0", kWhite}, {kPointLayer, kWhite},
                                     {kNumberLayer, kGreen}, {kStationLayer, kRed}}) {
    dxf.Groups({{0, "LAYER"}, {2, name}, {70, 0}, {62, colour}, {6, "CONTINUOUS"}});
  }
  dxf.Group(0, "ENDTAB");

  dxf.Groups({{0, "TABLE"}, {2, "STYLE"}, {70, 1}, {0, "STYLE"}, {2, "STANDARD"}, {70, 0}, {40, 0.0}, {41, 1.0},
              {50, 0.0}, {71, 0}, {42, kTextHeight}, {3, "txt"}, {4, ""}, {0, "ENDTAB"}, {0, "ENDSEC"}});
}

}  // namespace

std::string DxfText(const std::vector<TLocalPosition>& points, const std::vector<std::string>& numbers,
                    const TStationPositions& stations) {
  std::vector<TLabelledPoint> labelled;
  labelled.reserve(points.size() + 3);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const std::string& number = i < numbers.size() ? numbers[i] : std::to_string(i);
    std::string text;
    if (!Windows1252FromUtf8(number, text)) text = number;
    labelled.push_back({kPointLayer, points[i], kNumberLayer, std::move(text)});
  }
  labelled.push_back({kStationLayer, stations.Station, kStationLayer, "P0"});
  for (int k = 0; k < 2; ++k) {
    if (stations.Survey[k]) {
      labelled.push_back({kStationLayer, *stations.Survey[k], kStationLayer, "P" + std::to_string(k + 1)});
    }
  }

  TExtents extents;
  for (const TLabelledPoint& point : labelled) {
    const TLocalPosition& p = point.Position;
    extents.Add(p.X, p.Y, p.Z);
    const TLocalPosition text = TextPosition(p);
    extents.Add(text.X + static_cast<double>(point.Text.size()) * kCharacterWidth, text.Y + kTextHeight, text.Z);
  }

  TDxfWriter dxf;
  dxf.Out.reserve(2048 + labelled.size() * 160);
  WriteHeader(dxf, extents);
  WriteTables(dxf, extents);
  dxf.Groups({{0, "SECTION"}, {2, "ENTITIES"}});
  for (const TLabelledPoint& point : labelled) {
    dxf.Point(point.Layer, point.Position);
    dxf.Text(point.TextLayer, TextPosition(point.Position), point.Text);
  }
  dxf.Groups({{0, "ENDSEC"}, {0, "EOF"}});
  return std::move(dxf.Out);
}
