/*
 * Carries a square of directions around the cursor out to a given distance and works out where it
 * lands in the two survey panoramas. TTemplateRay prepares everything that does not depend on the
 * distance, then projects one distance per call. TRayPath calls it at growing distances, keeps the
 * results as knots ordered by the logarithm of the distance, and from then on answers from those
 * knots without the ray. Candidates names intervals by knot index, so an index is good for the
 * path it came from and for turned copies of it, which keep the same knot distances.
 */
#include "matching/RayPath.h"

#include <algorithm>
#include <cmath>

#include "core/CheckedMath.h"
#include "core/Errors.h"
#include "core/Projection.h"
#include "matching/PanoGeometry.h"

namespace {

// Knots: the largest step in the logarithm of the distance, the smallest one the path is split to, and the
// centre motion in pixels above which an interval is split.
constexpr Extended kMaxKnotStep = 0.1L;
// An interval is split while it is wider than this, so an accepted one may be as narrow as half of
// it.
constexpr Extended kMinKnotStep = 1e-5L;
constexpr double kMaxKnotMotion = 24;
// An interval whose ends differ in validity is split down to this step, to find where the template leaves a
// survey panorama.
constexpr Extended kValidityStep = 1e-3L;
// A bound on the knots for rays that pass through a survey position.
constexpr std::size_t kMaxKnots = 20000;

// The logarithms are needed to place the first and last knot and to let DistanceAt recognise the
// ends of the range.
const Extended kNearestS = std::log(kNearestDistance);
const Extended kFarthestS = std::log(kFarthestDistance);

// Survey panorama view (1 or 2) of the cursor as the projection left it: real column and row.
void SurveyPixel(const TCursorPoint& cursor, int view, Extended& x, Extended& y) {
  // Views count from 1 here but from 0 in TLanding.
  const TDirection<Extended> direction = CursorDirection(cursor, view);
  x = AzimuthToColumn(direction.Azimuth);
  y = ElevationToRow(direction.Elevation);
}

// Whether the finest grid stays within kMaxLandingSpread of its centre in survey panorama view.
bool WithinSpread(const TLanding& landing, int view) {
  // Testing grid 0 is enough by definition: the limit is a multiple of that grid's extent, and the
  // wider grids do not decide validity.
  const double cx = landing.CentreX(view);
  const double cy = landing.CentreY(view);
  for (int c = 0; c < kControlCount; ++c) {
    if (std::abs(landing.X[view][0][c] - cx) > kMaxLandingSpread ||
        std::abs(landing.Y[view][0][c] - cy) > kMaxLandingSpread)
      return false;
  }
  return true;
}

// Compares both survey panoramas at once: a change in either one counts as a difference.
bool ValidityDiffers(const TLanding& a, const TLanding& b) {
  return a.Valid != b.Valid;
}

}  // namespace

// The ends are returned as constants because exp(log(x)) may round to a value just outside the
// range.
Extended DistanceAt(Extended s) {
  if (s <= kNearestS) return kNearestDistance;
  if (s >= kFarthestS) return kFarthestDistance;
  return std::exp(s);
}

// Survey_ is the ray's own copy, so the heights computed here and the cursor that LandSample
// overwrites never reach the caller's survey.
TTemplateRay::TTemplateRay(const TSurvey& survey, int grids) : Survey_(survey), Grids_(grids) {
  CentreColumn_ = FoldedColumn(Survey_.FCursor.P0a);
  CentreRow_ = ElevationToRow(Survey_.FCursor.P0e);
  // The survey positions' heights depend on the alignment alone, and the parts of each control sample's
  // projection that do not depend on the distance on its direction alone: worked out once for every landing.
  // Where one of them fails, every landing fails.
  try {
    ComputeHeightOffsets(Survey_);
    HeightsKnown_ = true;
    for (int g = 0; g < Grids_; ++g) {
      for (int c = 0; c < kControlCount; ++c) {
        // Control 5 gives c % 3 - 1 = 1 and c / 3 - 1 = 0: one extent to the right in the centre's
        // row. The push order makes the index g * kControlCount + c, which Land relies on.
        Controls_.emplace_back(Survey_, ColumnToAzimuth(CentreColumn_ + (c % 3 - 1) * kGridExtent[g]),
                               RowToElevation(CentreRow_ + (c / 3 - 1) * kGridExtent[g]));
      }
    }
    ControlsKnown_ = true;
  } catch (const EPanolotError&) {
    // Controls_ may be partly filled here, so Land tests ControlsKnown_ before indexing it.
    // HeightsKnown_ can still be true, which leaves LandSample usable.
    ControlsKnown_ = false;
  }
}

bool TTemplateRay::Project() {
  if (!HeightsKnown_) return false;
  try {
    ComputeSurveyAnglesAtHeights(Survey_);
  } catch (const EPanolotError&) {
    return false;
  }
  return true;
}

