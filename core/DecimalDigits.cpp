#include "core/DecimalDigits.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using ExtendedLimits = std::numeric_limits<Extended>;
static_assert(ExtendedLimits::radix == 2 && ExtendedLimits::digits <= 64,
              "the mantissa of Extended must fit in 64 bits");

constexpr std::uint64_t kLimbBase = 1000000000;
constexpr int kLimbDigits = 9;
constexpr int kBinaryLimbBits = 32;
constexpr std::uint64_t kFivePow13 = 1220703125;

// log10(2) in units of 1e-5, rounded up for sizes and down for the lower bound of an exponent;
// log2(10) in units of 1e-2, rounded up.
constexpr int kLog10TwoUpE5 = 30103;
constexpr int kLog10TwoDownE5 = 30102;
constexpr int kLog2TenUpE2 = 333;

constexpr int FloorDiv(int a, int b) { return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0); }

// A lower bound of the decimal exponent E (|v| < 10^E, |v| >= 10^(E-1)) of a value whose highest
// set bit is 2^p.
constexpr int LowerDecimalExponent(int p) { return FloorDiv(p * kLog10TwoDownE5, 100000); }

// Integers up to the largest finite value, in base 10^9.
constexpr int kDecimalLimbs = ExtendedLimits::max_exponent * kLog10TwoUpE5 / 100000 / kLimbDigits + 3;

// Values below 1 are scaled by 10^t until they have enough integer digits; the smallest subnormal
// needs the largest t, and mantissa * 5^t * 2^t bounds the bits held.
constexpr int kMaxDecimalScale = TDecimalDigits::kMaxSignificant + 1 -
                                 LowerDecimalExponent(ExtendedLimits::min_exponent - ExtendedLimits::digits);
constexpr int kBinaryLimbs = (64 + kMaxDecimalScale * kLog2TenUpE2 / 100) / kBinaryLimbBits + 3;

// A natural number in base 10^9, least significant limb first. The limbs live in a fixed array on
// the stack: ordinary values need a handful of limbs and no allocation, and the extreme exponents
// stay within the bound above.
class TBigDecimal {
public:
  void Clear() { Size = 0; }

  void Assign(std::uint64_t value) {
    Clear();
    do {
      AppendLimb(static_cast<std::uint32_t>(value % kLimbBase));
      value /= kLimbBase;
    } while (value != 0);
  }

  void AppendLimb(std::uint32_t limb) {
    assert(Size < kDecimalLimbs);
    Limbs[Size++] = limb;
  }

  void MultiplyByPowerOfTwo(int n) {
    // Factors up to 2^32 keep limb * factor + carry below 2^64.
    for (; n >= 32; n -= 32) Multiply(std::uint64_t{1} << 32);
    if (n > 0) Multiply(std::uint64_t{1} << n);
  }

  int DigitCount() const {
    int topDigits = 0;
    for (std::uint32_t top = Limbs[Size - 1]; top != 0; top /= 10) ++topDigits;
    return topDigits + (Size - 1) * kLimbDigits;
  }

  // Writes the leading `count` digits into digits (fewer when the number is shorter) and returns
  // the digit after them (0 if there is none); sticky tells whether any later digit is non-zero.
  int LeadingDigits(int count, std::string& digits, bool& sticky) const {
    digits.clear();
    sticky = false;
    int next = 0;
    int position = 0;
    char limbText[kLimbDigits];
    for (int limb = Size - 1; limb >= 0; --limb) {
      if (position > count) {
        // The rounding digit is known; the rest only matters as zero or not.
        if (Limbs[limb] != 0) {
          sticky = true;
          break;
        }
        continue;
      }
      std::uint32_t value = Limbs[limb];
      for (int i = kLimbDigits - 1; i >= 0; --i) {
        limbText[i] = static_cast<char>('0' + value % 10);
        value /= 10;
      }
      int first = 0;
      if (limb == Size - 1) {
        while (first < kLimbDigits - 1 && limbText[first] == '0') ++first;
      }
      for (int i = first; i < kLimbDigits; ++i, ++position) {
        if (position < count) {
          digits.push_back(limbText[i]);
        } else if (position == count) {
          next = limbText[i] - '0';
        } else if (limbText[i] != '0') {
          sticky = true;
        }
      }
    }
    return next;
  }

private:
  void Multiply(std::uint64_t factor) {
    std::uint64_t carry = 0;
    for (int i = 0; i < Size; ++i) {
      const std::uint64_t product = Limbs[i] * factor + carry;
      Limbs[i] = static_cast<std::uint32_t>(product % kLimbBase);
      carry = product / kLimbBase;
    }
    while (carry != 0) {
      AppendLimb(static_cast<std::uint32_t>(carry % kLimbBase));
      carry /= kLimbBase;
    }
  }

  std::uint32_t Limbs[kDecimalLimbs];
  int Size = 0;
};

// A natural number in base 2^32, least significant limb first, for scaling values below 1.
class TBigBinary {
public:
  explicit TBigBinary(std::uint64_t value) {
    Limbs[0] = static_cast<std::uint32_t>(value);
    Limbs[1] = static_cast<std::uint32_t>(value >> kBinaryLimbBits);
    Size = Limbs[1] != 0 ? 2 : 1;
  }

  void MultiplyByPowerOfFive(int n) {
    for (; n >= 13; n -= 13) Multiply(kFivePow13);
    std::uint64_t factor = 1;
    for (; n > 0; --n) factor *= 5;
    if (factor > 1) Multiply(factor);
  }

