/*
 * Turns template sample positions into pixel indices and fractions within a column-by-column float
 * plane, then gathers the sums a weighted correlation needs at several vertical offsets at once.
 * SampleTaps runs first and must return true before OffsetSums uses its taps, because OffsetSums
 * checks no bounds itself. Both exist as plain loops and as AVX2 code with the same signatures,
 * and the outer functions pick one by what the processor supports. The shared state is the
 * caller's taps and output arrays, plus the processor check, which is made once.
 */
#include "matching/CorrelationKernels.h"

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
// The vector code relies on per-function target attributes and processor builtins of GCC and Clang
// on x86, so other builds get forwarding functions in its place.
#define PANOLOT_CORRELATION_AVX2 1
#include <immintrin.h>
#endif

namespace correlation {

namespace plain {

// Splits each position into the index of its upper left pixel and two fractions. With height 100,
// x 2.25 and y 5.5 give index 205, across 0.25 and down 0.5. It stops at the first sample outside,
// leaving the taps after it unwritten, so they are of use only after true.
bool SampleTaps(const float* xs, const float* ys, float rise, int count, std::int32_t width, std::int32_t height,
                std::int32_t rowLimit, TTaps& taps) {
  for (int n = 0; n < count; ++n) {
    const float x = xs[n];
    const float y = ys[n] + rise;
    // Written as a negated conjunction so that a NaN position fails too. The column bound is
    // strict at width - 1 because the column to the right is read as well: with width 10, x 8.9
    // uses columns 8 and 9, while 9.0 is refused. Rows y0 to y0 + lanes are read later, so
    // rowLimit may be at most height - lanes for the reads to stay within the column.
    if (!(x >= 0 && x < static_cast<float>(width - 1) && y >= 0 && y < static_cast<float>(rowLimit))) return false;
    // Truncation is the floor for these non-negative positions.
    const auto x0 = static_cast<std::int32_t>(x);
    const auto y0 = static_cast<std::int32_t>(y);
    taps.Index[n] = x0 * height + y0;
    taps.Across[n] = x - static_cast<float>(x0);
    taps.Down[n] = y - static_cast<float>(y0);
  }
  return true;
}

namespace {

// Lane k holds the sums with the template moved k rows down. Lanes is a template parameter so that
// the inner loops have a fixed length the compiler can unroll or vectorise. The products use
// values as they come, without weights, so any weighting has to be in values already.
template <int Lanes>
void Sums(const float* plane, std::int32_t height, const TTaps& taps, const float* weights, const float* values,
          int count, float* sums, float* squares, float* products) {
  float sum[Lanes] = {};
  float sumSquares[Lanes] = {};
  float sumProducts[Lanes] = {};
  for (int n = 0; n < count; ++n) {
    // Interpolated across between the sample's two columns, then down between two rows, for every offset.
    const float* left = plane + taps.Index[n];
    const float* right = left + height;
    const float fx = taps.Across[n];
    const float fy = taps.Down[n];
    const float t = values[n];
    const float w = weights[n];
    for (int k = 0; k < Lanes; ++k) {
      // With 10 and 20 above, 30 and 40 below, fx 0.25 and fy 0.5, this gives upper 12.5, lower
      // 32.5 and v 22.5. A NaN among the four pixels makes v NaN even where its fraction is 0, and
      // with it all three sums of that lane.
      const float upper = left[k] + fx * (right[k] - left[k]);
      const float lower = left[k + 1] + fx * (right[k + 1] - left[k + 1]);
      const float v = upper + fy * (lower - upper);
      const float wv = w * v;
      sum[k] += wv;
      sumSquares[k] += wv * v;
      sumProducts[k] += t * v;
    }
  }
  for (int k = 0; k < Lanes; ++k) {
    sums[k] = sum[k];
    squares[k] = sumSquares[k];
    products[k] = sumProducts[k];
  }
}

}  // namespace

// Any lanes other than 4 runs as twelve, so the three output arrays must then hold 12 floats each.
void OffsetSums(const float* plane, std::int32_t height, const TTaps& taps, const float* weights, const float* values,
                int count, int lanes, float* sums, float* squares, float* products) {
  if (lanes == 4) return Sums<4>(plane, height, taps, weights, values, count, sums, squares, products);
  Sums<12>(plane, height, taps, weights, values, count, sums, squares, products);
}

}  // namespace plain

#ifdef PANOLOT_CORRELATION_AVX2
namespace avx2 {

namespace {

// Lets single functions use AVX2 and FMA while the rest of the file keeps the build's baseline.
// The small helpers carry it too, as they use these instructions and are to be inlined into
// functions that have it.
#define PANOLOT_TARGET_AVX2 __attribute__((target("avx2,fma")))

// Four floats at a in the lower half, four at b in the upper.
PANOLOT_TARGET_AVX2 inline __m256 Halves(const float* a, const float* b) {
  // The cast leaves the upper half undefined; the insert then fills it.
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(a)), _mm_loadu_ps(b), 1);
}

// a in every lane of the lower half, b in every lane of the upper.
PANOLOT_TARGET_AVX2 inline __m256 Spread(float a, float b) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_set1_ps(a)), _mm_set1_ps(b), 1);
}

