#include "matching/Correlation.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "matching/PanoGeometry.h"

namespace {

// Brightness is kept less this, so that sums of squares stay small against float precision.
constexpr float kLumaCentre = 128;

// The widest smoothing reaches this many pixels beyond a sample.
constexpr int kMaxReach = 8;

// Floats after the last column, which the vector lanes beyond the search may read.
constexpr std::size_t kPlanePadding = 16;

// Below this variance sum a survey patch is flat and matches nothing.
constexpr double kFlatVariance = 1e-6;

// Lagrange weights of the three control offsets at each sample offset of each template level.
struct TControlWeights {
  std::array<std::array<std::array<float, 3>, kTemplateSide>, kTemplateLevels> W{};
  TControlWeights() {
    for (int level = 0; level < kTemplateLevels; ++level) {
      for (int i = 0; i < kTemplateSide; ++i) {
        const double u = (i - kTemplateHalf) * kLevelSpacing[level] / kControlExtent;
        W[level][i] = {static_cast<float>(u * (u - 1) / 2), static_cast<float>(1 - u * u),
                       static_cast<float>(u * (u + 1) / 2)};
      }
    }
  }
};

const TControlWeights kWeights;

// Correlation from the sums over the template: Σt = 0 and Σt² = 1, so the correlation is Σtv over the length
// of v less its mean. Flat patches score 0; NaN (a sample without pixel) stays NaN.
double Correlation(double sum, double sumSquares, double sumProducts) {
  const double variance = sumSquares - sum * sum / kTemplateSamples;
  if (std::isnan(variance)) return std::numeric_limits<double>::quiet_NaN();
  if (variance <= kFlatVariance) return 0;
  return std::clamp(sumProducts / std::sqrt(variance), -1.0, 1.0);
}

// Correlations of the template level's values with the plane at the sample positions (xs, ys, in the plane's
// pixels), at the Count whole-row offset indexes from first (index 0 is -kVerticalSearch rows); NaN for an offset
// at which a sample has no pixel. False when a sample leaves the plane.
template <int Count>
bool OffsetCorrelations(const std::array<float, kTemplateSamples>& values, const TLumaPlane& plane, const float* xs,
                        const float* ys, int first, double* scores) {
  // The sums run over a multiple of four offsets, so that they go through vector registers whole; the lanes
  // beyond Count add nothing that is read.
  constexpr int kLanes = (Count + 3) / 4 * 4;
  float sum[kLanes] = {};
  float sumSquares[kLanes] = {};
  float sumProducts[kLanes] = {};
  const std::int32_t width = plane.Width();
  const std::int32_t height = plane.Height();
  const float rise = static_cast<float>(first - kVerticalSearch);
  for (int n = 0; n < kTemplateSamples; ++n) {
    const float x = xs[n];
    const float y = ys[n] + rise;
    if (!(x >= 0 && x < width - 1 && y >= 0 && y < height - Count)) return false;
    // Truncation is the floor for these non-negative positions.
    const auto x0 = static_cast<std::int32_t>(x);
    const auto y0 = static_cast<std::int32_t>(y);
    const float fx = x - static_cast<float>(x0);
    const float fy = y - static_cast<float>(y0);
    // Interpolated across between the sample's two columns, then down between two rows, for every offset at
    // once. Lanes beyond Count read past the rows the offsets need, into the plane's padding at worst.
    const float* left = plane.Column(x0) + y0;
    const float* right = left + height;
    const float t = values[n];
    for (int k = 0; k < kLanes; ++k) {
      const float upper = left[k] + fx * (right[k] - left[k]);
      const float lower = left[k + 1] + fx * (right[k + 1] - left[k + 1]);
      const float v = upper + fy * (lower - upper);
      sum[k] += v;
      sumSquares[k] += v * v;
      sumProducts[k] += t * v;
    }
  }
  for (int k = 0; k < Count; ++k) scores[k] = Correlation(sum[k], sumSquares[k], sumProducts[k]);
  return true;
}

// Correlation with the template moved down by a real number of rows; NaN where a sample has no pixel or
// leaves the plane.
double CorrelationAt(const std::array<float, kTemplateSamples>& values, const TLumaPlane& plane, const float* xs,
                     const float* ys, double offset) {
  double sum = 0;
  double sumSquares = 0;
  double sumProducts = 0;
  const std::int32_t width = plane.Width();
  const std::int32_t height = plane.Height();
  for (int n = 0; n < kTemplateSamples; ++n) {
    const double x = xs[n];
    const double y = ys[n] + offset;
    if (!(x >= 0 && x < width - 1 && y >= 0 && y < height - 1)) return std::numeric_limits<double>::quiet_NaN();
    const auto x0 = static_cast<std::int32_t>(x);
    const auto y0 = static_cast<std::int32_t>(y);
    const float* left = plane.Column(x0) + y0;
    const float* right = left + height;
    const double fx = x - x0;
    const double fy = y - y0;
    const double top = left[0] + fx * (right[0] - left[0]);
    const double bottom = left[1] + fx * (right[1] - left[1]);
    const double v = top + fy * (bottom - top);
    sum += v;
    sumSquares += v * v;
    sumProducts += values[n] * v;
  }
  return Correlation(sum, sumSquares, sumProducts);
}

// The best of scores[0 .. count), skipping NaN: its index, or -1.
int BestOf(const double* scores, int count) {
  int best = -1;
  for (int k = 0; k < count; ++k) {
    if (!std::isnan(scores[k]) && (best < 0 || scores[k] > scores[best])) best = k;
  }
  return best;
}

}  // namespace

