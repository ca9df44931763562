#include "core/NearestExtended.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using ExtendedLimits = std::numeric_limits<Extended>;
static_assert(ExtendedLimits::radix == 2 && ExtendedLimits::digits <= 64,
              "the mantissa of Extended must fit in 64 bits");

constexpr int kMantissaBits = ExtendedLimits::digits;
// Powers of two of the highest bit of the largest finite value and of the smallest subnormal.
constexpr long long kMaxBinaryExponent = ExtendedLimits::max_exponent - 1;
constexpr long long kMinBinaryExponent = ExtendedLimits::min_exponent - ExtendedLimits::digits;

// Decimal exponents E (value in [10^(E-1), 10^E)) beyond which the result is surely infinite
// (above 4934: 10^4934 exceeds the largest value, 1.19e4932) or surely zero (below -4953: 10^-4953
// lies below half the smallest subnormal, 1.8e-4951), each with a margin.
constexpr long long kOverflowDecimalExponent = ExtendedLimits::max_exponent10 + 2;
constexpr long long kUnderflowDecimalExponent = ExtendedLimits::min_exponent10 - kMantissaBits * 30103 / 100000 - 3;

// A value lying strictly between two neighbours on a grid of this many significant digits rounds
// like any other value between them: every midpoint of two neighbouring extended values, down to
// the subnormals ((2m + 1) x 2^-16446 with m < 2^64), has fewer significant digits (about 11,516).
// Longer texts are cut to this length with a 1 put after it to stand for the non-zero rest.
constexpr std::size_t kMaxExactDigits = 11600;

// The largest power of five either scaling needs.
constexpr long long kMaxPowerOfFive =
    std::max(kOverflowDecimalExponent, static_cast<long long>(kMaxExactDigits) + 1 - kUnderflowDecimalExponent);

// Quotient bits the division leaves at least: 64 for the mantissa, one to round by, one spare.
constexpr int kQuotientBits = kMantissaBits + 2;

// Texts the fast path takes: at most 19 significant digits (below 2^64, so exact in the 64-bit mantissa) and a
// power of ten up to 10^27 (2^27 x 5^27, with 5^27 below 2^63, so exact as well).
constexpr std::size_t kFastDigits = 19;
constexpr long long kFastPowerOfTen = 27;
constexpr bool kFastPath = kMantissaBits == 64;
// 10^0 to 10^27, each exact.
constexpr std::array<Extended, kFastPowerOfTen + 1> kPowersOfTen = [] {
  std::array<Extended, kFastPowerOfTen + 1> powers{};
  powers[0] = 1;
  for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10;
  return powers;
}();

constexpr int kLimbBits = 32;
constexpr int kChunkDigits = 9;

// A natural number in base 2^32, least significant limb first, no zero limbs at the top.
class TBigNatural {
public:
  TBigNatural() = default;
  explicit TBigNatural(std::uint64_t value) {
    Limbs.push_back(static_cast<std::uint32_t>(value));
    Limbs.push_back(static_cast<std::uint32_t>(value >> kLimbBits));
    Trim();
  }

  static TBigNatural FromDigits(std::string_view digits) {
    TBigNatural result;
    result.Limbs.reserve(digits.size() / kChunkDigits + 2);
    std::size_t i = 0;
    // The first chunk takes the odd digits, so that all others hold nine.
    std::size_t chunk = digits.size() % kChunkDigits;
    if (chunk == 0) chunk = kChunkDigits;
    while (i < digits.size()) {
      std::uint32_t value = 0;
      std::uint32_t scale = 1;
      for (std::size_t end = i + chunk; i < end; ++i) {
        value = value * 10 + static_cast<std::uint32_t>(digits[i] - '0');
        scale *= 10;
      }
      result.MultiplyAdd(scale, value);
      chunk = kChunkDigits;
    }
    return result;
  }

  bool IsZero() const { return Limbs.empty(); }

  long long BitLength() const {
    if (Limbs.empty()) return 0;
    int top = 0;
    for (std::uint32_t v = Limbs.back(); v != 0; v >>= 1) ++top;
    return static_cast<long long>(Limbs.size() - 1) * kLimbBits + top;
  }

  bool Bit(long long index) const {
    const long long limb = index / kLimbBits;
    if (index < 0 || limb >= static_cast<long long>(Limbs.size())) return false;
    return (Limbs[static_cast<std::size_t>(limb)] >> (index % kLimbBits)) & 1;
  }

