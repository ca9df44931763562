/*
 * Turns a survey's points into the text of one of four formats and writes it to disk.
 * CoordinateFileText computes the local positions, settles one unique number per point and then
 * branches: PLY and DXF go to builders that also take the station positions, while CSV and XYZ are
 * put together in place. Coordinates pass through CoordinateText, so a value has the same digits
 * in each format and only the decimal separator can differ.
 */
#include "persistence/CoordinateExport.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "core/LocalCoordinates.h"
#include "persistence/CoordinateDxf.h"
#include "persistence/FileSystem.h"

namespace {

constexpr std::string_view kCrLf = "\r\n";

struct TColour {
  int Red;
  int Green;
  int Blue;
};

constexpr TColour kPointColour{255, 255, 255};
// Index 0 is the station panorama; survey panorama k of the 0-based array takes index k + 1.
constexpr TColour kStationColours[3] = {{255, 0, 0}, {0, 200, 0}, {0, 0, 255}};

bool EndsWithNoCase(std::string_view text, std::string_view ending) {
  // Without this check a name shorter than the ending would put the start iterator before the
  // text.
  if (text.size() < ending.size()) return false;
  return std::equal(ending.begin(), ending.end(), text.end() - static_cast<std::ptrdiff_t>(ending.size()),
                    [](char a, char b) {
                      // The casts matter for bytes above 127, such as UTF-8 letters in a name:
                      // tolower is undefined for negative values other than EOF.
                      return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                    });
}

void AppendXyz(std::string& out, const TLocalPosition& p, char separator, char decimalSeparator) {
  out += CoordinateText(p.X, decimalSeparator);
  out += separator;
  out += CoordinateText(p.Y, decimalSeparator);
  out += separator;
  out += CoordinateText(p.Z, decimalSeparator);
}

void AppendPlyVertex(std::string& out, const TLocalPosition& p, const TColour& colour) {
  AppendXyz(out, p, ' ', '.');
  for (const int channel : {colour.Red, colour.Green, colour.Blue}) {
    out += ' ';
    out += std::to_string(channel);
  }
  out += '\n';
}

std::string PlyText(const std::vector<TLocalPosition>& points, const std::vector<std::string>& numbers,
                    const TStationPositions& stations) {
  // Collected before the header is written, because the vertex count there must include the
  // stations. Two points with one placed survey panorama give 2 + 2 = 4 vertices.
  std::vector<std::pair<TLocalPosition, TColour>> extra{{stations.Station, kStationColours[0]}};
  for (int k = 0; k < 2; ++k) {
    if (stations.Survey[k]) extra.emplace_back(*stations.Survey[k], kStationColours[k + 1]);
  }
  std::string out =
      "ply\n"
      "format ascii 1.0\n"
      "comment Panolot: Punkte weiss, dann Standortpano P0 rot, Vermessungspano P1 gruen, P2 blau\n"
      "comment Meter; Ursprung am Boden unter dem Standortpano, Z nach oben, Y zu Azimut 0, X zu Azimut 90\n"
      "comment Punktnummern in der Reihenfolge der Ecken, je Punkt eine Zeile Nr\n";
  for (const std::string& number : numbers) out += "comment Nr " + number + "\n";
  out += "element vertex " + std::to_string(points.size() + extra.size()) + "\n";
  out +=
      "property double x\n"
      "property double y\n"
      "property double z\n"
      "property uchar red\n"
      "property uchar green\n"
      "property uchar blue\n"
      "end_header\n";
  // Same order as the "Nr" comment lines above; the stations come last, so they don't shift the
  // match between number and vertex.
  for (const TLocalPosition& p : points) AppendPlyVertex(out, p, kPointColour);
  for (const auto& [position, colour] : extra) AppendPlyVertex(out, position, colour);
  return out;
}

}  // namespace

