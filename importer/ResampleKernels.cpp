/*
 * Runs the two filter passes over many pixels per call: camera rows into a line of 16-bit
 * intermediate values, and such a line into three-byte pixels. The functions at the end choose the
 * form: AVX2 when the processor reports it, otherwise SSE2 where that is compiled in, otherwise
 * the plain loops. Each AVX2 form does the full blocks that fit and hands the rest to its SSE2
 * counterpart. The vector blocks with separate weights per pixel need an even count and weights
 * readable in groups of eight, as TTapTable lays them out.
 */
#include "importer/ResampleKernels.h"

#include "importer/ResampleFilter.h"

#ifdef PANOLOT_AVX2
#include <immintrin.h>
#endif

namespace importer {

namespace plain {

// Filters n neighbouring pixels that share their rows but have separate weights. A pixel is four
// bytes in a row and four entries in the line, hence the same step of 4 * i on both sides. Inside
// this namespace FilterColumn means the plain form, even in a build with SSE2.
void FilterColumnsSharingRows(std::int16_t* line, const std::uint8_t* const* rows, std::ptrdiff_t offset,
                              const std::int16_t* const* weights, std::int32_t n, std::int32_t count) {
  for (std::int32_t i = 0; i < n; ++i) FilterColumn(line + 4 * i, rows, offset + 4 * i, weights[i], count);
}

void FilterPixelsAlongLine(std::uint8_t* out, const std::int16_t* line, const std::int32_t* firsts,
                           const std::int16_t* const* weights, std::int32_t n, std::int32_t count,
                           bool roomAfterLast) {
  // Pixels must be written from left to right: a four-byte store spills into the first byte of the
  // next pixel, which is then overwritten with its proper value. Only the last pixel has no
  // successor to repair that, so there the caller's roomAfterLast decides.
  for (std::int32_t i = 0; i < n; ++i)
    PutBgr(out + 3 * i, FilterAlongLine(line + 4 * static_cast<std::ptrdiff_t>(firsts[i]), weights[i], count),
           i + 1 < n || roomAfterLast);
}

}  // namespace plain

#ifdef PANOLOT_SSE2
namespace sse2 {

namespace {

// Weight pair j of a block of four pairs, in every 32-bit lane.
template <int J>
__m128i Pair(__m128i block) {
  // The factor 0x55 repeats the two-bit lane number J four times: J = 2 gives 0xAA, which copies
  // lane 2 into all four. J is a template argument because the instruction needs its control value
  // at compile time.
  return _mm_shuffle_epi32(block, J * 0x55);
}

// Rows k and k + 1 of four columns at once into the sums of each column, with the columns' blocks of weights.
template <int J>
void AddRowPair(__m128i* sum, const std::uint8_t* a, const std::uint8_t* b, const __m128i* blocks) {
  // Each load takes sixteen bytes, the four columns' pixels in one row, so both rows must be
  // readable that far from a and b.
  const __m128i zero = _mm_setzero_si128();
  const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
  const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
  // Byte by byte, the two rows side by side: columns 0 and 1, then 2 and 3.
  const __m128i low = _mm_unpacklo_epi8(first, second);
  const __m128i high = _mm_unpackhi_epi8(first, second);
  // Widening against zero leaves one column as words, with the two rows' values of each channel
  // adjacent. One multiply-add then gives a * weight k + b * weight k + 1 for all four channels.
  sum[0] = _mm_add_epi32(sum[0], _mm_madd_epi16(_mm_unpacklo_epi8(low, zero), Pair<J>(blocks[0])));
  sum[1] = _mm_add_epi32(sum[1], _mm_madd_epi16(_mm_unpackhi_epi8(low, zero), Pair<J>(blocks[1])));
  sum[2] = _mm_add_epi32(sum[2], _mm_madd_epi16(_mm_unpacklo_epi8(high, zero), Pair<J>(blocks[2])));
  sum[3] = _mm_add_epi32(sum[3], _mm_madd_epi16(_mm_unpackhi_epi8(high, zero), Pair<J>(blocks[3])));
}

}  // namespace

// Takes four columns at a time and the remaining ones singly: n = 6 makes one block and two single
// columns. In the blocks count must be even, because rows are fetched in pairs without a check for
// a missing second one.
void FilterColumnsSharingRows(std::int16_t* line, const std::uint8_t* const* rows, std::ptrdiff_t offset,
                              const std::int16_t* const* weights, std::int32_t n, std::int32_t count) {
  std::int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const std::ptrdiff_t at = offset + 4 * i;
    __m128i sum[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    // Eight weights per column are loaded at once and used as up to four pairs. With count = 6 the
    // fourth pair is loaded but not used, so the weights must be readable up to the next multiple
    // of eight, while no row beyond count is touched.
    for (std::int32_t k = 0; k < count; k += 8) {
      __m128i blocks[4];
      for (int c = 0; c < 4; ++c) blocks[c] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights[i + c] + k));
      AddRowPair<0>(sum, rows[k] + at, rows[k + 1] + at, blocks);
      if (k + 2 < count) AddRowPair<1>(sum, rows[k + 2] + at, rows[k + 3] + at, blocks);
      if (k + 4 < count) AddRowPair<2>(sum, rows[k + 4] + at, rows[k + 5] + at, blocks);
      if (k + 6 < count) AddRowPair<3>(sum, rows[k + 6] + at, rows[k + 7] + at, blocks);
    }
    // Each sum holds the four channels of one column, so two sums pack into the eight entries of
    // two neighbouring pixels.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(line + 4 * i), ToLines(sum[0], sum[1]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(line + 4 * i + 8), ToLines(sum[2], sum[3]));
  }
  // The six-tap case goes through the template argument, which fixes the loop length at compile
  // time; the result is the same as with count given at run time.
  for (; i < n; ++i)
    count == 2 * kLobes ? FilterColumn<2 * kLobes>(line + 4 * i, rows, offset + 4 * i, weights[i])
                        : FilterColumn(line + 4 * i, rows, offset + 4 * i, weights[i], count);
}

