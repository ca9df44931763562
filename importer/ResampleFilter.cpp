/*
 * Computes normalised Lanczos weights along one axis, either for a single position and scale or in
 * advance for a grid of both. The weights come from one kernel table, built at first use. The tap
 * table divides each set by its sum before rounding it to fixed point, so its float and integer
 * weights describe the same taps.
 */
#include "importer/ResampleFilter.h"

#include <cmath>
#include <numbers>

namespace importer {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kKernelSteps = 4096;

double Sinc(double t) {
  return t == 0 ? 1.0 : std::sin(kPi * t) / (kPi * t);
}

// The window sampled every 1/4096 of a unit, with one zero past its end.
const std::vector<float>& KernelTable() {
  static const std::vector<float> table = [] {
    std::vector<float> values(kLobes * kKernelSteps + 2);
    for (std::size_t i = 0; i < values.size(); ++i) {
      const double t = static_cast<double>(i) / kKernelSteps;
      values[i] = t >= kLobes ? 0.0f : static_cast<float>(Sinc(t) * Sinc(t / kLobes));
    }
    return values;
  }();
  return table;
}

}  // namespace

// Takes the nearest sample: t = -0.5 gives index 2048. An index just under 12288 can round up to
// 12288, which the table still holds, as a zero.
float LanczosWeight(double t) {
  const double index = std::abs(t) * kKernelSteps;
  return index < kLobes * kKernelSteps ? KernelTable()[static_cast<std::size_t>(index + 0.5)] : 0.0f;
}

// At scale 1, position 10.25 reaches from 7.25 to 13.25 and so takes the six pixels 8 to 13. The
// indices are not limited to the picture, so First can be negative.
TTaps MakeTaps(double position, double scale, float* weights) {
  const double reach = kLobes * scale;
  const auto first = static_cast<std::int32_t>(std::ceil(position - reach));
  const auto last = static_cast<std::int32_t>(std::floor(position + reach));
  const double step = 1 / scale;
  double t = (first - position) * step;
  float sum = 0;
  std::int32_t count = 0;
  for (std::int32_t i = first; i <= last; ++i, t += step) {
    const float w = LanczosWeight(t);
    weights[count++] = w;
    sum += w;
  }
  // A stretched window's weights add up to about its scale: dividing by the sum keeps flat areas flat.
  const float norm = sum != 0 ? 1.0f / sum : 0.0f;
  for (std::int32_t k = 0; k < count; ++k) weights[k] *= norm;
  return {first, count};
}

// count must be at least 1. Three weights of 1/3 round to 5461 each, 16383 in total, so the first
// of them, kept as the largest on a tie, becomes 5462.
void ToFixedWeights(const float* weights, std::int32_t count, std::int16_t* fixed) {
  int total = 0;
  std::int32_t largest = 0;
  for (std::int32_t k = 0; k < count; ++k) {
    fixed[k] = static_cast<std::int16_t>(std::lround(weights[k] * kFixedOne));
    total += fixed[k];
    if (weights[k] > weights[largest]) largest = k;
  }
  fixed[largest] = static_cast<std::int16_t>(fixed[largest] + kFixedOne - total);
}

// The first loop lays out the levels, the second fills them once the vectors have their final
// size. Scales 1 to 4 in steps of 1/32 make 97 levels; scale 1 has a half of 3 and takes 256 * 6
// weights.
TTapTable::TTapTable() {
  const int levels = static_cast<int>((kMaxScale - 1) * kScaleSteps) + 1;
  std::size_t size = 0;
  for (int level = 0; level < levels; ++level) {
    const double scale = 1 + static_cast<double>(level) / kScaleSteps;
    const auto half = static_cast<std::int32_t>(std::ceil(kLobes * scale));
    half_.push_back(half);
    offset_.push_back(size);
    size += static_cast<std::size_t>(kPhases) * 2 * half;
  }
  weights_.resize(size);
  // The weights are read eight at a time: room behind the last.
  fixed_.resize(size + 8);
  for (int level = 0; level < levels; ++level) {
    const double scale = 1 + static_cast<double>(level) / kScaleSteps;
    const std::int32_t half = half_[level];
    for (int phase = 0; phase < kPhases; ++phase) {
      float* w = &weights_[offset_[level] + static_cast<std::size_t>(phase) * 2 * half];
      const double position = static_cast<double>(phase) / kPhases;
      float sum = 0;
      for (std::int32_t k = 0; k < 2 * half; ++k) {
        // Tap k lies k - half + 1 pixels from the whole pixel, matching the First that AtSteps
        // returns: from -2 to 3 for a half of 3.
        w[k] = LanczosWeight((k - half + 1 - position) / scale);
        sum += w[k];
      }
      for (std::int32_t k = 0; k < 2 * half; ++k) w[k] /= sum;
      ToFixedWeights(w, 2 * half, &fixed_[offset_[level] + static_cast<std::size_t>(phase) * 2 * half]);
    }
  }
}

}  // namespace importer
