#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace panoclip {

// The list is a text taken line by line. Lines end at CR LF, at a lone LF and at a lone CR; a line
// break at the very end of the text begins no further line, so an empty text has no lines and a
// text ending in two line breaks ends with one empty line.

// Where the first line of a list text ends.
struct TFirstLine {
  bool Found = false;      // the text has a line at all
  qsizetype Length = 0;    // characters of the line, without its line break
  qsizetype Consumed = 0;  // characters of the line and its line break
};

TFirstLine FirstLine(QStringView text);

// All lines of a list text.
QStringList SplitLines(QStringView text);

// An export line split at its first ':' into the label before it and the values after it. A line
// without ':' has an empty label and is all values.
struct TLineParts {
  QString Label;
  QString Values;
};

TLineParts SplitExportLine(QStringView line);

}  // namespace panoclip
