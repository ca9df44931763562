#pragma once

#include <cstdint>

// The inner loop of the correlation over many samples at once, in the widest form the processor offers: AVX2
// with FMA where it has them (asked once), else plain code. The forms differ in rounding only; the named forms
// are there for the tests to hold them to each other.

namespace correlation {

// Whether the processor runs AVX2 and FMA instructions.
bool HasAvx2Fma();

// Where a sample reads a plane held column by column, height floats each: the index of the pixel left of and
// above its position, and how far it lies right of and below that pixel (0 <= fraction < 1).
struct TTaps {
  std::int32_t Index[256];
  float Across[256];
  float Down[256];
};

// The taps of count samples at plane positions (xs[n], ys[n] + rise); false where a sample lies outside columns
// 0 to width - 2 or rows 0 to rowLimit - 1 (or is NaN). count is at most 256.
bool SampleTaps(const float* xs, const float* ys, float rise, int count, std::int32_t width, std::int32_t height,
                std::int32_t rowLimit, TTaps& taps);

// For lanes (4 or 12) whole-row offsets k at once: the plane interpolated between the two columns and two rows
// at each sample's taps moved down k rows, v; sums[k] gets Σ weights[n] v, squares[k] Σ weights[n] v², and
// products[k] Σ values[n] v over the count samples. The plane must be readable lanes + 1 floats below every
// sample's second column.
void OffsetSums(const float* plane, std::int32_t height, const TTaps& taps, const float* weights, const float* values,
                int count, int lanes, float* sums, float* squares, float* products);

#define PANOLOT_CORRELATION_FORMS(space)                                                                          \
  namespace space {                                                                                               \
  bool SampleTaps(const float* xs, const float* ys, float rise, int count, std::int32_t width, std::int32_t height, \
                  std::int32_t rowLimit, TTaps& taps);                                                            \
  void OffsetSums(const float* plane, std::int32_t height, const TTaps& taps, const float* weights,               \
                  const float* values, int count, int lanes, float* sums, float* squares, float* products);       \
  }
PANOLOT_CORRELATION_FORMS(plain)
PANOLOT_CORRELATION_FORMS(avx2)
#undef PANOLOT_CORRELATION_FORMS

}  // namespace correlation