double LandingScale(const TLanding& landing, int view) {
  const auto& x = landing.X[view];
  const auto& y = landing.Y[view];
  // Survey pixels per station pixel across and down, from the control samples on the template's middle lines.
  const double span = 2 * kControlExtent;
  const double xi = (x[5] - x[3]) / span;
  const double yi = (y[5] - y[3]) / span;
  const double xj = (x[7] - x[1]) / span;
  const double yj = (y[7] - y[1]) / span;
  return std::sqrt(std::abs(xi * yj - xj * yi));
}

int TemplateLevel(const TLanding& landing, int view) {
  const double scale = LandingScale(landing, view);
  for (int level = 0; level < kTemplateLevels; ++level) {
    if (scale * kLevelSpacing[level] >= kMinSampleSpacing) return level;
  }
  return -1;
}

void TemplatePositions(const TLanding& landing, int view, int level, double left, double top, float* xs,
                       float* ys) {
  // Relative to (left, top) the positions are small enough for float.
  float cx[kControlCount];
  float cy[kControlCount];
  for (int c = 0; c < kControlCount; ++c) {
    cx[c] = static_cast<float>(landing.X[view][c] - left);
    cy[c] = static_cast<float>(landing.Y[view][c] - top);
  }
  const auto& weights = kWeights.W[level];
  for (int j = 0; j < kTemplateSide; ++j) {
    const auto& wj = weights[j];
    float rx[3];
    float ry[3];
    for (int a = 0; a < 3; ++a) {
      rx[a] = wj[0] * cx[a] + wj[1] * cx[a + 3] + wj[2] * cx[a + 6];
      ry[a] = wj[0] * cy[a] + wj[1] * cy[a + 3] + wj[2] * cy[a + 6];
    }
    float* x = xs + j * kTemplateSide;
    float* y = ys + j * kTemplateSide;
    for (int i = 0; i < kTemplateSide; ++i) {
      const auto& wi = weights[i];
      x[i] = wi[0] * rx[0] + wi[1] * rx[1] + wi[2] * rx[2];
      y[i] = wi[0] * ry[0] + wi[1] * ry[1] + wi[2] * ry[2];
    }
  }
}

