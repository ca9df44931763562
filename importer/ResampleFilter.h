#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <cstring>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define PANOLOT_SSE2 1
#endif
// AVX2 forms of the inner loops, compiled for their functions alone and chosen at run time.
#if defined(PANOLOT_SSE2) && (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define PANOLOT_AVX2 1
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

  // The taps of one tabulated scale, for runs of pixels that share it.
  struct TScaleTaps {
    std::int32_t Half = 0;
    // The fixed-point weights of phase 0; those of each further phase follow, 2 * Half each.
    const std::int16_t* Fixed = nullptr;
    const float* Weights = nullptr;

    // Taps for position, and their weights in 1/16384 units (kFixedOne), summing to exactly that.
    TTaps Find(double position, const std::int16_t*& fixed) const { return AtSteps(PhaseSteps(position), fixed); }
    // The same for a position given in whole phases, as PhaseSteps gives it.
    TTaps AtSteps(std::int64_t steps, const std::int16_t*& fixed) const {
      static_assert(kPhases == 256, "steps >> 8 divides by kPhases");
      fixed = Fixed + static_cast<std::size_t>(steps & (kPhases - 1)) * 2 * Half;
      return {static_cast<std::int32_t>(steps >> 8) - Half + 1, 2 * Half};
    }
    // The same with the weights also as floats.
    TTaps Find(double position, const float*& weights, const std::int16_t*& fixed) const {
      const TTaps taps = Find(position, fixed);
      weights = Weights + (fixed - Fixed);
      return taps;
    }
  };

  // A position in whole phases, rounded; shifted to be positive (positions lie within a few turns of the
  // picture) so that truncating rounds down.
  static std::int64_t PhaseSteps(double position) {
    constexpr std::int64_t kShift = std::int64_t{1} << 40;
    return static_cast<std::int64_t>(position * kPhases + (0.5 + kShift)) - kShift;
  }

  // The tabulated scale that scale is rounded to, counted from 0 for a scale of 1; -1 beyond the table.
  static int Level(double scale) {
    return scale <= kMaxScale ? static_cast<int>((scale - 1) * kScaleSteps + 0.5) : -1;
  }
  // The taps of a level that Level gave.
  TScaleTaps AtLevel(int level) const {
    return {half_[level], &fixed_[offset_[level]], &weights_[offset_[level]]};
  }

  // Taps and their weights for position and scale; false when scale is beyond the table. The weights are
  // also given in 1/16384 units (kFixedOne), summing to exactly that.
  bool Find(double position, double scale, TTaps& taps, const float*& weights) const {
    const std::int16_t* unused;
    return Find(position, scale, taps, weights, unused);
  }
  bool Find(double position, double scale, TTaps& taps, const float*& weights, const std::int16_t*& fixed) const {
    const int level = Level(scale);
    if (level < 0) return false;
    taps = AtLevel(level).Find(position, weights, fixed);
    return true;
  }

private:
  std::vector<std::int32_t> half_;
  std::vector<std::size_t> offset_;
  std::vector<float> weights_;
  std::vector<std::int16_t> fixed_;
};

// Positions that advance evenly along a run of pixels, kept in 1/2^24 of a phase so that each next one takes
// an addition alone, and given in whole phases rounded as TTapTable::PhaseSteps rounds them.
class TPositionSteps {
public:
  TPositionSteps() = default;
  TPositionSteps(double start, double step) : at_(Fixed(start)), step_(Fixed(step)) {}

  std::int64_t Steps() const { return (at_ + kOne / 2) >> kBits; }
  // The whole phases count positions further on.
  std::int64_t StepsAfter(std::int32_t count) const { return (at_ + count * step_ + kOne / 2) >> kBits; }
  void Next() { at_ += step_; }
  // The whole number of source pixels the position lies in, as Steps gives it divided by kPhases.
  std::int64_t Whole() const { return (at_ + kOne / 2) >> (kBits + kPhaseBits); }
  // How many positions from this one on lie in the same whole source pixel, at most most.
  std::int32_t SameWholeFor(std::int32_t most) const {
    const std::int64_t shifted = at_ + kOne / 2;
    const std::int64_t start = (shifted >> (kBits + kPhaseBits)) << (kBits + kPhaseBits);
    std::int64_t count = most;
    if (step_ > 0) {
      count = (start + (kOne << kPhaseBits) - shifted + step_ - 1) / step_;
    } else if (step_ < 0) {
      count = (shifted - start) / -step_ + 1;
    }
    return static_cast<std::int32_t>(std::min<std::int64_t>(count, most));
  }

private:
  static constexpr int kBits = 24;
  static constexpr int kPhaseBits = 8;
  static_assert(TTapTable::kPhases == 1 << kPhaseBits);
  static constexpr std::int64_t kOne = std::int64_t{1} << kBits;
  static std::int64_t Fixed(double position) {
    return static_cast<std::int64_t>(std::floor(position * TTapTable::kPhases * static_cast<double>(kOne) + 0.5));
  }