// The centre is kept in CentreColumn_ and CentreRow_, so overwriting the cursor does not make
// later samples drift. On false, x and y are left untouched.
bool TTemplateRay::LandSample(Extended distance, Extended di, Extended dj, int view, Extended& x, Extended& y) {
  TCursorPoint& cursor = Survey_.FCursor;
  cursor.P0a = ColumnToAzimuth(CentreColumn_ + di);
  cursor.P0e = RowToElevation(CentreRow_ + dj);
  cursor.P0m = distance;
  if (!Project()) return false;
  SurveyPixel(cursor, view, x, y);
  return true;
}

// A ray at elevation e and azimuth offset a meets an upright plane at a distance proportional to 1
// / (cos e * cos(a - turn)), so the ratio to the centre's distance is centreFactor / factor. With
// the centre level, turn 60 and a level control 10 degrees across, that is 0.5 / 0.643 = 0.778, a
// shift of about -0.25: nearer than the centre. On false, shifts may be partly written.
bool TTemplateRay::TiltShifts(double turn, TTiltShifts& shifts) const {
  const Extended centreAzimuth = ColumnToAzimuth(CentreColumn_);
  const Extended centreFactor = std::cos(RowToElevation(CentreRow_) * kDegToRad) * std::cos(turn * kDegToRad);
  for (int g = 0; g < Grids_; ++g) {
    for (int c = 0; c < kControlCount; ++c) {
      Extended across = ColumnToAzimuth(CentreColumn_ + (c % 3 - 1) * kGridExtent[g]) - centreAzimuth;
      // Brings the difference to the short way round: 1 - 359 = -358 becomes 2.
      across -= 360 * std::round(across / 360);
      const Extended factor = std::cos(RowToElevation(CentreRow_ + (c / 3 - 1) * kGridExtent[g]) * kDegToRad) *
                              std::cos((across - turn) * kDegToRad);
      // Beyond a tenfold distance the plane is seen so edge-on that nothing of it can be matched.
      if (!(factor > centreFactor / 10)) return false;
      shifts[g][c] = std::log(centreFactor / factor);
    }
  }
  return true;
}

TLanding TTemplateRay::Land(Extended distance, const TTiltShifts* tilt) {
  if (!ControlsKnown_) return TLanding{};
  TLanding landing;
  landing.Valid = {true, true};
  for (int g = 0; g < Grids_; ++g) {
    for (int c = 0; c < kControlCount; ++c) {
      // The centre is the same direction in each grid and its tilt shift is zero, so grid 0's
      // result serves the wider grids too.
      if (g > 0 && c == kCentreControl) {
        for (int v = 0; v < 2; ++v) {
          landing.X[v][g][c] = landing.X[v][0][c];
          landing.Y[v][g][c] = landing.Y[v][0][c];
        }
        continue;
      }
      std::array<Extended, 4> angles{};
      try {
        Controls_[static_cast<std::size_t>(g * kControlCount + c)].Project(
            tilt != nullptr ? distance * std::exp((*tilt)[g][c]) : distance, angles[0], angles[1], angles[2],
            angles[3]);
      } catch (const EPanolotError&) {
        return TLanding{};
      }
      for (int v = 0; v < 2; ++v) {
        // The four angles are azimuth and elevation for the first survey panorama, then the same
        // pair for the second.
        landing.X[v][g][c] = static_cast<double>(AzimuthToColumn(angles[2 * v]));
        landing.Y[v][g][c] = static_cast<double>(ElevationToRow(angles[2 * v + 1]));
      }
    }
  }
  for (int v = 0; v < 2; ++v) landing.Valid[v] = WithinSpread(landing, v);
  return landing;
}

double CentreMotion(const TLanding& from, const TLanding& to) {
  double motion = 0;
  for (int v = 0; v < 2; ++v) {
    if (!from.Valid[v] || !to.Valid[v]) continue;
    motion = std::max(motion, std::abs(to.CentreX(v) - from.CentreX(v)));
    motion = std::max(motion, std::abs(to.CentreY(v) - from.CentreY(v)));
  }
  return motion;
}

