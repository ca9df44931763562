#include "matching/DistanceProposal.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/CheckedMath.h"
#include "core/Errors.h"
#include "core/Projection.h"
#include "matching/Correlation.h"
#include "matching/PanoGeometry.h"
#include "matching/RayPath.h"

namespace {

// Pixels a survey plane reaches beyond the landings of the path: the vertical search, and the bulge of the
// template between its control samples.
constexpr std::int32_t kPlaneMarginColumns = 4;
constexpr std::int32_t kPlaneMarginRows = kVerticalSearch + 4;

// A scanned candidate: where its template's centre lands in each survey panorama, and its scores.
struct TScanned {
  TCandidate Candidate;
  std::array<bool, 2> Landed{};
  std::array<double, 2> X{};
  std::array<double, 2> Y{};
  std::array<TViewScore, 2> Scores;
};

// The largest column or row difference of the centres over the survey panoramas where both landed.
double Motion(const TScanned& a, const TScanned& b) {
  double motion = 0;
  for (int v = 0; v < 2; ++v) {
    if (!a.Landed[v] || !b.Landed[v]) continue;
    motion = std::max({motion, std::abs(a.X[v] - b.X[v]), std::abs(a.Y[v] - b.Y[v])});
  }
  return motion;
}

bool Combined(const TScanned& scanned, double& score) {
  if (!scanned.Scores[0].Valid || !scanned.Scores[1].Valid) return false;
  score = std::min(scanned.Scores[0].Score, scanned.Scores[1].Score);
  return true;
}

double Separation(const TScanned& a, const TScanned& b, int view) {
  if (!a.Landed[view] || !b.Landed[view]) return 0;
  return std::abs(a.X[view] - b.X[view]);
}

// The plane of each survey panorama that every landing of the path reaches.
std::array<TLumaPlane, 2> CoveringPlanes(const TRayPath& path, const std::array<TPanoImageView, 3>& pictures) {
  std::array<TLumaPlane, 2> planes;
  for (int v = 0; v < 2; ++v) {
    double minX = std::numeric_limits<double>::max();
    double maxX = std::numeric_limits<double>::lowest();
    double minY = minX;
    double maxY = maxX;
    for (const TRayKnot& knot : path.Knots()) {
      if (!knot.Landing.Valid[v]) continue;
      for (int c = 0; c < kControlCount; ++c) {
        minX = std::min(minX, knot.Landing.X[v][c]);
        maxX = std::max(maxX, knot.Landing.X[v][c]);
        minY = std::min(minY, knot.Landing.Y[v][c]);
        maxY = std::max(maxY, knot.Landing.Y[v][c]);
      }
    }
    if (minX > maxX) continue;
    // Nothing lies beyond the picture's rows; a path across more than the whole circle cannot be.
    minY = std::max(minY, -static_cast<double>(kPlaneMarginRows));
    maxY = std::min(maxY, static_cast<double>(PanoHeight + kPlaneMarginRows));
    maxX = std::min(maxX, minX + 2.0 * PanoWidth);
    const auto left = static_cast<std::int32_t>(std::floor(minX)) - kPlaneMarginColumns;
    const auto top = static_cast<std::int32_t>(std::floor(minY)) - kPlaneMarginRows;
    const auto right = static_cast<std::int32_t>(std::ceil(maxX)) + kPlaneMarginColumns;
    const auto bottom = static_cast<std::int32_t>(std::ceil(maxY)) + kPlaneMarginRows;
    planes[v] = TLumaPlane(pictures[v + 1], left, top, right - left + 1, bottom - top + 1);
  }
  return planes;
}

// Exact landings and scores at one point of the ray.
struct TRefined {
  bool Valid = false;
  Extended S = 0;
  TLanding Landing;
  std::array<TViewScore, 2> Scores;
  double Objective = 0;
};

class TRefiner {
public:
  TRefiner(TTemplateRay& ray, const TTemplate& templ, const std::array<TLumaPlane, 2>& planes)
      : Ray_(ray), Template_(templ), Planes_(planes) {}