  std::int64_t at_ = 0;
  std::int64_t step_ = 0;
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


// Two-pass filtering: camera pixels are first filtered along one axis into a line of intermediate values,
// four channels per pixel as 16-bit integers in units of 1/kLineOne of a level (the window's overshoot of
// about a third either way fits), and the line is then filtered along the other axis into bytes. All of it
// is integer arithmetic, so the vector forms give exactly what the plain forms below give. The forms taking
// a count as template argument are for the most common window, the one of six taps; 0 takes it at run time.
inline constexpr int kLineOne = 64;

// A filtered pixel: blue, green and red in its lowest three bytes, the fourth undefined.
using TBgr = std::uint32_t;

// Stores a filtered pixel's three bytes; four where room says that the byte after them may be overwritten.
inline void PutBgr(std::uint8_t* out, TBgr bgr, bool room) {
  if (room) {
    std::memcpy(out, &bgr, 4);
  } else {
    std::memcpy(out, &bgr, 3);
  }
}

// Plain forms, for processors without the vector units and as the reference the vector forms are held to.
namespace plain {

inline std::int16_t ToLine(std::int32_t units) {
  // Units of 1/kFixedOne to units of 1/kLineOne, rounded half up.
  constexpr int kShift = 8;
  static_assert(kFixedOne >> kShift == kLineOne);
  return static_cast<std::int16_t>(std::clamp((units + (1 << (kShift - 1))) >> kShift, -32768, 32767));
}

inline TBgr ToPixelByte(std::int32_t units) {
  // Units of 1/(kFixedOne * kLineOne) to a byte, rounded half up and limited to 0..255.
  constexpr int kShift = 20;
  static_assert(kFixedOne * kLineOne == 1 << kShift);
  return static_cast<TBgr>(std::clamp((units + (1 << (kShift - 1))) >> kShift, 0, 255));
}

inline void FilterRows(std::int16_t* line, const std::uint8_t* const* rows, const std::int16_t* weights,
                       std::int32_t count, std::int32_t bytes, std::int32_t from = 0) {
  for (std::int32_t i = from; i < bytes; ++i) {
    std::int32_t sum = 0;
    for (std::int32_t k = 0; k < count; ++k) sum += weights[k] * rows[k][i];
    line[i] = ToLine(sum);
  }
}

template <std::int32_t Count = 0>
inline void FilterColumn(std::int16_t* line, const std::uint8_t* const* rows, std::ptrdiff_t offset,
                         const std::int16_t* weights, std::int32_t count = Count) {
  for (int ch = 0; ch < 4; ++ch) {
    std::int32_t sum = 0;
    for (std::int32_t k = 0; k < count; ++k) sum += weights[k] * rows[k][offset + ch];
    line[ch] = ToLine(sum);
  }
}

template <std::int32_t Count = 0>
inline TBgr FilterAlongLine(const std::int16_t* line, const std::int16_t* weights, std::int32_t count = Count) {
  TBgr bgr = 0;
  for (int ch = 0; ch < 3; ++ch) {
    std::int32_t sum = 0;
    for (std::int32_t k = 0; k < count; ++k) sum += weights[k] * line[4 * k + ch];
    bgr |= ToPixelByte(sum) << (8 * ch);
  }
  return bgr;
}

}  // namespace plain

#ifdef PANOLOT_SSE2
namespace sse2 {

// The fixed-point weights at and after weights, side by side in every 32-bit lane, for a multiply-add of
// pairs. The one after an odd last weight is given as zero by the caller (second).
inline __m128i WeightPair(const std::int16_t* weights) {
  std::int32_t pair;
  std::memcpy(&pair, weights, 4);
  return _mm_set1_epi32(pair);
}
inline __m128i WeightPair(std::int16_t first, std::int16_t second) {
  return _mm_set1_epi32(static_cast<std::int32_t>(static_cast<std::uint16_t>(first) |
                                                  static_cast<std::uint32_t>(static_cast<std::uint16_t>(second)) << 16));
}

// Four sums in units of 1/kFixedOne to intermediate values, rounded as plain::ToLine; eight at a time.
inline __m128i ToLines(__m128i low, __m128i high) {
  const __m128i half = _mm_set1_epi32(1 << 7);
  return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(low, half), 8), _mm_srai_epi32(_mm_add_epi32(high, half), 8));
}

inline __m128i LoadPixel(const std::uint8_t* pixel) {
  std::int32_t bytes;
  std::memcpy(&bytes, pixel, 4);
  return _mm_cvtsi32_si128(bytes);
}

