#include "core/NumberText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "core/DecimalDigits.h"
#include "core/Errors.h"

namespace {

using ExtendedLimits = std::numeric_limits<Extended>;

// Texts in the tables are written with ',' as the separator and '.' as the other one; under a
// point separator the two swap.
std::string Localized(std::string text, char separator) {
  if (separator == ',') return text;
  for (char& c : text) {
    if (c == ',') {
      c = '.';
    } else if (c == '.') {
      c = ',';
    }
  }
  return text;
}

class NumberTextTest : public testing::TestWithParam<char> {
protected:
  char Sep() const { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Separators, NumberTextTest, testing::Values(',', '.'),
                         [](const testing::TestParamInfo<char>& info) {
                           return info.param == ',' ? std::string("Comma") : std::string("Point");
                         });

struct TFormatCase {
  Extended Value;
  const char* Text;
};

TEST_P(NumberTextTest, FormatValueKeepsFiveDigitsAndTwoDecimals) {
  const TFormatCase cases[] = {
      {5, "5,00"},
      {1.6L, "1,60"},
      {123.456L, "123,46"},
      {359.996L, "360,00"},
      {1234.567L, "1234,60"},
      {12345.678L, "12346,00"},
      {55000, "55000,00"},
      {0.125L, "0,13"},
      {-12.5L, "-12,50"},
      {-3.25L, "-3,25"},
      {350.4L, "350,40"},
      {23.456L, "23,46"},
      {1234.5L, "1234,50"},
      {1234.45L, "1234,50"},
      {12345.5L, "12346,00"},
      {999.995L, "1000,00"},
      {9.995L, "10,00"},
      {0.015L, "0,02"},
      {0.01L, "0,01"},
      {99999.49L, "99999,00"},
      {-99999.4L, "-99999,00"},
      // The extended nearest to 0.005 lies just below it; 18 digits make it 0.005 again.
      {0.005L, "0,01"},
      {-0.005L, "-0,01"},
      {0.0049999L, "0,00"},
      {-0.004L, "0,00"},
      {0.0009L, "0,00"},
      {0, "0,00"},
      {-0.0L, "0,00"},
      {ExtendedLimits::denorm_min(), "0,00"},
      {-ExtendedLimits::denorm_min(), "0,00"},
  };
  for (const TFormatCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(FormatValue(c.Value, Sep()), Localized(c.Text, Sep()));
  }
}

TEST_P(NumberTextTest, FormatValueIsScientificFrom99999Point5) {
  const TFormatCase cases[] = {
      {99999.5L, "1E05"},
      {-99999.5L, "-1E05"},
      {100000, "1E05"},
      {100000.5L, "1E05"},
      {123456, "1,2346E05"},
      {-123456, "-1,2346E05"},
      {123450, "1,2345E05"},
      {123455, "1,2346E05"},
      {1.5e20L, "1,5E20"},
      {1e10L, "1E10"},
      {1e300L, "1E300"},
      {-1e300L, "-1E300"},
      {ExtendedLimits::max(), "1,1897E4932"},
      {-ExtendedLimits::max(), "-1,1897E4932"},
  };
  for (const TFormatCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(FormatValue(c.Value, Sep()), Localized(c.Text, Sep()));
  }
}

TEST_P(NumberTextTest, NonFiniteValuesRaise) {
  const Extended nan = ExtendedLimits::quiet_NaN();
  const Extended inf = ExtendedLimits::infinity();
  EXPECT_THROW(FormatValue(nan, Sep()), EInvalidOp);
  EXPECT_THROW(FormatValue(-inf, Sep()), EOverflow);
  EXPECT_THROW(FloatToStr(nan, Sep()), EInvalidOp);
  EXPECT_THROW(FloatToStr(inf, Sep()), EOverflow);
}

TEST_P(NumberTextTest, FloatToStrWritesFifteenDigitsInGeneralForm) {
  const TFormatCase cases[] = {
      {1.6L, "1,6"},
      {360, "360"},
      {0, "0"},
      {-0.0L, "0"},
      {-2.5L, "-2,5"},
      {0.0001L, "0,0001"},
      {0.00012345L, "0,00012345"},
      {0.00009999L, "9,999E-5"},
      {0.00005L, "5E-5"},
      {-0.00005L, "-5E-5"},
      {1e15L, "1E15"},
      {1e14L, "100000000000000"},
      {999999999999999.0L, "999999999999999"},
      // Rounding to 15 digits carries into a sixteenth digit and out of positional form.
      {999999999999999.9L, "1E15"},
      {9.9999999999999999L, "10"},
      {1.5e20L, "1,5E20"},
      {123456789.123456789L, "123456789,123457"},
      // 118.0438949218114998984...: its 16th digit is a 4, however close the rest comes to a half.
      {118.0438949218115, "118,043894921811"},
      // Exact halves of the 15th digit round to an even one.
      {123456789012.3125L, "123456789012,312"},
      {-123456789012.4375L, "-123456789012,438"},
      {1234567890123445.0L, "1,23456789012344E15"},
      {1234567890123455.0L, "1,23456789012346E15"},
      {0.1L + 0.2L, "0,3"},
      {0.1, "0,1"},
      {1.0 / 3.0, "0,333333333333333"},
      {-2.0L / 3.0L, "-0,666666666666667"},
      {123456789012345678.0L, "1,23456789012346E17"},
      {1e-300L, "1E-300"},
      {ExtendedLimits::max(), "1,18973149535723E4932"},
      {ExtendedLimits::denorm_min(), "3,64519953188247E-4951"},
  };
  for (const TFormatCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(FloatToStr(c.Value, Sep()), Localized(c.Text, Sep()));
  }
}

struct TReadCase {
  const char* Text;
  Extended Value;
};

TEST_P(NumberTextTest, StrToFloatReadsValidTexts) {
  const TReadCase cases[] = {
      {"1,6", 1.6L},
      {"12,5", 12.5L},
      {" 12,5 ", 12.5L},
      {"   -7   ", -7},
      {"+3", 3},
      {"-3,25", -3.25L},
      {"0,5", 0.5L},
      {"1E5", 1e5L},
      {"1e-5", 1e-5L},
      {"1,5E+3", 1500},
      {"0,1", 0.1L},
      {"123456789,123457", 123456789.123457L},
      {"1,18973149535723176502E4932", ExtendedLimits::max()},
      {"1E-5000", 0},
      {"000000000000000000000000000001", 1},
  };
  for (const TReadCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(StrToFloat(Localized(c.Text, Sep()), Sep()), c.Value);
  }
  EXPECT_TRUE(std::signbit(StrToFloat("-0", Sep())));
}

TEST_P(NumberTextTest, StrToFloatRejectsOtherTexts) {
  const char* const texts[] = {
      "", " ", "1.6", "1,6.7", "1,6,7", ",", "-", "+", "-,", "1e", "1E+", "E5", "--1", "+-1", "1 2", "1 ,5",
      "1, 5", "1E 5", "1E5000", "-1E5000", "nan", "inf", "-inf", "0x10", "1_000", "\t1", "1\n", "1f", "12a", "1E5,0",
      // A separator needs digits on both sides.
      "5,", ",5", "-,5", "+,5", " 5, ", "5,E3", ",5E1", "-5,e-2",
  };
  for (const char* raw : texts) {
    const std::string text = Localized(raw, Sep());
    SCOPED_TRACE(text);
    try {
      StrToFloat(text, Sep());
      ADD_FAILURE() << "accepted";
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), "'" + text + "' ist kein gültiger Gleitkommawert");
    }
  }
}

