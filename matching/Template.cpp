#include "matching/Template.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "views/PanoMapping.h"

namespace {

double BoxWidthOf(int level) {
  return std::max(1.0, kBoxWidth * kLevelSpacing[level]);
}

// Sums of the red, green and blue of a square of the station panorama: entry (i, j) of a channel holds the sum
// over the square's pixels left of column i and above row j. Pixel c of the square covers [c, c + 1) in the
// square's continuous coordinates, so the sum over any real rectangle follows by bilinear interpolation.
class TAreaSums {
public:
  TAreaSums(const TPanoImageView& station, std::int32_t left, std::int32_t top, std::int32_t columns,
            std::int32_t rows)
      : Columns_(columns), Rows_(rows), Sums_(3 * static_cast<std::size_t>(columns + 1) * (rows + 1), 0),
        Missing_(static_cast<std::size_t>(columns) + 1, 0) {
    for (std::int32_t c = 0; c < columns; ++c) {
      const std::int32_t x = ((left + c) % PanoWidth + PanoWidth) % PanoWidth;
      Missing_[c + 1] = Missing_[c] + (x >= station.Width ? 1 : 0);
    }
    std::vector<std::int32_t> line(3 * static_cast<std::size_t>(columns + 1));
    for (std::int32_t r = 0; r < rows; ++r) {
      const std::uint32_t* pixels = station.Pixels + static_cast<std::ptrdiff_t>(top + r - station.FirstRow) * station.Stride;
      std::int32_t sums[3] = {0, 0, 0};
      for (std::int32_t c = 0; c < columns; ++c) {
        const std::int32_t x = ((left + c) % PanoWidth + PanoWidth) % PanoWidth;
        const std::uint32_t p = x < station.Width ? pixels[x] : 0;
        sums[0] += static_cast<std::int32_t>((p >> 16) & 0xFFu);
        sums[1] += static_cast<std::int32_t>((p >> 8) & 0xFFu);
        sums[2] += static_cast<std::int32_t>(p & 0xFFu);
        for (int k = 0; k < 3; ++k) line[k * (columns + 1) + c + 1] = sums[k];
      }
      for (int k = 0; k < 3; ++k) {
        const std::int32_t* above = Entry(k, 0, r);
        std::int32_t* here = Entry(k, 0, r + 1);
        for (std::int32_t c = 0; c <= columns; ++c) here[c] = above[c] + line[k * (columns + 1) + c];
      }
    }
  }

  // True when the real rectangle [p0, p1) x [q0, q1) lies within the square and over picture pixels only.
  bool Covers(double p0, double q0, double p1, double q1) const {
    if (!(p0 >= 0 && q0 >= 0 && p1 < Columns_ && q1 < Rows_)) return false;
    const auto first = static_cast<std::int32_t>(p0);
    const auto last = static_cast<std::int32_t>(std::ceil(p1));
    return Missing_[last] == Missing_[first];
  }

  // Mean red, green and blue over the real rectangle, which Covers must accept.
  void Mean(double p0, double q0, double p1, double q1, double rgb[3]) const {
    const double area = (p1 - p0) * (q1 - q0);
    for (int k = 0; k < 3; ++k)
      rgb[k] = (At(k, p1, q1) - At(k, p0, q1) - At(k, p1, q0) + At(k, p0, q0)) / area;
  }

private:
  std::int32_t* Entry(int channel, std::int32_t i, std::int32_t j) {
    return Sums_.data() + (static_cast<std::size_t>(channel) * (Rows_ + 1) + j) * (Columns_ + 1) + i;
  }
  std::int32_t Value(int channel, std::int32_t i, std::int32_t j) const {
    return Sums_[(static_cast<std::size_t>(channel) * (Rows_ + 1) + j) * (Columns_ + 1) + i];
  }
  double At(int channel, double p, double q) const {
    const auto i = static_cast<std::int32_t>(p);
    const auto j = static_cast<std::int32_t>(q);
    const double fx = p - i;
    const double fy = q - j;
    const double upper = Value(channel, i, j) + fx * (Value(channel, i + 1, j) - Value(channel, i, j));
    const double lower = Value(channel, i, j + 1) + fx * (Value(channel, i + 1, j + 1) - Value(channel, i, j + 1));
    return upper + fy * (lower - upper);
  }