// The step adapts to the motion. If a step of 0.1 moves the centre 60 pixels and 0.05 moves it 30,
// both are refused; 0.025 with 15 pixels is kept, and the next step stays 0.025 because 15 is not
// below 6.
TRayPath::TRayPath(TTemplateRay& ray) : Grids_(ray.Grids()) {
  Knots_.push_back({kNearestS, ray.Land(kNearestDistance)});
  Extended step = kMaxKnotStep;
  while (Knots_.back().S < kFarthestS) {
    // This refers into Knots_ and must not be used after the push_back below, which may move the
    // elements.
    const TRayKnot& last = Knots_.back();
    // Cutting the step at kFarthestS puts the last knot exactly there, which is what ends the
    // loop.
    const Extended s = std::min(last.S + step, kFarthestS);
    TRayKnot next{s, ray.Land(DistanceAt(s))};
    const double motion = CentreMotion(last.Landing, next.Landing);
    const Extended width = s - last.S;
    const bool split = Knots_.size() < kMaxKnots &&
                       ((motion > kMaxKnotMotion && width > kMinKnotStep) ||
                        (ValidityDiffers(last.Landing, next.Landing) && width > kValidityStep));
    if (split) {
      // Halves the width really tried, not step: near the far end step may be larger than the
      // width, and half of it could be cut back to the same s again.
      step = width / 2;
      continue;
    }
    Knots_.push_back(next);
    if (motion < kMaxKnotMotion / 4) step = std::min(step * 2, kMaxKnotStep);
  }
}

// With four knots at 0, 1, 2 and 3 and s = 1.5 the weights are -1/16, 9/16, 9/16 and -1/16. At the
// path's ends, or beside an invalid knot, three or two knots remain and the curve becomes
// quadratic or linear. Knot distances must differ, or a denominator would be zero.
int TRayPath::Weights(std::size_t interval, Extended s, int view, std::size_t used[4], double weight[4]) const {
  if (!Knots_[interval].Landing.Valid[view] || !Knots_[interval + 1].Landing.Valid[view]) return 0;
  // Lagrange interpolation through up to four knots: the interval's ends and the valid neighbours.
  int count = 0;
  if (interval > 0 && Knots_[interval - 1].Landing.Valid[view]) used[count++] = interval - 1;
  used[count++] = interval;
  used[count++] = interval + 1;
  if (interval + 2 < Knots_.size() && Knots_[interval + 2].Landing.Valid[view]) used[count++] = interval + 2;
  // In double, one division a weight: the differences of the logarithms are small and far from rounding.
  double from[4];
  for (int j = 0; j < count; ++j) from[j] = static_cast<double>(s - Knots_[used[j]].S);
  for (int i = 0; i < count; ++i) {
    double numerator = 1;
    double denominator = 1;
    for (int j = 0; j < count; ++j) {
      if (j == i) continue;
      numerator *= from[j];
      denominator *= static_cast<double>(Knots_[used[i]].S - Knots_[used[j]].S);
    }
    weight[i] = numerator / denominator;
  }
  return count;
}

void TRayPath::Interpolate(const std::size_t used[4], const double weight[4], int count, int view, int grid,
                           int control, TLanding& landing) const {
  double x = 0;
  double y = 0;
  for (int i = 0; i < count; ++i) {
    x += weight[i] * Knots_[used[i]].Landing.X[view][grid][control];
    y += weight[i] * Knots_[used[i]].Landing.Y[view][grid][control];
  }
  landing.X[view][grid][control] = x;
  landing.Y[view][grid][control] = y;
}

// The second survey panorama mostly interpolates through the same knots as the first: their weights are then
// the same numbers, worked out once.
int TRayPath::BothWeights(std::size_t interval, Extended s, std::size_t used[2][4], double weight[2][4],
                          int count[2]) const {
  count[0] = Weights(interval, s, 0, used[0], weight[0]);
  const auto& knots = Knots_;
  // The weights can be shared when both views would pick the same knots: both ends valid in each,
  // and each outer neighbour either absent or equally valid in the two.
  const bool same = count[0] > 0 && knots[interval].Landing.Valid[1] && knots[interval + 1].Landing.Valid[1] &&
                    (interval == 0 || knots[interval - 1].Landing.Valid[1] == knots[interval - 1].Landing.Valid[0]) &&
                    (interval + 2 >= knots.size() ||
                     knots[interval + 2].Landing.Valid[1] == knots[interval + 2].Landing.Valid[0]);
  if (!same) {
    count[1] = Weights(interval, s, 1, used[1], weight[1]);
    return count[1];
  }
  count[1] = count[0];
  for (int i = 0; i < count[0]; ++i) {
    used[1][i] = used[0][i];
    weight[1][i] = weight[0][i];
  }
  return count[1];
}

TLanding TRayPath::At(std::size_t interval, Extended s) const {
  return At(interval, s, 0, 2, Grids_);
}

