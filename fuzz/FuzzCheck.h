#pragma once

// What the fuzz targets share: a check that ends the run as a crash, so that libFuzzer keeps the input.

#include <cstdio>
#include <cstdlib>

// Ends the process with the broken invariant's description when condition does not hold.
#define FUZZ_CHECK(condition, what)                                                  \
  do {                                                                               \
    if (!(condition)) {                                                              \
      std::fprintf(stderr, "invariant broken at %s:%d: %s\n", __FILE__, __LINE__, what); \
      std::abort();                                                                  \
    }                                                                                \
  } while (false)
