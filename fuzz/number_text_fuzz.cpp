// The number reader under both decimal separators, with the two number writers that feed it. Beyond "no crash":
// - a text reads as a number exactly when it follows the reading rule (blanks, sign, digits, optionally the
//   separator followed by digits, exponent, blanks), unless its value lies beyond the extended range; a failure is
//   EConvertError naming the whole text;
// - the value is the one the standard library reads from the same number written with a point;
// - a text read under ',' reads the same under '.' once its commas and points are swapped;
// - the project file's form of the value has the value's digits rounded once to 15, as the standard library
//   rounds them, and reads back to itself;
// - the display form reads back within its rounding (two decimals or five significant digits).

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "core/Errors.h"
#include "core/NumberText.h"
#include "fuzz/FuzzCheck.h"

namespace {

using Result = std::optional<Extended>;

Result Read(const std::string& text, char separator) {
  try {
    const Extended value = StrToFloat(text, separator);
    FUZZ_CHECK(std::isfinite(value), "a number read is finite");
    return value;
  } catch (const EConvertError& error) {
    FUZZ_CHECK(error.Text == text, "the error names the whole text");
    FUZZ_CHECK(std::string(error.what()) == "'" + MessageText(text) + "' ist kein gültiger Gleitkommawert",
               "the error's message names the whole text");
    return std::nullopt;
  }
}

bool Same(const Result& a, const Result& b) {
  if (a.has_value() != b.has_value()) return false;
  // Bit for bit, so that -0 and 0 differ.
  return !a || (*a == *b && std::signbit(*a) == std::signbit(*b));
}

std::string Swapped(std::string text) {
  for (char& c : text) c = c == ',' ? '.' : c == '.' ? ',' : c;
  return text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The reading rule on its own, written apart from the reader: the text of the number with a point as its
// separator and without blanks or "+", or nothing when the text breaks the rule.
std::optional<std::string> Grammar(const std::string& text, char separator) {
  size_t i = 0;
  const size_t n = text.size();
  auto digits = [&] {
    const size_t start = i;
    while (i < n && IsDigit(text[i])) ++i;
    return text.substr(start, i - start);
  };
  while (i < n && text[i] == ' ') ++i;
  std::string number;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') number += '-';
    ++i;
  }
  const std::string whole = digits();
  if (whole.empty()) return std::nullopt;
  std::string fraction = "0";
  if (i < n && text[i] == separator) {
    ++i;
    fraction = digits();
    if (fraction.empty()) return std::nullopt;
  }
  number += whole + "." + fraction;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    std::string exponent;
    if (i < n && (text[i] == '+' || text[i] == '-')) exponent += text[i++];
    const std::string exponentDigits = digits();
    if (exponentDigits.empty()) return std::nullopt;
    number += "e" + (exponent == "+" ? "" : exponent) + exponentDigits;
  }
  while (i < n && text[i] == ' ') ++i;
  if (i != n) return std::nullopt;
  return number;
}

void CheckAgainstGrammar(const std::string& text, char separator, const Result& result) {
  const std::optional<std::string> number = Grammar(text, separator);
  if (!number) {
    FUZZ_CHECK(!result, "a text against the rule is refused");
    return;
  }
  long double expected = 0;
  const auto [end, error] = std::from_chars(number->data(), number->data() + number->size(), expected);
  FUZZ_CHECK(end == number->data() + number->size() || error != std::errc(), "the standard library reads it all");
  if (error == std::errc::result_out_of_range) {
    // Beyond the range: refused when too large; too small is zero or a subnormal value.
    if (result) FUZZ_CHECK(std::fabs(*result) < std::numeric_limits<Extended>::min(), "too small reads as tiny");
    return;
  }
  FUZZ_CHECK(error == std::errc(), "the standard library reads a text of the rule");
  FUZZ_CHECK(result.has_value(), "a text of the rule within the range is read");
  FUZZ_CHECK(*result == expected, "the value is the correctly rounded one");
}

// The sign, the significant digits without trailing zeros and the power of ten of the first digit, as
// "-1234E-5", from a written number of either form.
std::string SignificantDigits(const std::string& text) {
  std::string digits;
  int power = 0;
  int leadingZeros = 0;
  int integerDigits = 0;
  bool afterSeparator = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == 'E' || c == 'e') {
      power = std::stoi(text.substr(i + 1));
      break;
    }
    if (!IsDigit(c)) {
      afterSeparator = afterSeparator || c == ',' || c == '.';
      continue;
    }
    if (!afterSeparator) ++integerDigits;
    if (digits.empty() && c == '0') {
      ++leadingZeros;
      continue;
    }
    digits += c;
  }
  digits.erase(digits.find_last_not_of('0') + 1);
  if (digits.empty()) return "0";
  const bool negative = !text.empty() && text.front() == '-';
  return (negative ? "-" : "") + digits + "E" + std::to_string(integerDigits - leadingZeros - 1 + power);
}

// The same of the value rounded to 15 significant digits by the standard library, which rounds its exact value
// once, to nearest with ties to even.
std::string FifteenDigits(Extended value) {
  char text[64];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 14);
  FUZZ_CHECK(error == std::errc(), "the standard library writes the value");
  return SignificantDigits(std::string(text, end));
}

void CheckWriters(Extended value, char separator) {
  // The project file's form: the value rounded once to 15 significant digits, stable after one round.
  const std::string general = FloatToStr(value, separator);
  FUZZ_CHECK(SignificantDigits(general) == FifteenDigits(value), "the project file's form is rounded once");
  const Result again = Read(general, separator);
  FUZZ_CHECK(again.has_value(), "the project file's form reads back");
  FUZZ_CHECK(FloatToStr(*again, separator) == general, "the project file's form is stable");

  // The display form: two decimals or five significant digits.
  const std::string shown = FormatValue(value, separator);
  const Result read = Read(shown, separator);
  FUZZ_CHECK(read.has_value(), "the display form reads back");
  const Extended tolerance = std::max(0.005L, std::fabs(value) * 5e-5L) * (1 + 1e-12L);
  FUZZ_CHECK(std::fabs(*read - value) <= tolerance, "the display form is within its rounding");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string swapped = Swapped(text);
  for (const char separator : {',', '.'}) {
    const char other = separator == ',' ? '.' : ',';
    const Result result = Read(text, separator);
    FUZZ_CHECK(Same(result, Read(swapped, other)), "swapping the separators changes nothing");
    CheckAgainstGrammar(text, separator, result);
    if (result) CheckWriters(*result, separator);
  }
  return 0;
}