// A NUL byte would end the message early and hide what follows; it shows as its symbol, the text stays whole.
TEST_P(NumberTextTest, StrToFloatNamesATextWithANulByteInFull) {
  const std::string text(",\0\0005", 4);
  try {
    StrToFloat(text, Sep());
    ADD_FAILURE() << "accepted";
  } catch (const EConvertError& e) {
    EXPECT_EQ(std::string(e.what()), "',\u2400\u24005' ist kein gültiger Gleitkommawert");
    EXPECT_EQ(e.Text, text);
  }
}

// Texts on either side of the points where rounding changes, from exact rational arithmetic; the
// ties are exact, and the long texts decide only in digits far beyond any sensible length.
TEST(StrToFloatTest, RoundsToTheNearestExtendedTiesToEven) {
  const Extended two64 = std::ldexp(1.0L, 64);
  const Extended denormMin = ExtendedLimits::denorm_min();
  const std::string zeros(12000, '0');
  struct TCase {
    std::string Text;
    Extended Value;
  };
  const TCase cases[] = {
      // 2^64 + 1 lies midway between 2^64 and 2^64 + 2, 2^64 + 3 midway between 2^64 + 2 and + 4.
      {"18446744073709551617", two64},
      {"18446744073709551619", two64 + 4},
      {"18446744073709551617," + zeros, two64},
      {"18446744073709551617," + zeros + "1", two64 + 2},
      {"18446744073709551616," + std::string(12000, '9'), two64},
      {"0,18446744073709551617" + zeros + "1E20", two64 + 2},
      {"1844674407370955161700000000000E-11", two64},
      {"1,18973149535723176505351158982E4932", ExtendedLimits::max()},
      {"1,8225997659412373012642029668E-4951", 0},
      {"1,8225997659412373012642029669E-4951", denormMin},
      {"5,4677992978237119037926089004E-4951", denormMin},
      {"5,4677992978237119037926089005E-4951", 2 * denormMin},
      {"3,3621031431120935060804178407E-4932", ExtendedLimits::min() - denormMin},
      {"3,3621031431120935060804178408E-4932", ExtendedLimits::min()},
      {"0," + zeros + "1E12001", 1},
      {"0E999999999999999999999", 0},
      {"1E-999999999999999999999", 0},
      {"-1E-999999999999999999999", -0.0L},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text.substr(0, 60));
    const Extended read = StrToFloat(c.Text, ',');
    EXPECT_EQ(read, c.Value);
    EXPECT_EQ(std::signbit(read), std::signbit(c.Value));
  }
  for (const std::string& text :
       {std::string("1,18973149535723176505351158983E4932"), std::string("1E999999999999999999999"),
        "-1" + zeros + "E4921"}) {
    EXPECT_THROW(StrToFloat(text, ','), EConvertError) << text.substr(0, 60);
  }
}