  // The point between lo and hi with the best objective (the mean of both survey panoramas' scores for view -1,
  // the one panorama's score otherwise), in steps of about kRefineMotion pixels and a parabola through the
  // best step and its neighbours.
  TRefined Best(Extended lo, Extended hi, int view) {
    const double motion = CentreMotion(Ray_.Land(DistanceAt(lo)), Ray_.Land(DistanceAt(hi)));
    const int steps = std::clamp(static_cast<int>(std::ceil(motion / kRefineMotion)), 2, 64);
    std::vector<TRefined> points;
    for (int k = 0; k <= steps; ++k) points.push_back(At(lo + (hi - lo) * k / steps, view));
    int best = -1;
    for (int k = 0; k <= steps; ++k) {
      if (points[k].Valid && (best < 0 || points[k].Objective > points[best].Objective)) best = k;
    }
    if (best < 0) return {};
    if (best == 0 || best == steps || !points[best - 1].Valid || !points[best + 1].Valid) return points[best];
    const double below = points[best - 1].Objective;
    const double above = points[best + 1].Objective;
    const double curvature = below - 2 * points[best].Objective + above;
    if (curvature >= 0) return points[best];
    const double shift = std::clamp(0.5 * (below - above) / curvature, -0.5, 0.5);
    const TRefined vertex = At(points[best].S + shift * (hi - lo) / steps, view);
    return vertex.Valid && vertex.Objective > points[best].Objective ? vertex : points[best];
  }

  TRefined At(Extended s, int view) {
    TRefined point;
    point.S = s;
    point.Landing = Ray_.Land(DistanceAt(s));
    for (int v = 0; v < 2; ++v) point.Scores[v] = ScoreRefined(Template_, Planes_[v], point.Landing, v);
    if (view >= 0) {
      point.Valid = point.Scores[view].Valid;
      point.Objective = point.Scores[view].Score;
    } else {
      point.Valid = point.Scores[0].Valid && point.Scores[1].Valid;
      point.Objective = (point.Scores[0].Score + point.Scores[1].Score) / 2;
    }
    return point;
  }

private:
  TTemplateRay& Ray_;
  const TTemplate& Template_;
  const std::array<TLumaPlane, 2>& Planes_;
};

// The refinement bracket of a scanned candidate: from its predecessor to its successor.
void Bracket(const std::vector<TScanned>& scanned, std::size_t index, Extended& lo, Extended& hi) {
  lo = scanned[index > 0 ? index - 1 : index].Candidate.S;
  hi = scanned[std::min(index + 1, scanned.size() - 1)].Candidate.S;
}

// Among the candidates within window pixels of the one at index (in survey panorama view, or in either for
// view -1), the one with the best score by rank.
template <class Rank>
std::size_t BestNear(const std::vector<TScanned>& scanned, std::size_t index, double window, int view, Rank rank) {
  auto within = [&](std::size_t i) {
    if (view >= 0) return Separation(scanned[i], scanned[index], view) <= window;
    return Motion(scanned[i], scanned[index]) <= window;
  };
  std::size_t best = index;
  double bestRank = 0;
  const bool ranked = rank(scanned[index], bestRank);
  if (!ranked) bestRank = std::numeric_limits<double>::lowest();
  for (int direction : {-1, 1}) {
    for (std::size_t i = index;;) {
      if ((direction < 0 && i == 0) || (direction > 0 && i + 1 >= scanned.size())) break;
      i = direction < 0 ? i - 1 : i + 1;
      if (!within(i)) break;
      double r = 0;
      if (rank(scanned[i], r) && r > bestRank) {
        bestRank = r;
        best = i;
      }
    }
  }
  return best;
}

// The angle in degrees at the point at the distance along the cursor's ray between the directions from the two
// survey positions, placed as the projection places them: survey position k at the horizontal distance
// sqrt(Dk² - Fk²) in the station's azimuth of it, Fk above the station's lens centre. heights: the survey with
// FHeight1 and FHeight2 computed.
double IntersectionAngle(const TSurvey& heights, Extended distance) {
  const TPanoAlignment& a = heights.Alignment;
  auto toward = [](Extended azimuth, Extended elevation, Extended length) {
    const Extended ce = std::cos(elevation * kDegToRad);
    return std::array<Extended, 3>{length * ce * std::sin(azimuth * kDegToRad),
                                   length * ce * std::cos(azimuth * kDegToRad), length * std::sin(elevation * kDegToRad)};
  };
  const auto point = toward(heights.FCursor.P0a, heights.FCursor.P0e, distance);
  const Extended aims[2] = {a.P1v0a, a.P2v0a};
  const Extended lengths[2] = {a.P1v0m, a.P2v0m};
  const Extended rises[2] = {heights.FHeight1, heights.FHeight2};
  std::array<std::array<Extended, 3>, 2> rays{};
  for (int k = 0; k < 2; ++k) {
    const Extended horizontal = std::sqrt(std::max<Extended>(0, lengths[k] * lengths[k] - rises[k] * rises[k]));
    const auto position = toward(aims[k], 0, horizontal);
    for (int i = 0; i < 3; ++i) rays[k][i] = point[i] - position[i] - (i == 2 ? rises[k] : 0);
  }
  Extended dot = 0;
  Extended first = 0;
  Extended second = 0;
  for (int i = 0; i < 3; ++i) {
    dot += rays[0][i] * rays[1][i];
    first += rays[0][i] * rays[0][i];
    second += rays[1][i] * rays[1][i];
  }
  if (first <= 0 || second <= 0) return 0;
  return static_cast<double>(std::acos(std::clamp<Extended>(dot / std::sqrt(first * second), -1, 1)) * kRadToDeg);
}

}  // namespace