std::optional<TCoordinateFormat> CoordinateFormatOfName(std::string_view fileName) {
  if (EndsWithNoCase(fileName, ".csv")) return TCoordinateFormat::Csv;
  if (EndsWithNoCase(fileName, ".xyz")) return TCoordinateFormat::Xyz;
  if (EndsWithNoCase(fileName, ".ply")) return TCoordinateFormat::Ply;
  if (EndsWithNoCase(fileName, ".dxf")) return TCoordinateFormat::Dxf;
  return std::nullopt;
}

std::vector<std::string> UniquePointNumbers(const std::vector<std::string>& labels) {
  // Holds all labels from the start, so a suffixed number can't collide even with a label further
  // down the list.
  std::unordered_set<std::string> taken(labels.begin(), labels.end());
  // Per label the suffix it tries next, so that many repeats of one label do not try every suffix again.
  std::unordered_map<std::string_view, int> nextSuffix;
  std::vector<std::string> numbers;
  numbers.reserve(labels.size());
  for (const std::string& label : labels) {
    // The map's keys are views into labels, which must stay unchanged while the loop runs.
    auto [next, first] = nextSuffix.try_emplace(label, 2);
    if (first) {
      numbers.push_back(label);
      continue;
    }
    std::string number;
    // The counter advances on refused suffixes too. For "7", "7-2", "7" the last label tries
    // "7-2", finds it taken and becomes "7-3".
    do {
      number = label + "-" + std::to_string(next->second++);
    } while (!taken.insert(number).second);
    numbers.push_back(std::move(number));
  }
  return numbers;
}

std::string CoordinateText(double value, char decimalSeparator) {
  // Also true for -0.0, which to_chars would write as "-0".
  if (value == 0) return "0";
  // The shortest form of a double needs at most 24 characters, as in "-2.2250738585072014e-308".
  std::array<char, 32> buffer{};
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  std::string text(buffer.data(), error == std::errc() ? end : buffer.data());
  for (char& c : text) {
    if (c == '.') c = decimalSeparator;
    if (c == 'e') c = 'E';
  }
  return text;
}

std::string CoordinateFileText(TCoordinateFormat format, const TSurvey& survey, const std::vector<std::string>& labels,
                               char decimalSeparator) {
  std::vector<TLocalPosition> points;
  points.reserve(survey.FPoints.size());
  for (const TPanoPoint& point : survey.FPoints) points.push_back(PointPosition(point, survey.Alignment.P0NPHoehe));
  // Labels beyond the number of points are dropped.
  std::vector<std::string> allLabels(labels.begin(), labels.begin() + static_cast<std::ptrdiff_t>(
                                                                        std::min(labels.size(), points.size())));
  // An index filled in here may equal a given label, so numbering has to come afterwards: three
  // points with labels "2", "2" become "2", "2", "2" and then "2", "2-2", "2-3".
  for (std::size_t i = allLabels.size(); i < points.size(); ++i) allLabels.push_back(std::to_string(i));
  const std::vector<std::string> numbers = UniquePointNumbers(allLabels);

  if (format == TCoordinateFormat::Ply) return PlyText(points, numbers, StationPositions(survey.Alignment));
  if (format == TCoordinateFormat::Dxf) return DxfText(points, numbers, StationPositions(survey.Alignment));
  std::string out;
  out.reserve(points.size() * 72);
  if (format == TCoordinateFormat::Csv) {
    out += "Nr;X;Y;Z";
    out += kCrLf;
  }
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (format == TCoordinateFormat::Csv) {
      out += numbers[i];
      out += ';';
      AppendXyz(out, points[i], ';', decimalSeparator);
    } else {
      // The separators are fixed here; the caller's decimalSeparator affects CSV alone.
      AppendXyz(out, points[i], ' ', '.');
    }
    out += kCrLf;
  }
  return out;
}

void SaveCoordinateFile(const std::string& path, TCoordinateFormat format, const TSurvey& survey,
                        const std::vector<std::string>& labels, char decimalSeparator) {
  // The whole text is built before the write starts, so an exception while building it leaves path
  // untouched.
  WriteFileAtomically(path, CoordinateFileText(format, survey, labels, decimalSeparator));
}
