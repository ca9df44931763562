#pragma once

#include <string>

#include "core/Extended.h"

// A finite value as a sign, a row of significant decimal digits and the power of ten that
// places them: |value| = 0.Digits x 10^Exponent. The first digit is non-zero unless the value
// is zero, whose digits are all "0" with Exponent 0.
struct TDecimalDigits {
  static constexpr int kMaxSignificant = 64;

  bool Negative = false;
  std::string Digits;
  int Exponent = 0;
};

// The exact decimal value of the finite x rounded to `significant` digits (1 to kMaxSignificant), to
// nearest with ties to even. Works on the exact binary value, subnormals and the largest
// exponents included; a carry out of the first digit raises Exponent by one.
TDecimalDigits RoundedDecimal(Extended x, int significant);
