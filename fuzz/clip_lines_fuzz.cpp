// Panoclip's line splitting on arbitrary text. Beyond "no crash":
// - the first line holds no line break, its own break is CR LF, CR or LF, and taking it always makes progress;
// - the lines and their breaks put together again give the text, character for character;
// - there is one line per line break, plus one for a last line without a break, and none for an empty text;
// - an export line splits at its first ':' into a label without ':' and the values, which together with the
//   ':' give the line again; a line without ':' is all values.

#include <QString>
#include <QStringList>

#include <cstdint>

#include "copyhelper/ClipLines.h"
#include "fuzz/FuzzCheck.h"

using namespace panoclip;

namespace {

bool IsBreak(QChar c) { return c == u'\r' || c == u'\n'; }

void CheckExportLine(const QString& line) {
  const TLineParts parts = SplitExportLine(line);
  FUZZ_CHECK(!parts.Label.contains(u':'), "the label holds no ':'");
  if (line.contains(u':')) {
    FUZZ_CHECK(parts.Label + u':' + parts.Values == line, "label, ':' and values give the line");
  } else {
    FUZZ_CHECK(parts.Label.isEmpty() && parts.Values == line, "a line without ':' is all values");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Each byte one character, so that CR, LF and ':' are single bytes to the fuzzer.
  const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

  QString joined;
  QStringList lines;
  qsizetype breaks = 0;
  QStringView rest(text);
  for (TFirstLine line = FirstLine(rest); line.Found; line = FirstLine(rest)) {
    FUZZ_CHECK(line.Length >= 0 && line.Consumed > 0 && line.Consumed <= rest.size(), "a line makes progress");
    const QStringView body = rest.first(line.Length);
    const QStringView lineBreak = rest.sliced(line.Length, line.Consumed - line.Length);
    for (const QChar c : body) FUZZ_CHECK(!IsBreak(c), "a line holds no line break");
    FUZZ_CHECK(lineBreak.isEmpty() || lineBreak == u"\r\n" || lineBreak == u"\r" || lineBreak == u"\n",
               "a line ends with CR LF, CR, LF or the text");
    // CR LF is one break: a CR is never left in front of an LF as a break of its own.
    if (lineBreak == u"\r") FUZZ_CHECK(line.Consumed == rest.size() || rest[line.Consumed] != u'\n', "CR LF is one break");
    if (lineBreak.isEmpty()) FUZZ_CHECK(line.Consumed == rest.size(), "only the last line lacks a break");
    breaks += lineBreak.isEmpty() ? 0 : 1;
    joined += body;
    joined += lineBreak;
    lines << body.toString();
    CheckExportLine(body.toString());
    rest = rest.sliced(line.Consumed);
  }
  FUZZ_CHECK(joined == text, "the lines and their breaks give the text");
  const bool lastHasBreak = text.isEmpty() || IsBreak(text.back());
  FUZZ_CHECK(lines.size() == breaks + (lastHasBreak ? 0 : 1), "one line per break, plus a last one without");
  FUZZ_CHECK(SplitLines(text) == lines, "SplitLines gives the lines one at a time");
  return 0;
}
