#include "matching/DistanceProposal.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "core/CheckedMath.h"
#include "core/Errors.h"
#include "core/Projection.h"
#include "matching/Correlation.h"
#include "matching/PanoGeometry.h"
#include "matching/Parallel.h"
#include "matching/RayPath.h"
#include "matching/Template.h"

namespace {

// Pixels a survey plane reaches beyond the template's outline along the path: the vertical search, and the
// bulge of the template between the points of its outline.
constexpr std::int32_t kPlaneMarginColumns = 4;
constexpr std::int32_t kPlaneMarginRows = kVerticalSearch + 4;

// The surfaces the search along the ray tries at every candidate: square to the ray, and upright ones turned
// by these angles (degrees) about the vertical. Boards and walls seen at a slant look narrower or wider from
// each survey position than from the station; the core keeps its shape between these turns.
constexpr double kScanTurns[] = {0, -35, 35, -65, 65};
constexpr int kScanTurnCount = static_cast<int>(std::size(kScanTurns));
constexpr std::size_t kTurnedEvery = 3;
constexpr int kTurnedLevel = 6;
// The best candidates are tried on surfaces turned in steps of kTurnStep up to kWidestTurn, then half a step
// either side of the best, with the whole template.
constexpr double kTurnStep = 15;
constexpr double kWidestTurn = 75;
// A turned surface is taken only where it scores this much better than the square one.
constexpr double kTurnGain = 0.05;
// How many of the best far-apart peaks of the search are refined, and the core score a peak needs for it.
constexpr int kPeaks = 6;
constexpr double kMinPeakScore = 0.3;

// A scanned candidate: where its template's centre lands in each survey panorama, and its scores: per survey
// panorama the best over the turns tried, combined the best over the turns of the lower of the two.
struct TScanned {
  TCandidate Candidate;
  std::array<bool, 2> Landed{};
  std::array<double, 2> X{};
  std::array<double, 2> Y{};
  std::array<TViewScore, 2> Scores;
  bool Compared = false;
  double Combined = 0;
  int Turn = 0;  // index in kScanTurns of the best combined score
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

double Separation(const TScanned& a, const TScanned& b, int view) {
  if (!a.Landed[view] || !b.Landed[view]) return 0;
  return std::abs(a.X[view] - b.X[view]);
}

// The shifts of each turn of the search; false for a turn at which the surface is seen edge-on.
struct TTurn {
  double Angle = 0;
  bool Usable = false;
  TTiltShifts Shifts{};
};

// A turn of the search with the path of its surface.
struct TTurnedPath {
  TTurn Turn;
  const TRayPath* Path = nullptr;
};

TTurn MakeTurn(const TTemplateRay& ray, double angle) {
  TTurn turn;
  turn.Angle = angle;
  turn.Usable = angle == 0 || ray.TiltShifts(angle, turn.Shifts);
  return turn;
}

// The plane of each survey panorama and template level that the template reaches along the path, on the
// surfaces tried, where the level has texture: between two knots the level goes from the one of the first knot
// to the one of the second, and each of those levels may serve a candidate there.
TSurveyPlanes CoveringPlanes(const std::vector<const TRayPath*>& paths, const TTemplate& templ,
                             const std::array<TPanoImageView, 3>& pictures) {
  struct TBox {
    double Left = std::numeric_limits<double>::max();
    double Right = std::numeric_limits<double>::lowest();
    double Top = std::numeric_limits<double>::max();
    double Bottom = std::numeric_limits<double>::lowest();
    void Include(const TBox& other) {
      Left = std::min(Left, other.Left);
      Top = std::min(Top, other.Top);
      Right = std::max(Right, other.Right);
      Bottom = std::max(Bottom, other.Bottom);
    }
  };
  // Each knot's level and bounds are worked out once, though two intervals share the knot.
  struct TKnotBounds {
    int Level = -1;
    unsigned Known = 0;  // bit l: Bounds[l] worked out
    std::array<TBox, kTemplateLevels> Bounds;
  };
  // Each path in each survey panorama on a thread of its own, into boxes of its own; merged after.
  std::vector<std::array<TBox, kTemplateLevels>> pathBoxes(paths.size() * 2);
  ForEachParallel(pathBoxes.size(), [&](std::size_t job) {
    const std::vector<TRayKnot>& knots = paths[job / 2]->Knots();
    const int v = static_cast<int>(job % 2);
    std::array<TBox, kTemplateLevels>& boxes = pathBoxes[job];
    std::vector<TKnotBounds> knotBounds(knots.size());
    for (std::size_t k = 0; k < knots.size(); ++k) {
      TNoScore why = TNoScore::None;
      if (knots[k].Landing.Valid[v]) knotBounds[k].Level = ComparedLevel(templ, knots[k].Landing, v, why);
    }
    for (std::size_t k = 0; k + 1 < knots.size(); ++k) {
      if (!knots[k].Landing.Valid[v] || !knots[k + 1].Landing.Valid[v]) continue;
      const int la = knotBounds[k].Level;
      const int lb = knotBounds[k + 1].Level;
      if (la < 0 && lb < 0) continue;
      const int low = la < 0 ? lb : lb < 0 ? la : std::min(la, lb);
      const int high = std::max(la, lb);
      for (int level = low; level <= high; ++level) {
        if (!templ.Levels[level].Usable()) continue;
        TBox& box = boxes[level];
        for (std::size_t end : {k, k + 1}) {
          TKnotBounds& known = knotBounds[end];
          auto& b = known.Bounds[level];
          if ((known.Known & (1u << level)) == 0) {
            TemplateBounds(knots[end].Landing, v, level, b.Left, b.Top, b.Right, b.Bottom);
            known.Known |= 1u << level;
          }
          box.Include(b);
        }
      }
    }
  });
  std::array<std::array<TBox, kTemplateLevels>, 2> boxes;
  for (std::size_t job = 0; job < pathBoxes.size(); ++job) {
    for (int level = 0; level < kTemplateLevels; ++level) boxes[job % 2][level].Include(pathBoxes[job][level]);
  }
  TSurveyPlanes planes;
  // Each plane is copied out of its picture on its own thread.
  ForEachParallel(std::size_t{2} * kTemplateLevels, [&](std::size_t job) {
    const int v = static_cast<int>(job / kTemplateLevels);
    const int level = static_cast<int>(job % kTemplateLevels);
    TBox box = boxes[v][level];
    if (box.Left > box.Right) return;
    // Nothing lies beyond the picture's rows; a path across more than the whole circle cannot be.
    box.Top = std::max(box.Top, -static_cast<double>(kPlaneMarginRows));
    box.Bottom = std::min(box.Bottom, static_cast<double>(PanoHeight + kPlaneMarginRows));
    if (box.Top > box.Bottom) return;
    box.Right = std::min(box.Right, box.Left + 2.0 * PanoWidth);
    const auto left = static_cast<std::int32_t>(std::floor(box.Left)) - kPlaneMarginColumns;
    const auto top = static_cast<std::int32_t>(std::floor(box.Top)) - kPlaneMarginRows;
    const auto right = static_cast<std::int32_t>(std::ceil(box.Right)) + kPlaneMarginColumns;
    const auto bottom = static_cast<std::int32_t>(std::ceil(box.Bottom)) + kPlaneMarginRows;
    planes[v][level] =
        TSurveyPlane(pictures[v + 1], templ.Levels[level], left, top, right - left + 1, bottom - top + 1);
  });
  return planes;
}

// The stretches of the curve over which a survey panorama could not be compared, nearest first.
std::vector<TUnjudged> UnjudgedStretches(const std::vector<TScorePoint>& curve) {
  std::vector<TUnjudged> stretches;
  for (int v = 0; v < 2; ++v) {
    for (std::size_t i = 0; i < curve.size();) {
      if (curve[i].Valid[v]) {
        ++i;
        continue;
      }
      const TNoScore why = curve[i].Why[v];
      std::size_t end = i;
      while (end + 1 < curve.size() && !curve[end + 1].Valid[v] && curve[end + 1].Why[v] == why) ++end;
      stretches.push_back({v, why, curve[i].Distance, curve[end].Distance});
      i = end + 1;
    }
  }
  std::stable_sort(stretches.begin(), stretches.end(),
                   [](const TUnjudged& a, const TUnjudged& b) { return a.From < b.From; });
  return stretches;
}

// Landings and whole-template scores at one point of the ray on one surface.
struct TRefined {
  bool Valid = false;
  Extended S = 0;
  double Turn = 0;
  TLanding Landing;
  std::array<TViewScore, 2> Scores;
  double Objective = 0;