TEST_P(NumberTextTest, FloatToStrRoundTripKeepsFifteenDigits) {
  std::mt19937_64 random(20240611);
  std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
  std::uniform_int_distribution<int> exponent(-40, 40);
  for (int i = 0; i < 20000; ++i) {
    const Extended x = std::ldexp(static_cast<Extended>(mantissa(random)) / 3, exponent(random) * 3);
    const std::string written = FloatToStr(x, Sep());
    const Extended read = StrToFloat(written, Sep());
    ASSERT_EQ(FloatToStr(read, Sep()), written) << static_cast<double>(x);
    ASSERT_LE(std::fabs(read - x), std::fabs(x) * 5.01e-15L) << written;
  }
}

// A decimal value as its significant digits without trailing zeros and the power of ten that places them,
// |value| = 0.Digits x 10^Exponent; zero has no digits.
struct TDecimal {
  bool Negative = false;
  std::string Digits;
  int Exponent = 0;
  bool operator==(const TDecimal&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TDecimal& d) {
  return out << (d.Negative ? "-" : "") << "0." << d.Digits << "E" << d.Exponent;
}

void StripZeros(TDecimal& d) {
  const std::size_t first = d.Digits.find_first_not_of('0');
  if (first == std::string::npos) {
    d.Digits.clear();
    d.Exponent = 0;
    return;
  }
  d.Digits.erase(0, first);
  d.Exponent -= static_cast<int>(first);
  d.Digits.erase(d.Digits.find_last_not_of('0') + 1);
}

// The exact decimal value of a finite x by schoolbook arithmetic on base-10^9 limbs: x = m * 2^e is the integer
// m * 2^e for e >= 0, and m * 5^-e divided by 10^-e below.
TDecimal ExactDecimal(Extended x) {
  TDecimal result;
  if (x == 0) return result;
  result.Negative = std::signbit(x);
  int e = 0;
  const Extended fraction = std::frexp(std::fabs(x), &e);
  const std::uint64_t m = static_cast<std::uint64_t>(std::ldexp(fraction, 64));
  e -= 64;
  std::vector<std::uint64_t> limbs = {m % 1000000000, m / 1000000000 % 1000000000, m / 1000000000 / 1000000000};
  auto multiply = [&limbs](std::uint64_t factor) {
    std::uint64_t carry = 0;
    for (std::uint64_t& limb : limbs) {
      const std::uint64_t product = limb * factor + carry;
      limb = product % 1000000000;
      carry = product / 1000000000;
    }
    for (; carry != 0; carry /= 1000000000) limbs.push_back(carry % 1000000000);
  };
  for (int n = e; n > 0; n -= 20) multiply(std::uint64_t{1} << std::min(n, 20));
  for (int n = -e; n > 0; n -= 13) {
    std::uint64_t power = 1;
    for (int k = std::min(n, 13); k > 0; --k) power *= 5;
    multiply(power);
  }
  for (auto limb = limbs.rbegin(); limb != limbs.rend(); ++limb) {
    char text[16];
    std::snprintf(text, sizeof text, "%09llu", static_cast<unsigned long long>(*limb));
    result.Digits += text;
  }
  result.Exponent = static_cast<int>(result.Digits.size()) + std::min(e, 0);
  StripZeros(result);
  return result;
}

// d rounded to 15 significant digits, to nearest with ties to even.
TDecimal RoundedTo15(TDecimal d) {
  constexpr std::size_t kKept = 15;
  if (d.Digits.size() <= kKept) return d;
  const char next = d.Digits[kKept];
  const bool beyond = d.Digits.find_first_not_of('0', kKept + 1) != std::string::npos;
  d.Digits.resize(kKept);
  if (next > '5' || (next == '5' && (beyond || (d.Digits.back() - '0') % 2 == 1))) {
    std::size_t i = kKept;
    while (i > 0 && d.Digits[i - 1] == '9') d.Digits[--i] = '0';
    if (i == 0) {
      d.Digits.insert(0, 1, '1');
      ++d.Exponent;
    } else {
      ++d.Digits[i - 1];
    }
  }
  d.Digits.erase(d.Digits.find_last_not_of('0') + 1);
  return d;
}

// What a written number says: its sign, digits and exponent, from either of its forms.
TDecimal Written(const std::string& text, char separator) {
  TDecimal result;
  std::string rest = text;
  result.Negative = !rest.empty() && rest.front() == '-';
  if (result.Negative) rest.erase(0, 1);
  int power = 0;
  const std::size_t e = rest.find('E');
  if (e != std::string::npos) {
    power = std::stoi(rest.substr(e + 1));
    rest.erase(e);
  }
  const std::size_t point = rest.find(separator);
  const std::string integer = rest.substr(0, point);
  result.Digits = integer + (point == std::string::npos ? "" : rest.substr(point + 1));
  result.Exponent = static_cast<int>(integer.size()) + power;
  StripZeros(result);
  return result;
}

// Every value is written with its exact value rounded once to 15 digits, checked against schoolbook arithmetic:
// survey-like doubles (of which about one in 1,900 came out one unit off after a first rounding to 18 digits),
// random doubles and extended values over a wide range, and values on and next to halves of the 15th digit.
TEST(FloatToStrTest, WritesTheExactValueRoundedOnceToFifteenDigits) {
  std::mt19937_64 random(118043894);
  std::vector<Extended> values;
  std::uniform_real_distribution<double> angle(-360.0, 360.0);
  std::uniform_real_distribution<double> distance(0.0, 2000.0);
  for (int i = 0; i < 30000; ++i) values.push_back(i % 2 == 0 ? angle(random) : distance(random));
  std::uniform_int_distribution<int> exponent(-200, 200);
  for (int i = 0; i < 10000; ++i) {
    const std::uint64_t bits = random();
    const double mantissa = std::ldexp(static_cast<double>(bits >> 11 | std::uint64_t{1} << 52), -52);
    values.push_back(std::ldexp(mantissa, exponent(random)));
    const Extended wide = std::ldexp(static_cast<Extended>(bits | std::uint64_t{1} << 63), -63);
    values.push_back(std::ldexp(wide, exponent(random)) * (i % 2 == 0 ? 1 : -1));
  }
  std::uniform_int_distribution<std::uint64_t> fifteenDigits(100000000000000, 999999999999999);
  std::uniform_int_distribution<int> scale(-30, 30);
  for (int i = 0; i < 5000; ++i) {
    // A half of the 15th digit, as a double and an extended, with their neighbours on either side.
    const std::string half = std::to_string(fifteenDigits(random)) + "5E" + std::to_string(scale(random));
    const Extended wide = StrToFloat(half, ',');
    const double narrow = static_cast<double>(wide);
    for (const Extended x : {wide, static_cast<Extended>(narrow)}) {
      values.push_back(x);
      values.push_back(std::nextafter(x, 0.0L));
      values.push_back(std::nextafter(x, ExtendedLimits::infinity()));
    }
    // Sixteen-digit integers below 2^53 are exact doubles: the half itself.
    const std::uint64_t exact = fifteenDigits(random) * 10 + 5;
    if (exact < (std::uint64_t{1} << 53)) values.push_back(static_cast<double>(exact));
  }
  for (const Extended x : {ExtendedLimits::max(), ExtendedLimits::min(), ExtendedLimits::denorm_min(),
                           static_cast<Extended>(std::numeric_limits<double>::max()),
                           static_cast<Extended>(std::numeric_limits<double>::denorm_min())}) {
    values.push_back(x);
  }

  for (const Extended x : values) {
    const std::string text = FloatToStr(x, ',');
    ASSERT_EQ(Written(text, ','), RoundedTo15(ExactDecimal(x))) << text;
  }
}

// Sign, digits and exponent in the form of TDecimalDigits, from the C library's exact "%.*Le".
TDecimalDigits ReferenceDecimal(Extended x, int significant) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "%.*Le", significant - 1, x);
  TDecimalDigits result;
  const char* p = buffer;
  result.Negative = *p == '-';
  if (result.Negative) ++p;
  for (; *p != 'e'; ++p) {
    if (*p != '.') result.Digits += *p;
  }
  result.Exponent = x == 0 ? 0 : std::atoi(p + 1) + 1;
  return result;
}

