#include "persistence/ProjectFile.h"

#include <algorithm>
#include <cstring>

#include "core/CheckedMath.h"
#include "core/Errors.h"
#include "core/NumberText.h"
#include "core/Projection.h"
#include "persistence/FileSystem.h"
#include "persistence/Windows1252.h"

namespace {

constexpr std::string_view kLineEnd = "\r\n";
// "P0NPHöhe ...", with the ö as its Windows-1252 byte.
constexpr std::string_view kAlignmentLabel = "P0NPH\xF6he P1v0a/e/m P2v0a/e/m P0v1a/e P0v2a/e:";
constexpr std::string_view kPointsLabel = "Punkte P0a/e/m P1a/e P2a/e:";
constexpr std::string_view kEndLine = "EOF";
constexpr char kValueSeparator = ';';
constexpr char kEndOfText = '\x1A';
// "0;0;0;0;0;0;0" and a line feed.
constexpr std::size_t kShortestPointLine = 14;

constexpr std::size_t kFirstPathLine = 0;
constexpr std::size_t kAlignmentLabelLine = 3;
constexpr std::size_t kFirstAlignmentLine = 4;
constexpr std::size_t kPointsLabelLine = 15;
constexpr std::size_t kFirstPointLine = 16;

// The save streams its lines through a buffer of about this size.
constexpr std::size_t kSaveBufferBytes = std::size_t{1} << 18;

// A text that fails as a number is quoted in the message up to this many bytes: a line of 50 MB must not
// become a message box of 50 MB.
constexpr std::size_t kQuotedTextLimit = 1000;

// The alignment values in file order, lines 5 to 15.
constexpr Extended TPanoAlignment::*kAlignmentLines[] = {
    &TPanoAlignment::P0NPHoehe, &TPanoAlignment::P1v0a, &TPanoAlignment::P1v0e, &TPanoAlignment::P1v0m,
    &TPanoAlignment::P2v0a,     &TPanoAlignment::P2v0e, &TPanoAlignment::P2v0m, &TPanoAlignment::P0v1a,
    &TPanoAlignment::P0v1e,     &TPanoAlignment::P0v2a, &TPanoAlignment::P0v2e};
static_assert(std::size(kAlignmentLines) == kPointsLabelLine - kFirstAlignmentLine);

void AppendPointLine(std::string& line, const TPanoPoint& p, char sep) {
  for (const double value : {p.P0a, p.P0e, p.P0m, p.P1a, p.P1e, p.P2a}) {
    line += FloatToStr(value, sep);
    line += kValueSeparator;
  }
  line += FloatToStr(p.P2e, sep);
}

// Hands each line of the survey's file to line(std::string_view), in file order.
template <class LineSink>
void EmitProjectLines(const TSurvey& survey, char sep, LineSink&& line) {
  for (const std::string& path : survey.FPanoFile) line(PathLineFromPath(path));
  line(kAlignmentLabel);
  for (const auto field : kAlignmentLines) line(FloatToStr(survey.Alignment.*field, sep));
  line(kPointsLabel);
  std::string text;
  for (const TPanoPoint& point : survey.FPoints) {
    text.clear();
    AppendPointLine(text, point, sep);
    line(text);
  }
  line(kEndLine);
}

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A number read from a line's bytes; the error quotes the text in UTF-8, and at most kQuotedTextLimit of it.
Extended ReadNumber(std::string_view text, char sep) {
  if (text.size() <= kQuotedTextLimit && IsAscii(text)) return StrToFloat(text, sep);
  try {
    return StrToFloat(text, sep);
  } catch (const EConvertError&) {
    if (text.size() <= kQuotedTextLimit) throw EConvertError(Utf8FromWindows1252(text));
    throw EConvertError(Utf8FromWindows1252(text.substr(0, kQuotedTextLimit)) + "…");
  }
}

double ReadPointValue(std::string_view text, char sep) {
  return ToDouble(ReadNumber(text, sep));
}

TPanoPoint ReadPointLine(std::string_view text, char sep) {
  double values[7];
  std::string_view rest = text;
  for (int k = 0; k < 6; ++k) {
    // Without a further ";" there is no text before it: the value reads as empty.
    const std::size_t end = rest.find(kValueSeparator);
    if (end == std::string_view::npos) throw EConvertError("");
    values[k] = ReadPointValue(rest.substr(0, end), sep);
    rest.remove_prefix(end + 1);
  }
  values[6] = ReadPointValue(rest, sep);
  return {values[0], values[1], values[2], values[3], values[4], values[5], values[6]};
}

// Room for as many points as the text can hold, so that a large project is not copied while its points are
// appended. Room that stays unused is never touched and takes no memory.
void ReservePoints(TSurvey& survey, std::string_view text) {
  std::size_t lines = 0;
  for (const char* p = text.data(); (p = static_cast<const char*>(std::memchr(p, '\n', text.data() + text.size() - p)));
       ++p) {
    ++lines;
  }
  if (lines <= kFirstPointLine) return;
  const std::size_t pointLines = std::min(lines - kFirstPointLine + 1, text.size() / kShortestPointLine);
  survey.FPoints.reserve(survey.FPoints.size() + pointLines);
}

}  // namespace