  double Combined() const { return std::min(Scores[0].Score, Scores[1].Score); }
};

class TRefiner {
public:
  TRefiner(TTemplateRay& ray, const TRayPath& path, const TTemplate& templ, const TSurveyPlanes& planes)
      : Ray_(ray), Path_(path), Template_(templ), Planes_(planes) {}

  // The point between lo and hi with the best objective (the mean of both survey panoramas' scores for view -1,
  // the one panorama's score otherwise) on the surface, in steps of about kRefineMotion pixels along the path and
  // the vertex of a parabola through the best step and its neighbours. exact: the point found is scored again
  // with its landing projected instead of interpolated.
  TRefined Best(Extended lo, Extended hi, int view, const TTurn& turn, bool exact) {
    const double motion = CentreMotion(Path_.AtShifted(lo, nullptr), Path_.AtShifted(hi, nullptr));
    const int steps = std::clamp(static_cast<int>(std::ceil(motion / kRefineMotion)), 2, 64);
    std::vector<TRefined> points;
    for (int k = 0; k <= steps; ++k) points.push_back(At(lo + (hi - lo) * k / steps, view, turn, false));
    int best = -1;
    for (int k = 0; k <= steps; ++k) {
      if (points[k].Valid && (best < 0 || points[k].Objective > points[best].Objective)) best = k;
    }
    if (best < 0) return {};
    Extended at = points[best].S;
    if (best > 0 && best < steps && points[best - 1].Valid && points[best + 1].Valid) {
      const double below = points[best - 1].Objective;
      const double above = points[best + 1].Objective;
      const double curvature = below - 2 * points[best].Objective + above;
      if (curvature < 0) at += std::clamp(0.5 * (below - above) / curvature, -0.5, 0.5) * (hi - lo) / steps;
    }
    const TRefined vertex = At(at, view, turn, exact);
    if (!exact && !(vertex.Valid && vertex.Objective > points[best].Objective)) return points[best];
    return vertex.Valid ? vertex : points[best];
  }