TLanding TRayPath::At(std::size_t interval, Extended s, int firstView, int endView, int grids) const {
  TLanding landing;
  std::size_t usedBoth[2][4];
  double weightBoth[2][4];
  int counts[2] = {0, 0};
  // View indices are 0 and 1 here with endView exclusive, so a difference of 2 means both.
  if (endView - firstView == 2) {
    BothWeights(interval, s, usedBoth, weightBoth, counts);
  } else {
    counts[firstView] = Weights(interval, s, firstView, usedBoth[firstView], weightBoth[firstView]);
  }
  // The knots hold no landings for grids beyond Grids_, so asking for more must not read them.
  grids = std::min(grids, Grids_);
  for (int v = firstView; v < endView; ++v) {
    const std::size_t* used = usedBoth[v];
    const double* weight = weightBoth[v];
    const int count = counts[v];
    if (count == 0) continue;
    landing.Valid[v] = true;
    for (int g = 0; g < grids; ++g) {
      for (int c = 0; c < kControlCount; ++c) Interpolate(used, weight, count, v, g, c, landing);
    }
  }
  return landing;
}

TLanding TRayPath::AtShifted(std::size_t interval, Extended s, const TTiltShifts& shifts) const {
  TLanding landing;
  landing.Valid = {true, true};
  for (int g = 0; g < Grids_; ++g) {
    for (int c = 0; c < kControlCount; ++c) {
      const Extended at = s + shifts[g][c];
      // One control off the path discards the landing in both views, since the knots would have to
      // be extrapolated. Near the ends of the range a turned surface may therefore have no valid
      // landing.
      if (at < Knots_.front().S || at > Knots_.back().S) return TLanding{};
      // Each control has its own distance and may fall in another interval than the centre. The
      // walk starts from the given interval, goes down until the knot is not beyond the distance,
      // then up, stopping at the last interval.
      std::size_t k = interval;
      while (k > 0 && Knots_[k].S > at) --k;
      while (k + 2 < Knots_.size() && Knots_[k + 1].S < at) ++k;
      std::size_t usedBoth[2][4];
      double weightBoth[2][4];
      int counts[2];
      BothWeights(k, at, usedBoth, weightBoth, counts);
      for (int v = 0; v < 2; ++v) {
        if (!landing.Valid[v]) continue;
        const std::size_t* used = usedBoth[v];
        const double* weight = weightBoth[v];
        const int count = counts[v];
        if (count == 0) {
          landing.Valid[v] = false;
          continue;
        }
        Interpolate(used, weight, count, v, g, c, landing);
      }
    }
  }
  for (int v = 0; v < 2; ++v) {
    // Tested again because the controls now come from different distances, so the knots' own
    // spread test does not cover this combination.
    if (landing.Valid[v] && !WithinSpread(landing, v)) landing.Valid[v] = false;
  }
  return landing;
}

TRayPath TRayPath::Turned(const TTiltShifts& shifts) const {
  TRayPath turned;
  turned.Grids_ = Grids_;
  turned.Knots_.reserve(Knots_.size());
  // The last knot begins no interval, so it is evaluated at the upper end of the one before.
  for (std::size_t k = 0; k < Knots_.size(); ++k)
    turned.Knots_.push_back({Knots_[k].S, AtShifted(std::min(k, Knots_.size() - 2), Knots_[k].S, shifts)});
  return turned;
}

TLanding TRayPath::AtShifted(Extended s, const TTiltShifts* shifts) const {
  s = std::clamp(s, Knots_.front().S, Knots_.back().S);
  const auto above = std::upper_bound(Knots_.begin(), Knots_.end(), s,
                                      [](Extended value, const TRayKnot& knot) { return value < knot.S; });
  // The interval starts at the last knot not beyond s. With knots at 0, 1 and 2, s = 1 gives
  // interval 1; s = 2 would give 2 and is clamped to 1.
  const auto interval = static_cast<std::size_t>(
      std::clamp<std::ptrdiff_t>(above - Knots_.begin() - 1, 0, static_cast<std::ptrdiff_t>(Knots_.size()) - 2));
  return shifts != nullptr ? AtShifted(interval, s, *shifts) : At(interval, s);
}

std::vector<TCandidate> TRayPath::Candidates(double maxMotion) const {
  std::vector<TCandidate> candidates;
  for (std::size_t i = 0; i + 1 < Knots_.size(); ++i) {
    const TRayKnot& a = Knots_[i];
    const TRayKnot& b = Knots_[i + 1];
    const double motion = CentreMotion(a.Landing, b.Landing);
    // A motion of 10 with maxMotion 4 gives 3 steps, at 0, 1/3 and 2/3 of the interval. Its end is
    // left to the next interval, so no distance comes twice. Without motion, or with no view valid
    // at both ends, one candidate remains. maxMotion must be above zero.
    const int steps = std::max(1, static_cast<int>(std::ceil(motion / maxMotion)));
    for (int k = 0; k < steps; ++k) {
      const Extended s = a.S + (b.S - a.S) * k / steps;
      candidates.push_back({s, DistanceAt(s), i});
    }
  }
  // The far end starts no interval, so it is added here and assigned to the last one.
  candidates.push_back({Knots_.back().S, kFarthestDistance, Knots_.size() - 2});
  return candidates;
}