// Works pixel by pixel, since each one may start elsewhere in the line. Unlike the AVX2 form it
// accepts an odd count and reads no weights beyond it.
void FilterPixelsAlongLine(std::uint8_t* out, const std::int16_t* line, const std::int32_t* firsts,
                           const std::int16_t* const* weights, std::int32_t n, std::int32_t count,
                           bool roomAfterLast) {
  for (std::int32_t i = 0; i < n; ++i) {
    // firsts counts pixels and the line has four entries for each. The cast comes before the
    // multiplication so that the offset is computed in pointer width.
    const std::int16_t* from = line + 4 * static_cast<std::ptrdiff_t>(firsts[i]);
    PutBgr(out + 3 * i, count == 2 * kLobes ? FilterAlongLine<2 * kLobes>(from, weights[i])
                                            : FilterAlongLine(from, weights[i], count),
           i + 1 < n || roomAfterLast);
  }
}

}  // namespace sse2
#endif

#ifdef PANOLOT_AVX2
namespace avx2 {

namespace {

// Lets a single function use AVX2 while the rest is compiled for the ordinary target. Functions
// marked with it, helpers included, may run only after HasAvx2 has returned true.
#define PANOLOT_TARGET_AVX2 __attribute__((target("avx2")))

// Weight pair j of two blocks of four pairs, one per half, in every 32-bit lane of its half.
template <int J>
PANOLOT_TARGET_AVX2 __m256i Pair(__m256i blocks) {
  // The shuffle works within each 128-bit half, so the weights of the two pixels sharing a
  // register never mix.
  return _mm256_shuffle_epi32(blocks, J * 0x55);
}

// Sixteen bytes of weights at a and at b, one per half.
PANOLOT_TARGET_AVX2 __m256i Halves(const std::int16_t* a, const std::int16_t* b) {
  // a fills the low half and b the high one. Eight weights or line entries are read at each, with
  // no alignment needed.
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), 1);
}

