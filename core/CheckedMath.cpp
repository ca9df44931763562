#include "core/CheckedMath.h"

#include <cmath>
#include <limits>

#include "core/Errors.h"

Extended CheckFinite(Extended x) {
  if (std::isnan(x)) throw EInvalidOp();
  if (std::isinf(x)) throw EOverflow();
  return x;
}

Extended CheckedSqrt(Extended x) {
  if (std::isnan(x) || x < 0) throw EInvalidOp();
  // The root of infinity would be infinity again.
  if (std::isinf(x)) throw EOverflow();
  return std::sqrt(x);
}

Extended CheckedDiv(Extended a, Extended b) {
  if (std::isnan(a) || std::isnan(b)) throw EInvalidOp();
  if (b == 0) {
    if (a == 0) throw EInvalidOp();
    throw EZeroDivide();
  }
  if (std::isinf(a) && std::isinf(b)) throw EInvalidOp();
  return CheckFinite(a / b);
}

Extended CheckedSin(Extended radians) {
  if (!std::isfinite(radians)) throw EInvalidOp();
  return std::sin(radians);
}

Extended CheckedCos(Extended radians) {
  if (!std::isfinite(radians)) throw EInvalidOp();
  return std::cos(radians);
}

Extended ArcSin(Extended x) {
  return std::atan2(x, CheckedSqrt(1 - x * x));
}

Extended ArcCos(Extended x) {
  return std::atan2(CheckedSqrt(1 - x * x), x);
}

std::int32_t RoundToInt32(Extended x) {
  if (std::isnan(x)) throw ERangeError();
  // rint follows the current rounding mode, which is round to nearest, ties to even. Unlike nearbyint it may
  // set the inexact flag, which nothing here reads, and in return it is one instruction rather than a call that
  // saves and restores the whole floating-point environment (views round every marker and cursor pixel).
  const Extended r = std::rint(x);
  if (r < static_cast<Extended>(std::numeric_limits<std::int32_t>::min()) ||
      r > static_cast<Extended>(std::numeric_limits<std::int32_t>::max())) {
    throw ERangeError();
  }
  return static_cast<std::int32_t>(r);
}

std::int32_t AddInt32(std::int32_t a, std::int32_t b) {
  std::int32_t result;
  if (__builtin_add_overflow(a, b, &result)) throw EIntOverflow();
  return result;
}

std::int32_t SubInt32(std::int32_t a, std::int32_t b) {
  std::int32_t result;
  if (__builtin_sub_overflow(a, b, &result)) throw EIntOverflow();
  return result;
}

double ToDouble(Extended x) {
  if (std::isnan(x)) throw EInvalidOp();
  const double d = static_cast<double>(x);
  if (std::isinf(d)) throw EOverflow();
  return d;
}