  // Whether any bit below the given one is set.
  bool AnyBitBelow(long long index) const {
    if (index <= 0) return false;
    const long long fullLimbs = std::min<long long>(index / kLimbBits, static_cast<long long>(Limbs.size()));
    for (long long i = 0; i < fullLimbs; ++i) {
      if (Limbs[static_cast<std::size_t>(i)] != 0) return true;
    }
    if (fullLimbs == static_cast<long long>(Limbs.size())) return false;
    const int rest = static_cast<int>(index % kLimbBits);
    return rest != 0 && (Limbs[static_cast<std::size_t>(fullLimbs)] & ((std::uint32_t{1} << rest) - 1)) != 0;
  }

  // The 64 bits from the given one upward (the number must have no set bit above them).
  std::uint64_t BitsFrom(long long index) const {
    std::uint64_t result = 0;
    for (int i = 63; i >= 0; --i) result = (result << 1) | (Bit(index + i) ? 1 : 0);
    return result;
  }

  void MultiplyAdd(std::uint32_t factor, std::uint32_t addend) {
    std::uint64_t carry = addend;
    for (std::uint32_t& limb : Limbs) {
      const std::uint64_t product = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(product);
      carry = product >> kLimbBits;
    }
    if (carry != 0) Limbs.push_back(static_cast<std::uint32_t>(carry));
  }

  void MultiplyByPowerOfFive(long long n);

  void Multiply(const TBigNatural& factor) {
    if (IsZero() || factor.IsZero()) {
      Limbs.clear();
      return;
    }
    std::vector<std::uint32_t> product(Limbs.size() + factor.Limbs.size(), 0);
    for (std::size_t i = 0; i < Limbs.size(); ++i) {
      std::uint64_t carry = 0;
      for (std::size_t j = 0; j < factor.Limbs.size(); ++j) {
        const std::uint64_t sum = std::uint64_t{Limbs[i]} * factor.Limbs[j] + product[i + j] + carry;
        product[i + j] = static_cast<std::uint32_t>(sum);
        carry = sum >> kLimbBits;
      }
      product[i + factor.Limbs.size()] = static_cast<std::uint32_t>(carry);
    }
    Limbs = std::move(product);
    Trim();
  }

  void ShiftLeft(long long bits) {
    if (IsZero() || bits <= 0) return;
    const std::size_t limbShift = static_cast<std::size_t>(bits / kLimbBits);
    const int bitShift = static_cast<int>(bits % kLimbBits);
    std::vector<std::uint32_t> shifted(Limbs.size() + limbShift + 1, 0);
    for (std::size_t i = 0; i < Limbs.size(); ++i) {
      const std::uint64_t wide = std::uint64_t{Limbs[i]} << bitShift;
      shifted[i + limbShift] |= static_cast<std::uint32_t>(wide);
      shifted[i + limbShift + 1] |= static_cast<std::uint32_t>(wide >> kLimbBits);
    }
    Limbs = std::move(shifted);
    Trim();
  }