  void ShiftLeft(int bits) {
    const int limbShift = bits / kBinaryLimbBits;
    const int bitShift = bits % kBinaryLimbBits;
    assert(Size + limbShift + 1 <= kBinaryLimbs);
    Limbs[Size + limbShift] = 0;
    for (int i = Size - 1; i >= 0; --i) {
      const std::uint64_t wide = std::uint64_t{Limbs[i]} << bitShift;
      Limbs[i + limbShift + 1] |= static_cast<std::uint32_t>(wide >> kBinaryLimbBits);
      Limbs[i + limbShift] = static_cast<std::uint32_t>(wide);
    }
    for (int i = 0; i < limbShift; ++i) Limbs[i] = 0;
    Size += limbShift + 1;
    Trim();
  }

  // Shifts right and returns whether any bit shifted out was set.
  bool ShiftRight(int bits) {
    const int limbShift = bits / kBinaryLimbBits;
    const int bitShift = bits % kBinaryLimbBits;
    if (limbShift >= Size) {
      const bool lost = !IsZero();
      Limbs[0] = 0;
      Size = 1;
      return lost;
    }
    bool lost = false;
    for (int i = 0; i < limbShift; ++i) lost = lost || Limbs[i] != 0;
    if (bitShift != 0) lost = lost || (Limbs[limbShift] & ((std::uint32_t{1} << bitShift) - 1)) != 0;
    for (int i = limbShift; i < Size; ++i) {
      std::uint64_t wide = Limbs[i];
      if (i + 1 < Size) wide |= std::uint64_t{Limbs[i + 1]} << kBinaryLimbBits;
      Limbs[i - limbShift] = static_cast<std::uint32_t>(wide >> bitShift);
    }
    Size -= limbShift;
    Trim();
    return lost;
  }

  // Writes the number in base 10^9 into result, leaving zero here; meant for the few limbs left
  // after scaling.
  void MoveToDecimal(TBigDecimal& result) {
    result.Clear();
    do {
      std::uint64_t remainder = 0;
      for (int i = Size - 1; i >= 0; --i) {
        const std::uint64_t current = (remainder << kBinaryLimbBits) | Limbs[i];
        Limbs[i] = static_cast<std::uint32_t>(current / kLimbBase);
        remainder = current % kLimbBase;
      }
      Trim();
      result.AppendLimb(static_cast<std::uint32_t>(remainder));
    } while (!IsZero());
  }

private:
  bool IsZero() const { return Size == 1 && Limbs[0] == 0; }

  void Trim() {
    while (Size > 1 && Limbs[Size - 1] == 0) --Size;
  }

  void Multiply(std::uint64_t factor) {
    std::uint64_t carry = 0;
    for (int i = 0; i < Size; ++i) {
      const std::uint64_t product = Limbs[i] * factor + carry;
      Limbs[i] = static_cast<std::uint32_t>(product);
      carry = product >> kBinaryLimbBits;
    }
    if (carry != 0) {
      assert(Size < kBinaryLimbs);
      Limbs[Size++] = static_cast<std::uint32_t>(carry);
    }
  }

  std::uint32_t Limbs[kBinaryLimbs];
  int Size = 0;
};

// Adds one to the last digit, carrying through nines. When every digit was a nine the row
// becomes "100...0" of the same length and the function returns true.
bool IncrementLastDigit(std::string& digits) {
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it != '9') {
      ++*it;
      return false;
    }
    *it = '0';
  }
  digits.front() = '1';
  return true;
}

}  // namespace

TDecimalDigits RoundedDecimal(Extended x, int significant) {
  assert(significant >= 1 && significant <= TDecimalDigits::kMaxSignificant && std::isfinite(x));
  TDecimalDigits result;
  result.Negative = std::signbit(x);
  if (x == 0) {
    result.Digits.assign(static_cast<std::size_t>(significant), '0');
    return result;
  }

  // |x| = mantissa * 2^binaryExponent exactly; frexp also normalises subnormals.
  int binaryExponent = 0;
  const Extended fraction = std::frexp(std::fabs(x), &binaryExponent);
  std::uint64_t mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 64));
  binaryExponent -= 64;
  const int trailingZeros = std::countr_zero(mantissa);
  mantissa >>= trailingZeros;
  binaryExponent += trailingZeros;

  TBigDecimal integer;
  int pointShift = 0;  // |x| = (integer + a fraction below 1) * 10^pointShift
  bool fractionLost = false;
  if (binaryExponent >= 0) {
    integer.Assign(mantissa);
    integer.MultiplyByPowerOfTwo(binaryExponent);
  } else {
    // m * 2^-s * 10^t = m * 5^t * 2^(t-s): scale by the smallest t that surely leaves more integer
    // digits than asked for, so that the digits and a sticky bit for the rest come from shifts.
    const int bitLength = std::bit_width(mantissa);
    const int scale = std::max(0, significant + 1 - LowerDecimalExponent(bitLength - 1 + binaryExponent));
    const int shift = -binaryExponent;
    TBigBinary scaled(mantissa);
    scaled.MultiplyByPowerOfFive(scale);
    if (scale >= shift) {
      scaled.ShiftLeft(scale - shift);
    } else {
      fractionLost = scaled.ShiftRight(shift - scale);
    }
    scaled.MoveToDecimal(integer);
    pointShift = -scale;
  }

  bool sticky = false;
  const int next = integer.LeadingDigits(significant, result.Digits, sticky);
  sticky = sticky || fractionLost;
  result.Digits.resize(static_cast<std::size_t>(significant), '0');
  result.Exponent = integer.DigitCount() + pointShift;
  const bool lastOdd = (result.Digits.back() - '0') % 2 != 0;
  if (next > 5 || (next == 5 && (sticky || lastOdd))) {
    if (IncrementLastDigit(result.Digits)) ++result.Exponent;
  }
  return result;
}