Extended FromBits(std::uint64_t mantissa, std::uint16_t signAndExponent) {
  Extended x = 0;
  std::memcpy(&x, &mantissa, sizeof mantissa);
  std::memcpy(reinterpret_cast<char*>(&x) + sizeof mantissa, &signAndExponent, sizeof signAndExponent);
  return x;
}

void ExpectSameDigits(const TDecimalDigits& actual, Extended x, int significant) {
  const TDecimalDigits expected = ReferenceDecimal(x, significant);
  ASSERT_EQ(actual.Digits, expected.Digits) << significant << " digits of " << std::scientific << x;
  ASSERT_EQ(actual.Exponent, expected.Exponent) << significant << " digits of " << std::scientific << x;
  ASSERT_EQ(actual.Negative, expected.Negative);
}

void ExpectSameAsReference(Extended x, int significant) {
  ExpectSameDigits(RoundedDecimal(x, significant), x, significant);
}

// The text "0,<digits>E<exponent>" of d, which reads as its exact value.
std::string DigitsText(const TDecimalDigits& d) {
  return std::string(d.Negative ? "-" : "") + "0," + d.Digits + "E" + std::to_string(d.Exponent);
}

// A text within 10^-40 of the midpoint between x and its neighbour away from zero, as near to the
// rounding boundary as a text gets without being on it: the decimal mean of both neighbours'
// 40-digit forms. Empty when x is the largest value.
std::string NearMidpointText(Extended x) {
  const Extended next = std::nextafter(x, std::signbit(x) ? -ExtendedLimits::infinity() : ExtendedLimits::infinity());
  if (!std::isfinite(next)) return {};
  const TDecimalDigits lower = RoundedDecimal(x, 40);
  const TDecimalDigits upper = RoundedDecimal(next, 40);
  std::string a = lower.Digits;
  std::string b = upper.Digits;
  // Both as 0.digits x 10^upper.Exponent; x may lie one decade lower, and zero has no decade.
  if (x != 0 && lower.Exponent < upper.Exponent) a.insert(0, 1, '0');
  a.resize(std::max(a.size(), b.size()), '0');
  b.resize(a.size(), '0');
  // (a + b) / 2 = (a + b) x 5 / 10: digit rows one and two places longer.
  std::string sum(a.size() + 1, '0');
  int carry = 0;
  for (std::size_t i = a.size(); i-- > 0;) {
    const int digit = (a[i] - '0') + (b[i] - '0') + carry;
    sum[i + 1] = static_cast<char>('0' + digit % 10);
    carry = digit / 10;
  }
  sum[0] = static_cast<char>('0' + carry);
  std::string half(sum.size() + 1, '0');
  carry = 0;
  for (std::size_t i = sum.size(); i-- > 0;) {
    const int digit = (sum[i] - '0') * 5 + carry;
    half[i + 1] = static_cast<char>('0' + digit % 10);
    carry = digit / 10;
  }
  half[0] = static_cast<char>('0' + carry);
  TDecimalDigits mid;
  mid.Negative = std::signbit(x);
  mid.Digits = half;
  mid.Exponent = upper.Exponent + 1;
  return DigitsText(mid);
}

