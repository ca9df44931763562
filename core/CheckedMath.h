#pragma once

#include <cstdint>

#include "core/Extended.h"

// Arithmetic that raises the program's errors instead of producing NaN, infinity or a wrapped
// integer. Every function raises before it would return such a value.

// Degrees to radians and back, the nearest extended values.
inline constexpr Extended kDegToRad = 0.017453292519943295769L;
inline constexpr Extended kRadToDeg = 57.295779513082320877L;
inline constexpr Extended kPi = 3.1415926535897932385L;

// Raises EInvalidOp for NaN and EOverflow for an infinite value; returns x otherwise.
Extended CheckFinite(Extended x);

// Square root; raises EInvalidOp for a negative or undefined argument.
Extended CheckedSqrt(Extended x);

// a / b; raises EZeroDivide for a non-zero a over 0, EInvalidOp for 0 / 0 or undefined operands,
// EOverflow when the quotient is too large.
Extended CheckedDiv(Extended a, Extended b);

// Sine and cosine of an angle in radians; raise EInvalidOp for an infinite or undefined angle.
Extended CheckedSin(Extended radians);
Extended CheckedCos(Extended radians);

// arcsin(x) = atan2(x, sqrt(1 - x*x)) and arccos(x) = atan2(sqrt(1 - x*x), x), in radians.
// An argument beyond 1 in magnitude raises EInvalidOp (square root of a negative number).
Extended ArcSin(Extended x);
Extended ArcCos(Extended x);

// Nearest integer, ties to even; raises ERangeError when it does not fit in 32 bits
// (or for an undefined value).
std::int32_t RoundToInt32(Extended x);

// 32-bit integer sum and difference; raise EIntOverflow instead of wrapping.
std::int32_t AddInt32(std::int32_t a, std::int32_t b);
std::int32_t SubInt32(std::int32_t a, std::int32_t b);

// Extended to double, rounded to nearest; raises EOverflow beyond the range of double.
double ToDouble(Extended x);