  // The turn, among those from -kWidestTurn to kWidestTurn in steps of kTurnStep and then half a step either side
  // of the best, at which the whole template matches both survey panoramas best at s.
  TTurn BestTurn(Extended s) {
    TTurn best = MakeTurn(Ray_, 0);
    TRefined bestPoint = At(s, -1, best, false);
    const double square = bestPoint.Valid ? bestPoint.Combined() : -1;
    auto tryTurn = [&](double angle) {
      const TTurn turn = MakeTurn(Ray_, angle);
      if (!turn.Usable) return;
      const TRefined point = At(s, -1, turn, false);
      if (point.Valid && (!bestPoint.Valid || point.Combined() > bestPoint.Combined())) {
        bestPoint = point;
        best = turn;
      }
    };
    for (double angle = kTurnStep; angle <= kWidestTurn; angle += kTurnStep) {
      tryTurn(-angle);
      tryTurn(angle);
    }
    if (!bestPoint.Valid) return MakeTurn(Ray_, 0);
    if (best.Angle != 0) {
      const double centre = best.Angle;
      tryTurn(centre - kTurnStep / 2);
      tryTurn(centre + kTurnStep / 2);
    }
    // A turned surface must earn its freedom: stretched, the template of a ball or a pole slides along its shading.
    if (best.Angle != 0 && square >= 0 && bestPoint.Combined() < square + kTurnGain) return MakeTurn(Ray_, 0);
    return best;
  }

