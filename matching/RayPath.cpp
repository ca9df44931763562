#include "matching/RayPath.h"

#include <algorithm>
#include <cmath>

#include "core/Errors.h"
#include "core/Projection.h"
#include "matching/PanoGeometry.h"

namespace {

// Knots: the largest step in the logarithm of the distance, the smallest one the path is split to, and the
// centre motion in pixels above which an interval is split.
constexpr Extended kMaxKnotStep = 0.1L;
constexpr Extended kMinKnotStep = 1e-5L;
constexpr double kMaxKnotMotion = 24;
// An interval whose ends differ in validity is split down to this step, to find where the template leaves a
// survey panorama.
constexpr Extended kValidityStep = 1e-3L;
// A bound on the knots for rays that pass through a survey position.
constexpr std::size_t kMaxKnots = 20000;

const Extended kFarthestS = std::log(kFarthestDistance);

// Survey panorama view (1 or 2) of the cursor as the projection left it: real column and row.
void SurveyPixel(const TCursorPoint& cursor, int view, Extended& x, Extended& y) {
  const TDirection<Extended> direction = CursorDirection(cursor, view);
  x = AzimuthToColumn(direction.Azimuth);
  y = ElevationToRow(direction.Elevation);
}

bool ValidityDiffers(const TLanding& a, const TLanding& b) {
  return a.Valid != b.Valid;
}

}  // namespace

Extended DistanceAt(Extended s) {
  if (s <= 0) return kNearestDistance;
  if (s >= kFarthestS) return kFarthestDistance;
  return std::exp(s);
}

TTemplateRay::TTemplateRay(const TSurvey& survey) : Survey_(survey) {
  CentreColumn_ = FoldedColumn(Survey_.FCursor.P0a);
  CentreRow_ = ElevationToRow(Survey_.FCursor.P0e);
}

bool TTemplateRay::LandSample(Extended distance, Extended di, Extended dj, int view, Extended& x, Extended& y) {
  TCursorPoint& cursor = Survey_.FCursor;
  cursor.P0a = ColumnToAzimuth(CentreColumn_ + di);
  cursor.P0e = RowToElevation(CentreRow_ + dj);
  cursor.P0m = distance;
  try {
    ComputeSurveyAngles(Survey_);
  } catch (const EPanolotError&) {
    return false;
  }
  SurveyPixel(cursor, view, x, y);
  return true;
}

TLanding TTemplateRay::Land(Extended distance) {
  TLanding landing;
  landing.Valid = {true, true};
  for (int c = 0; c < kControlCount; ++c) {
    TCursorPoint& cursor = Survey_.FCursor;
    cursor.P0a = ColumnToAzimuth(CentreColumn_ + kControlOffset[c % 3]);
    cursor.P0e = RowToElevation(CentreRow_ + kControlOffset[c / 3]);
    cursor.P0m = distance;
    try {
      ComputeSurveyAngles(Survey_);
    } catch (const EPanolotError&) {
      return TLanding{};
    }
    for (int v = 0; v < 2; ++v) {
      Extended x = 0;
      Extended y = 0;
      SurveyPixel(cursor, v + 1, x, y);
      landing.X[v][c] = static_cast<double>(x);
      landing.Y[v][c] = static_cast<double>(y);
    }
  }
  for (int v = 0; v < 2; ++v) {
    const double cx = landing.X[v][kCentreControl];
    const double cy = landing.Y[v][kCentreControl];
    for (int c = 0; c < kControlCount; ++c) {
      if (std::abs(landing.X[v][c] - cx) > kMaxLandingSpread || std::abs(landing.Y[v][c] - cy) > kMaxLandingSpread)
        landing.Valid[v] = false;
    }
  }
  return landing;
}

double CentreMotion(const TLanding& from, const TLanding& to) {
  double motion = 0;
  for (int v = 0; v < 2; ++v) {
    if (!from.Valid[v] || !to.Valid[v]) continue;
    motion = std::max(motion, std::abs(to.X[v][kCentreControl] - from.X[v][kCentreControl]));
    motion = std::max(motion, std::abs(to.Y[v][kCentreControl] - from.Y[v][kCentreControl]));
  }
  return motion;
}

TRayPath::TRayPath(TTemplateRay& ray) {
  Knots_.push_back({0, ray.Land(kNearestDistance)});
  Extended step = kMaxKnotStep;
  while (Knots_.back().S < kFarthestS) {
    const TRayKnot& last = Knots_.back();
    const Extended s = std::min(last.S + step, kFarthestS);
    TRayKnot next{s, ray.Land(DistanceAt(s))};
    const double motion = CentreMotion(last.Landing, next.Landing);
    const Extended width = s - last.S;
    const bool split = Knots_.size() < kMaxKnots &&
                       ((motion > kMaxKnotMotion && width > kMinKnotStep) ||
                        (ValidityDiffers(last.Landing, next.Landing) && width > kValidityStep));
    if (split) {
      step = width / 2;
      continue;
    }
    Knots_.push_back(next);
    if (motion < kMaxKnotMotion / 4) step = std::min(step * 2, kMaxKnotStep);
  }
}

TLanding TRayPath::At(std::size_t interval, Extended s) const {
  const TRayKnot& a = Knots_[interval];
  const TRayKnot& b = Knots_[interval + 1];
  TLanding landing;
  for (int v = 0; v < 2; ++v) {
    if (!a.Landing.Valid[v] || !b.Landing.Valid[v]) continue;
    landing.Valid[v] = true;
    // Lagrange interpolation through up to four knots: the interval's ends and the valid neighbours.
    std::size_t used[4];
    int count = 0;
    if (interval > 0 && Knots_[interval - 1].Landing.Valid[v]) used[count++] = interval - 1;
    used[count++] = interval;
    used[count++] = interval + 1;
    if (interval + 2 < Knots_.size() && Knots_[interval + 2].Landing.Valid[v]) used[count++] = interval + 2;
    double weight[4];
    for (int i = 0; i < count; ++i) {
      Extended w = 1;
      for (int j = 0; j < count; ++j) {
        if (j != i) w *= (s - Knots_[used[j]].S) / (Knots_[used[i]].S - Knots_[used[j]].S);
      }
      weight[i] = static_cast<double>(w);
    }
    for (int c = 0; c < kControlCount; ++c) {
      double x = 0;
      double y = 0;
      for (int i = 0; i < count; ++i) {
        x += weight[i] * Knots_[used[i]].Landing.X[v][c];
        y += weight[i] * Knots_[used[i]].Landing.Y[v][c];
      }
      landing.X[v][c] = x;
      landing.Y[v][c] = y;
    }
  }
  return landing;
}

std::vector<TCandidate> TRayPath::Candidates(double maxMotion) const {
  std::vector<TCandidate> candidates;
  for (std::size_t i = 0; i + 1 < Knots_.size(); ++i) {
    const TRayKnot& a = Knots_[i];
    const TRayKnot& b = Knots_[i + 1];
    const double motion = CentreMotion(a.Landing, b.Landing);
    const int steps = std::max(1, static_cast<int>(std::ceil(motion / maxMotion)));
    for (int k = 0; k < steps; ++k) {
      const Extended s = a.S + (b.S - a.S) * k / steps;
      candidates.push_back({s, DistanceAt(s), i});
    }
  }
  candidates.push_back({Knots_.back().S, kFarthestDistance, Knots_.size() - 2});
  return candidates;
}