// FNV-1a over the ten bytes of each value read.
class TExtendedDigest {
public:
  void Add(Extended x) {
    unsigned char bytes[10];
    std::memcpy(bytes, &x, sizeof bytes);
    for (const unsigned char byte : bytes) Hash = (Hash ^ byte) * 0x100000001B3ull;
  }
  std::uint64_t Hash = 0xCBF29CE484222325ull;
};

// The table: 30,000 finite values from random bit patterns over the whole range, subnormals and
// short mantissas included, as the writing and reading of numbers must handle them.
TEST(NumberTextTable, WritesAndReadsRandomBitPatternsAsTheCLibraryDoes) {
  if (ExtendedLimits::digits != 64) GTEST_SKIP() << "needs the x87 80-bit layout";
  std::mt19937_64 random(4932);
  std::uniform_int_distribution<int> exponentField(0, 0x7FFE);
  std::uniform_int_distribution<int> nearOne(0x3FFF - 80, 0x3FFF + 80);
  TExtendedDigest digest;
  for (int i = 0; i < 30000; ++i) {
    std::uint64_t mantissa = random();
    int field = (i % 2 == 0) ? exponentField(random) : nearOne(random);
    // Every tenth value a subnormal (exponent field 0, no integer bit), the rest normal.
    if (i % 10 == 0) field = 0;
    if (field == 0) {
      mantissa &= ~(std::uint64_t{1} << 63);
      mantissa >>= random() % 64;
    } else {
      mantissa |= std::uint64_t{1} << 63;
      // Short mantissas too, as in 12.5 or 0.125, where the scaled value is exact.
      if (i % 4 == 1) mantissa &= ~std::uint64_t{0} << (random() % 64);
    }
    const std::uint16_t sign = (i % 3 == 0) ? 0x8000 : 0;
    const Extended x = FromBits(mantissa, static_cast<std::uint16_t>(sign | field));
    ASSERT_TRUE(std::isfinite(x));
    const TDecimalDigits written = RoundedDecimal(x, 18);
    ExpectSameDigits(written, x, 18);

    // Reading: the 18-digit text, and for every hundredth value a text next to a rounding boundary.
    std::vector<std::string> texts = {DigitsText(written)};
    if (i % 100 == 0) texts.push_back(NearMidpointText(x));
    for (const std::string& text : texts) {
      if (text.empty()) continue;
      const Extended read = StrToFloat(text, ',');
      digest.Add(read);
#if defined(__GLIBC__)
      // Only glibc's strtold is known to round exactly: it pins each case here, the digest elsewhere.
      std::string cText = text;
      std::replace(cText.begin(), cText.end(), ',', '.');
      const Extended expected = std::strtold(cText.c_str(), nullptr);
      ASSERT_EQ(std::memcmp(&read, &expected, 10), 0) << text;
#endif
    }
  }
  // What glibc's strtold reads from the same texts: the reading is the same on every system.
  EXPECT_EQ(digest.Hash, 0x3D1BB689693604C8ull);
}