// Rows k and k + 1 of eight columns at once into the sums of columns 0 and 4, 1 and 5, 2 and 6, 3 and 7.
template <int J>
PANOLOT_TARGET_AVX2 void AddRowPair(__m256i* sum, const std::uint8_t* a, const std::uint8_t* b,
                                    const __m256i* blocks) {
  // Each load covers 32 bytes, eight pixels of a row. The unpack instructions stay within 128-bit
  // halves, which is why columns 0 and 4 end up in one sum and their weights must share a block in
  // the same way.
  const __m256i zero = _mm256_setzero_si256();
  const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
  const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
  // In each half, byte by byte, the two rows side by side: columns 0 and 1 (4 and 5), then 2 and 3 (6 and 7).
  const __m256i low = _mm256_unpacklo_epi8(first, second);
  const __m256i high = _mm256_unpackhi_epi8(first, second);
  sum[0] = _mm256_add_epi32(sum[0], _mm256_madd_epi16(_mm256_unpacklo_epi8(low, zero), Pair<J>(blocks[0])));
  sum[1] = _mm256_add_epi32(sum[1], _mm256_madd_epi16(_mm256_unpackhi_epi8(low, zero), Pair<J>(blocks[1])));
  sum[2] = _mm256_add_epi32(sum[2], _mm256_madd_epi16(_mm256_unpacklo_epi8(high, zero), Pair<J>(blocks[2])));
  sum[3] = _mm256_add_epi32(sum[3], _mm256_madd_epi16(_mm256_unpackhi_epi8(high, zero), Pair<J>(blocks[3])));
}

// Entries 2 j and 2 j + 1 of two pixels' stretches of a line, one pixel per half, weighted with weight pair j
// of their blocks and added to sum.
template <int J>
PANOLOT_TARGET_AVX2 __m256i AddEntryPair(__m256i sum, const std::int16_t* a, const std::int16_t* b, __m256i blocks) {
  // A pair of entries is two pixels of four channels, so pair J starts 8 * J values further on.
  const __m256i two = Halves(a + 8 * J, b + 8 * J);
  // b0 g0 r0 x0 b1 g1 r1 x1 in each half, paired channel by channel: b0 b1 g0 g1 r0 r1 x0 x1.
  const __m256i paired = _mm256_unpacklo_epi16(two, _mm256_unpackhi_epi64(two, two));
  return _mm256_add_epi32(sum, _mm256_madd_epi16(paired, Pair<J>(blocks)));
}

// Sums in units of 1/kFixedOne to intermediate values, rounded as plain::ToLine, in the order of the halves.
PANOLOT_TARGET_AVX2 __m256i ToLines(__m256i low, __m256i high) {
  // 128 is half of the 256 that separates the two units, so the shift rounds half up. A flat level
  // of 200 arrives as 200 * 16384 = 3276800 and leaves as 12800, which is 200 * 64. Values beyond
  // 16 bits saturate in the pack.
  const __m256i half = _mm256_set1_epi32(1 << 7);
  return _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(low, half), 8),
                            _mm256_srai_epi32(_mm256_add_epi32(high, half), 8));
}

}  // namespace

// Takes eight columns at a time and leaves the rest to the SSE2 form: of 13 columns, eight are
// done here, four in an SSE2 block and one singly. The demands on count and on readable weights
// are those of the SSE2 blocks.
PANOLOT_TARGET_AVX2 void FilterColumnsSharingRows(std::int16_t* line, const std::uint8_t* const* rows,
                                                  std::ptrdiff_t offset, const std::int16_t* const* weights,
                                                  std::int32_t n, std::int32_t count) {
  std::int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const std::ptrdiff_t at = offset + 4 * i;
    __m256i sum[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(),
                      _mm256_setzero_si256()};
    const std::int16_t* const* w = weights + i;
    for (std::int32_t k = 0; k < count; k += 8) {
      // Column c goes with column c + 4, the order in which AddRowPair produces its sums.
      const __m256i blocks[4] = {Halves(w[0] + k, w[4] + k), Halves(w[1] + k, w[5] + k), Halves(w[2] + k, w[6] + k),
                                 Halves(w[3] + k, w[7] + k)};
      AddRowPair<0>(sum, rows[k] + at, rows[k + 1] + at, blocks);
      if (k + 2 < count) AddRowPair<1>(sum, rows[k + 2] + at, rows[k + 3] + at, blocks);
      if (k + 4 < count) AddRowPair<2>(sum, rows[k + 4] + at, rows[k + 5] + at, blocks);
      if (k + 6 < count) AddRowPair<3>(sum, rows[k + 6] + at, rows[k + 7] + at, blocks);
    }
    // Columns 0 1 | 4 5 and 2 3 | 6 7, put in order.
    const __m256i first = ToLines(sum[0], sum[1]);
    const __m256i second = ToLines(sum[2], sum[3]);
    // 0x20 joins the two low halves, columns 0 to 3, and 0x31 the two high halves, columns 4 to 7.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(line + 4 * i), _mm256_permute2x128_si256(first, second, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(line + 4 * i + 16),
                        _mm256_permute2x128_si256(first, second, 0x31));
  }
  // Line, offset and weights all move on by the i columns done; when n is a multiple of eight,
  // nothing is left and the call does nothing.
  sse2::FilterColumnsSharingRows(line + 4 * i, rows, offset + 4 * i, weights + i, n - i, count);
}

