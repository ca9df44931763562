/*
 * Cuts a list text into lines and a line into label and values. SplitLines calls FirstLine on the
 * rest of the text until none is found.
 */
#include "copyhelper/ClipLines.h"

namespace panoclip {

TFirstLine FirstLine(QStringView text) {
  TFirstLine first;
  if (text.isEmpty()) return first;
  first.Found = true;
  qsizetype end = 0;
  while (end < text.size() && text[end] != u'\r' && text[end] != u'\n') ++end;
  first.Length = end;
  first.Consumed = end;
  if (end < text.size()) {
    // The bound is tested first, so a CR at the very end counts alone: "a\r" gives Length 1 and
    // Consumed 2.
    const bool crlf = text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n';
    first.Consumed += crlf ? 2 : 1;
  }
  return first;
}

QStringList SplitLines(QStringView text) {
  QStringList lines;
  for (TFirstLine line = FirstLine(text); line.Found; line = FirstLine(text)) {
    lines << text.first(line.Length).toString();
    text = text.sliced(line.Consumed);
  }
  return lines;
}

TLineParts SplitExportLine(QStringView line) {
  const qsizetype colon = line.indexOf(u':');
  if (colon < 0) return {QString(), line.toString()};
  return {line.first(colon).toString(), line.sliced(colon + 1).toString()};
}

}  // namespace panoclip
