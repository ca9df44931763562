#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <cstring>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define PANOLOT_SSE2 1
#endif

// The resampling filter and the arithmetic of its inner loops.

namespace importer {

// Lanczos window of three lobes: sinc(t) sinc(t / 3) for |t| < 3.
inline constexpr int kLobes = 3;

// Filter taps along one axis: the first source index and the number of consecutive ones.
struct TTaps {
  std::int32_t First = 0;
  std::int32_t Count = 0;
};

// The window at distance t (in filter units) from its centre, from a table fine enough that its steps stay far
// below what an 8-bit pixel shows.
float LanczosWeight(double t);

// Taps of the window centred at position (in source pixels, pixel centres at whole numbers) and stretched by
// scale >= 1, normalised to a sum of one. Writes Count weights to weights, which must hold 2 * 3 * scale + 2.
TTaps MakeTaps(double position, double scale, float* weights);

// Normalised taps for positions rounded to 1/256 pixel and scales to 1/32, from 1 up to kMaxScale: what the
// general path needs for nearly every pixel, looked up instead of computed.
class TTapTable {
public:
  static constexpr int kPhases = 256;
  static constexpr int kScaleSteps = 32;
  static constexpr double kMaxScale = 4;

  TTapTable();

  // Taps and their weights for position and scale; false when scale is beyond the table. The weights are
  // also given in 1/16384 units (kFixedOne), summing to exactly that.
  bool Find(double position, double scale, TTaps& taps, const float*& weights) const {
    const std::int16_t* unused;
    return Find(position, scale, taps, weights, unused);
  }
  bool Find(double position, double scale, TTaps& taps, const float*& weights, const std::int16_t*& fixed) const {
    if (scale > kMaxScale) return false;
    const auto level = static_cast<std::size_t>((scale - 1) * kScaleSteps + 0.5);
    // The position in steps of a phase, rounded; shifted to be positive (positions lie within a few turns of
    // the picture) so that truncating rounds down.
    constexpr std::int64_t kShift = std::int64_t{1} << 40;
    const std::int64_t steps = static_cast<std::int64_t>(position * kPhases + (0.5 + kShift)) - kShift;
    const auto base = static_cast<std::int32_t>(steps >> 8);
    const auto phase = static_cast<std::int32_t>(steps & (kPhases - 1));
    static_assert(kPhases == 256, "steps >> 8 divides by kPhases");
    const std::int32_t half = half_[level];
    taps = {base - half + 1, 2 * half};
    const std::size_t at = offset_[level] + static_cast<std::size_t>(phase) * 2 * half;
    weights = &weights_[at];
    fixed = &fixed_[at];
    return true;
  }

private:
  std::vector<std::int32_t> half_;
  std::vector<std::size_t> offset_;
  std::vector<float> weights_;
  std::vector<std::int16_t> fixed_;
};

// One in the fixed-point weights.
inline constexpr int kFixedOne = 1 << 14;

// Weights that sum to one, in units of 1/kFixedOne: rounded, and the rounding's rest given to the largest
// weight, so that flat areas stay exactly flat.
void ToFixedWeights(const float* weights, std::int32_t count, std::int16_t* fixed);

// Arctangent of y / x in [-pi, pi], within 1e-6 radians (a thousandth of a pixel of the largest camera image)
// and several times faster than the library's.
inline double FastAtan2(double y, double x) {
  const double ax = std::abs(x);
  const double ay = std::abs(y);
  if (ax == 0 && ay == 0) return 0;
  const bool steep = ay > ax;
  double z = steep ? ax / ay : ay / ax;
  // Reduced to |z| <= tan(pi / 8), where the polynomial of the single-precision arctangent holds.
  double base = 0;
  if (z > 0.41421356237309503) {
    base = std::numbers::pi / 4;
    z = (z - 1) / (z + 1);
  }
  const double zz = z * z;
  double angle =
      base + (((8.05374449538e-2 * zz - 1.38776856032e-1) * zz + 1.99777106478e-1) * zz - 3.33329491539e-1) * zz * z + z;
  if (steep) angle = std::numbers::pi / 2 - angle;
  if (x < 0) angle = std::numbers::pi - angle;
  return y < 0 ? -angle : angle;
}

// Four colour channels in flight: blue, green, red and the unused fourth byte of each camera pixel.
#ifdef PANOLOT_SSE2
using TLanes = __m128;
inline TLanes ZeroLanes() {
  return _mm_setzero_ps();
}
inline TLanes PixelLanes(const std::uint8_t* pixel) {
  std::int32_t bytes;
  std::memcpy(&bytes, pixel, 4);
  const __m128i zero = _mm_setzero_si128();
  const __m128i words = _mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero);
  return _mm_cvtepi32_ps(_mm_unpacklo_epi16(words, zero));
}
inline TLanes FloatLanes(const float* values) {
  return _mm_loadu_ps(values);
}
inline TLanes AddWeighted(TLanes sum, float weight, TLanes value) {
  return _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(weight), value));
}
inline void StoreLanes(float* values, TLanes lanes) {
  _mm_storeu_ps(values, lanes);
}
#else
struct TLanes {
  float V[4];
};
inline TLanes ZeroLanes() {
  return {{0, 0, 0, 0}};
}
inline TLanes PixelLanes(const std::uint8_t* pixel) {
  return {{float(pixel[0]), float(pixel[1]), float(pixel[2]), float(pixel[3])}};
}
inline TLanes FloatLanes(const float* values) {
  return {{values[0], values[1], values[2], values[3]}};
}
inline TLanes AddWeighted(TLanes sum, float weight, TLanes value) {
  for (int i = 0; i < 4; ++i) sum.V[i] += weight * value.V[i];
  return sum;
}
inline void StoreLanes(float* values, TLanes lanes) {
  std::memcpy(values, lanes.V, sizeof lanes.V);
}
#endif