TTemplate SampleTemplate(const TPanoImageView& station, Extended column, Extended row) {
  TTemplate templ;
  if (station.Empty()) return templ;
  // The station pixels every level reads, with their brightness: a square reaching the widest level's smoothing.
  const int reach = static_cast<int>(std::ceil(3 * kLevelSigma[kTemplateLevels - 1])) + 1;
  static_assert(3 * kLevelSigma[kTemplateLevels - 1] + 1 <= kMaxReach);
  const int extent = static_cast<int>(std::ceil(kControlExtent));
  const Extended top = row - station.FirstRow;
  const auto x0 = static_cast<std::int32_t>(std::floor(column)) - extent - reach;
  const auto y0 = static_cast<std::int32_t>(std::floor(top)) - extent - reach;
  const std::int32_t side = 2 * (extent + reach) + 2;
  if (y0 < 0 || y0 + side > station.Height) return templ;
  std::vector<double> pixels(static_cast<std::size_t>(side) * side);
  for (std::int32_t r = 0; r < side; ++r) {
    const std::uint32_t* line = station.Pixels + static_cast<std::ptrdiff_t>(y0 + r) * station.Stride;
    for (std::int32_t c = 0; c < side; ++c) {
      const std::int32_t x = ((x0 + c) % PanoWidth + PanoWidth) % PanoWidth;
      if (x >= station.Width) return templ;
      pixels[static_cast<std::size_t>(r) * side + c] = PixelLuma(line[x]);
    }
  }
  auto pixel = [&](std::int32_t c, std::int32_t r) { return pixels[static_cast<std::size_t>(r) * side + c]; };
  // The template's centre within that square.
  const double u0 = static_cast<double>(column - x0);
  const double v0 = static_cast<double>(top - y0);

  for (int level = 0; level < kTemplateLevels; ++level) {
    const double sigma = kLevelSigma[level];
    double values[kTemplateSamples];
    for (int j = 0; j < kTemplateSide; ++j) {
      for (int i = 0; i < kTemplateSide; ++i) {
        const double u = u0 + (i - kTemplateHalf) * kLevelSpacing[level];
        const double v = v0 + (j - kTemplateHalf) * kLevelSpacing[level];
        const auto cu = static_cast<std::int32_t>(std::floor(u));
        const auto cv = static_cast<std::int32_t>(std::floor(v));
        double value = 0;
        if (sigma == 0) {
          const double fx = u - cu;
          const double fy = v - cv;
          const double upper = pixel(cu, cv) + fx * (pixel(cu + 1, cv) - pixel(cu, cv));
          const double lower = pixel(cu, cv + 1) + fx * (pixel(cu + 1, cv + 1) - pixel(cu, cv + 1));
          value = upper + fy * (lower - upper);
        } else {
          // The Gaussian is separable: weights across and down, then one pass over the square.
          double across[2 * kMaxReach];
          double down[2 * kMaxReach];
          double acrossSum = 0;
          double downSum = 0;
          for (int k = 0; k < 2 * reach; ++k) {
            const double dx = cu - reach + 1 + k - u;
            const double dy = cv - reach + 1 + k - v;
            across[k] = std::exp(-dx * dx / (2 * sigma * sigma));
            down[k] = std::exp(-dy * dy / (2 * sigma * sigma));
            acrossSum += across[k];
            downSum += down[k];
          }
          for (int kr = 0; kr < 2 * reach; ++kr) {
            double line = 0;
            for (int kc = 0; kc < 2 * reach; ++kc) line += across[kc] * pixel(cu - reach + 1 + kc, cv - reach + 1 + kr);
            value += down[kr] * line;
          }
          const double weights = acrossSum * downSum;
          value /= weights;
        }
        values[j * kTemplateSide + i] = value;
      }
    }
    double mean = 0;
    for (double v : values) mean += v;
    mean /= kTemplateSamples;
    double squares = 0;
    for (double v : values) squares += (v - mean) * (v - mean);
    if (level == 0) templ.Contrast = std::sqrt(squares / kTemplateSamples);
    const double length = std::sqrt(squares);
    for (int n = 0; n < kTemplateSamples; ++n)
      templ.Values[level][n] = length > 0 ? static_cast<float>((values[n] - mean) / length) : 0.0f;
  }
  templ.Inside = true;
  return templ;
}

TLumaPlane::TLumaPlane(const TPanoImageView& image, std::int32_t left, std::int32_t top, std::int32_t width,
                       std::int32_t height)
    : Left_(left), Top_(top), Width_(width), Height_(height) {
  Values_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) + kPlanePadding,
                 std::numeric_limits<float>::quiet_NaN());
  // Rows outside the picture stay NaN. Column by column, reading down the rows: the rows' cache lines serve the
  // next columns too.
  const std::int64_t firstRow = std::max<std::int64_t>(0, std::int64_t{image.FirstRow} - top);
  const std::int64_t endRow = std::min<std::int64_t>(height, std::int64_t{image.FirstRow} + image.Height - top);
  std::vector<const std::uint32_t*> rows;
  for (std::int64_t r = firstRow; r < endRow; ++r)
    rows.push_back(image.Pixels + static_cast<std::ptrdiff_t>(top + r - image.FirstRow) * image.Stride);
  for (std::int32_t c = 0; c < width; ++c) {
    const std::int32_t x = ((left + c) % PanoWidth + PanoWidth) % PanoWidth;
    if (x >= image.Width) continue;
    float* target = Values_.data() + static_cast<std::size_t>(c) * height + firstRow;
    for (const std::uint32_t* row : rows) *target++ = PixelLuma(row[x]) - kLumaCentre;
  }
}