// Computes two output pixels together, one per half, each from its own start in the line and with
// its own weights. Both use the same count, which must be even.
PANOLOT_TARGET_AVX2 void FilterPixelsAlongLine(std::uint8_t* out, const std::int16_t* line,
                                               const std::int32_t* firsts, const std::int16_t* const* weights,
                                               std::int32_t n, std::int32_t count, bool roomAfterLast) {
  std::int32_t i = 0;
  for (; i + 2 <= n; i += 2) {
    const std::int16_t* a = line + 4 * static_cast<std::ptrdiff_t>(firsts[i]);
    const std::int16_t* b = line + 4 * static_cast<std::ptrdiff_t>(firsts[i + 1]);
    __m256i sum = _mm256_setzero_si256();
    // k counts taps: it advances the weights by one value each but the line by four. At count = 6
    // three pairs are added, and the stretch of the line beyond the sixth tap is not read.
    for (std::int32_t k = 0; k < count; k += 8) {
      const __m256i blocks = Halves(weights[i] + k, weights[i + 1] + k);
      sum = AddEntryPair<0>(sum, a + 4 * k, b + 4 * k, blocks);
      if (k + 2 < count) sum = AddEntryPair<1>(sum, a + 4 * k, b + 4 * k, blocks);
      if (k + 4 < count) sum = AddEntryPair<2>(sum, a + 4 * k, b + 4 * k, blocks);
      if (k + 6 < count) sum = AddEntryPair<3>(sum, a + 4 * k, b + 4 * k, blocks);
    }
    // Rounded as plain::ToPixelByte; the packs limit to 0..255. Each half ends with its pixel in its first four
    // bytes.
    const __m256i whole = _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(1 << 19)), 20);
    const __m256i words = _mm256_packs_epi32(whole, whole);
    const __m256i bytes = _mm256_packus_epi16(words, words);
    const auto first = static_cast<TBgr>(_mm256_cvtsi256_si32(bytes));
    const auto second = static_cast<TBgr>(_mm_cvtsi128_si32(_mm256_extracti128_si256(bytes, 1)));
    // The spare fourth byte can always be written here, because the second pixel follows at once
    // and covers it. Swapping the two stores would damage the second pixel's blue.
    PutBgr(out + 3 * i, first, true);
    PutBgr(out + 3 * i + 3, second, i + 2 < n || roomAfterLast);
  }
  // line is passed on unmoved, since firsts counts from its beginning. At most one pixel, the last
  // of an odd n, is left.
  sse2::FilterPixelsAlongLine(out + 3 * i, line, firsts + i, weights + i, n - i, count, roomAfterLast);
}