// count camera pixels of 4 bytes each, weighted and added up.
inline TLanes SumPixels(const std::uint8_t* pixels, const float* weights, std::int32_t count) {
  TLanes sum = ZeroLanes();
  for (std::int32_t i = 0; i < count; ++i) sum = AddWeighted(sum, weights[i], PixelLanes(pixels + 4 * i));
  return sum;
}

// The same with fixed-point weights (see TTapTable): two pixels per multiply-add.
#ifdef PANOLOT_SSE2
// The sums in units of 1/kFixedOne, as four 32-bit integers.
inline __m128i SumPixelsFixedUnits(const std::uint8_t* pixels, const std::int16_t* weights, std::int32_t count) {
  const __m128i zero = _mm_setzero_si128();
  __m128i sum = zero;
  std::int32_t i = 0;
  for (; i + 1 < count; i += 2) {
    // b0 g0 r0 x0 b1 g1 r1 x1 as words, then paired channel by channel: b0 b1 g0 g1 r0 r1 x0 x1.
    const __m128i two = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pixels + 4 * i)), zero);
    const __m128i paired = _mm_unpacklo_epi16(two, _mm_srli_si128(two, 8));
    std::int32_t pair;
    std::memcpy(&pair, weights + i, 4);
    sum = _mm_add_epi32(sum, _mm_madd_epi16(paired, _mm_set1_epi32(pair)));
  }
  if (i < count) {
    std::int32_t bytes;
    std::memcpy(&bytes, pixels + 4 * i, 4);
    const __m128i one = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero), zero);
    sum = _mm_add_epi32(sum, _mm_madd_epi16(one, _mm_set1_epi32(static_cast<std::uint16_t>(weights[i]))));
  }
  return sum;
}

inline TLanes SumPixelsFixed(const std::uint8_t* pixels, const std::int16_t* weights, std::int32_t count) {
  return _mm_mul_ps(_mm_cvtepi32_ps(SumPixelsFixedUnits(pixels, weights, count)), _mm_set1_ps(1.0f / kFixedOne));
}

// A window of rows.size() rows, bytesPerLine apart, each filtered with the same column weights (fixed point)
// and weighted with its row weight; in units of 1/kFixedOne.
template <std::int32_t Columns>
inline TLanes SumWindowFixed(const std::uint8_t* pixels, std::int64_t bytesPerLine, const std::int16_t* weights,
                             const float* rowWeights, std::int32_t rows) {
  TLanes sum = ZeroLanes();
  for (std::int32_t k = 0; k < rows; ++k) {
    const __m128i row = SumPixelsFixedUnits(pixels + k * bytesPerLine, weights, Columns);
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(rowWeights[k]), _mm_cvtepi32_ps(row)));
  }
  return sum;
}
#else
inline TLanes SumPixelsFixed(const std::uint8_t* pixels, const std::int16_t* weights, std::int32_t count) {
  TLanes sum = ZeroLanes();
  for (std::int32_t i = 0; i < count; ++i)
    sum = AddWeighted(sum, static_cast<float>(weights[i]) / kFixedOne, PixelLanes(pixels + 4 * i));
  return sum;
}
#endif