std::vector<std::string> ProjectLines(const TSurvey& survey, char decimalSeparator) {
  std::vector<std::string> lines;
  lines.reserve(kFirstPointLine + survey.FPoints.size() + 1);
  EmitProjectLines(survey, decimalSeparator, [&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

std::string ProjectText(const TSurvey& survey, char decimalSeparator) {
  std::string text;
  EmitProjectLines(survey, decimalSeparator, [&](std::string_view line) {
    text += line;
    text += kLineEnd;
  });
  return text;
}

void ApplyProjectLine(TSurvey& survey, std::string_view text, std::size_t index, char decimalSeparator,
                      const TProjectOperations& operations) {
  if (index < kAlignmentLabelLine) {
    const int panorama = static_cast<int>(index - kFirstPathLine);
    std::string path = PathFromPathLine(text);
    if (operations.LoadPanoImage) {
      operations.LoadPanoImage(panorama, path);
    } else {
      survey.FPanoFile[static_cast<std::size_t>(panorama)] = std::move(path);
    }
    return;
  }
  if (index == kAlignmentLabelLine || index == kPointsLabelLine) return;
  if (index < kPointsLabelLine) {
    survey.Alignment.*kAlignmentLines[index - kFirstAlignmentLine] = ReadNumber(text, decimalSeparator);
    return;
  }
  if (text == kEndLine) return;

  TPanoPoint point = ReadPointLine(text, decimalSeparator);
  if (point.P1a < 0 || point.P2a < 0) {
    // Stored without survey angles: they come from the alignment held now, through the cursor, which
    // stays on the last point so recomputed.
    survey.FCursor.P0a = point.P0a;
    survey.FCursor.P0e = point.P0e;
    survey.FCursor.P0m = point.P0m;
    if (operations.ComputeSurveyAngles) {
      operations.ComputeSurveyAngles(survey);
    } else {
      ComputeSurveyAngles(survey);
    }
    point.P1a = ToDouble(survey.FCursor.P1a);
    point.P1e = ToDouble(survey.FCursor.P1e);
    point.P2a = ToDouble(survey.FCursor.P2a);
    point.P2e = ToDouble(survey.FCursor.P2e);
  }
  if (operations.AppendPoint) {
    operations.AppendPoint(point);
  } else {
    survey.FPoints.push_back(point);
  }
}

void ReadProjectText(TSurvey& survey, std::string_view text, char decimalSeparator,
                     const TProjectOperations& operations) {
  text = text.substr(0, text.find(kEndOfText));
  if (!operations.AppendPoint) ReservePoints(survey, text);
  std::size_t index = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t feed = text.find('\n', start);
    std::string_view line = text.substr(start, feed == std::string_view::npos ? std::string_view::npos : feed - start);
    if (feed != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    ApplyProjectLine(survey, line, index++, decimalSeparator, operations);
    if (feed == std::string_view::npos) break;
    start = feed + 1;
  }
}

void SaveProjectFile(const std::string& path, const TSurvey& survey, char decimalSeparator) {
  TAtomicFile file(path);
  std::string buffer;
  buffer.reserve(kSaveBufferBytes + 4096);
  EmitProjectLines(survey, decimalSeparator, [&](std::string_view line) {
    buffer += line;
    buffer += kLineEnd;
    if (buffer.size() >= kSaveBufferBytes) {
      file.Write(buffer);
      buffer.clear();
    }
  });
  file.Write(buffer);
  file.Commit();
}

void LoadProjectFile(const std::string& path, TSurvey& survey, char decimalSeparator,
                     const TProjectOperations& operations) {
  const TFileBytes text = ReadFileBytes(path);
  ReadProjectText(survey, text.View(), decimalSeparator, operations);
}