  std::int32_t Columns_;
  std::int32_t Rows_;
  std::vector<std::int32_t> Sums_;
  std::vector<std::int32_t> Missing_;  // Missing_[c]: columns before c that the picture lacks
};

// The unit direction in which the weighted colours vary most, and their variance along it.
void PrincipalColour(const double covariance[3][3], double axis[3], double& variance) {
  double v[3] = {1, 1, 1};
  variance = 0;
  for (int iteration = 0; iteration < 32; ++iteration) {
    double next[3];
    for (int a = 0; a < 3; ++a) next[a] = covariance[a][0] * v[0] + covariance[a][1] * v[1] + covariance[a][2] * v[2];
    const double length = std::sqrt(next[0] * next[0] + next[1] * next[1] + next[2] * next[2]);
    if (!(length > 1e-12)) break;
    for (int a = 0; a < 3; ++a) v[a] = next[a] / length;
    variance = length;
  }
  const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  for (int a = 0; a < 3; ++a) axis[a] = v[a] / length;
}

// A pixel's colour as three numbers.
std::array<double, 3> Colour(std::uint32_t pixel) {
  return {static_cast<double>((pixel >> 16) & 0xFFu), static_cast<double>((pixel >> 8) & 0xFFu),
          static_cast<double>(pixel & 0xFFu)};
}

double ColourDistance(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// How far the patch of even colour around the pixel reaches along a row (dx 1) or a column (dy 1), both ways: it
// ends where the colour jumps from one pixel to the next, or where it has drifted far from the cursor's, as on a
// shaded ball it does not.
int EvenRun(const TPanoImageView& station, std::int32_t x, std::int32_t y, int dx, int dy, int limit) {
  const auto at = [&](std::int32_t cx, std::int32_t cy, std::array<double, 3>& colour) {
    cx = (cx % PanoWidth + PanoWidth) % PanoWidth;
    if (cx >= station.Width || cy < station.FirstRow || cy >= station.FirstRow + station.Height) return false;
    colour = Colour(station.Pixels[static_cast<std::ptrdiff_t>(cy - station.FirstRow) * station.Stride + cx]);
    return true;
  };
  std::array<double, 3> seed{};
  if (!at(x, y, seed)) return 0;
  const double brightness = std::sqrt(seed[0] * seed[0] + seed[1] * seed[1] + seed[2] * seed[2]);
  const double step = std::max(kEvenStep, kEvenStepShare * brightness);
  const double drift = std::max(kEvenDrift, kEvenDriftShare * brightness);
  int run = 1;
  for (int direction : {-1, 1}) {
    std::array<double, 3> previous = seed;
    for (int k = 1; k <= limit; ++k) {
      std::array<double, 3> colour{};
      if (!at(x + direction * k * dx, y + direction * k * dy, colour)) break;
      if (ColourDistance(colour, previous) > step || ColourDistance(colour, seed) > drift) break;
      previous = colour;
      ++run;
    }
  }
  return run;
}

// The unit direction in which the support's weighted values vary most, and their variance along it.
std::array<double, 3> PrincipalAxis(const TSupport& support, const std::array<std::array<double, 3>, kTemplateSamples>& values,
                                    double& variance) {
  double mean[3] = {0, 0, 0};
  for (int k = 0; k < support.Count; ++k) {
    for (int c = 0; c < 3; ++c) mean[c] += support.W[k] * values[support.Sample(k)][c];
  }
  for (double& m : mean) m /= support.Total;
  double covariance[3][3] = {};
  for (int k = 0; k < support.Count; ++k) {
    const auto& p = values[support.Sample(k)];
    for (int a = 0; a < 3; ++a) {
      for (int b = 0; b < 3; ++b) covariance[a][b] += support.W[k] * (p[a] - mean[a]) * (p[b] - mean[b]) / support.Total;
    }
  }
  std::array<double, 3> axis{};
  PrincipalColour(covariance, axis.data(), variance);
  return axis;
}

}  // namespace

TSupport::TSupport(int half, double sigma) : Half(half), Count((2 * half + 1) * (2 * half + 1)), Sigma(sigma) {
  for (int k = 0; k < Count; ++k) {
    const int i = k % (2 * half + 1) - half;
    const int j = k / (2 * half + 1) - half;
    W[k] = static_cast<float>(std::exp(-(i * i + j * j) / (2 * sigma * sigma)));
    Total += W[k];
  }
}

const std::array<TSupport, kSupportKinds> kSupports = {TSupport(4, 1.5), TSupport(5, 2.0), TSupport(6, 2.5),
                                                       TSupport(7, 3.0)};

TTemplate TemplateExtent(const TPanoImageView& station, Extended column, Extended row) {
  TTemplate templ;
  if (station.Empty()) return templ;
  const auto px = static_cast<std::int32_t>(std::lround(column));
  const auto py = static_cast<std::int32_t>(std::lround(row));
  const int limit = static_cast<int>(std::ceil(kTemplateHalf * kLevelSpacing[kTemplateLevels - 1]));
  templ.ObjectWidth = std::min(EvenRun(station, px, py, 1, 0, limit), EvenRun(station, px, py, 0, 1, limit));
  while (templ.ObjectLevel + 1 < kTemplateLevels && kLevelSpacing[templ.ObjectLevel] * kObjectSamples < templ.ObjectWidth)
    ++templ.ObjectLevel;
  int wideEnough = kAlwaysFineLevel;
  while (wideEnough + 1 < kTemplateLevels && kLevelSpacing[wideEnough + 1] <= kObjectShare * templ.ObjectWidth)
    ++wideEnough;
  templ.WidestLevel = std::min(wideEnough + kMaxCoarser, kTemplateLevels - 1);
  return templ;
}

TTemplate SampleTemplate(const TPanoImageView& station, Extended column, Extended row) {
  TTemplate templ = TemplateExtent(station, column, row);
  if (station.Empty()) return templ;
  // The square every level that can serve reads, cut to the rows the picture has.
  const int widest = templ.WidestLevel;
  const auto reach =
      static_cast<std::int32_t>(std::ceil(kTemplateHalf * kLevelSpacing[widest] + BoxWidthOf(widest) / 2)) + 2;
  const auto cx = static_cast<std::int32_t>(std::floor(column));
  const auto cy = static_cast<std::int32_t>(std::floor(row));
  const std::int32_t left = cx - reach;
  const std::int32_t top = std::max(cy - reach, station.FirstRow);
  const std::int32_t bottom = std::min(cy + reach + 2, station.FirstRow + station.Height);
  if (bottom <= top) return templ;
  const TAreaSums sums(station, left, top, 2 * reach + 2, bottom - top);
  // The cursor in the square's continuous coordinates: pixel c spans [c, c + 1), its centre at c + 0.5.
  const double u0 = static_cast<double>(column - left) + 0.5;
  const double v0 = static_cast<double>(row - top) + 0.5;

  for (int level = 0; level <= widest; ++level) {
    TLevelTemplate& t = templ.Levels[level];
    const double spacing = kLevelSpacing[level];
    const double half = BoxWidthOf(level) / 2;
    const double extent = kTemplateHalf * spacing;
    if (!sums.Covers(u0 - extent - half, v0 - extent - half, u0 + extent + half, v0 + extent + half)) continue;
    t.Inside = true;
    const double needed = std::ceil(templ.ObjectWidth / 2 / spacing + kSupportMargin);
    t.Support = std::clamp(static_cast<int>(needed) - kSupports[0].Half, 0, kSupportKinds - 1);
    std::array<std::array<double, 3>, kTemplateSamples> rgb;
    for (int j = 0; j < kTemplateSide; ++j) {
      for (int i = 0; i < kTemplateSide; ++i) {
        const double u = u0 + (i - kTemplateHalf) * spacing;
        const double v = v0 + (j - kTemplateHalf) * spacing;
        sums.Mean(u - half, v - half, u + half, v + half, rgb[j * kTemplateSide + i].data());
      }
    }
    // The channel, from the largest support: the direction in which the colours vary most, or where the
    // template's hues differ enough, the direction in which its hues vary most, which shading leaves alone.
    const TSupport& largest = kSupports[kSupportKinds - 1];
    std::array<std::array<double, 3>, kTemplateSamples> hue{};
    for (int k = 0; k < largest.Count; ++k) {
      const auto& p = rgb[largest.Sample(k)];
      const double sum = p[0] + p[1] + p[2] + kHueFloor;
      hue[largest.Sample(k)] = {255 * p[0] / sum, 255 * p[1] / sum, 0};
    }
    double colourVariance = 0;
    double hueVariance = 0;
    const std::array<double, 3> colourAxis = PrincipalAxis(largest, rgb, colourVariance);
    const std::array<double, 3> hueAxis = PrincipalAxis(largest, hue, hueVariance);
    t.Hue = std::sqrt(hueVariance) >= kMinHueContrast && std::sqrt(hueVariance) >= kHueShare * std::sqrt(colourVariance / 3);
    // A grey texture's brightness channel is its brightness.
    for (int c = 0; c < 3; ++c) t.Axis[c] = static_cast<float>(t.Hue ? hueAxis[c] : colourAxis[c] / std::sqrt(3.0));
    std::array<double, kTemplateSamples> channel{};
    for (int n = 0; n < kTemplateSamples; ++n) channel[n] = ChannelValue(t, rgb[n][0], rgb[n][1], rgb[n][2]);
    for (int kind = 0; kind < kSupportKinds; ++kind) {
      const TSupport& support = kSupports[kind];
      double mean = 0;
      for (int k = 0; k < support.Count; ++k) mean += support.W[k] * channel[support.Sample(k)];
      mean /= support.Total;
      double squares = 0;
      std::array<double, kTemplateSamples> deviation{};
      for (int k = 0; k < support.Count; ++k) {
        deviation[k] = channel[support.Sample(k)] - mean;
        squares += support.W[k] * deviation[k] * deviation[k];
      }
      t.Contrast[kind] = std::sqrt(squares / support.Total);
      const double length = std::sqrt(squares);
      for (int k = 0; k < support.Count; ++k)
        t.Values[kind][k] = length > 0 ? static_cast<float>(support.W[k] * deviation[k] / length) : 0.0f;
    }
  }
  return templ;
}
