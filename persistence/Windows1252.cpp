#include "persistence/Windows1252.h"

#include <array>
#include <cstdint>

namespace {

// Code points of the bytes 80 to 9F hex; the undefined five keep their own number.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr unsigned char kEscapedPathMark = 0x81;
constexpr char kHexDigits[] = "0123456789ABCDEF";

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

char32_t DecodeByte(unsigned char b) {
  return b >= 0x80 && b < 0xA0 ? kHighControls[b - 0x80] : static_cast<char32_t>(b);
}

// The Windows-1252 byte of a code point, or -1.
int EncodeCodePoint(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  for (std::size_t i = 0; i < kHighControls.size(); ++i) {
    if (kHighControls[i] == c) return static_cast<int>(0x80 + i);
  }
  return -1;
}

// The next code point of a UTF-8 text at position i, which it moves past it; -1 for a byte sequence
// that is not UTF-8 (overlong forms and surrogates included).
long NextCodePoint(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char first = byte(i);
  if (first < 0x80) {
    ++i;
    return first;
  }
  int length = 0;
  char32_t c = 0;
  char32_t least = 0;
  if ((first & 0xE0) == 0xC0) {
    length = 2, c = first & 0x1F, least = 0x80;
  } else if ((first & 0xF0) == 0xE0) {
    length = 3, c = first & 0x0F, least = 0x800;
  } else if ((first & 0xF8) == 0xF0) {
    length = 4, c = first & 0x07, least = 0x10000;
  } else {
    return -1;
  }
  if (text.size() - i < static_cast<std::size_t>(length)) return -1;
  for (int k = 1; k < length; ++k) {
    const unsigned char next = byte(i + k);
    if ((next & 0xC0) != 0x80) return -1;
    c = (c << 6) | (next & 0x3F);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
  i += static_cast<std::size_t>(length);
  return static_cast<long>(c);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Bytes that stand for themselves in the escaped form.
bool IsPlainInEscape(unsigned char b) {
  return b >= 0x20 && b <= 0x7E && b != '%';
}

}  // namespace

std::string Utf8FromWindows1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char ch : bytes) AppendUtf8(out, DecodeByte(static_cast<unsigned char>(ch)));
  return out;
}

bool Windows1252FromUtf8(std::string_view utf8, std::string& bytes) {
  bytes.clear();
  bytes.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const long c = NextCodePoint(utf8, i);
    if (c < 0) return false;
    const int b = EncodeCodePoint(static_cast<char32_t>(c));
    if (b < 0) return false;
    bytes += static_cast<char>(b);
  }
  return true;
}

std::string PathLineFromPath(std::string_view path) {
  std::string plain;
  // A line feed or a byte 1A would end the line or the text; a leading 81 would read as the mark.
  const bool fits = Windows1252FromUtf8(path, plain) && plain.find_first_of("\n\x1A") == std::string::npos &&
                    (plain.empty() || static_cast<unsigned char>(plain.front()) != kEscapedPathMark);
  if (fits) return plain;

  std::string line(1, static_cast<char>(kEscapedPathMark));
  line.reserve(path.size() * 3 + 1);
  for (const char ch : path) {
    const auto b = static_cast<unsigned char>(ch);
    if (IsPlainInEscape(b)) {
      line += ch;
    } else {
      line += '%';
      line += kHexDigits[b >> 4];
      line += kHexDigits[b & 0x0F];
    }
  }
  return line;
}

std::string PathFromPathLine(std::string_view line) {
  if (line.empty() || static_cast<unsigned char>(line.front()) != kEscapedPathMark) return Utf8FromWindows1252(line);

  std::string path;
  path.reserve(line.size());
  for (std::size_t i = 1; i < line.size(); ++i) {
    const auto b = static_cast<unsigned char>(line[i]);
    if (b == '%' && i + 2 < line.size() && HexValue(line[i + 1]) >= 0 && HexValue(line[i + 2]) >= 0) {
      path += static_cast<char>(HexValue(line[i + 1]) * 16 + HexValue(line[i + 2]));
      i += 2;
    } else if (b < 0x80) {
      path += static_cast<char>(b);
    } else {
      // Not written by the program: a hand-edited line keeps its Windows-1252 letters.
      AppendUtf8(path, DecodeByte(b));
    }
  }
  return path;
}