#ifdef PANOLOT_SSE2
// Adds up count camera rows of bytes bytes each, weighted with fixed-point weights, into floats in units of
// 1/kFixedOne: two rows per multiply-add.
inline void SumRowsFixed(float* sums, const std::uint8_t* const* rows, const std::int16_t* weights,
                         std::int32_t count, std::int32_t bytes) {
  const __m128i zero = _mm_setzero_si128();
  std::int32_t i = 0;
  for (; i + 16 <= bytes; i += 16) {
    __m128i sum[4] = {zero, zero, zero, zero};
    for (std::int32_t k = 0; k < count; k += 2) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + i));
      // An odd last row is paired with itself at weight zero.
      const bool pair = k + 1 < count;
      const __m128i b = pair ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k + 1] + i)) : a;
      const std::uint16_t w0 = static_cast<std::uint16_t>(weights[k]);
      const std::uint16_t w1 = pair ? static_cast<std::uint16_t>(weights[k + 1]) : 0;
      const __m128i w = _mm_set1_epi32(static_cast<std::int32_t>(w0 | static_cast<std::uint32_t>(w1) << 16));
      const __m128i aLow = _mm_unpacklo_epi8(a, zero);
      const __m128i aHigh = _mm_unpackhi_epi8(a, zero);
      const __m128i bLow = _mm_unpacklo_epi8(b, zero);
      const __m128i bHigh = _mm_unpackhi_epi8(b, zero);
      // Byte j of both rows side by side: a_j b_j, multiplied by w0 w1 and added.
      sum[0] = _mm_add_epi32(sum[0], _mm_madd_epi16(_mm_unpacklo_epi16(aLow, bLow), w));
      sum[1] = _mm_add_epi32(sum[1], _mm_madd_epi16(_mm_unpackhi_epi16(aLow, bLow), w));
      sum[2] = _mm_add_epi32(sum[2], _mm_madd_epi16(_mm_unpacklo_epi16(aHigh, bHigh), w));
      sum[3] = _mm_add_epi32(sum[3], _mm_madd_epi16(_mm_unpackhi_epi16(aHigh, bHigh), w));
    }
    for (int q = 0; q < 4; ++q) _mm_storeu_ps(sums + i + 4 * q, _mm_cvtepi32_ps(sum[q]));
  }
  for (; i < bytes; ++i) {
    std::int32_t sum = 0;
    for (std::int32_t k = 0; k < count; ++k) sum += weights[k] * rows[k][i];
    sums[i] = static_cast<float>(sum);
  }
}
#endif

// The same for pixels already held as four floats each.
inline TLanes SumFloatPixels(const float* pixels, const float* weights, std::int32_t count) {
  TLanes sum = ZeroLanes();
  for (std::int32_t i = 0; i < count; ++i) sum = AddWeighted(sum, weights[i], FloatLanes(pixels + 4 * i));
  return sum;
}

// Four lanes times a factor.
inline TLanes Scaled(TLanes lanes, float factor) {
#ifdef PANOLOT_SSE2
  return _mm_mul_ps(lanes, _mm_set1_ps(factor));
#else
  for (float& v : lanes.V) v *= factor;
  return lanes;
#endif
}

// A channel's sum as a byte, rounded and limited to 0..255 (the window's negative lobes overshoot at edges).
inline std::uint8_t ToByte(float value) {
  return static_cast<std::uint8_t>((value < 0 ? 0.0f : value > 255 ? 255.0f : value) + 0.5f);
}

// The first three lanes, blue, green and red, as bytes.
inline void StoreBgr(TLanes lanes, std::uint8_t* out) {
#ifdef PANOLOT_SSE2
  // As ToByte, four lanes at once.
  const __m128 limited = _mm_min_ps(_mm_max_ps(lanes, _mm_setzero_ps()), _mm_set1_ps(255.0f));
  const __m128i whole = _mm_cvttps_epi32(_mm_add_ps(limited, _mm_set1_ps(0.5f)));
  const __m128i words = _mm_packs_epi32(whole, whole);
  const std::int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
  std::memcpy(out, &bytes, 3);
#else
  float values[4];
  StoreLanes(values, lanes);
  out[0] = ToByte(values[0]);
  out[1] = ToByte(values[1]);
  out[2] = ToByte(values[2]);
#endif
}

}  // namespace importer