// Short texts with small exponents, the common case read by one exact multiplication or division, and the
// texts just beyond it (20 digits, powers of ten beyond 10^27), each with the same digits as the C library reads.
TEST(NumberTextTable, ReadsShortTextsAroundTheOneStepLimitsAsTheCLibraryDoes) {
#if !defined(__GLIBC__)
  GTEST_SKIP() << "pinned by glibc's strtold, which rounds exactly";
#else
  std::mt19937_64 random(1927);
  for (int digitCount = 1; digitCount <= 21; ++digitCount) {
    for (int scale = -30; scale <= 30; ++scale) {
      for (int i = 0; i < 40; ++i) {
        std::string digits;
        for (int d = 0; d < digitCount; ++d) digits += static_cast<char>('0' + random() % 10);
        // Every other one ends in 5, for texts that lie on or near a midpoint between two neighbours.
        if (i % 2 == 1) digits.back() = '5';
        const std::string text = digits + "E" + std::to_string(scale);
        const Extended read = StrToFloat(text, ',');
        const Extended expected = std::strtold(text.c_str(), nullptr);
        ASSERT_EQ(std::memcmp(&read, &expected, 10), 0) << text;
      }
    }
  }
#endif
}

TEST(RoundedDecimalTest, MatchesGlibcAtOtherLengthsAndExtremes) {
  const Extended values[] = {
      0.005L,
      0.5L,
      12.5L,
      0.125L,
      1e-30L,
      1.0L / 67108864,  // 2^-26: exactly 19 digits ending in 5
      1000000000000000005.0L,
      1000000000000000015.0L,
      99999.5L,
      std::nextafter(10.0L, 0.0L),
      ExtendedLimits::max(),
      ExtendedLimits::min(),
      ExtendedLimits::denorm_min(),
      ExtendedLimits::min() - ExtendedLimits::denorm_min(),
      -0.0L,
      0.0L,
  };
  for (const Extended x : values) {
    for (const int significant : {1, 2, 5, 15, 18, 19, 21, 40}) {
      ExpectSameAsReference(x, significant);
    }
  }
}

TEST(RoundedDecimalTest, RoundsTiesToEvenOnTheExactValue) {
  struct TCase {
    Extended Value;
    const char* Digits;
    int Exponent;
  };
  const TCase cases[] = {
      {1.0L / 67108864, "149011611938476562", -7},
      {1000000000000000005.0L, "100000000000000000", 19},
      {1000000000000000015.0L, "100000000000000002", 19},
      {0.005L, "500000000000000000", -2},
      // The extended just below 10 carries through all eighteen nines.
      {std::nextafter(10.0L, 0.0L), "100000000000000000", 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Digits);
    const TDecimalDigits d = RoundedDecimal(c.Value, 18);
    EXPECT_EQ(d.Digits, c.Digits);
    EXPECT_EQ(d.Exponent, c.Exponent);
  }
}

}  // namespace
