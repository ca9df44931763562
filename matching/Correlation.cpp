#include "matching/Correlation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include "matching/CorrelationKernels.h"
#include "matching/PanoGeometry.h"

namespace {

// Each channel is kept less that of mid grey, so that sums of squares stay small against float precision.
constexpr float kGreyLevel = 128;

// Floats after the last column, which the vector lanes beyond the search may read.
constexpr std::size_t kPlanePadding = 16;

// A survey patch whose weighted standard deviation is below this (in grey levels) is flat and matches nothing:
// its correlation would be rounding noise.
constexpr double kFlatDeviation = 1.0;

// A patch whose contrast differs from the template's by more than this factor scores less (Correlation).
constexpr double kContrastRatio = 2.0;

// Lagrange weights of the three control offsets of its grid at each sample offset of each template level.
struct TControlWeights {
  std::array<std::array<std::array<float, 3>, kTemplateSide>, kTemplateLevels> W{};
  TControlWeights() {
    for (int level = 0; level < kTemplateLevels; ++level) {
      for (int i = 0; i < kTemplateSide; ++i) {
        const double u = (i - kTemplateHalf) * kLevelSpacing[level] / kGridExtent[GridOfLevel(level)];
        W[level][i] = {static_cast<float>(u * (u - 1) / 2), static_cast<float>(1 - u * u),
                       static_cast<float>(u * (u + 1) / 2)};
      }
    }
  }
};

const TControlWeights kWeights;

// Correlation from the weighted sums over the template: Σt = 0 and the template's weighted length is 1, so the
// correlation is Σtv over the weighted length of v less its weighted mean. It is scaled down by how far the
// patch's weighted deviation strays from the template's beyond a factor of kContrastRatio: the same surface shows
// about the same contrast from every station, a faint template does not match a strong edge, nor a strong one
// a faint shadow of itself. Flat patches score 0; NaN (a sample without pixel) stays NaN.
double Correlation(double sum, double sumSquares, double sumProducts, double totalWeight, double deviation) {
  const double variance = sumSquares - sum * sum / totalWeight;
  if (std::isnan(variance)) return std::numeric_limits<double>::quiet_NaN();
  if (variance <= kFlatDeviation * kFlatDeviation * totalWeight) return 0;
  const double correlation = std::clamp(sumProducts / std::sqrt(variance), -1.0, 1.0);
  const double ratio = std::sqrt(variance / totalWeight) / deviation;
  if (ratio > kContrastRatio) return correlation * kContrastRatio / ratio;
  if (ratio * kContrastRatio < 1) return correlation * ratio * kContrastRatio;
  return correlation;
}

// Correlations of the template level's values with the plane at the sample positions (xs, ys, in the plane's
// pixels), at the Count whole-row offset indexes from first (index 0 is -kVerticalSearch rows); NaN for an offset
// at which a sample has no pixel. False when a sample leaves the plane.
template <int Count>
bool OffsetCorrelations(const TLevelTemplate& level, const TSurveyPlane& plane, const float* xs, const float* ys,
                        int first, double* scores) {
  const std::array<float, kTemplateSamples>& values = level.Values[level.Support];
  const TSupport& support = kSupports[level.Support];
  // The sums run over four or twelve offsets, so that they go through vector registers whole; the lanes beyond
  // Count add nothing that is read. They read past the rows the offsets need, into the plane's padding at worst.
  static_assert(Count <= 12);
  constexpr int kLanes = Count <= 4 ? 4 : 12;
  const std::int32_t height = plane.Height();
  correlation::TTaps taps;
  if (!correlation::SampleTaps(xs, ys, static_cast<float>(first - kVerticalSearch), support.Count, plane.Width(),
                               height, height - Count, taps))
    return false;
  float sum[kLanes];
  float sumSquares[kLanes];
  float sumProducts[kLanes];
  correlation::OffsetSums(plane.Column(0), height, taps, support.W.data(), values.data(), support.Count, kLanes, sum,
                          sumSquares, sumProducts);
  const double deviation = level.Contrast[level.Support];
  for (int k = 0; k < Count; ++k) scores[k] = Correlation(sum[k], sumSquares[k], sumProducts[k], support.Total, deviation);
  return true;
}

// Correlation with the template moved down by a real number of rows; NaN where a sample has no pixel or
// leaves the plane.
double CorrelationAt(const TLevelTemplate& level, const TSurveyPlane& plane, const float* xs, const float* ys,
                     double offset) {
  const std::array<float, kTemplateSamples>& values = level.Values[level.Support];
  const TSupport& support = kSupports[level.Support];
  double sum = 0;
  double sumSquares = 0;
  double sumProducts = 0;
  const std::int32_t width = plane.Width();
  const std::int32_t height = plane.Height();
  for (int n = 0; n < support.Count; ++n) {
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
    const double w = support.W[n];
    sum += w * v;
    sumSquares += w * v * v;
    sumProducts += values[n] * v;
  }
  return Correlation(sum, sumSquares, sumProducts, support.Total, level.Contrast[level.Support]);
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

namespace {

// Survey pixels per station pixel across (a, c) and down (b, d) at the landing, from the finest grid's controls on
// its middle lines: the columns of the stretch [a b; c d].
struct TStretch {
  double a, b, c, d;
};

TStretch Stretch(const TLanding& landing, int view) {
  const auto& x = landing.X[view][0];
  const auto& y = landing.Y[view][0];
  const double span = 2 * kGridExtent[0];
  return {(x[5] - x[3]) / span, (x[7] - x[1]) / span, (y[5] - y[3]) / span, (y[7] - y[1]) / span};
}

}  // namespace

double LandingScale(const TLanding& landing, int view) {
  const auto [a, b, c, d] = Stretch(landing, view);
  return std::sqrt(std::abs(a * d - b * c));
}

double LandingAspect(const TLanding& landing, int view) {
  const auto [a, b, c, d] = Stretch(landing, view);
  // The singular values of the stretch.
  const double sum = a * a + b * b + c * c + d * d;
  const double det = std::abs(a * d - b * c);
  const double root = std::sqrt(std::max(0.0, sum * sum - 4 * det * det));
  const double widest = std::sqrt((sum + root) / 2);
  const double narrowest = std::sqrt(std::max(0.0, (sum - root) / 2));
  return widest > 0 ? narrowest / widest : 0;
}

int TemplateLevel(const TLanding& landing, int view) {
  const double scale = LandingScale(landing, view);
  for (int level = 0; level < kTemplateLevels; ++level) {
    if (scale * kLevelSpacing[level] >= kMinSampleSpacing) return level;
  }
  return -1;
}

int ComparedLevel(const TTemplate& templ, const TLanding& landing, int view, TNoScore& why) {
  why = TNoScore::None;
  if (!landing.Valid[view]) {
    why = TNoScore::NearSurvey;
    return -1;
  }
  if (LandingAspect(landing, view) < kMinLandingAspect) {
    why = TNoScore::EdgeOn;
    return -1;
  }
  const int needed = TemplateLevel(landing, view);
  if (needed < 0 || (needed > kAlwaysFineLevel && kLevelSpacing[needed] > kObjectShare * templ.ObjectWidth)) {
    why = TNoScore::TooSmall;
    return -1;
  }
  return std::clamp(templ.ObjectLevel, needed, std::min(needed + kMaxCoarser, kTemplateLevels - 1));
}

namespace {

// TemplatePositions, compiled twice: for any processor and with AVX2, whose wider lanes take a row of the
// support in one or two steps. The arithmetic is the same.
[[gnu::always_inline]] inline void PositionsOf(const TLanding& landing, int view, int level, const TSupport& support,
                                               double left, double top, float* xs, float* ys) {
  // Relative to (left, top) the positions are small enough for float.
  const int grid = GridOfLevel(level);
  double cx[kControlCount];
  double cy[kControlCount];
  for (int c = 0; c < kControlCount; ++c) {
    cx[c] = landing.X[view][grid][c] - left;
    cy[c] = landing.Y[view][grid][c] - top;
  }
  const auto& weights = kWeights.W[level];
  const int first = kTemplateHalf - support.Half;
  const int side = 2 * support.Half + 1;
  // Across a row the positions are the quadratic in u (the column offset over the grid's extent) through the
  // row's three control values, worked out at every u on its own so that the row goes through vector lanes: in
  // float, as offsets from the centre, which are small, then moved by the centre.
  const double du = kLevelSpacing[level] / kGridExtent[grid];
  float us[kTemplateSide];
  for (int i = 0; i < side; ++i) us[i] = static_cast<float>((i - support.Half) * du);
  const double centreX = cx[kCentreControl];
  const double centreY = cy[kCentreControl];
  const auto baseX = static_cast<float>(centreX);
  const auto baseY = static_cast<float>(centreY);
  for (int j = 0; j < side; ++j) {
    const auto& wj = weights[first + j];
    double rx[3];
    double ry[3];
    for (int a = 0; a < 3; ++a) {
      rx[a] = wj[0] * cx[a] + wj[1] * cx[a + 3] + wj[2] * cx[a + 6] - centreX;
      ry[a] = wj[0] * cy[a] + wj[1] * cy[a + 3] + wj[2] * cy[a + 6] - centreY;
    }
    // x(u) = r1 + u (r2 - r0) / 2 + u² (r0 + r2 - 2 r1) / 2.
    const auto ax = static_cast<float>(rx[1]);
    const auto bx = static_cast<float>((rx[2] - rx[0]) / 2);
    const auto qx = static_cast<float>((rx[0] + rx[2] - 2 * rx[1]) / 2);
    const auto ay = static_cast<float>(ry[1]);
    const auto by = static_cast<float>((ry[2] - ry[0]) / 2);
    const auto qy = static_cast<float>((ry[0] + ry[2] - 2 * ry[1]) / 2);
    float* xsRow = xs + j * side;
    float* ysRow = ys + j * side;
    for (int i = 0; i < side; ++i) {
      const float u = us[i];
      xsRow[i] = baseX + (ax + u * (bx + u * qx));
      ysRow[i] = baseY + (ay + u * (by + u * qy));
    }
  }
}

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
__attribute__((target("avx2,fma"))) void PositionsWide(const TLanding& landing, int view, int level,
                                                       const TSupport& support, double left, double top, float* xs,
                                                       float* ys) {
  PositionsOf(landing, view, level, support, left, top, xs, ys);
}
#define PANOLOT_WIDE_POSITIONS 1
#endif

}  // namespace

void TemplatePositions(const TLanding& landing, int view, int level, const TSupport& support, double left,
                       double top, float* xs, float* ys) {
#ifdef PANOLOT_WIDE_POSITIONS
  if (correlation::HasAvx2Fma()) return PositionsWide(landing, view, level, support, left, top, xs, ys);
#endif
  PositionsOf(landing, view, level, support, left, top, xs, ys);
}

void TemplateBounds(const TLanding& landing, int view, int level, double& left, double& top, double& right,
                    double& bottom) {
  // The corners, the middles of the edges and the centre bound the biquadratic surface closely enough for the
  // margins the planes keep.
  const int grid = GridOfLevel(level);
  const auto& weights = kWeights.W[level];
  left = top = std::numeric_limits<double>::max();
  right = bottom = std::numeric_limits<double>::lowest();
  for (int j : {0, kTemplateHalf, kTemplateSide - 1}) {
    for (int i : {0, kTemplateHalf, kTemplateSide - 1}) {
      double x = 0;
      double y = 0;
      for (int b = 0; b < 3; ++b) {
        for (int a = 0; a < 3; ++a) {
          const double w = weights[j][b] * weights[i][a];
          x += w * landing.X[view][grid][a + 3 * b];
          y += w * landing.Y[view][grid][a + 3 * b];
        }
      }
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
}

TSurveyPlane::TSurveyPlane(const TPanoImageView& image, const TLevelTemplate& level, std::int32_t left,
                           std::int32_t top, std::int32_t width, std::int32_t height)
    : Left_(left), Top_(top), Width_(width), Height_(height) {
  const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  Values_.reset(new float[size + kPlanePadding]);
  constexpr float kNone = std::numeric_limits<float>::quiet_NaN();
  std::fill(Values_.get() + size, Values_.get() + size + kPlanePadding, kNone);
  const float grey = ChannelValue(level, kGreyLevel, kGreyLevel, kGreyLevel);
  // Rows outside the picture are NaN, and so are columns beyond its width.
  const std::int64_t firstRow = std::clamp<std::int64_t>(std::int64_t{image.FirstRow} - top, 0, height);
  const std::int64_t endRow =
      std::clamp<std::int64_t>(std::int64_t{image.FirstRow} + image.Height - top, firstRow, height);
  // A run of neighbouring columns at a time, row by row: each row's pixels of the run are read in order and their
  // channel worked out in vector lanes, then set down the run's columns. Long runs, so that each row's page is
  // visited seldom.
  constexpr std::int32_t kRun = 512;
  float channel[kRun];
  auto fill = [&](auto hue) {
    for (std::int32_t c = 0; c < width;) {
      const std::int32_t x = ((left + c) % PanoWidth + PanoWidth) % PanoWidth;
      if (x >= image.Width) {
        std::fill(Values_.get() + static_cast<std::size_t>(c) * height,
                  Values_.get() + static_cast<std::size_t>(c + 1) * height, kNone);
        ++c;
        continue;
      }
      const std::int32_t run = std::min({kRun, width - c, image.Width - x});
      for (std::int32_t i = 0; i < run; ++i) {
        float* column = Values_.get() + static_cast<std::size_t>(c + i) * height;
        std::fill(column, column + firstRow, kNone);
        std::fill(column + endRow, column + height, kNone);
      }
      for (std::int64_t r = firstRow; r < endRow; ++r) {
        const std::uint32_t* row = image.Pixels + static_cast<std::ptrdiff_t>(top + r - image.FirstRow) * image.Stride + x;
        for (std::int32_t i = 0; i < run; ++i) {
          const std::uint32_t p = row[i];
          const auto red = static_cast<float>((p >> 16) & 0xFFu);
          const auto green = static_cast<float>((p >> 8) & 0xFFu);
          const auto blue = static_cast<float>(p & 0xFFu);
          // As ChannelValue, with the choice of channel taken out of the loop.
          if constexpr (decltype(hue)::value)
            channel[i] = static_cast<float>((level.Axis[0] * red + level.Axis[1] * green) * 255 /
                                            (red + green + blue + kHueFloor)) -
                         grey;
          else
            channel[i] = level.Axis[0] * red + level.Axis[1] * green + level.Axis[2] * blue - grey;
        }
        float* target = Values_.get() + static_cast<std::size_t>(c) * height + r;
        for (std::int32_t i = 0; i < run; ++i) target[static_cast<std::size_t>(i) * height] = channel[i];
      }
      c += run;
    }
  };
  if (level.Hue)
    fill(std::true_type{});
  else
    fill(std::false_type{});
}

namespace {

// The template level and sample positions for a landing in survey panorama view; false, with the reason, where
// that survey panorama cannot be compared there.
struct TPlaced {
  int Level = -1;
  TNoScore Why = TNoScore::None;
  const TSurveyPlane* Plane = nullptr;
  float Xs[kTemplateSamples];
  float Ys[kTemplateSamples];

  int Support = 0;

  bool Place(const TLanding& landing, int view, const TTemplate& templ, const TSurveyPlanes& planes) {
    Level = ComparedLevel(templ, landing, view, Why);
    if (Level < 0) return false;
    const TLevelTemplate& t = templ.Levels[Level];
    Support = t.Support;
    if (!t.Usable()) {
      Why = t.Inside ? TNoScore::NoTexture : TNoScore::StationEdge;
      return false;
    }
    Plane = &planes[view][Level];
    if (Plane->Empty()) {
      Why = TNoScore::OutsidePicture;
      return false;
    }
    TemplatePositions(landing, view, Level, kSupports[Support], Plane->Left(), Plane->Top(), Xs, Ys);
    return true;
  }

  TViewScore Invalid() const { return TViewScore{false, Why == TNoScore::None ? TNoScore::OutsidePicture : Why, Level, 0, 0}; }
};

}  // namespace

TViewScore ScoreRows(const TTemplate& templ, const TSurveyPlanes& planes, const TLanding& landing, int view) {
  TPlaced placed;
  double scores[kVerticalOffsets];
  if (!placed.Place(landing, view, templ, planes)) return placed.Invalid();
  if (!OffsetCorrelations<kVerticalOffsets>(templ.Levels[placed.Level], *placed.Plane, placed.Xs, placed.Ys, 0,
                                            scores))
    return placed.Invalid();
  const int best = BestOf(scores, kVerticalOffsets);
  if (best < 0) return placed.Invalid();
  return TViewScore{true, TNoScore::None, placed.Level, scores[best], static_cast<double>(best - kVerticalSearch)};
}

TViewScore ScoreRefined(const TTemplate& templ, const TSurveyPlanes& planes, const TLanding& landing, int view) {
  TPlaced placed;
  double scores[kVerticalOffsets];
  if (!placed.Place(landing, view, templ, planes)) return placed.Invalid();
  const TLevelTemplate& level = templ.Levels[placed.Level];
  if (!OffsetCorrelations<kVerticalOffsets>(level, *placed.Plane, placed.Xs, placed.Ys, 0, scores))
    return placed.Invalid();
  const int bestK = BestOf(scores, kVerticalOffsets);
  if (bestK < 0) return placed.Invalid();
  TViewScore best{true, TNoScore::None, placed.Level, scores[bestK], static_cast<double>(bestK - kVerticalSearch)};
  if (bestK == 0 || bestK == kVerticalOffsets - 1 || std::isnan(scores[bestK - 1]) || std::isnan(scores[bestK + 1]))
    return best;
  // The vertex of the parabola through the best offset and its neighbours.
  const double below = scores[bestK - 1];
  const double above = scores[bestK + 1];
  const double curvature = below - 2 * scores[bestK] + above;
  if (curvature >= 0) return best;
  const double shift = std::clamp(0.5 * (below - above) / curvature, -0.5, 0.5);
  const double offset = best.VerticalOffset + shift;
  const double score = CorrelationAt(level, *placed.Plane, placed.Xs, placed.Ys, offset);
  if (!std::isnan(score) && score > best.Score) {
    best.Score = score;
    best.VerticalOffset = offset;
  }
  return best;
}

TViewScore TOffsetTracker::Score(const TTemplate& templ, const TSurveyPlanes& planes, const TLanding& landing,
                                 int view) {
  if (Last_ < 0 || ++Since_ >= kFullSearchEvery) {
    Since_ = 0;
    const TViewScore score = ScoreRows(templ, planes, landing, view);
    Last_ = score.Valid ? static_cast<int>(score.VerticalOffset) + kVerticalSearch : -1;
    return score;
  }
  TPlaced placed;
  if (!placed.Place(landing, view, templ, planes)) {
    Last_ = -1;
    return placed.Invalid();
  }
  const TLevelTemplate& level = templ.Levels[placed.Level];
  const TSurveyPlane& plane = *placed.Plane;
  // Three offsets around the last best one, then three more beyond whichever edge the best lies at.
  double scores[kVerticalOffsets];
  std::fill(std::begin(scores), std::end(scores), std::numeric_limits<double>::quiet_NaN());
  int first = std::clamp(Last_ - 1, 0, kVerticalOffsets - 3);
  int low = first;
  int high = first + 3;
  if (!OffsetCorrelations<3>(level, plane, placed.Xs, placed.Ys, first, scores + first)) {
    Last_ = -1;
    return placed.Invalid();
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
    if (!OffsetCorrelations<3>(level, plane, placed.Xs, placed.Ys, first, more)) break;
    for (int k = 0; k < 3; ++k) {
      if (first + k < low || first + k >= high) scores[first + k] = more[k];
    }
    low = std::min(low, first);
    high = std::max(high, first + 3);
  }
  const int best = low + BestOf(scores + low, high - low);
  if (best < low) {
    Last_ = -1;
    return placed.Invalid();
  }
  Last_ = best;
  return TViewScore{true, TNoScore::None, placed.Level, scores[best], static_cast<double>(best - kVerticalSearch)};
}
