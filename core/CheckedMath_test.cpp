/*
 * Checks the checked arithmetic from both sides: which error a bad operand raises, and which value
 * a good one gives. For the errors, a table pairs named calls with an expected TFault; FaultOf
 * runs a call, turns the exception it raises into a TFault, and the two are compared by name. The
 * value tests call the functions directly, so an unexpected exception there fails the test by
 * itself. The tests share only constants and helpers without state, so their order does not
 * matter.
 */
#include "core/CheckedMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <typeinfo>

#include "core/Errors.h"

namespace {

constexpr Extended kNaN = std::numeric_limits<Extended>::quiet_NaN();
constexpr Extended kInf = std::numeric_limits<Extended>::infinity();
// The largest finite value: CheckFinite must let it through, while dividing it by 0.5 must
// overflow.
constexpr Extended kMax = std::numeric_limits<Extended>::max();

// None is an outcome of its own, so calls that must not raise can stand in the same table.
enum class TFault { None, InvalidOp, ZeroDivide, Overflow, Range, IntOverflow };

const char* FaultName(TFault fault) {
  switch (fault) {
    case TFault::None: return "none";
    case TFault::InvalidOp: return "EInvalidOp";
    case TFault::ZeroDivide: return "EZeroDivide";
    case TFault::Overflow: return "EOverflow";
    case TFault::Range: return "ERangeError";
    case TFault::IntOverflow: return "EIntOverflow";
  }
  // Reached only for a value outside the enumerators. Without a default label, compilers can warn
  // when a new enumerator has no case.
  return "?";
}

// Runs f and names the error it raised, so that a table can say which one it expects.
TFault FaultOf(const std::function<void()>& f) {
  // The five classes are siblings derived directly from EPanolotError, so the order of the
  // handlers is free; a handler for the base class would have to come last. An exception of
  // another type leaves FaultOf and ends the whole table test, not just its case.
  try {
    f();
  } catch (const EInvalidOp&) {
    return TFault::InvalidOp;
  } catch (const EZeroDivide&) {
    return TFault::ZeroDivide;
  } catch (const EOverflow&) {
    return TFault::Overflow;
  } catch (const ERangeError&) {
    return TFault::Range;
  } catch (const EIntOverflow&) {
    return TFault::IntOverflow;
  }
  return TFault::None;
}

// Call discards the function's result, so a case expecting None proves only that nothing was
// raised.
struct TFaultCase {
  std::string Name;
  std::function<void()> Call;
  TFault Expected;
};

TEST(CheckedMathTest, RaisesTheMatchingErrorInsteadOfNaNInfinityOrWrapping) {
  // Some cases depend on the order of checks in CheckedMath.cpp. For ArcSin(kMax) the square is
  // infinite and 1 - x * x is -inf; CheckedSqrt tests for a negative argument before infinity, so
  // the fault is EInvalidOp, not EOverflow. Likewise NaN / 0 is invalid because NaN is tested
  // before the zero divisor. -0 compares equal to 0, so its root passes and dividing by it still
  // raises.
  const TFaultCase cases[] = {
      {"CheckFinite NaN", [] { CheckFinite(kNaN); }, TFault::InvalidOp},
      {"CheckFinite +inf", [] { CheckFinite(kInf); }, TFault::Overflow},
      {"CheckFinite -inf", [] { CheckFinite(-kInf); }, TFault::Overflow},
      {"CheckFinite max", [] { CheckFinite(kMax); }, TFault::None},
      {"sqrt -1", [] { CheckedSqrt(-1); }, TFault::InvalidOp},
      {"sqrt of the smallest negative", [] { CheckedSqrt(-std::numeric_limits<Extended>::denorm_min()); },
       TFault::InvalidOp},
      {"sqrt NaN", [] { CheckedSqrt(kNaN); }, TFault::InvalidOp},
      {"sqrt -inf", [] { CheckedSqrt(-kInf); }, TFault::InvalidOp},
      {"sqrt +inf", [] { CheckedSqrt(kInf); }, TFault::Overflow},
      {"sqrt -0", [] { CheckedSqrt(-0.0L); }, TFault::None},
      {"1 / 0", [] { CheckedDiv(1, 0); }, TFault::ZeroDivide},
      {"-1 / -0", [] { CheckedDiv(-1, -0.0L); }, TFault::ZeroDivide},
      {"0 / 0", [] { CheckedDiv(0, 0); }, TFault::InvalidOp},
      {"-0 / 0", [] { CheckedDiv(-0.0L, 0); }, TFault::InvalidOp},
      {"NaN / 1", [] { CheckedDiv(kNaN, 1); }, TFault::InvalidOp},
      {"1 / NaN", [] { CheckedDiv(1, kNaN); }, TFault::InvalidOp},
      {"NaN / 0", [] { CheckedDiv(kNaN, 0); }, TFault::InvalidOp},
      {"inf / inf", [] { CheckedDiv(kInf, -kInf); }, TFault::InvalidOp},
      {"max / 0.5", [] { CheckedDiv(kMax, 0.5L); }, TFault::Overflow},
      {"1 / inf", [] { CheckedDiv(1, kInf); }, TFault::None},
      {"tiny quotient underflows quietly", [] { CheckedDiv(std::numeric_limits<Extended>::min(), 1e10L); },
       TFault::None},
      {"sin inf", [] { CheckedSin(kInf); }, TFault::InvalidOp},
      {"sin NaN", [] { CheckedSin(kNaN); }, TFault::InvalidOp},
      {"cos -inf", [] { CheckedCos(-kInf); }, TFault::InvalidOp},
      {"cos NaN", [] { CheckedCos(kNaN); }, TFault::InvalidOp},
      {"arcsin just above 1", [] { ArcSin(std::nextafter(1.0L, 2.0L)); }, TFault::InvalidOp},
      {"arcsin -2", [] { ArcSin(-2); }, TFault::InvalidOp},
      {"arcsin NaN", [] { ArcSin(kNaN); }, TFault::InvalidOp},
      {"arcsin huge (square overflows)", [] { ArcSin(kMax); }, TFault::InvalidOp},
      {"arccos just below -1", [] { ArcCos(std::nextafter(-1.0L, -2.0L)); }, TFault::InvalidOp},
      {"arccos inf", [] { ArcCos(kInf); }, TFault::InvalidOp},
      {"round NaN", [] { RoundToInt32(kNaN); }, TFault::Range},
      {"round +inf", [] { RoundToInt32(kInf); }, TFault::Range},
      {"round 2147483647.5 (ties up to 2^31)", [] { RoundToInt32(2147483647.5L); }, TFault::Range},
      {"round 2147483648", [] { RoundToInt32(2147483648.0L); }, TFault::Range},
      {"round -2147483649", [] { RoundToInt32(-2147483649.0L); }, TFault::Range},
      {"round -2147483648.5 (ties to even, fits)", [] { RoundToInt32(-2147483648.5L); }, TFault::None},
      {"add max + 1", [] { AddInt32(INT32_MAX, 1); }, TFault::IntOverflow},
      {"add min + -1", [] { AddInt32(INT32_MIN, -1); }, TFault::IntOverflow},
      {"sub min - 1", [] { SubInt32(INT32_MIN, 1); }, TFault::IntOverflow},
      {"sub 0 - min", [] { SubInt32(0, INT32_MIN); }, TFault::IntOverflow},
      {"sub -1 - min", [] { SubInt32(-1, INT32_MIN); }, TFault::None},
      {"double NaN", [] { ToDouble(kNaN); }, TFault::InvalidOp},
      {"double inf", [] { ToDouble(-kInf); }, TFault::Overflow},
      {"double 1e309", [] { ToDouble(1e309L); }, TFault::Overflow},
      {"double -1e309", [] { ToDouble(-1e309L); }, TFault::Overflow},
  };
  for (const TFaultCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // STREQ compares the characters, not the pointers, and a failure prints both error names
    // instead of enum numbers.
    EXPECT_STREQ(FaultName(FaultOf(c.Call)), FaultName(c.Expected));
  }
}

TEST(CheckedMathTest, ErrorsCarryTheGermanTexts) {
  try {
    CheckedDiv(1, 0);
    // FAIL returns from the test, so the second block runs only if the first raised its error.
    FAIL() << "no error";
  } catch (const EPanolotError& e) {
    EXPECT_STREQ(e.what(), "Gleitkommadivision durch Null");
  }
  try {
    CheckedSqrt(-1);
    FAIL() << "no error";
  } catch (const EPanolotError& e) {
    EXPECT_STREQ(e.what(), "Ungültige Gleitkommaoperation");
  }
}

TEST(CheckedMathTest, ValuesOfTheDefinedCases) {
  // Operands and results here are exact in binary, so equality needs no tolerance.
  EXPECT_EQ(CheckedSqrt(2.25L), 1.5L);
  EXPECT_EQ(CheckedDiv(1, 4), 0.25L);
  EXPECT_EQ(CheckedDiv(-6, 3), -2.0L);
  // The boundaries of arcsine and arccosine are reached exactly, not clamped from outside.
  EXPECT_EQ(ArcSin(1), kPi / 2);
  EXPECT_EQ(ArcSin(-1), -kPi / 2);
  EXPECT_EQ(ArcCos(1), 0.0L);
  // 1 - x * x gives +0 here, and atan2(+0, -1) is pi; a root of -0 would turn the result into -pi.
  EXPECT_EQ(ArcCos(-1), kPi);
  EXPECT_NEAR(ArcSin(0.5L), kPi / 6, 1e-18L);
  EXPECT_NEAR(ArcCos(0.5L), kPi / 3, 1e-18L);
  // The negative second argument of atan2 places the angle in the second quadrant, giving 120
  // degrees rather than 60.
  EXPECT_NEAR(ArcCos(-0.5L) * kRadToDeg, 120.0L, 1e-15L);
}

TEST(CheckedMathTest, ConstantsAreTheNearestExtendedValues) {
  EXPECT_EQ(kPi, std::numbers::pi_v<long double>);
  EXPECT_NEAR(kDegToRad * 180, kPi, 4e-19L);
  EXPECT_NEAR(kRadToDeg * kPi, 180.0L, 4e-17L);
  EXPECT_NEAR(kDegToRad * kRadToDeg, 1.0L, 2e-19L);
}

TEST(CheckedMathTest, RoundToInt32RoundsHalvesToEven) {
  struct TCase {
    Extended X;
    std::int32_t Expected;
  };
  // Ties go to the even neighbour, so 1.5 and 2.5 both give 2, while 2.4999 and 2.5001 show that
  // other values go to the nearest. 2147483647.4 lies above INT32_MAX but rounds into range,
  // because the limit is tested after rounding.
  const TCase cases[] = {
      {0.5L, 0},          {1.5L, 2},         {2.5L, 2},          {-0.5L, 0},
      {-1.5L, -2},        {-2.5L, -2},       {2.4999L, 2},       {2.5001L, 3},
      {-7.6L, -8},        {2147483646.5L, 2147483646},           {2147483647.4L, 2147483647},
      {-2147483648.5L, INT32_MIN},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(RoundToInt32(c.X), c.Expected) << static_cast<double>(c.X);
  }
}

TEST(CheckedMathTest, IntegerSumsAtTheirLimits) {
  EXPECT_EQ(AddInt32(INT32_MAX - 1, 1), INT32_MAX);
  EXPECT_EQ(AddInt32(INT32_MIN, INT32_MAX), -1);
  EXPECT_EQ(SubInt32(INT32_MIN + 1, 1), INT32_MIN);
  // -1 + 2147483648 is 2147483647 and fits, although INT32_MIN cannot be negated by itself;
  // SubInt32 therefore cannot be replaced by AddInt32(a, -b).
  EXPECT_EQ(SubInt32(-1, INT32_MIN), INT32_MAX);
}

TEST(CheckedMathTest, ToDoubleRoundsToNearest) {
  EXPECT_EQ(ToDouble(0.1L), 0.1);
  EXPECT_EQ(ToDouble(-359.996L), -359.996);
  // Exactly half an ulp of double above 1 ties to the even neighbour 1.
  EXPECT_EQ(ToDouble(1.0L + std::ldexp(1.0L, -53)), 1.0);
  // A little above the half rounds up.
  EXPECT_EQ(ToDouble(1.0L + std::ldexp(1.0L, -53) + std::ldexp(1.0L, -63)), 1.0 + std::ldexp(1.0, -52));
  // Just above the largest double, within rounding, is still representable.
  EXPECT_EQ(ToDouble(static_cast<Extended>(std::numeric_limits<double>::max()) * (1 + 1e-18L)),
            std::numeric_limits<double>::max());
}

}  // namespace