// The interpolated values from the upper left (l), upper right (r), lower left (l1) and lower right (r1) pixels.
PANOLOT_TARGET_AVX2 inline __m256 Bilinear(__m256 l, __m256 r, __m256 l1, __m256 r1, __m256 fx, __m256 fy) {
  // The same formula as in the plain loop, but each fused step rounds once, so the two versions
  // can differ in the last bits.
  const __m256 upper = _mm256_fmadd_ps(fx, _mm256_sub_ps(r, l), l);
  const __m256 lower = _mm256_fmadd_ps(fx, _mm256_sub_ps(r1, l1), l1);
  return _mm256_fmadd_ps(fy, _mm256_sub_ps(lower, upper), upper);
}

PANOLOT_TARGET_AVX2 inline __m128 Bilinear(__m128 l, __m128 r, __m128 l1, __m128 r1, __m128 fx, __m128 fy) {
  const __m128 upper = _mm_fmadd_ps(fx, _mm_sub_ps(r, l), l);
  const __m128 lower = _mm_fmadd_ps(fx, _mm_sub_ps(r1, l1), l1);
  return _mm_fmadd_ps(fy, _mm_sub_ps(lower, upper), upper);
}

// Four offsets of one sample: its values at left, the next column at left + height.
PANOLOT_TARGET_AVX2 inline void AddFour(const float* left, std::int32_t height, float fx, float fy, float w, float t,
                                        __m128& sum, __m128& squares, __m128& products) {
  // The loads one row further down overlap the first ones, so five rows of each column are read
  // for four offsets.
  const __m128 v = Bilinear(_mm_loadu_ps(left), _mm_loadu_ps(left + height), _mm_loadu_ps(left + 1),
                            _mm_loadu_ps(left + height + 1), _mm_set1_ps(fx), _mm_set1_ps(fy));
  const __m128 wv = _mm_mul_ps(_mm_set1_ps(w), v);
  sum = _mm_add_ps(sum, wv);
  squares = _mm_fmadd_ps(wv, v, squares);
  products = _mm_fmadd_ps(_mm_set1_ps(t), v, products);
}

// Four offsets, two samples at a time, one in each half of the vectors.
PANOLOT_TARGET_AVX2 void SumsOfFour(const float* plane, std::int32_t height, const TTaps& taps, const float* weights,
                                    const float* values, int count, float* sums, float* squares, float* products) {
  __m256 sum = _mm256_setzero_ps();
  __m256 sumSquares = _mm256_setzero_ps();
  __m256 sumProducts = _mm256_setzero_ps();
  int n = 0;
  // Takes whole pairs only: a count of 5 makes two rounds and leaves the fifth sample for AddFour.
  for (; n + 2 <= count; n += 2) {
    const float* a = plane + taps.Index[n];
    const float* b = plane + taps.Index[n + 1];
    const __m256 v = Bilinear(Halves(a, b), Halves(a + height, b + height), Halves(a + 1, b + 1),
                              Halves(a + height + 1, b + height + 1), Spread(taps.Across[n], taps.Across[n + 1]),
                              Spread(taps.Down[n], taps.Down[n + 1]));
    const __m256 wv = _mm256_mul_ps(Spread(weights[n], weights[n + 1]), v);
    sum = _mm256_add_ps(sum, wv);
    sumSquares = _mm256_fmadd_ps(wv, v, sumSquares);
    sumProducts = _mm256_fmadd_ps(Spread(values[n], values[n + 1]), v, sumProducts);
  }
  // Lane k of both halves belongs to the same offset, so adding the halves joins the sums of the
  // even and odd samples.
  __m128 s = _mm_add_ps(_mm256_castps256_ps128(sum), _mm256_extractf128_ps(sum, 1));
  __m128 q = _mm_add_ps(_mm256_castps256_ps128(sumSquares), _mm256_extractf128_ps(sumSquares, 1));
  __m128 p = _mm_add_ps(_mm256_castps256_ps128(sumProducts), _mm256_extractf128_ps(sumProducts, 1));
  // At most one sample is left over, and it is added straight onto the joined sums.
  if (n < count) AddFour(plane + taps.Index[n], height, taps.Across[n], taps.Down[n], weights[n], values[n], s, q, p);
  _mm_storeu_ps(sums, s);
  _mm_storeu_ps(squares, q);
  _mm_storeu_ps(products, p);
}