namespace {

// The template level and sample positions for a landing in survey panorama view; false where it is invalid or
// too small.
struct TPlaced {
  int Level = -1;
  float Xs[kTemplateSamples];
  float Ys[kTemplateSamples];

  bool Place(const TLanding& landing, int view, const TLumaPlane& plane) {
    if (!landing.Valid[view]) return false;
    Level = TemplateLevel(landing, view);
    if (Level < 0) return false;
    TemplatePositions(landing, view, Level, plane.Left(), plane.Top(), Xs, Ys);
    return true;
  }
};

}  // namespace

TViewScore ScoreRows(const TTemplate& templ, const TLumaPlane& plane, const TLanding& landing, int view) {
  TPlaced placed;
  double scores[kVerticalOffsets];
  if (!placed.Place(landing, view, plane) ||
      !OffsetCorrelations<kVerticalOffsets>(templ.Values[placed.Level], plane, placed.Xs, placed.Ys, 0, scores))
    return {};
  const int best = BestOf(scores, kVerticalOffsets);
  if (best < 0) return {};
  return TViewScore{true, scores[best], static_cast<double>(best - kVerticalSearch)};
}

TViewScore ScoreRefined(const TTemplate& templ, const TLumaPlane& plane, const TLanding& landing, int view) {
  TPlaced placed;
  double scores[kVerticalOffsets];
  if (!placed.Place(landing, view, plane) ||
      !OffsetCorrelations<kVerticalOffsets>(templ.Values[placed.Level], plane, placed.Xs, placed.Ys, 0, scores))
    return {};
  const int bestK = BestOf(scores, kVerticalOffsets);
  if (bestK < 0) return {};
  TViewScore best{true, scores[bestK], static_cast<double>(bestK - kVerticalSearch)};
  if (bestK == 0 || bestK == kVerticalOffsets - 1 || std::isnan(scores[bestK - 1]) || std::isnan(scores[bestK + 1]))
    return best;
  // The vertex of the parabola through the best offset and its neighbours.
  const double below = scores[bestK - 1];
  const double above = scores[bestK + 1];
  const double curvature = below - 2 * scores[bestK] + above;
  if (curvature >= 0) return best;
  const double shift = std::clamp(0.5 * (below - above) / curvature, -0.5, 0.5);
  const double offset = best.VerticalOffset + shift;
  const double score = CorrelationAt(templ.Values[placed.Level], plane, placed.Xs, placed.Ys, offset);
  if (!std::isnan(score) && score > best.Score) best = TViewScore{true, score, offset};
  return best;
}

TViewScore TOffsetTracker::Score(const TTemplate& templ, const TLumaPlane& plane, const TLanding& landing, int view) {
  if (Last_ < 0 || ++Since_ >= kFullSearchEvery) {
    Since_ = 0;
    const TViewScore score = ScoreRows(templ, plane, landing, view);
    Last_ = score.Valid ? static_cast<int>(score.VerticalOffset) + kVerticalSearch : -1;
    return score;
  }
  TPlaced placed;
  if (!placed.Place(landing, view, plane)) {
    Last_ = -1;
    return {};
  }
  const std::array<float, kTemplateSamples>& values = templ.Values[placed.Level];
  // Three offsets around the last best one, then three more beyond whichever edge the best lies at.
  double scores[kVerticalOffsets];
  std::fill(std::begin(scores), std::end(scores), std::numeric_limits<double>::quiet_NaN());
  int first = std::clamp(Last_ - 1, 0, kVerticalOffsets - 3);
  int low = first;
  int high = first + 3;
  if (!OffsetCorrelations<3>(values, plane, placed.Xs, placed.Ys, first, scores + first)) {
    Last_ = -1;
    return {};
  }
  for (;;) {
    const int best = low + BestOf(scores + low, high - low);
    if (best < low) break;
    if (best == low && low > 0) {
      first = std::max(0, low - 3);
    } else if (best == high - 1 && high < kVerticalOffsets) {
      first = std::min(high, kVerticalOffsets - 3);
    } else {
      break;
    }
    double more[3];
    if (!OffsetCorrelations<3>(values, plane, placed.Xs, placed.Ys, first, more)) break;
    for (int k = 0; k < 3; ++k) {
      if (first + k < low || first + k >= high) scores[first + k] = more[k];
    }
    low = std::min(low, first);
    high = std::max(high, first + 3);
  }
  const int best = low + BestOf(scores + low, high - low);
  if (best < low) {
    Last_ = -1;
    return {};
  }
  Last_ = best;
  return TViewScore{true, scores[best], static_cast<double>(best - kVerticalSearch)};
}
