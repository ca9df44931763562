#pragma once

#include <string_view>

#include "core/Extended.h"

// The extended value nearest to the exact decimal ±0.digits x 10^exponent, ties to even, for any
// run of decimal digits (leading and trailing zeros allowed, empty for zero). Subnormals come out
// as such; a value that rounds beyond the largest finite one gives ±infinity, one below half the
// smallest subnormal ±0. Integer arithmetic only: the result is the same with every compiler and C
// library, and no locale or rounding mode enters it.
Extended NearestExtended(bool negative, std::string_view digits, long long exponent);