  TRefined At(Extended s, int view, const TTurn& turn, bool exact) {
    TRefined point;
    point.S = s;
    point.Turn = turn.Angle;
    const TTiltShifts* shifts = turn.Angle == 0 ? nullptr : &turn.Shifts;
    point.Landing = exact ? Ray_.Land(DistanceAt(s), shifts) : Path_.AtShifted(s, shifts);
    for (int v = 0; v < 2; ++v) point.Scores[v] = ScoreRefined(Template_, Planes_, point.Landing, v);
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
  const TRayPath& Path_;
  const TTemplate& Template_;
  const TSurveyPlanes& Planes_;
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

// The local maxima of the combined scan score, best first, each more than kRivalSeparation pixels from every
// better one, down to kMinPeakScore (the best one whatever its score), at most kPeaks.
std::vector<std::size_t> Peaks(const std::vector<TScanned>& scanned) {
  std::vector<std::size_t> maxima;
  for (std::size_t i = 0; i < scanned.size(); ++i) {
    if (!scanned[i].Compared) continue;
    const double score = scanned[i].Combined;
    if (i > 0 && scanned[i - 1].Compared && scanned[i - 1].Combined > score) continue;
    if (i + 1 < scanned.size() && scanned[i + 1].Compared && scanned[i + 1].Combined >= score) continue;
    maxima.push_back(i);
  }
  std::stable_sort(maxima.begin(), maxima.end(),
                   [&](std::size_t a, std::size_t b) { return scanned[a].Combined > scanned[b].Combined; });
  std::vector<std::size_t> peaks;
  for (std::size_t i : maxima) {
    if (static_cast<int>(peaks.size()) >= kPeaks) break;
    if (!peaks.empty() && scanned[i].Combined < kMinPeakScore) break;
    const bool apart = std::all_of(peaks.begin(), peaks.end(),
                                   [&](std::size_t p) { return Motion(scanned[i], scanned[p]) > kRivalSeparation; });
    if (apart) peaks.push_back(i);
  }
  return peaks;
}

// The largest column difference of the centres of two landings over the survey panoramas valid in both.
double Apart(const TLanding& a, const TLanding& b) {
  double apart = 0;
  for (int v = 0; v < 2; ++v) {
    if (a.Valid[v] && b.Valid[v]) apart = std::max(apart, std::abs(a.CentreX(v) - b.CentreX(v)));
  }
  return apart;
}

// The angles in degrees at the point at the distance along the cursor's ray: between the directions from the two
// survey positions (intersection), and between the direction from the station and that from each survey position
// (sides). Survey positions are placed as the projection places them: survey position k at the horizontal
// distance sqrt(Dk² - Fk²) in the station's azimuth of it, Fk above the station's lens centre. heights: the survey
// with FHeight1 and FHeight2 computed.
struct TViewAngles {
  double Intersection = 0;
  std::array<double, 2> Sides{};
};

TViewAngles ViewAngles(const TSurvey& heights, Extended distance) {
  const TPanoAlignment& a = heights.Alignment;
  auto toward = [](Extended azimuth, Extended elevation, Extended length) {
    const Extended ce = std::cos(elevation * kDegToRad);
    return std::array<Extended, 3>{length * ce * std::sin(azimuth * kDegToRad),
                                   length * ce * std::cos(azimuth * kDegToRad), length * std::sin(elevation * kDegToRad)};
  };
  auto angle = [](const std::array<Extended, 3>& u, const std::array<Extended, 3>& w) {
    Extended dot = 0;
    Extended first = 0;
    Extended second = 0;
    for (int i = 0; i < 3; ++i) {
      dot += u[i] * w[i];
      first += u[i] * u[i];
      second += w[i] * w[i];
    }
    if (first <= 0 || second <= 0) return 0.0;
    return static_cast<double>(std::acos(std::clamp<Extended>(dot / std::sqrt(first * second), -1, 1)) * kRadToDeg);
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
  TViewAngles angles;
  angles.Intersection = angle(rays[0], rays[1]);
  for (int k = 0; k < 2; ++k) angles.Sides[k] = angle(point, rays[k]);
  return angles;
}

}  // namespace

double NeededScore(double intersectionAngle, const std::array<double, 2>& sideAngles) {
  double needed = kMinMatchScore;
  if (intersectionAngle < kFullIntersectionAngle) {
    const double share = std::clamp((intersectionAngle - kMinIntersectionAngle) /
                                        (kFullIntersectionAngle - kMinIntersectionAngle), 0.0, 1.0);
    needed = std::max(needed, kMinLoneScore + (kMinMatchScore - kMinLoneScore) * share);
  }
  if (std::max(sideAngles[0], sideAngles[1]) > kMaxSideAngle) needed = std::max(needed, kMinOtherSideScore);
  return needed;
}

double RivalMargin(double intersectionAngle) {
  const double share = std::clamp((kWideIntersectionAngle - intersectionAngle) /
                                      (kWideIntersectionAngle - kMinIntersectionAngle), 0.0, 1.0);
  return kRivalMargin + (kNarrowRivalMargin - kRivalMargin) * share;
}

TProposalVerdict Judge(const TDistanceProposal& p) {
  using enum TProposalVerdict;
  if (p.Score < p.NeededScore) return WeakMatch;
  if (std::min(p.SideAngle[0], p.SideAngle[1]) > kMaxSideAngle) return OtherSide;
  if (p.IntersectionAngle > kMaxIntersectionAngle) return Opposite;
  if (p.HasRival &&
      (p.RivalScore >= p.Score - RivalMargin(p.IntersectionAngle) || 1 - p.Score > kRivalRatio * (1 - p.RivalScore)))
    return Ambiguous;
  if (std::max(p.OwnShift[0], p.OwnShift[1]) > kMaxOwnShift) return ViewsDisagree;
  return Proposed;
}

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

  const TTemplateRay cursorRay(survey);
  // Only the grids of the levels that can serve are projected. The template is sampled while the path is
  // projected: neither reads the other.
  const TTemplate extent = TemplateExtent(pictures[0], cursorRay.CentreColumn(), cursorRay.CentreRow());
  TTemplateRay ray(survey, GridOfLevel(extent.WidestLevel) + 1);
  TTemplate templ;
  std::unique_ptr<const TRayPath> squarePath;
  ForEachParallel(2, [&](std::size_t job) {
    if (job == 0)
      templ = SampleTemplate(pictures[0], cursorRay.CentreColumn(), cursorRay.CentreRow());
    else
      squarePath = std::make_unique<const TRayPath>(ray);
  });
  result.Verdict = TemplateOutside;
  if (!templ.Levels[0].Inside) return result;
  result.TemplateContrast = templ.Levels[0].Contrast[templ.Levels[0].Support];
  result.ObjectWidth = templ.ObjectWidth;

  const TRayPath& path = *squarePath;
  // The paths of the turned surfaces the search tries, and of the widest turns the refinement tries, as far as
  // the planes must reach.
  // The turned paths are made on threads of their own: each only reads the square path.
  constexpr std::size_t kTurnedPaths = kScanTurnCount + 2;
  std::array<TTurn, kTurnedPaths> pathTurns;
  for (int t = 0; t < kScanTurnCount; ++t) pathTurns[t] = MakeTurn(ray, kScanTurns[t]);
  pathTurns[kScanTurnCount] = MakeTurn(ray, -kWidestTurn);
  pathTurns[kScanTurnCount + 1] = MakeTurn(ray, kWidestTurn);
  std::array<std::unique_ptr<TRayPath>, kTurnedPaths> turnedPaths;
  ForEachParallel(kTurnedPaths, [&](std::size_t t) {
    if (t > 0 && pathTurns[t].Usable) turnedPaths[t] = std::make_unique<TRayPath>(path.Turned(pathTurns[t].Shifts));
  });
  std::vector<TTurnedPath> turns;
  for (int t = 0; t < kScanTurnCount; ++t)
    turns.push_back({pathTurns[t], t > 0 && pathTurns[t].Usable ? turnedPaths[t].get() : &path});
  std::vector<const TRayPath*> reach;
  for (const TTurnedPath& turned : turns) {
    if (turned.Turn.Usable) reach.push_back(turned.Path);
  }
  for (std::size_t t = kScanTurnCount; t < kTurnedPaths; ++t) {
    if (pathTurns[t].Usable) reach.push_back(turnedPaths[t].get());
  }
  const TSurveyPlanes planes = CoveringPlanes(reach, templ, pictures);

  // The search along the ray with the core of the template.
  const std::vector<TCandidate> candidates = path.Candidates(kCandidateMotion);
  std::vector<TScanned> scanned;
  scanned.reserve(candidates.size());
  // The square landings first; then the trackers run down the candidates on threads of their own, and the
  // scores are gathered in order.
  // Where each survey panorama lands the square surface's centre at each candidate, and whether turned surfaces
  // are tried there: from the finest grid alone, in blocks of candidates on the threads. The scan interpolates
  // the whole landings again where it needs them, which costs less than holding them all.
  struct TCentre {
    std::array<bool, 2> Landed{};
    std::array<double, 2> X{};
    std::array<double, 2> Y{};
  };
  std::vector<TCentre> centres(candidates.size());
  std::vector<char> turnedAt(candidates.size(), 0);
  constexpr std::size_t kLandingBlock = 256;
  ForEachParallel((candidates.size() + kLandingBlock - 1) / kLandingBlock, [&](std::size_t block) {
    const std::size_t end = std::min(candidates.size(), (block + 1) * kLandingBlock);
    for (std::size_t i = block * kLandingBlock; i < end; ++i) {
      const TLanding square = path.At(candidates[i].Interval, candidates[i].S, 0, 2, 1);
      bool squareFine = true;
      for (int v = 0; v < 2; ++v) {
        centres[i].Landed[v] = square.Valid[v];
        centres[i].X[v] = square.CentreX(v);
        centres[i].Y[v] = square.CentreY(v);
        const int level = square.Valid[v] ? TemplateLevel(square, v) : -1;
        if (level < 0 || level > kTurnedLevel) squareFine = false;
      }
      // Turned surfaces at every kTurnedEvery-th candidate only, and only where both survey panoramas see the
      // square surface at kTurnedLevel or finer: their peaks are found there all the same, and refined with every
      // turn; nearer the station, a turned surface would open distances at which the survey panoramas see
      // nothing of the thing aimed at but other things nearly as small.
      turnedAt[i] = i % kTurnedEvery == 0 && squareFine;
    }
  });
  // The scores of turned surfaces only at every kTurnedEvery-th candidate: index i / kTurnedEvery.
  const std::size_t turnedSlots = candidates.size() / kTurnedEvery + 1;
  std::array<std::array<std::vector<TViewScore>, 2>, kScanTurnCount> turnScores;
  // Jobs: the square surface in each survey panorama, then each turned one in both (its landings made once).
  ForEachParallel(std::size_t{kScanTurnCount + 1}, [&](std::size_t job) {
    const int t = job < 2 ? 0 : static_cast<int>(job) - 1;
    const int firstView = job == 1 ? 1 : 0;
    const int endView = job == 0 ? 1 : 2;
    if (t > 0 && !turns[t].Turn.Usable) return;
    std::array<TOffsetTracker, 2> trackers;
    for (int v = firstView; v < endView; ++v) turnScores[t][v].resize(t == 0 ? candidates.size() : turnedSlots);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      if (t > 0 && !turnedAt[i]) continue;
      const TLanding landing = t == 0 ? path.At(candidates[i].Interval, candidates[i].S, firstView, endView, kControlGrids)
                                      : turns[t].Path->At(candidates[i].Interval, candidates[i].S);
      const std::size_t slot = t == 0 ? i : i / kTurnedEvery;
      for (int v = firstView; v < endView; ++v) turnScores[t][v][slot] = trackers[v].Score(templ, planes, landing, v);
    }
  });
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const TCandidate& candidate = candidates[i];
    const TCentre& centre = centres[i];
    TScanned s{candidate, centre.Landed, centre.X, centre.Y, {}};
    for (int t = 0; t < kScanTurnCount; ++t) {
      if (t > 0 && (!turns[t].Turn.Usable || !turnedAt[i])) continue;
      std::array<TViewScore, 2> scores;
      for (int v = 0; v < 2; ++v) {
        scores[v] = turnScores[t][v][t == 0 ? i : i / kTurnedEvery];
        if (t == 0 || (scores[v].Valid && (!s.Scores[v].Valid || scores[v].Score > s.Scores[v].Score)))
          s.Scores[v] = scores[v];
      }
      if (scores[0].Valid && scores[1].Valid) {
        const double combined = std::min(scores[0].Score, scores[1].Score);
        if (!s.Compared || combined > s.Combined) {
          s.Compared = true;
          s.Combined = combined;
          s.Turn = t;
        }
      }
    }
    scanned.push_back(s);
    TScorePoint point;
    point.Distance = static_cast<double>(candidate.Distance);
    for (int v = 0; v < 2; ++v) {
      point.Valid[v] = s.Scores[v].Valid;
      point.Score[v] = static_cast<float>(s.Scores[v].Score);
      point.Why[v] = s.Scores[v].Why;
    }
    result.Curve.push_back(point);
  }
  result.Unjudged = UnjudgedStretches(result.Curve);