  // Divides by the divisor (not zero), keeps the rest here and returns the quotient: long
  // division with one 32-bit quotient digit per step (Knuth's algorithm D).
  TBigNatural DivideBy(const TBigNatural& divisor) {
    TBigNatural quotient;
    if (Limbs.size() < divisor.Limbs.size()) return quotient;
    const std::size_t n = divisor.Limbs.size();
    if (n == 1) {
      const std::uint64_t d = divisor.Limbs[0];
      std::uint64_t rest = 0;
      quotient.Limbs.assign(Limbs.size(), 0);
      for (std::size_t i = Limbs.size(); i-- > 0;) {
        const std::uint64_t current = (rest << kLimbBits) | Limbs[i];
        quotient.Limbs[i] = static_cast<std::uint32_t>(current / d);
        rest = current % d;
      }
      Limbs.assign(1, static_cast<std::uint32_t>(rest));
      Trim();
      quotient.Trim();
      return quotient;
    }

    // Both scaled so that the divisor's top limb has its highest bit set: then each estimated
    // quotient digit is at most two too large.
    int normalize = 0;
    for (std::uint32_t top = divisor.Limbs.back(); (top & 0x80000000u) == 0; top <<= 1) ++normalize;
    const std::size_t m = Limbs.size() - n;
    std::vector<std::uint32_t> v(n);
    for (std::size_t i = n; i-- > 0;) {
      v[i] = divisor.Limbs[i] << normalize;
      if (normalize != 0 && i > 0) v[i] |= divisor.Limbs[i - 1] >> (kLimbBits - normalize);
    }
    std::vector<std::uint32_t> u(Limbs.size() + 1);
    u.back() = normalize == 0 ? 0 : Limbs.back() >> (kLimbBits - normalize);
    for (std::size_t i = Limbs.size(); i-- > 0;) {
      u[i] = Limbs[i] << normalize;
      if (normalize != 0 && i > 0) u[i] |= Limbs[i - 1] >> (kLimbBits - normalize);
    }

    constexpr std::uint64_t kBase = std::uint64_t{1} << kLimbBits;
    quotient.Limbs.assign(m + 1, 0);
    for (std::size_t j = m + 1; j-- > 0;) {
      const std::uint64_t top = (std::uint64_t{u[j + n]} << kLimbBits) | u[j + n - 1];
      std::uint64_t estimate = top / v[n - 1];
      std::uint64_t rest = top % v[n - 1];
      while (estimate >= kBase || estimate * v[n - 2] > ((rest << kLimbBits) | u[j + n - 2])) {
        --estimate;
        rest += v[n - 1];
        if (rest >= kBase) break;
      }
      // u[j..j+n] -= estimate * v
      std::uint64_t carry = 0;
      std::int64_t borrow = 0;
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t product = estimate * v[i] + carry;
        carry = product >> kLimbBits;
        const std::int64_t difference = static_cast<std::int64_t>(u[i + j]) - borrow -
                                        static_cast<std::int64_t>(product & 0xFFFFFFFFu);
        u[i + j] = static_cast<std::uint32_t>(difference);
        borrow = difference < 0 ? 1 : 0;
      }
      const std::int64_t difference = static_cast<std::int64_t>(u[j + n]) - borrow - static_cast<std::int64_t>(carry);
      u[j + n] = static_cast<std::uint32_t>(difference);
      if (difference < 0) {
        // The estimate was one too large: add the divisor back once.
        --estimate;
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < n; ++i) {
          sum += std::uint64_t{u[i + j]} + v[i];
          u[i + j] = static_cast<std::uint32_t>(sum);
          sum >>= kLimbBits;
        }
        u[j + n] = static_cast<std::uint32_t>(u[j + n] + sum);
      }
      quotient.Limbs[j] = static_cast<std::uint32_t>(estimate);
    }
    quotient.Trim();

    // The rest is what is left of u, scaled back; only whether it is zero matters to the callers,
    // but it is kept exact.
    Limbs.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
      Limbs[i] = u[i] >> normalize;
      if (normalize != 0) Limbs[i] |= u[i + 1] << (kLimbBits - normalize);
    }
    Trim();
    return quotient;
  }

private:
  void Trim() {
    while (!Limbs.empty() && Limbs.back() == 0) Limbs.pop_back();
  }

  std::vector<std::uint32_t> Limbs;
};

// 5^(2^k) for every bit k of the powers of five needed, made once.
constexpr int kFiveSquares = std::bit_width(static_cast<unsigned long long>(kMaxPowerOfFive));
const TBigNatural& PowerOfFiveSquare(int k) {
  static const std::vector<TBigNatural> squares = [] {
    std::vector<TBigNatural> result(kFiveSquares);
    result[0] = TBigNatural(5);
    for (int i = 1; i < kFiveSquares; ++i) {
      result[i] = result[i - 1];
      result[i].Multiply(result[i - 1]);
    }
    return result;
  }();
  return squares[static_cast<std::size_t>(k)];
}

void TBigNatural::MultiplyByPowerOfFive(long long n) {
  // The low bits of n as one small factor, the others from the table of squares.
  constexpr int kSmallBits = 3;
  std::uint32_t factor = 1;
  for (long long i = n & ((1 << kSmallBits) - 1); i > 0; --i) factor *= 5;
  if (factor > 1) MultiplyAdd(factor, 0);
  assert(n >= 0 && n <= kMaxPowerOfFive);
  for (int k = kSmallBits; n >> k != 0; ++k) {
    if ((n >> k) & 1) Multiply(PowerOfFiveSquare(k));
  }
}