// Twelve offsets, a sample at a time: eight in one vector, four in another.
PANOLOT_TARGET_AVX2 void SumsOfTwelve(const float* plane, std::int32_t height, const TTaps& taps,
                                      const float* weights, const float* values, int count, float* sums,
                                      float* squares, float* products) {
  __m256 sum = _mm256_setzero_ps();
  __m256 sumSquares = _mm256_setzero_ps();
  __m256 sumProducts = _mm256_setzero_ps();
  __m128 sumRest = _mm_setzero_ps();
  __m128 squaresRest = _mm_setzero_ps();
  __m128 productsRest = _mm_setzero_ps();
  for (int n = 0; n < count; ++n) {
    const float* left = plane + taps.Index[n];
    const float* right = left + height;
    const __m256 fx = _mm256_set1_ps(taps.Across[n]);
    const __m256 fy = _mm256_set1_ps(taps.Down[n]);
    const __m256 w = _mm256_set1_ps(weights[n]);
    const __m256 t = _mm256_set1_ps(values[n]);
    const __m256 v = Bilinear(_mm256_loadu_ps(left), _mm256_loadu_ps(right), _mm256_loadu_ps(left + 1),
                              _mm256_loadu_ps(right + 1), fx, fy);
    const __m256 wv = _mm256_mul_ps(w, v);
    sum = _mm256_add_ps(sum, wv);
    sumSquares = _mm256_fmadd_ps(wv, v, sumSquares);
    sumProducts = _mm256_fmadd_ps(t, v, sumProducts);
    // Offsets 8 to 11 of the same sample. Together with the eight above, rows 0 to 12 from the
    // sample's index are read in both columns.
    AddFour(left + 8, height, taps.Across[n], taps.Down[n], weights[n], values[n], sumRest, squaresRest,
            productsRest);
  }
  _mm256_storeu_ps(sums, sum);
  _mm256_storeu_ps(squares, sumSquares);
  _mm256_storeu_ps(products, sumProducts);
  _mm_storeu_ps(sums + 8, sumRest);
  _mm_storeu_ps(squares + 8, squaresRest);
  _mm_storeu_ps(products + 8, productsRest);
}

}  // namespace

