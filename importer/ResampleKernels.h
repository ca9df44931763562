#pragma once

#include <cstddef>
#include <cstdint>

// The resampler's inner loops over many pixels at once, each in the widest vector form the processor offers:
// AVX2 where it has it (asked once), else SSE2, else plain. All forms do the same integer arithmetic and give
// the same values; the named forms are there for the tests to hold them to each other.
//
// Weights are read eight at a time: behind the last weight of a set, up to seven more must be readable (they
// are not used). Counts of taps are even.

namespace importer {

// Whether the processor runs AVX2 instructions.
bool HasAvx2();

// n neighbouring columns whose windows start at the same row, column i at offset + 4 i of each of the count
// rows, each with its own fixed-point weights, filtered into the 16-bit line at line + 4 i (see FilterColumn).
void FilterColumnsSharingRows(std::int16_t* line, const std::uint8_t* const* rows, std::ptrdiff_t offset,
                              const std::int16_t* const* weights, std::int32_t n, std::int32_t count);

// n pixels filtered along a 16-bit line into blue, green and red at out + 3 i: pixel i weights count entries
// from entry firsts[i] with weights[i] (see FilterAlongLine). The last pixel writes a fourth byte after it
// where roomAfterLast says so.
void FilterPixelsAlongLine(std::uint8_t* out, const std::int16_t* line, const std::int32_t* firsts,
                           const std::int16_t* const* weights, std::int32_t n, std::int32_t count,
                           bool roomAfterLast);

// FilterRows (see there) in the widest form.
void FilterRowsWidest(std::int16_t* line, const std::uint8_t* const* rows, const std::int16_t* weights,
                      std::int32_t count, std::int32_t bytes);

#define PANOLOT_KERNEL_FORMS(space)                                                                              \
  namespace space {                                                                                            \
  void FilterColumnsSharingRows(std::int16_t* line, const std::uint8_t* const* rows, std::ptrdiff_t offset,    \
                                const std::int16_t* const* weights, std::int32_t n, std::int32_t count);        \
  void FilterPixelsAlongLine(std::uint8_t* out, const std::int16_t* line, const std::int32_t* firsts,          \
                             const std::int16_t* const* weights, std::int32_t n, std::int32_t count,            \
                             bool roomAfterLast);                                                              \
  }
PANOLOT_KERNEL_FORMS(plain)
PANOLOT_KERNEL_FORMS(sse2)
PANOLOT_KERNEL_FORMS(avx2)
#undef PANOLOT_KERNEL_FORMS

namespace avx2 {
void FilterRows(std::int16_t* line, const std::uint8_t* const* rows, const std::int16_t* weights, std::int32_t count,
                std::int32_t bytes);
}

}  // namespace importer
