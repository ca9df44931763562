#include "persistence/CoordinateDxf.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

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

// Group codes and values, one line each, the code right-aligned in three places as AutoCAD writes it.
class TDxfWriter {
public:
  std::string Out;

  void Group(int code, std::string_view value) {
    char line[8];
    const int length = std::snprintf(line, sizeof line, "%3d\r\n", code);
    Out.append(line, static_cast<std::size_t>(length));
    Out += value;
    Out += "\r\n";
  }

  void Group(int code, int value) { Group(code, std::to_string(value)); }
  void Group(int code, double value) { Group(code, CoordinateText(value, '.')); }

  // The X, Y and Z of a point under code, code + 10 and code + 20.
  void Group(int code, const TLocalPosition& p) {
    Group(code, p.X);
    Group(code + 10, p.Y);
    Group(code + 20, p.Z);
  }

  void Variable(std::string_view name) { Group(9, name); }

  void Table(std::string_view name, int entries) {
    Group(0, "TABLE");
    Group(2, name);
    Group(70, entries);
  }

  void Layer(std::string_view name, int colour) {
    Group(0, "LAYER");
    Group(2, name);
    Group(70, 0);
    Group(62, colour);
    Group(6, "CONTINUOUS");
  }

  void Point(std::string_view layer, const TLocalPosition& p) {
    Group(0, "POINT");
    Group(8, layer);
    Group(10, p);
  }

  void Text(std::string_view layer, const TLocalPosition& at, std::string_view text) {
    Group(0, "TEXT");
    Group(8, layer);
    Group(10, at);
    Group(40, kTextHeight);
    Group(1, text);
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
  dxf.Group(0, "SECTION");
  dxf.Group(2, "HEADER");
  dxf.Variable("$ACADVER");
  dxf.Group(1, "AC1009");
  dxf.Variable("$DWGCODEPAGE");
  dxf.Group(3, "ANSI_1252");
  // No $INSUNITS for metres: Release 12 has no unit, and LibreCAD 2.2 prints a drawing in metres to PDF on a page a
  // thousand times too large, which PDF readers refuse. A drawing unit is a metre by convention.
  dxf.Variable("$INSBASE");
  dxf.Group(10, TLocalPosition{0, 0, 0});
  dxf.Variable("$EXTMIN");
  dxf.Group(10, extents.Min);
  dxf.Variable("$EXTMAX");
  dxf.Group(10, extents.Max);
  // "Zoom all" shows the limits as well: they are the extents, not AutoCAD's 12 by 9 units.
  dxf.Variable("$LIMMIN");
  dxf.Group(10, extents.Min.X);
  dxf.Group(20, extents.Min.Y);
  dxf.Variable("$LIMMAX");
  dxf.Group(10, extents.Max.X);
  dxf.Group(20, extents.Max.Y);
  dxf.Variable("$TEXTSIZE");
  dxf.Group(40, kTextHeight);
  dxf.Variable("$PDMODE");
  dxf.Group(70, kPointMode);
  dxf.Variable("$PDSIZE");
  dxf.Group(40, kTextHeight);
  dxf.Group(0, "ENDSEC");
}

void WriteTables(TDxfWriter& dxf, const TExtents& extents) {
  dxf.Group(0, "SECTION");
  dxf.Group(2, "TABLES");

  // In extended precision: the span of coordinates near the limit of double may exceed it, which raises EOverflow.
  const Extended width = static_cast<Extended>(extents.Max.X) - extents.Min.X;
  const Extended height = static_cast<Extended>(extents.Max.Y) - extents.Min.Y;
  dxf.Table("VPORT", 1);
  dxf.Group(0, "VPORT");
  dxf.Group(2, "*ACTIVE");
  dxf.Group(70, 0);
  dxf.Group(10, 0.0);
  dxf.Group(20, 0.0);
  dxf.Group(11, 1.0);
  dxf.Group(21, 1.0);
  dxf.Group(12, ToDouble(extents.Min.X + width / 2));
  dxf.Group(22, ToDouble(extents.Min.Y + height / 2));
  dxf.Group(13, 0.0);
  dxf.Group(23, 0.0);
  dxf.Group(14, 1.0);
  dxf.Group(24, 1.0);
  dxf.Group(15, 1.0);
  dxf.Group(25, 1.0);
  dxf.Group(16, TLocalPosition{0, 0, 1});
  dxf.Group(17, TLocalPosition{0, 0, 0});
  dxf.Group(40, ToDouble(std::max(height, width / kViewAspect) * kViewMargin));
  dxf.Group(41, kViewAspect);
  dxf.Group(42, 50.0);
  dxf.Group(43, 0.0);
  dxf.Group(44, 0.0);
  dxf.Group(50, 0.0);
  dxf.Group(51, 0.0);
  dxf.Group(71, 0);
  dxf.Group(72, 100);
  dxf.Group(73, 1);
  dxf.Group(74, 3);
  dxf.Group(75, 0);
  dxf.Group(76, 0);
  dxf.Group(77, 0);
  dxf.Group(78, 0);
  dxf.Group(0, "ENDTAB");

  dxf.Table("LTYPE", 1);
  dxf.Group(0, "LTYPE");
  dxf.Group(2, "CONTINUOUS");
  dxf.Group(70, 0);
  dxf.Group(3, "Solid line");
  dxf.Group(72, 65);
  dxf.Group(73, 0);
  dxf.Group(40, 0.0);
  dxf.Group(0, "ENDTAB");

  dxf.Table("LAYER", 4);
  dxf.Layer("0", kWhite);
  dxf.Layer(kPointLayer, kWhite);
  dxf.Layer(kNumberLayer, kGreen);
  dxf.Layer(kStationLayer, kRed);
  dxf.Group(0, "ENDTAB");

  dxf.Table("STYLE", 1);
  dxf.Group(0, "STYLE");
  dxf.Group(2, "STANDARD");
  dxf.Group(70, 0);
  dxf.Group(40, 0.0);
  dxf.Group(41, 1.0);
  dxf.Group(50, 0.0);
  dxf.Group(71, 0);
  dxf.Group(42, kTextHeight);
  dxf.Group(3, "txt");
  dxf.Group(4, "");
  dxf.Group(0, "ENDTAB");

  dxf.Group(0, "ENDSEC");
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
  dxf.Group(0, "SECTION");
  dxf.Group(2, "ENTITIES");
  for (const TLabelledPoint& point : labelled) {
    dxf.Point(point.Layer, point.Position);
    dxf.Text(point.TextLayer, TextPosition(point.Position), point.Text);
  }
  dxf.Group(0, "ENDSEC");
  dxf.Group(0, "EOF");
  return std::move(dxf.Out);
}