bool CombinedScore(const TScorePoint& point, double& score) {
  if (!point.Valid[0] || !point.Valid[1]) return false;
  score = std::min(point.Score[0], point.Score[1]);
  return true;
}

TDistanceProposal ProposeDistance(const TSurvey& survey, const std::array<TPanoImageView, 3>& pictures) {
  TDistanceProposal result;
  using enum TProposalVerdict;
  if (pictures[0].Empty()) return result;
  result.Verdict = NoSurveyPicture1;
  if (pictures[1].Empty()) return result;
  result.Verdict = NoSurveyPicture2;
  if (pictures[2].Empty()) return result;

  TSurvey probe = survey;
  try {
    ComputeHeightOffsets(probe);
  } catch (const EPanolotError& error) {
    result.Verdict = ProjectionFailed;
    result.FailureText = error.what();
    return result;
  }

  TTemplateRay ray(survey);
  const TTemplate templ = SampleTemplate(pictures[0], ray.CentreColumn(), ray.CentreRow());
  result.Verdict = TemplateOutside;
  if (!templ.Inside) return result;
  result.TemplateContrast = templ.Contrast;
  result.Verdict = NoTexture;
  if (templ.Contrast < kMinTemplateContrast) return result;

  const TRayPath path(ray);
  const std::array<TLumaPlane, 2> planes = CoveringPlanes(path, pictures);
  const std::vector<TCandidate> candidates = path.Candidates(kCandidateMotion);
  std::vector<TScanned> scanned;
  scanned.reserve(candidates.size());
  std::array<TOffsetTracker, 2> trackers;
  result.Curve.reserve(candidates.size());
  for (const TCandidate& candidate : candidates) {
    const TLanding landing = path.At(candidate.Interval, candidate.S);
    TScanned s{candidate, landing.Valid, {}, {}, {}};
    for (int v = 0; v < 2; ++v) {
      s.X[v] = landing.X[v][kCentreControl];
      s.Y[v] = landing.Y[v][kCentreControl];
      s.Scores[v] = trackers[v].Score(templ, planes[v], landing, v);
    }
    scanned.push_back(s);
    TScorePoint point;
    point.Distance = static_cast<double>(candidate.Distance);
    for (int v = 0; v < 2; ++v) {
      point.Valid[v] = s.Scores[v].Valid;
      point.Score[v] = static_cast<float>(s.Scores[v].Score);
    }
    result.Curve.push_back(point);
  }

  // The best candidate by the combined score, which needs both survey panoramas to match.
  std::size_t best = scanned.size();
  double bestScore = 0;
  for (std::size_t i = 0; i < scanned.size(); ++i) {
    double score = 0;
    if (Combined(scanned[i], score) && (best == scanned.size() || score > bestScore)) {
      best = i;
      bestScore = score;
    }
  }
  result.Verdict = NoOverlap;
  if (best == scanned.size()) return result;

  // The best peak elsewhere: a local maximum far enough away to show a different feature.
  for (std::size_t i = 0; i < scanned.size(); ++i) {
    double score = 0;
    if (!Combined(scanned[i], score) || Motion(scanned[i], scanned[best]) <= kRivalSeparation)
      continue;
    double neighbour = 0;
    if (i > 0 && Combined(scanned[i - 1], neighbour) && neighbour > score) continue;
    if (i + 1 < scanned.size() && Combined(scanned[i + 1], neighbour) && neighbour > score) continue;
    if (!result.HasRival || score > result.RivalScore) {
      result.HasRival = true;
      result.RivalDistance = scanned[i].Candidate.Distance;
      result.RivalScore = score;
    }
  }

  // The combined score picks the peak; both panoramas' mean places it, so that the sharper one leads.
  TRefiner refiner(ray, templ, planes);
  const std::size_t centre = BestNear(scanned, best, kLocalWindow, -1, [](const TScanned& s, double& rank) {
    if (!s.Scores[0].Valid || !s.Scores[1].Valid) return false;
    rank = (s.Scores[0].Score + s.Scores[1].Score) / 2;
    return true;
  });
  Extended lo = 0;
  Extended hi = 0;
  Bracket(scanned, centre, lo, hi);
  TRefined refined = refiner.Best(lo, hi, -1);
  if (!refined.Valid) refined = refiner.At(scanned[best].Candidate.S, -1);
  if (refined.Valid) {
    result.HasBest = true;
    result.Distance = DistanceAt(refined.S);
    result.Score = std::min(refined.Scores[0].Score, refined.Scores[1].Score);
    for (int v = 0; v < 2; ++v) {
      result.ViewScore[v] = refined.Scores[v].Score;
      result.VerticalOffset[v] = refined.Scores[v].VerticalOffset;
    }
  } else {
    result.HasBest = true;
    result.Distance = scanned[best].Candidate.Distance;
    result.Score = bestScore;
    for (int v = 0; v < 2; ++v) {
      result.ViewScore[v] = scanned[best].Scores[v].Score;
      result.VerticalOffset[v] = scanned[best].Scores[v].VerticalOffset;
    }
  }

  // Each survey panorama on its own, near the best distance.
  std::array<TRefined, 2> alone;
  for (int v = 0; v < 2; ++v) {
    const std::size_t own = BestNear(scanned, centre, kAloneWindow, v, [v](const TScanned& s, double& rank) {
      if (!s.Scores[v].Valid) return false;
      rank = s.Scores[v].Score;
      return true;
    });
    Bracket(scanned, own, lo, hi);
    alone[v] = refiner.Best(lo, hi, v);
    if (!alone[v].Valid) continue;
    result.Alone[v] = TViewChoice{true, DistanceAt(alone[v].S), alone[v].Scores[v].Score};
    if (refined.Valid && refined.Landing.Valid[v] && alone[v].Landing.Valid[v])
      result.OwnShift[v] = std::abs(alone[v].Landing.X[v][kCentreControl] - refined.Landing.X[v][kCentreControl]);
  }
  if (alone[0].Valid && alone[1].Valid) {
    result.HasDisagreement = true;
    for (int v = 0; v < 2; ++v) {
      if (alone[0].Landing.Valid[v] && alone[1].Landing.Valid[v])
        result.Disagreement[v] =
            std::abs(alone[0].Landing.X[v][kCentreControl] - alone[1].Landing.X[v][kCentreControl]);
      else
        result.HasDisagreement = false;
    }
  }

  result.IntersectionAngle = IntersectionAngle(probe, result.Distance);
  result.NeededScore = result.IntersectionAngle < kMinIntersectionAngle ? kMinLoneScore : kMinMatchScore;

  // The refined score is the proposal's; the rival is weighed against the best scan, its equal.
  if (result.Score < result.NeededScore) {
    result.Verdict = WeakMatch;
  } else if (result.HasRival && (result.RivalScore >= bestScore - kRivalMargin ||
                                  1 - bestScore > kRivalRatio * (1 - result.RivalScore))) {
    result.Verdict = Ambiguous;
  } else if (std::max(result.OwnShift[0], result.OwnShift[1]) > kMaxOwnShift) {
    result.Verdict = ViewsDisagree;
  } else {
    result.Verdict = Proposed;
  }
  return result;
}
