#pragma once

// Working precision of the survey: 80-bit extended with gcc on x86-64.
using Extended = long double;

static_assert(sizeof(Extended) >= sizeof(double), "Extended must be at least as wide as double");
