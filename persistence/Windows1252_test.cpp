#include "persistence/Windows1252.h"

#include <gtest/gtest.h>

#include <string>

TEST(Windows1252, EveryByteDecodesAndEncodesBackToItself) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string utf8 = Utf8FromWindows1252(all);
  std::string back;
  ASSERT_TRUE(Windows1252FromUtf8(utf8, back));
  EXPECT_EQ(back, all);
  // Spot checks of the table: the euro sign, the quotes, ö.
  EXPECT_EQ(Utf8FromWindows1252("\x80\x93\x94\xF6"), "€“”ö");
}

TEST(Windows1252, RefusesWhatItCannotHold) {
  std::string bytes;
  EXPECT_FALSE(Windows1252FromUtf8("Πανό", bytes));
  EXPECT_FALSE(Windows1252FromUtf8("a\xE9z", bytes));          // Latin-1 byte, not UTF-8
  EXPECT_FALSE(Windows1252FromUtf8("\xC3\xA9\xC3", bytes));    // cut in the middle of a character
  EXPECT_FALSE(Windows1252FromUtf8("\xC0\xAF", bytes));        // overlong "/"
  EXPECT_FALSE(Windows1252FromUtf8("\xED\xA0\x80", bytes));    // surrogate
  EXPECT_FALSE(Windows1252FromUtf8("\xC2\x80", bytes));        // U+0080 has no byte: 80 is the euro sign
}

// Paths Windows-1252 can hold keep the file format's form byte for byte; all others are marked and escaped;
// every one comes back with its bytes.
TEST(Windows1252, PathLinesRoundTrip) {
  struct TCase {
    const char* Name;
    std::string Path;
    std::string Line;
  };
  const TCase cases[] = {
      {"empty", "", ""},
      {"ascii windows path", R"(C:\Vermessung\Projekt 1\p0.bmp)", R"(C:\Vermessung\Projekt 1\p0.bmp)"},
      {"german letters", "/home/jörg/Straße/Ü €.bmp", "/home/j\xF6rg/Stra\xDF" "e/\xDC \x80.bmp"},
      {"percent sign in a plain path", "/daten/100%/p.bmp", "/daten/100%/p.bmp"},
      {"greek", "/home/anna/Πανό/p0.bmp", "\x81/home/anna/%CE%A0%CE%B1%CE%BD%CF%8C/p0.bmp"},
      {"cjk", "/data/全景.bmp", "\x81/data/%E5%85%A8%E6%99%AF.bmp"},
      {"not utf-8", "/data/caf\xE9.bmp", "\x81/data/caf%E9.bmp"},
      {"percent in an escaped path", "/Πα/50%.bmp", "\x81/%CE%A0%CE%B1/50%25.bmp"},
      {"line feed in a name", "/data/a\nb.bmp", "\x81/data/a%0Ab.bmp"},
      {"byte 1A in a name", "/data/a\x1A.bmp", "\x81/data/a%1A.bmp"},
      {"carriage return in a name", "/data/a\r", "/data/a\r"},
      {"starts with the mark's character", "\xC2\x81x", "\x81%C2%81x"},
      {"undefined byte inside", "a\xC2\x8D", "a\x8D"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(PathLineFromPath(c.Path), c.Line);
    EXPECT_EQ(PathFromPathLine(c.Line), c.Path);
  }
}

TEST(Windows1252, HandEditedEscapedLinesReadSensibly) {
  // A lone "%" and a "%" without two hex digits stand for themselves; Windows-1252 letters stay letters.
  EXPECT_EQ(PathFromPathLine("\x81/a%/b%4/c%zz/\xF6"), "/a%/b%4/c%zz/ö");
  EXPECT_EQ(PathFromPathLine("\x81%ce%a0"), "Π");
  EXPECT_EQ(PathFromPathLine("\x81"), "");
}