// The nearest extended value to (q + rest) x 2^binaryExponent, where rest lies in [0, 1) and is
// non-zero exactly when sticky is set. q has at least two bits below the mantissa whenever that
// rest is not zero.
Extended RoundToExtended(const TBigNatural& q, long long binaryExponent, bool sticky) {
  if (q.IsZero()) return 0;
  const long long top = q.BitLength() - 1 + binaryExponent;
  if (top > kMaxBinaryExponent) return ExtendedLimits::infinity();
  // Power of two of the mantissa's last bit: normal values keep 64 bits, subnormals stop at the
  // smallest one.
  long long last = std::max(top - (kMantissaBits - 1), kMinBinaryExponent);
  const long long dropped = last - binaryExponent;
  std::uint64_t mantissa = 0;
  if (dropped <= 0) {
    // Short enough to be exact: the value is an integer times a power of two.
    mantissa = q.BitsFrom(0) << -dropped;
  } else {
    mantissa = q.BitsFrom(dropped);
    const bool half = q.Bit(dropped - 1);
    const bool aboveHalf = sticky || q.AnyBitBelow(dropped - 1);
    if (half && (aboveHalf || (mantissa & 1) != 0)) {
      ++mantissa;
      if (mantissa == 0 || (kMantissaBits < 64 && mantissa >> kMantissaBits != 0)) {
        // A carry out of the top: the mantissa halves and its last bit doubles.
        mantissa = std::uint64_t{1} << (kMantissaBits - 1);
        ++last;
        if (last + kMantissaBits - 1 > kMaxBinaryExponent) return ExtendedLimits::infinity();
      }
    }
  }
  // The mantissa is exact in Extended and so is its scaling, subnormals included.
  return std::ldexp(static_cast<Extended>(mantissa), static_cast<int>(last));
}

Extended NearestMagnitude(std::string_view digits, long long exponent) {
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string_view::npos) return 0;
  digits.remove_prefix(first);
  exponent -= static_cast<long long>(first);
  digits.remove_suffix(digits.size() - 1 - digits.find_last_not_of('0'));

  if (exponent > kOverflowDecimalExponent) return ExtendedLimits::infinity();
  if (exponent < kUnderflowDecimalExponent) return 0;

  // Most texts have few digits and a small exponent: then the digits as an integer and the power of ten are both
  // exact in Extended, and one multiplication or division, rounded to nearest with ties to even as every
  // operation is, gives the nearest value.
  if (kFastPath && digits.size() <= kFastDigits) {
    const long long scale = exponent - static_cast<long long>(digits.size());
    if (scale >= -kFastPowerOfTen && scale <= kFastPowerOfTen) {
      std::uint64_t integer = 0;
      for (const char digit : digits) integer = integer * 10 + static_cast<std::uint64_t>(digit - '0');
      const Extended power = kPowersOfTen[static_cast<std::size_t>(scale < 0 ? -scale : scale)];
      const Extended value = static_cast<Extended>(integer);
      return scale >= 0 ? value * power : value / power;
    }
  }

  TBigNatural integer;
  long long decimalExponent = exponent - static_cast<long long>(digits.size());
  if (digits.size() > kMaxExactDigits) {
    digits.remove_suffix(digits.size() - kMaxExactDigits);
    integer = TBigNatural::FromDigits(digits);
    integer.MultiplyAdd(10, 1);
    decimalExponent = exponent - static_cast<long long>(kMaxExactDigits) - 1;
  } else {
    integer = TBigNatural::FromDigits(digits);
  }

  // value = integer x 5^decimalExponent x 2^decimalExponent
  if (decimalExponent >= 0) {
    integer.MultiplyByPowerOfFive(decimalExponent);
    return RoundToExtended(integer, decimalExponent, false);
  }

  // value = integer / 5^f x 2^-f: the quotient, scaled to enough bits, and whether a rest remains.
  const long long f = -decimalExponent;
  TBigNatural divisor(1);
  divisor.MultiplyByPowerOfFive(f);
  const long long shift = kQuotientBits + 1 + divisor.BitLength() - integer.BitLength();
  if (shift > 0) {
    integer.ShiftLeft(shift);
  } else {
    divisor.ShiftLeft(-shift);
  }
  // Now 2^kQuotientBits <= integer / divisor < 2^(kQuotientBits + 2).
  const TBigNatural quotient = integer.DivideBy(divisor);
  // The shift scaled the quotient by 2^shift either way: up through the dividend, or down through
  // the divisor for a negative shift.
  return RoundToExtended(quotient, -f - shift, !integer.IsZero());
}

}  // namespace

Extended NearestExtended(bool negative, std::string_view digits, long long exponent) {
  const Extended magnitude = NearestMagnitude(digits, exponent);
  return negative ? -magnitude : magnitude;
}
