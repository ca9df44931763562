/*
 * Runs the line and colon splitting over tables of texts with their expected results. The texts
 * mix CR LF, lone LF and lone CR, since a list can be typed or pasted as well as exported. No
 * window or clipboard is needed.
 */
#include "copyhelper/ClipLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Turns the lines into standard strings, which gtest can compare as a vector and print when a case
// fails.
std::vector<std::string> Lines(const char* text) {
  std::vector<std::string> lines;
  for (const QString& line : panoclip::SplitLines(QString::fromUtf8(text))) lines.push_back(line.toStdString());
  return lines;
}

struct TSplitCase {
  const char* Text;
  std::vector<std::string> Lines;
};

TEST(ClipLines, SplitsAtEveryKindOfLineBreak) {
  const TSplitCase cases[] = {
      {"", {}},
      {"0:1.00 2.00 3.00", {"0:1.00 2.00 3.00"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r\n\r\n", {"a", ""}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"\r\n", {""}},
      {"\r\n\r\n", {"", ""}},
      // Text pasted from elsewhere: a lone LF or CR ends a line too.
      {"a\nb\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"a\n\n", {"a", ""}},
  };
  for (const TSplitCase& c : cases) {
    // PrintToString shows the line breaks as escapes, so the failing row can be recognised in the
    // output.
    EXPECT_EQ(Lines(c.Text), c.Lines) << testing::PrintToString(std::string(c.Text));
  }
}

TEST(ClipLines, FirstLineCountsItsLineBreak) {
  struct TCase {
    const char* Text;
    qsizetype Length;
    qsizetype Consumed;
  };
  // In "ab\r\ncd" the search stops at index 2, the Length, and the CR LF adds 2, giving Consumed
  // 4. Without a break, as in "ab", both are 2.
  const TCase cases[] = {{"ab\r\ncd", 2, 4}, {"ab\ncd", 2, 3}, {"ab\rcd", 2, 3}, {"ab", 2, 2}, {"\r\n", 0, 2}};
  for (const TCase& c : cases) {
    const panoclip::TFirstLine first = panoclip::FirstLine(QString::fromUtf8(c.Text));
    EXPECT_TRUE(first.Found);
    EXPECT_EQ(first.Length, c.Length) << c.Text;
    EXPECT_EQ(first.Consumed, c.Consumed) << c.Text;
  }
  // An empty text has no line, while "\r\n" above has one of length 0; Found tells the two apart.
  EXPECT_FALSE(panoclip::FirstLine(QString()).Found);
}

TEST(ClipLines, SplitsAnExportLineAtItsFirstColon) {
  struct TCase {
    const char* Line;
    const char* Label;
    const char* Values;
  };
  const TCase cases[] = {
      {"3:123.46 -5.50 12.00", "3", "123.46 -5.50 12.00"},
      {"kein Doppelpunkt", "", "kein Doppelpunkt"},
      {"4:a:b", "4", "a:b"},
      {":1.00 2.00", "", "1.00 2.00"},
      {"7:", "7", ""},
      {"", "", ""},
  };
  for (const TCase& c : cases) {
    const panoclip::TLineParts parts = panoclip::SplitExportLine(QString::fromUtf8(c.Line));
    EXPECT_EQ(parts.Label.toStdString(), c.Label) << c.Line;
    EXPECT_EQ(parts.Values.toStdString(), c.Values) << c.Line;
  }
}

}  // namespace