  // The contrast of the levels compared, or of those that lacked texture where nothing was compared.
  double contrast = 0;
  bool compared = false;
  for (const TScanned& s : scanned) {
    for (int v = 0; v < 2; ++v) {
      const int level = s.Scores[v].Level;
      if (level < 0) continue;
      if (s.Scores[v].Valid && !compared) {
        compared = true;
        contrast = 0;
      }
      if (s.Scores[v].Valid || !compared) contrast = std::max(contrast, templ.Levels[level].Contrast[templ.Levels[level].Support]);
    }
  }
  if (contrast > 0) result.TemplateContrast = contrast;

  const std::vector<std::size_t> peaks = Peaks(scanned);
  if (peaks.empty()) {
    // Nothing compared in both: for want of texture where neither survey panorama could be compared anywhere
    // and some stretch lacked it.
    result.Verdict = !compared && std::any_of(result.Unjudged.begin(), result.Unjudged.end(),
                                              [](const TUnjudged& u) { return u.Why == TNoScore::NoTexture; })
                         ? NoTexture
                         : NoOverlap;
    return result;
  }

  // Each peak refined with the whole template, on the surface that suits it best.
  TRefiner refiner(ray, path, templ, planes);
  struct TPeak {
    std::size_t Index = 0;
    TTurn Turn;
    TRefined Point;
  };
  // The peaks on threads of their own: without exact landings the refiner only reads the ray.
  std::vector<TPeak> candidatePeaks(peaks.size());
  ForEachParallel(peaks.size(), [&](std::size_t k) {
    const std::size_t index = peaks[k];
    TPeak& peak = candidatePeaks[k];
    peak.Index = index;
    peak.Turn = refiner.BestTurn(scanned[index].Candidate.S);
    Extended lo = 0;
    Extended hi = 0;
    Bracket(scanned, index, lo, hi);
    peak.Point = refiner.Best(lo, hi, -1, peak.Turn, false);
    if (!peak.Point.Valid) peak.Point = refiner.At(scanned[index].Candidate.S, -1, peak.Turn, false);
  });
  std::vector<TPeak> refined;
  for (const TPeak& peak : candidatePeaks) {
    if (peak.Point.Valid) refined.push_back(peak);
  }
  result.Verdict = WeakMatch;
  if (refined.empty()) {
    const TScanned& s = scanned[peaks.front()];
    result.HasBest = true;
    result.Distance = s.Candidate.Distance;
    result.Score = s.Combined;
    return result;
  }
  std::stable_sort(refined.begin(), refined.end(),
                   [](const TPeak& a, const TPeak& b) { return a.Point.Combined() > b.Point.Combined(); });

