// The project reader over a whole text, under both decimal separators, with the image loading as a small double
// that stores the path, and the real projection for points without survey angles. Beyond "no crash":
// - a failure is one of the program's errors, never anything else;
// - the reader is the line rule applied line by line, with the lines told apart as the file format says (a line
//   ends at LF, a CR before it is not part of it, a byte 1A ends the text), stopping at the first line that fails;
// - a line that fails leaves the points, paths and values as the lines before it left them;
// - after a load that did not fail, the writer's text of the survey read into a fresh survey gives the same
//   paths, values and points, each to the 15 digits the file keeps. A point held with a negative survey angle
//   (the projection leaves them out of range) is read back as one without survey angles, so they are computed
//   again from the alignment as the file keeps it: for such points only the station values must come back, and
//   that computation may fail with one of the program's errors where the held one, from the unrounded
//   alignment, did not.

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "core/Errors.h"
#include "core/NumberText.h"
#include "core/Projection.h"
#include "core/Survey.h"
#include "fuzz/FuzzCheck.h"
#include "persistence/ProjectFile.h"
#include "tests/support/SurveyFixtures.h"

namespace {

// The survey held before the load: paths, the flat alignment and one point, as after a cancelled start-up
// load and some work. The reader keeps what its lines do not set.
TSurvey HeldSurvey() {
  TSurvey survey;
  survey.FPanoFile = {"alt/P0.bmp", "alt/P1.bmp", "alt/P2.bmp"};
  survey.Alignment = FlatAlignment();
  survey.Alignment.P0NPHoehe = 1.6L;
  survey.FPoints.push_back({12.5, -3.25, 8, 191.4, -2.07, 355.9, -1.6});
  return survey;
}

TProjectOperations Operations(TSurvey& survey) {
  TProjectOperations operations;
  // The image loading's double: the path is stored, no picture is read.
  operations.LoadPanoImage = [&survey](int i, const std::string& path) {
    FUZZ_CHECK(i >= 0 && i < 3, "a panorama index");
    survey.FPanoFile[static_cast<size_t>(i)] = path;
  };
  return operations;
}

// What an error leaves to compare: its type and its message.
struct TFailure {
  const std::type_info* Type;
  std::string Message;
  bool operator==(const TFailure& other) const { return *Type == *other.Type && Message == other.Message; }
};

template <class Action>
std::optional<TFailure> Run(Action action) {
  try {
    action();
    return std::nullopt;
  } catch (const EPanolotError& error) {
    return TFailure{&typeid(error), error.what()};
  }
}

std::string Digits(Extended value, char separator) { return FloatToStr(value, separator); }

// A point the reader takes as stored without survey angles, and computes them for.
bool Recomputed(const TPanoPoint& p) { return p.P1a < 0 || p.P2a < 0; }

// Paths, alignment values and points, the values to 15 digits as the file keeps them; of the points in
// `recomputed` only the station values.
std::vector<std::string> Held(const TSurvey& survey, char separator, const std::vector<bool>& recomputed) {
  std::vector<std::string> held(survey.FPanoFile.begin(), survey.FPanoFile.end());
  const TPanoAlignment& a = survey.Alignment;
  for (const Extended value : {a.P0NPHoehe, a.P1v0a, a.P1v0e, a.P1v0m, a.P2v0a, a.P2v0e, a.P2v0m, a.P0v1a, a.P0v1e,
                               a.P0v2a, a.P0v2e})
    held.push_back(Digits(value, separator));
  for (size_t i = 0; i < survey.FPoints.size(); ++i) {
    const TPanoPoint& p = survey.FPoints[i];
    for (const double value : {p.P0a, p.P0e, p.P0m}) held.push_back(Digits(value, separator));
    if (i < recomputed.size() && recomputed[i]) continue;
    for (const double value : {p.P1a, p.P1e, p.P2a, p.P2e}) held.push_back(Digits(value, separator));
  }
  return held;
}

// The same, exactly: what a failing line must leave untouched.
bool SameExactly(const TSurvey& a, const TSurvey& b) {
  if (a.FPanoFile != b.FPanoFile || a.FPoints.size() != b.FPoints.size()) return false;
  const TPanoAlignment& x = a.Alignment;
  const TPanoAlignment& y = b.Alignment;
  if (x.P0NPHoehe != y.P0NPHoehe || x.P1v0a != y.P1v0a || x.P1v0e != y.P1v0e || x.P1v0m != y.P1v0m ||
      x.P2v0a != y.P2v0a || x.P2v0e != y.P2v0e || x.P2v0m != y.P2v0m || x.P0v1a != y.P0v1a || x.P0v1e != y.P0v1e ||
      x.P0v2a != y.P0v2a || x.P0v2e != y.P0v2e)
    return false;
  for (size_t i = 0; i < a.FPoints.size(); ++i) {
    const TPanoPoint& p = a.FPoints[i];
    const TPanoPoint& q = b.FPoints[i];
    if (p.P0a != q.P0a || p.P0e != q.P0e || p.P0m != q.P0m || p.P1a != q.P1a || p.P1e != q.P1e || p.P2a != q.P2a ||
        p.P2e != q.P2e)
      return false;
  }
  return true;
}

// The lines of a text as the file format defines them, written apart from the reader.
std::vector<std::string_view> Lines(std::string_view text) {
  const size_t end = text.find('\x1A');
  if (end != std::string_view::npos) text = text.substr(0, end);
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t feed = text.find('\n');
    if (feed == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    std::string_view line = text.substr(0, feed);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(feed + 1);
  }
  return lines;
}

void CheckReader(std::string_view text, char separator) {
  TSurvey read = HeldSurvey();
  const std::optional<TFailure> failure = Run([&] { ReadProjectText(read, text, separator, Operations(read)); });

  // The line rule, line by line, each failing line checked to change nothing of what it would set.
  TSurvey stepped = HeldSurvey();
  std::optional<TFailure> steppedFailure;
  const std::vector<std::string_view> lines = Lines(text);
  for (size_t index = 0; index < lines.size() && !steppedFailure; ++index) {
    steppedFailure = Run([&] { ApplyProjectLine(stepped, lines[index], index, separator, Operations(stepped)); });
    if (!steppedFailure) continue;
    // What the lines before it set, applied again (a copy of the survey before every line would make a text of
    // many points cost the square of its length): the failing line must have left exactly that.
    TSurvey before = HeldSurvey();
    for (size_t earlier = 0; earlier < index; ++earlier)
      ApplyProjectLine(before, lines[earlier], earlier, separator, Operations(before));
    FUZZ_CHECK(SameExactly(before, stepped), "a failing line changes no point, path or value");
  }
  FUZZ_CHECK(failure == steppedFailure, "the reader fails where the line rule fails, with the same error");
  FUZZ_CHECK(SameExactly(read, stepped), "the reader holds what the lines before the failure set");
  if (failure) return;

  // What the writer makes of the survey reads back as the same survey.
  const std::string written = ProjectText(read, separator);
  TSurvey again;
  const std::optional<TFailure> againFailure =
      Run([&] { ReadProjectText(again, written, separator, Operations(again)); });
  std::vector<bool> recomputed;
  for (const TPanoPoint& p : read.FPoints) recomputed.push_back(Recomputed(p));
  const bool anyRecomputed = std::find(recomputed.begin(), recomputed.end(), true) != recomputed.end();
  FUZZ_CHECK(!againFailure || anyRecomputed, "the writer's text reads back");
  if (againFailure) return;
  FUZZ_CHECK(Held(again, separator, recomputed) == Held(read, separator, recomputed),
             "the writer's text reads back as the same survey");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckReader(text, ',');
  CheckReader(text, '.');
  return 0;
}