// Unlike the plain version, it does not stop at a position outside but carries the verdict along
// in a mask and tests it once after the loop. The taps may therefore hold meaningless entries when
// it returns false.
PANOLOT_TARGET_AVX2 bool SampleTaps(const float* xs, const float* ys, float rise, int count, std::int32_t width,
                                    std::int32_t height, std::int32_t rowLimit, TTaps& taps) {
  const __m256 zero = _mm256_setzero_ps();
  const __m256 columnEnd = _mm256_set1_ps(static_cast<float>(width - 1));
  const __m256 rowEnd = _mm256_set1_ps(static_cast<float>(rowLimit));
  const __m256 down = _mm256_set1_ps(rise);
  const __m256i stride = _mm256_set1_epi32(height);
  // Starts with all bits set, so that with fewer than eight samples the test after the loop passes
  // and the plain code decides alone.
  __m256 inside = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
  int n = 0;
  for (; n + 8 <= count; n += 8) {
    const __m256 x = _mm256_loadu_ps(xs + n);
    const __m256 y = _mm256_add_ps(_mm256_loadu_ps(ys + n), down);
    // Ordered comparisons: a NaN position is outside.
    const __m256 across = _mm256_and_ps(_mm256_cmp_ps(x, zero, _CMP_GE_OQ), _mm256_cmp_ps(x, columnEnd, _CMP_LT_OQ));
    const __m256 downward = _mm256_and_ps(_mm256_cmp_ps(y, zero, _CMP_GE_OQ), _mm256_cmp_ps(y, rowEnd, _CMP_LT_OQ));
    inside = _mm256_and_ps(inside, _mm256_and_ps(across, downward));
    // For a NaN or a value too large for an integer this conversion yields a fixed result instead
    // of undefined behaviour, so it can run before the verdict is known. The index made from it is
    // never used to read here.
    const __m256i x0 = _mm256_cvttps_epi32(x);
    const __m256i y0 = _mm256_cvttps_epi32(y);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(taps.Index + n),
                        _mm256_add_epi32(_mm256_mullo_epi32(x0, stride), y0));
    _mm256_storeu_ps(taps.Across + n, _mm256_sub_ps(x, _mm256_cvtepi32_ps(x0)));
    _mm256_storeu_ps(taps.Down + n, _mm256_sub_ps(y, _mm256_cvtepi32_ps(y0)));
  }
  if (_mm256_movemask_ps(inside) != 0xFF) return false;
  if (n == count) return true;
  // The plain version writes from entry 0, so the remainder goes into taps of its own and is
  // copied behind the full blocks. Of 19 samples, 16 are done above and 3 here.
  TTaps rest;
  if (!plain::SampleTaps(xs + n, ys + n, rise, count - n, width, height, rowLimit, rest)) return false;
  for (int k = 0; k < count - n; ++k) {
    taps.Index[n + k] = rest.Index[k];
    taps.Across[n + k] = rest.Across[k];
    taps.Down[n + k] = rest.Down[k];
  }
  return true;
}

// Needs no target attribute, having no vector code of its own, but must be called only where the
// processor has AVX2 and FMA.
void OffsetSums(const float* plane, std::int32_t height, const TTaps& taps, const float* weights, const float* values,
                int count, int lanes, float* sums, float* squares, float* products) {
  if (lanes == 4) return SumsOfFour(plane, height, taps, weights, values, count, sums, squares, products);
  SumsOfTwelve(plane, height, taps, weights, values, count, sums, squares, products);
}

}  // namespace avx2
#else
namespace avx2 {
// Keeps the names in this namespace callable in every build, with the results of the plain code.
bool SampleTaps(const float* xs, const float* ys, float rise, int count, std::int32_t width, std::int32_t height,
                std::int32_t rowLimit, TTaps& taps) {
  return plain::SampleTaps(xs, ys, rise, count, width, height, rowLimit, taps);
}
void OffsetSums(const float* plane, std::int32_t height, const TTaps& taps, const float* weights, const float* values,
                int count, int lanes, float* sums, float* squares, float* products) {
  plain::OffsetSums(plane, height, taps, weights, values, count, lanes, sums, squares, products);
}
}  // namespace avx2
#endif

bool HasAvx2Fma() {
#ifdef PANOLOT_CORRELATION_AVX2
  // A local static is initialised once, even with several threads calling, so later calls only
  // read the answer. Both features are required because the functions are compiled for both.
  static const bool has = [] {
    // Has to come before the support queries in case the first call happens while static objects
    // are still being constructed.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("fma") != 0;
  }();
  return has;
#else
  return false;
#endif
}

// Both versions apply the same bounds, so the choice does not change which positions count as
// inside.
bool SampleTaps(const float* xs, const float* ys, float rise, int count, std::int32_t width, std::int32_t height,
                std::int32_t rowLimit, TTaps& taps) {
  if (HasAvx2Fma()) return avx2::SampleTaps(xs, ys, rise, count, width, height, rowLimit, taps);
  return plain::SampleTaps(xs, ys, rise, count, width, height, rowLimit, taps);
}

// The height must be the one given to SampleTaps, since it is built into the indices and is also
// the step to the next column.
void OffsetSums(const float* plane, std::int32_t height, const TTaps& taps, const float* weights, const float* values,
                int count, int lanes, float* sums, float* squares, float* products) {
  if (HasAvx2Fma()) return avx2::OffsetSums(plane, height, taps, weights, values, count, lanes, sums, squares, products);
  plain::OffsetSums(plane, height, taps, weights, values, count, lanes, sums, squares, products);
}

}  // namespace correlation