  // The best peak placed exactly: projected for each step instead of interpolated.
  const TPeak& top = refined.front();
  Extended lo = 0;
  Extended hi = 0;
  Bracket(scanned, top.Index, lo, hi);
  TRefined best = refiner.Best(lo, hi, -1, top.Turn, true);
  if (!best.Valid) best = top.Point;
  result.HasBest = true;
  result.Distance = DistanceAt(best.S);
  result.Turn = best.Turn;
  result.Score = best.Combined();
  for (int v = 0; v < 2; ++v) {
    result.ViewScore[v] = best.Scores[v].Score;
    result.VerticalOffset[v] = best.Scores[v].VerticalOffset;
  }

  // The best other peak that stays apart from it.
  for (std::size_t k = 1; k < refined.size(); ++k) {
    if (Apart(refined[k].Point.Landing, best.Landing) <= kRivalSeparation) continue;
    result.HasRival = true;
    result.RivalDistance = DistanceAt(refined[k].Point.S);
    result.RivalScore = refined[k].Point.Combined();
    break;
  }

  // Each survey panorama on its own, near the best distance, on the same surface.
  const std::size_t centre = top.Index;
  std::array<TRefined, 2> alone;
  for (int v = 0; v < 2; ++v) {
    const std::size_t own = BestNear(scanned, centre, kAloneWindow, v, [v](const TScanned& s, double& rank) {
      if (!s.Scores[v].Valid) return false;
      rank = s.Scores[v].Score;
      return true;
    });
    Bracket(scanned, own, lo, hi);
    lo = std::min(lo, best.S);
    hi = std::max(hi, best.S);
    alone[v] = refiner.Best(lo, hi, v, top.Turn, true);
    if (!alone[v].Valid) continue;
    result.Alone[v] = TViewChoice{true, DistanceAt(alone[v].S), alone[v].Scores[v].Score};
    if (best.Landing.Valid[v] && alone[v].Landing.Valid[v])
      result.OwnShift[v] = std::abs(alone[v].Landing.CentreX(v) - best.Landing.CentreX(v));
  }
  if (alone[0].Valid && alone[1].Valid) {
    result.HasDisagreement = true;
    for (int v = 0; v < 2; ++v) {
      if (alone[0].Landing.Valid[v] && alone[1].Landing.Valid[v])
        result.Disagreement[v] = std::abs(alone[0].Landing.CentreX(v) - alone[1].Landing.CentreX(v));
      else
        result.HasDisagreement = false;
    }
  }

  const TViewAngles angles = ViewAngles(probe, result.Distance);
  result.IntersectionAngle = angles.Intersection;
  result.SideAngle = angles.Sides;
  result.NeededScore = NeededScore(result.IntersectionAngle, result.SideAngle);
  result.Verdict = Judge(result);
  return result;
}