// Here all bytes share one set of weights, and the length is given in bytes instead of pixels.
// Weights are read one at a time, so an odd count is allowed and nothing behind the last weight is
// touched.
PANOLOT_TARGET_AVX2 void FilterRows(std::int16_t* line, const std::uint8_t* const* rows, const std::int16_t* weights,
                                    std::int32_t count, std::int32_t bytes) {
  const __m256i zero = _mm256_setzero_si256();
  std::int32_t i = 0;
  for (; i + 32 <= bytes; i += 32) {
    __m256i sum[4] = {zero, zero, zero, zero};
    for (std::int32_t k = 0; k < count; k += 2) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + i));
      // An odd last row is paired with itself at weight zero.
      const bool pair = k + 1 < count;
      const __m256i b = pair ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k + 1] + i)) : a;
      // Both weights go through uint16_t so that the sign bits of a negative first one do not
      // overwrite the second: -1 and 2 give 0x0002FFFF.
      const __m256i w = _mm256_set1_epi32(
          static_cast<std::int32_t>(static_cast<std::uint16_t>(weights[k]) |
                                    static_cast<std::uint32_t>(static_cast<std::uint16_t>(pair ? weights[k + 1] : 0))
                                        << 16));
      const __m256i aLow = _mm256_unpacklo_epi8(a, zero);
      const __m256i aHigh = _mm256_unpackhi_epi8(a, zero);
      const __m256i bLow = _mm256_unpacklo_epi8(b, zero);
      const __m256i bHigh = _mm256_unpackhi_epi8(b, zero);
      sum[0] = _mm256_add_epi32(sum[0], _mm256_madd_epi16(_mm256_unpacklo_epi16(aLow, bLow), w));
      sum[1] = _mm256_add_epi32(sum[1], _mm256_madd_epi16(_mm256_unpackhi_epi16(aLow, bLow), w));
      sum[2] = _mm256_add_epi32(sum[2], _mm256_madd_epi16(_mm256_unpacklo_epi16(aHigh, bHigh), w));
      sum[3] = _mm256_add_epi32(sum[3], _mm256_madd_epi16(_mm256_unpackhi_epi16(aHigh, bHigh), w));
    }
    // Each half holds its own sixteen bytes: bytes 0-7 in sum 0 and 1, 8-15 in sum 2 and 3.
    const __m256i low = ToLines(sum[0], sum[1]);
    const __m256i high = ToLines(sum[2], sum[3]);
    // The packed values lie in the order 0-7, 16-23 and 8-15, 24-31; the permutations restore the
    // order of the bytes.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(line + i), _mm256_permute2x128_si256(low, high, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(line + i + 16), _mm256_permute2x128_si256(low, high, 0x31));
  }
  // Starts at byte i of the same line and rows. Of 60 bytes, 32 are done above, 16 by the SSE2
  // loop and the last 12 by the plain one.
  sse2::FilterRows(line, rows, weights, count, bytes, i);
}

}  // namespace avx2
#endif

// The processor is asked once, on the first call, and the answer kept; builds without the AVX2
// forms answer false, so callers need no separate check.
bool HasAvx2() {
#ifdef PANOLOT_AVX2
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
#else
  return false;
#endif
}

// The caller must meet the strictest form's demands, an even count and weights readable in eights,
// since the choice is made only at run time.
void FilterColumnsSharingRows(std::int16_t* line, const std::uint8_t* const* rows, std::ptrdiff_t offset,
                              const std::int16_t* const* weights, std::int32_t n, std::int32_t count) {
#ifdef PANOLOT_AVX2
  if (HasAvx2()) return avx2::FilterColumnsSharingRows(line, rows, offset, weights, n, count);
#endif
#ifdef PANOLOT_SSE2
  sse2::FilterColumnsSharingRows(line, rows, offset, weights, n, count);
#else
  plain::FilterColumnsSharingRows(line, rows, offset, weights, n, count);
#endif
}

void FilterPixelsAlongLine(std::uint8_t* out, const std::int16_t* line, const std::int32_t* firsts,
                           const std::int16_t* const* weights, std::int32_t n, std::int32_t count,
                           bool roomAfterLast) {
#ifdef PANOLOT_AVX2
  if (HasAvx2()) return avx2::FilterPixelsAlongLine(out, line, firsts, weights, n, count, roomAfterLast);
#endif
#ifdef PANOLOT_SSE2
  sse2::FilterPixelsAlongLine(out, line, firsts, weights, n, count, roomAfterLast);
#else
  plain::FilterPixelsAlongLine(out, line, firsts, weights, n, count, roomAfterLast);
#endif
}

void FilterRowsWidest(std::int16_t* line, const std::uint8_t* const* rows, const std::int16_t* weights,
                      std::int32_t count, std::int32_t bytes) {
#ifdef PANOLOT_AVX2
  if (HasAvx2()) return avx2::FilterRows(line, rows, weights, count, bytes);
#endif
  // The unqualified name is the form selected by the header, SSE2 or plain, and starts at byte 0
  // by its default argument.
  FilterRows(line, rows, weights, count, bytes);
}

}  // namespace importer
