#include "core/NumberText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/CheckedMath.h"
#include "core/DecimalDigits.h"
#include "core/Errors.h"
#include "core/NearestExtended.h"

namespace {

// The display form starts from the exact value rounded to this many significant digits.
constexpr int kExactDigits = 18;

constexpr int kDisplaySignificant = 5;
constexpr int kDisplayDecimals = 2;
constexpr int kDisplayIntegerDigits = 5;
constexpr int kDisplayExponentWidth = 2;

constexpr int kGeneralDigits = 15;
constexpr int kGeneralMinPositional = -3;
constexpr int kGeneralMaxPositional = 15;

int CountDigits(std::uint64_t value) {
  int count = 1;
  for (; value >= 10; value /= 10) ++count;
  return count;
}

std::uint64_t PowerOfTen(int n) {
  std::uint64_t result = 1;
  for (; n > 0; --n) result *= 10;
  return result;
}

std::string StripTrailingZeros(std::string digits) {
  const std::size_t last = digits.find_last_not_of('0');
  digits.erase(last == std::string::npos ? 0 : last + 1);
  return digits;
}

// "d[,ddd]E<exponent>": the first digit, the others after the separator if there are any.
std::string ScientificText(const std::string& digits, char decimalSeparator, const std::string& exponent) {
  std::string text(1, digits.front());
  if (digits.size() > 1) {
    text += decimalSeparator;
    text.append(digits, 1);
  }
  return text + "E" + exponent;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Exponent texts are read up to this magnitude; any larger one leaves no finite non-zero value
// for a mantissa of any length a text can have.
constexpr long long kExponentLimit = 100'000'000'000'000'000LL;

}  // namespace

std::string FormatValue(Extended x, char decimalSeparator) {
  CheckFinite(x);
  const TDecimalDigits exact = RoundedDecimal(x, kExactDigits);

  // Digits are kept up to the fifth significant one or the one for 10^-2, whichever comes first;
  // `kept` counts them (it is 0 or less when even the first digit lies beyond 10^-2).
  const int kept = std::min(kDisplaySignificant, exact.Exponent + kDisplayDecimals);
  std::uint64_t value = 0;
  for (int i = 0; i < kept; ++i) value = value * 10 + static_cast<std::uint64_t>(exact.Digits[i] - '0');
  // The first dropped digit decides; when it is a leading zero of a tiny value nothing rounds up.
  if (kept >= 0 && exact.Digits[kept] >= '5') ++value;
  if (value == 0) return std::string("0") + decimalSeparator + "00";

  // |rounded x| = value * 10^scale, with scale >= -2 by the choice of `kept`.
  const int scale = exact.Exponent - std::max(kept, 0);
  const int integerDigits = CountDigits(value) + scale;
  const std::string sign = exact.Negative ? "-" : "";

  if (integerDigits > kDisplayIntegerDigits) {
    std::string exponent = std::to_string(integerDigits - 1);
    if (exponent.size() < kDisplayExponentWidth) exponent.insert(0, kDisplayExponentWidth - exponent.size(), '0');
    return sign + ScientificText(StripTrailingZeros(std::to_string(value)), decimalSeparator, exponent);
  }

  // Below 10^5 the value in hundredths fits easily in 64 bits.
  const std::uint64_t hundredths = value * PowerOfTen(scale + kDisplayDecimals);
  const std::uint64_t fraction = hundredths % 100;
  return sign + std::to_string(hundredths / 100) + decimalSeparator + static_cast<char>('0' + fraction / 10) +
         static_cast<char>('0' + fraction % 10);
}

std::string FloatToStr(Extended x, char decimalSeparator) {
  CheckFinite(x);
  // Rounded once, from the exact binary value: a first rounding to more digits would move a value just below a
  // half onto it, and the second would then round it up.
  const TDecimalDigits rounded = RoundedDecimal(x, kGeneralDigits);
  const std::string digits = StripTrailingZeros(rounded.Digits);
  if (digits.empty()) return "0";

  const std::string sign = rounded.Negative ? "-" : "";
  const int e = rounded.Exponent;
  if (e < kGeneralMinPositional || e > kGeneralMaxPositional) {
    return sign + ScientificText(digits, decimalSeparator, std::to_string(e - 1));
  }

  const int count = static_cast<int>(digits.size());
  if (e <= 0) return sign + "0" + decimalSeparator + std::string(-e, '0') + digits;
  if (e >= count) return sign + digits + std::string(e - count, '0');
  return sign + digits.substr(0, e) + decimalSeparator + digits.substr(e);
}

Extended StrToFloat(std::string_view text, char decimalSeparator) {
  const std::size_t length = text.size();
  std::size_t i = 0;

  while (i < length && text[i] == ' ') ++i;
  bool negative = false;
  if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

  // The mantissa's digits in one row; the exponent places the separator (value = 0.digits x 10^e).
  // Digits stand before the separator and, when there is one, after it too: "5," and ",5" are no numbers.
  const std::size_t integerStart = i;
  while (i < length && IsDigit(text[i])) ++i;
  if (i == integerStart) throw EConvertError(std::string(text));
  std::string digits(text.substr(integerStart, i - integerStart));
  long long exponent = static_cast<long long>(digits.size());
  if (i < length && text[i] == decimalSeparator) {
    const std::size_t fractionStart = ++i;
    while (i < length && IsDigit(text[i])) ++i;
    if (i == fractionStart) throw EConvertError(std::string(text));
    digits.append(text, fractionStart, i - fractionStart);
  }

  if (i < length && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    bool negativeExponent = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
    const std::size_t exponentStart = i;
    long long written = 0;
    for (; i < length && IsDigit(text[i]); ++i) written = std::min(written * 10 + (text[i] - '0'), kExponentLimit);
    if (i == exponentStart) throw EConvertError(std::string(text));
    exponent += negativeExponent ? -written : written;
  }
  while (i < length && text[i] == ' ') ++i;
  if (i != length) throw EConvertError(std::string(text));

  const Extended value = NearestExtended(negative, digits, exponent);
  if (!std::isfinite(value)) throw EConvertError(std::string(text));
  return value;
}