// Filters down the columns of count rows, sixteen bytes at a time: two rows per multiply-add.
inline void FilterRows(std::int16_t* line, const std::uint8_t* const* rows, const std::int16_t* weights,
                       std::int32_t count, std::int32_t bytes, std::int32_t from = 0) {
  const __m128i zero = _mm_setzero_si128();
  std::int32_t i = from;
  for (; i + 16 <= bytes; i += 16) {
    __m128i sum[4] = {zero, zero, zero, zero};
    for (std::int32_t k = 0; k < count; k += 2) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + i));
      // An odd last row is paired with itself at weight zero.
      const bool pair = k + 1 < count;
      const __m128i b = pair ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k + 1] + i)) : a;
      const __m128i w = pair ? WeightPair(weights + k) : WeightPair(weights[k], 0);
      const __m128i aLow = _mm_unpacklo_epi8(a, zero);
      const __m128i aHigh = _mm_unpackhi_epi8(a, zero);
      const __m128i bLow = _mm_unpacklo_epi8(b, zero);
      const __m128i bHigh = _mm_unpackhi_epi8(b, zero);
      // Byte j of both rows side by side, multiplied by the two weights and added.
      sum[0] = _mm_add_epi32(sum[0], _mm_madd_epi16(_mm_unpacklo_epi16(aLow, bLow), w));
      sum[1] = _mm_add_epi32(sum[1], _mm_madd_epi16(_mm_unpackhi_epi16(aLow, bLow), w));
      sum[2] = _mm_add_epi32(sum[2], _mm_madd_epi16(_mm_unpacklo_epi16(aHigh, bHigh), w));
      sum[3] = _mm_add_epi32(sum[3], _mm_madd_epi16(_mm_unpackhi_epi16(aHigh, bHigh), w));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(line + i), ToLines(sum[0], sum[1]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(line + i + 8), ToLines(sum[2], sum[3]));
  }
  plain::FilterRows(line, rows, weights, count, bytes, i);
}

// One column of count rows, the pixel at offset in each: two pixels per multiply-add.
template <std::int32_t Count = 0>
inline void FilterColumn(std::int16_t* line, const std::uint8_t* const* rows, std::ptrdiff_t offset,
                         const std::int16_t* weights, std::int32_t count = Count) {
  const __m128i zero = _mm_setzero_si128();
  __m128i sum = zero;
  std::int32_t k = 0;
  for (; k + 1 < count; k += 2) {
    // a0 b0 a1 b1 a2 b2 a3 b3 as words.
    const __m128i paired =
        _mm_unpacklo_epi8(_mm_unpacklo_epi8(LoadPixel(rows[k] + offset), LoadPixel(rows[k + 1] + offset)), zero);
    sum = _mm_add_epi32(sum, _mm_madd_epi16(paired, WeightPair(weights + k)));
  }
  if (k < count) {
    const __m128i single = _mm_unpacklo_epi16(_mm_unpacklo_epi8(LoadPixel(rows[k] + offset), zero), zero);
    sum = _mm_add_epi32(sum, _mm_madd_epi16(single, WeightPair(weights[k], 0)));
  }
  _mm_storel_epi64(reinterpret_cast<__m128i*>(line), ToLines(sum, sum));
}

// count intermediate pixels of a line weighted into one pixel: two per multiply-add.
template <std::int32_t Count = 0>
inline TBgr FilterAlongLine(const std::int16_t* line, const std::int16_t* weights, std::int32_t count = Count) {
  __m128i sum = _mm_setzero_si128();
  std::int32_t k = 0;
  for (; k + 1 < count; k += 2) {
    // b0 g0 r0 x0 b1 g1 r1 x1, paired channel by channel: b0 b1 g0 g1 r0 r1 x0 x1.
    const __m128i two = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 4 * k));
    const __m128i paired = _mm_unpacklo_epi16(two, _mm_unpackhi_epi64(two, two));
    sum = _mm_add_epi32(sum, _mm_madd_epi16(paired, WeightPair(weights + k)));
  }
  if (k < count) {
    const __m128i one = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(line + 4 * k));
    sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_unpacklo_epi16(one, _mm_setzero_si128()), WeightPair(weights[k], 0)));
  }
  // Rounded as plain::ToPixelByte; the packs limit to 0..255.
  const __m128i whole = _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(1 << 19)), 20);
  const __m128i words = _mm_packs_epi32(whole, whole);
  return static_cast<TBgr>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
}

}  // namespace sse2

using sse2::FilterAlongLine;
using sse2::FilterColumn;
using sse2::FilterRows;
#else
using plain::FilterAlongLine;
using plain::FilterColumn;
using plain::FilterRows;
#endif

}  // namespace importer
