#include "alignment/AutoAlign.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <map>
#include <stdexcept>
#include <thread>

#include "alignment/Features.h"
#include "alignment/Matching.h"
#include "alignment/Ransac.h"
#include "alignment/RelativePose.h"
#include "alignment/TrackRefinement.h"
#include "alignment/Zenith.h"

namespace alignment {

namespace {

// Features kept per panorama, and the strongest of them matched by descriptor alone.
constexpr int kFeatures = 16000;
constexpr int kCoarseFeatures = 5000;
constexpr double kCoarseRatio = 0.8;
// The feature positions are those of the half-size picture at several scales: a few pixels.
constexpr double kRansacThreshold = 3.5 / kPixelsPerRadian;
// Poses tried for each pair.
constexpr std::size_t kPairIterations = 3000;
// A pair fewer of whose matches fit its pose than this share is weak.
constexpr double kWeakPairShare = 0.15;
// Matches of a panorama turned upside down fit within this angle, in radians, with a tilt of a few tenths of a
// degree left in.
constexpr double kUpsideDownThreshold = 12.0 / kPixelsPerRadian;
// Fewest matches that fit one geometry for a pair that fixes a survey panorama, and for any pair at all.
constexpr int kMinPairInliers = 25;
// A second geometry that fits this share of the first one's matches makes the pair ambiguous.
constexpr double kAmbiguousShare = 0.6;
// Largest amount, in degrees, by which the pairs' turns about the zenith may fail to close; the first poses from a
// few hundred matches at half size close within about one degree.
constexpr double kMaxHeadingGap = 3;
// Fewest refined points a survey panorama must share with the station: a few dozen corners of plain walls and
// poles left a survey panorama turned by 0.05 degrees.
constexpr int kMinStationPoints = 60;
// Fewest refined points both survey panoramas must see: the only ones that fix how far survey panorama 2 lies
// from survey panorama 1. Survey positions facing each other across the station, 66 m apart, kept 9 such points,
// all mismatches, that placed survey panorama 2 at less than half its distance.
constexpr int kMinSurveyPairPoints = 30;
// A panorama needs this many features to be matched at all.
constexpr int kMinFeatures = 300;
// Largest remaining errors of refined observations, in pixels, before they count as mismatches: one limit for
// each round of refinement.
constexpr double kRefinedErrorSteps[] = {1.0, 0.6, 0.4};
// The patches are matched on the pictures smoothed by a Gaussian of this standard deviation, in pixels. On the
// sharp pictures the fit of an anti-aliased edge is drawn towards whole pixels, and a patch's place then depends on
// where the fit starts; smoothed, the brightness between pixels follows the true edge closely.
constexpr double kPatchBlur = 1.5;
// The first refinement's patches have settled once they move less than this in an iteration, in pixels.
constexpr double kFirstPassSettled = 0.02;
// How far the second refinement may move a position from where the first geometry puts it, in pixels.
constexpr double kSecondPassShift = 1.0;
// Points within this many metres describe the surface around a point.
constexpr double kNeighbourhood = 5;

const char* const kPanoramaNames[3] = {"Standortpano", "Vermessungspano 1", "Vermessungspano 2"};

struct TCancelled {};

// Calls the progress function and stops the work where it says so.
class TSteps {
public:
  explicit TSteps(const TAlignProgress& progress) : FProgress(progress) {}
  void Done(double share) const {
    if (FProgress && !FProgress(share)) throw TCancelled();
  }

private:
  const TAlignProgress& FProgress;
};

// One panorama's pictures and what is found in it alone.
struct TPanorama {
  // The picture at full size, smoothed for the patch matching, and at half size.
  TGreyPano Smooth;
  TGreyPano Half;
  std::vector<TEdgeCircle> Edges;
  // Its bearings into a frame whose zenith is the one its edges show.
  TMat3 Level = TMat3::Identity();
  bool LevelFromEdges = false;
  std::vector<TFeature> Features;
};

// The rotation that turns `from` onto `to` by the shortest way.
TMat3 TurnOnto(const TVec3& from, const TVec3& to) {
  return Eigen::Quaterniond::FromTwoVectors(from, to).toRotationMatrix();
}

TPanorama Examine(const TPixels& pixels) {
  TPanorama p;
  TGreyPano::SmoothedAndHalved(pixels, kPatchBlur, p.Smooth, p.Half);
  p.Edges = VerticalEdges(p.Half);
  const TZenith zenith = EstimateZenith(p.Edges);
  // Edges in one direction only fix the zenith across it; such a panorama is taken as level.
  if (zenith.Found && zenith.AzimuthSpread > 30) {
    p.Level = TurnOnto(zenith.Direction, TVec3::UnitZ());
    p.LevelFromEdges = true;
  }
  p.Features = DetectFeatures(p.Half, kFeatures);
  return p;
}

// A pair's matches, the geometry that most of them fit and which fit it.
struct TPairGeometry {
  std::vector<std::pair<int, int>> Matches;
  std::optional<TRelativePose> Pose;
  std::vector<char> Inlier;
  int Inliers = 0;
  bool Ambiguous = false;
};

std::vector<TBearingPair> LevelledPairs(const TPanorama& a, const TPanorama& b,
                                        const std::vector<std::pair<int, int>>& matches) {
  std::vector<TBearingPair> pairs;
  pairs.reserve(matches.size());
  for (const auto& [i, j] : matches) {
    pairs.push_back({a.Level * a.Features[static_cast<std::size_t>(i)].Bearing,
                     b.Level * b.Features[static_cast<std::size_t>(j)].Bearing});
  }
  return pairs;
}

bool SameGeometry(const TRelativePose& x, const TRelativePose& y) {
  const double turn = AngleBetween(x.Rotation * TVec3::UnitY(), y.Rotation * TVec3::UnitY());
  return turn < 1 * kDegree && AngleBetween(x.Baseline, y.Baseline) < 3 * kDegree;
}

TPairGeometry PairGeometry(const TPanorama& a, const TPanorama& b, std::uint64_t seed) {
  TPairGeometry pair;
  pair.Matches = MatchDescriptors(a.Features, b.Features, kCoarseFeatures, kCoarseRatio);
  const std::vector<TBearingPair> data = LevelledPairs(a, b, pair.Matches);
  TRansacOptions options;
  options.Threshold = kRansacThreshold;
  options.Seed = seed;
  // Samples of three noisy matches fit the true pose only roughly, and on a scene where most matches lie on the
  // ground a wrong pose that fits the ground alone can gather nearly as many: the search goes on well past the
  // point where one sample of inliers has likely been drawn.
  options.MinIterations = kPairIterations;
  options.MaxIterations = kPairIterations;
  const auto result = Ransac<TLevelPoseEstimator>(data, options);
  if (!result) return pair;
  pair.Pose = result->Best;
  pair.Inlier = result->Inlier;
  pair.Inliers = static_cast<int>(result->InlierCount);
  // Repeated patterns: the matches left over may fit another geometry nearly as well.
  std::vector<TBearingPair> rest;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (!result->Inlier[i]) rest.push_back(data[i]);
  }
  options.Seed = seed + 1;
  options.SoughtInliers = static_cast<std::size_t>(
      std::max(std::ceil(kAmbiguousShare * pair.Inliers), static_cast<double>(kMinPairInliers)));
  const auto second = Ransac<TLevelPoseEstimator>(rest, options);
  if (second && static_cast<double>(second->InlierCount) >= kAmbiguousShare * pair.Inliers &&
      second->InlierCount >= static_cast<std::size_t>(kMinPairInliers) && !SameGeometry(*pair.Pose, second->Best)) {
    pair.Ambiguous = true;
  }
  return pair;
}

// A panorama turned upside down shows every direction mirrored top to bottom and left to right. Its features
// then fit the others' under the turned bearings, far better than as they are. Neither set of bearings is
// levelled (the turned picture's edges say nothing of the original's level), so both are counted within a wider
// threshold that a tilt of a few tenths of a degree stays inside. Returns how many fit the turned bearings, or 0
// where that is no more than twice as many as fit the pair's own pose.
std::size_t FitsUpsideDown(const TPanorama& turned, const TPanorama& other, const TPairGeometry& pair, bool turnedFirst,
                    std::uint64_t seed) {
  const double threshold = kUpsideDownThreshold;
  // The bearings as the pair holds them (the station's first), not levelled.
  std::vector<TBearingPair> asIs;
  std::vector<TBearingPair> data;
  for (const auto& match : pair.Matches) {
    const auto [i, j] = turnedFirst ? match : std::pair(match.second, match.first);
    const TFeature& f = turned.Features[static_cast<std::size_t>(i)];
    const TVec3& b = other.Features[static_cast<std::size_t>(j)].Bearing;
    data.push_back({BearingOfPixel(8159 - f.X, 3059 - f.Y), b});
    asIs.push_back(turnedFirst ? TBearingPair{f.Bearing, b} : TBearingPair{b, f.Bearing});
  }
  TRansacOptions options;
  options.Threshold = threshold;
  options.Seed = seed;
  options.MaxIterations = kPairIterations;
  const auto result = Ransac<TLevelPoseEstimator>(data, options);
  if (!result) return 0;
  // The pair's own pose, as it stands between these bearings, fits this many within the same threshold.
  std::size_t fitting = 0;
  if (pair.Pose) {
    std::vector<double> residuals;
    TLevelPoseEstimator::Residuals(asIs, *pair.Pose, residuals);
    for (const double r : residuals) fitting += r < threshold;
  }
  return result->InlierCount >= std::max<std::size_t>(kMinPairInliers, 2 * fitting) ? result->InlierCount : 0;
}

// Matched directions of a track from feature indexes.
TTrack TrackOf(const std::array<TPanorama, 3>& panoramas, const TFeatureTrack& features, double sigmaPixels) {
  TTrack track;
  for (int k = 0; k < 3; ++k) {
    if (features[k] < 0) continue;
    track.Seen[k] = true;
    track.Bearing[k] = panoramas[k].Features[static_cast<std::size_t>(features[k])].Bearing;
  }
  track.Sigma = sigmaPixels / kPixelsPerRadian;
  return track;
}

int SeenCount(const TTrack& track) {
  return static_cast<int>(track.Seen[0]) + static_cast<int>(track.Seen[1]) + static_cast<int>(track.Seen[2]);
}

bool Plausible(const TPoses& poses, const TTrack& track, const TPoint4& point, double lensHeight) {
  const bool atInfinity = std::abs(point[3]) < 1e-9 * point.head<3>().norm();
  const TVec3 position = atInfinity ? TVec3(point.head<3>()) : TVec3(point.head<3>() / point[3]);
  for (int k = 0; k < 3; ++k) {
    if (track.Seen[k] && !PlausibleDepth(poses.Centre[k], position, atInfinity, lensHeight)) return false;
  }
  return true;
}

// Drops the observations whose error exceeds the limit (radians), tracks left with fewer than two, and tracks
// whose point lies where no panorama could see it.
void DropOutliers(const TPoses& poses, std::vector<TTrack>& tracks, std::vector<TPoint4>& points, double limit,
                  double lensHeight) {
  std::size_t kept = 0;
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    if (!Plausible(poses, tracks[t], points[t], lensHeight)) continue;
    TTrack track = tracks[t];
    for (int k = 0; k < 3; ++k) {
      if (track.Seen[k] && ObservationError(poses, k, track.Bearing[k], points[t]) > limit) track.Seen[k] = false;
    }
    if (SeenCount(track) < 2) continue;
    // A point seen in two panoramas that lost its third is placed again from the two.
    tracks[kept] = track;
    points[kept] = SeenCount(track) < SeenCount(tracks[t]) ? TriangulateTrack(poses, track) : points[t];
    ++kept;
  }
  tracks.resize(kept);
  points.resize(kept);
}

TAdjustment Adjust(const TPoses& poses, const std::vector<TTrack>& tracks, const std::vector<TPoint4>& points,
                   double lossPixels) {
  TAdjustmentOptions options;
  options.LossScale = lossPixels / kPixelsPerRadian;
  return AdjustBundle(poses, tracks, points, options);
}

std::vector<TPoint4> Triangulate(const TPoses& poses, const std::vector<TTrack>& tracks) {
  std::vector<TPoint4> points;
  points.reserve(tracks.size());
  for (const TTrack& track : tracks) points.push_back(TriangulateTrack(poses, track));
  return points;
}

// Runs body(i) for i in [0, count) on two threads.
template <class Body>
void InParallel(std::size_t count, Body body) {
  auto half = std::async(std::launch::async, [&] {
    for (std::size_t i = 0; i < count; i += 2) body(i);
  });
  for (std::size_t i = 1; i < count; i += 2) body(i);
  half.get();
}

// Refines every track's bearings (RefineTrack, with the track's surface normal where one is given), two threads at a time, in slices so that a stop request is heard
// meanwhile. Returns the tracks refined, with their points in refinedPoints.
std::vector<TTrack> RefineAll(const std::array<const TGreyPano*, 3>& pictures, const TPoses& poses,
                              const std::vector<TTrack>& tracks, const std::vector<TPoint4>& points,
                              const std::vector<std::optional<TVec3>>& normals, const TTrackRefinementOptions& options,
                              std::vector<TPoint4>& refinedPoints,
                              const TSteps& steps, double from, double to) {
  std::vector<std::optional<TTrack>> refined(tracks.size());
  constexpr std::size_t kSlice = 256;
  for (std::size_t first = 0; first < tracks.size(); first += kSlice) {
    const std::size_t count = std::min(kSlice, tracks.size() - first);
    InParallel(count, [&](std::size_t i) {
      const std::size_t t = first + i;
      refined[t] = RefineTrack(pictures, poses, tracks[t], points[t], options,
                               t < normals.size() ? normals[t] : std::nullopt);
    });
    steps.Done(from + (to - from) * static_cast<double>(first + count) / static_cast<double>(tracks.size()));
  }
  std::vector<TTrack> kept;
  refinedPoints.clear();
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    if (!refined[t]) continue;
    kept.push_back(*refined[t]);
    refinedPoints.push_back(points[t]);
  }
  return kept;
}

// Refines the geometry on refined tracks. Mismatches leave errors well beyond the refined positions' fraction of a
// pixel; they go in steps, each after the geometry has been refined without those of the step before.
TAdjustment AdjustInSteps(const TPoses& start, std::vector<TTrack>& tracks, std::vector<TPoint4>& points,
                          double lensHeight) {
  TAdjustment adjustment = Adjust(start, tracks, points, 0.5);
  for (const double limit : kRefinedErrorSteps) {
    points = adjustment.Points;
    DropOutliers(adjustment.Poses, tracks, points, limit / kPixelsPerRadian, lensHeight);
    adjustment = Adjust(adjustment.Poses, tracks, points, 0.5);
  }
  points = adjustment.Points;
  return adjustment;
}

std::string Refusal(const std::string& text) {
  return "Die Panoramen lassen sich nicht automatisch ausrichten: " + text;
}

}  // namespace

TTilt TiltOf(const TMat3& rotation) {
  // In the importer's frame X points to azimuth 0 and Y to azimuth 90: ours with x and y swapped. There the
  // rotation is heading * pitch * roll, whose bottom row is (sin p, -cos p sin r, cos p cos r).
  TMat3 swap;
  swap << 0, 1, 0, 1, 0, 0, 0, 0, 1;
  const TMat3 m = swap * rotation * swap;
  TTilt tilt;
  tilt.Pitch = std::asin(std::clamp(m(2, 0), -1.0, 1.0)) / kDegree;
  tilt.Roll = std::atan2(-m(2, 1), m(2, 2)) / kDegree;
  tilt.Angle = AngleBetween(rotation.transpose() * TVec3::UnitZ(), TVec3::UnitZ()) / kDegree;
  return tilt;
}

std::optional<TAlignmentFindings> AlignPanoramas(const TAlignmentInput& input, const TAlignProgress& progress) {
  for (const TPixels& p : input.Pictures) {
    if (p.Bits == nullptr || p.Width != 8160 || p.Height != 3060) {
      throw std::invalid_argument("panoramas must be 8160 x 3060 pixels");
    }
  }
  if (!(input.Distance > 0) || !std::isfinite(input.Distance)) throw std::invalid_argument("distance not positive");
  const TSteps steps(progress);
  try {
    steps.Done(0);
    // Each panorama alone (pictures, level, features), and every pair by descriptors with the geometry of level
    // panoramas that fits most of their matches. A pair is matched as soon as both its panoramas are examined: one
    // thread examines the station panorama and matches it with each survey panorama, the other examines the survey
    // panoramas and matches them with each other.
    std::array<TPanorama, 3> panoramas;
    const int pairIndex[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    std::array<TPairGeometry, 3> pairs;
    const auto enough = [&](int k) { return static_cast<int>(panoramas[k].Features.size()) >= kMinFeatures; };
    const auto match = [&](std::size_t p) {
      const int a = pairIndex[p][0];
      const int b = pairIndex[p][1];
      if (enough(a) && enough(b)) pairs[p] = PairGeometry(panoramas[a], panoramas[b], 17 + 2 * p);
    };
    {
      std::array<std::promise<void>, 2> examined;
      std::array<std::future<void>, 2> surveyExamined{examined[0].get_future(), examined[1].get_future()};
      auto surveys = std::async(std::launch::async, [&] {
        for (int k = 1; k <= 2; ++k) {
          try {
            panoramas[k] = Examine(input.Pictures[k]);
          } catch (...) {
            examined[static_cast<std::size_t>(k - 1)].set_exception(std::current_exception());
            for (int later = k + 1; later <= 2; ++later) {
              examined[static_cast<std::size_t>(later - 1)].set_exception(std::current_exception());
            }
            throw;
          }
          examined[static_cast<std::size_t>(k - 1)].set_value();
        }
        match(2);
      });
      panoramas[0] = Examine(input.Pictures[0]);
      steps.Done(0.1);
      surveyExamined[0].get();
      match(0);
      surveyExamined[1].get();
      steps.Done(0.25);
      match(1);
      surveys.get();
    }
    for (int k = 0; k < 3; ++k) {
      if (!enough(k)) {
        throw EAlignmentRefused(Refusal(std::string("Im ") + kPanoramaNames[k] + " ist zu wenig zu erkennen (" +
                                        std::to_string(panoramas[k].Features.size()) +
                                        " Merkmale): Himmel, Nebel oder gleichförmige Flächen."));
      }
    }
    steps.Done(0.45);
    for (int k = 1; k <= 2; ++k) {
      const TPairGeometry& withStation = pairs[k - 1];
      const TPairGeometry& withOther = pairs[2];
      // A pair whose pose most matches do not fit may hold a panorama upside down: its matches fit some wrong
      // pose by chance about as well as a good pair's mismatches do.
      const bool weak = withStation.Inliers < kMinPairInliers ||
                        withStation.Inliers < kWeakPairShare * static_cast<double>(withStation.Matches.size());
      if (!weak && !withStation.Ambiguous) continue;
      if (weak) {
        // Two panoramas both upside down also fit each other, nearly as well as when one of them is turned back:
        // the one turned is the one whose turning back fits best.
        std::size_t best = 0;
        int upsideDown = -1;
        for (const int turned : {k, 0}) {
          const int other = turned == 0 ? k : 0;
          // The pair holds the station's feature first.
          const std::size_t fitting = FitsUpsideDown(panoramas[turned], panoramas[other], withStation, turned == 0, 31);
          if (fitting > best) {
            best = fitting;
            upsideDown = turned;
          }
        }
        if (upsideDown >= 0) {
          throw EAlignmentRefused(Refusal(std::string("Das ") + kPanoramaNames[upsideDown] +
                                          " steht auf dem Kopf. Bitte das Bild um 180° drehen und neu laden."));
        }
      }
      if (!withStation.Ambiguous && withStation.Inliers >= kMinPairInliers) continue;
      if (withStation.Ambiguous) {
        throw EAlignmentRefused(Refusal(
            std::string("Zwischen Standortpano und ") + kPanoramaNames[k] +
            " passen sich wiederholende Muster (Fensterreihen, Pflaster) zu mehr als einer Lage. Bitte die "
            "Panoramen von Hand ausrichten (F9 bis F12)."));
      }
      (void)withOther;
      throw EAlignmentRefused(Refusal(std::string("Standortpano und ") + kPanoramaNames[k] +
                                      " zeigen zu wenig Gemeinsames (" + std::to_string(withStation.Inliers) +
                                      " passende Merkmale, nötig sind " + std::to_string(kMinPairInliers) + ")."));
    }

    // The survey panoramas' own matches, and the points matched from the station in both, set how far survey
    // panorama 2 lies from survey panorama 1. Where their matches fit more than one geometry, so do those points:
    // on a random scene of equal window rows the distance came out 5 % short, with errors of a tenth of a pixel.
    if (pairs[2].Ambiguous) {
      throw EAlignmentRefused(Refusal(
          "Zwischen Vermessungspano 1 und Vermessungspano 2 passen sich wiederholende Muster (Fensterreihen, "
          "Pflaster) zu mehr als einer Lage. Bitte die Panoramen von Hand ausrichten (F9 bis F12)."));
    }

    // The three pairs' turns about the zenith must close: survey panorama 2's against the station is survey
    // panorama 1's plus panorama 2's against panorama 1. On random scenes of equal window rows a pair's pose that
    // fitted a fifth of its matches was 4 degrees off and missed the others' by 12; the refined geometry then fitted
    // every kept point to a tenth of a pixel all the same.
    if (pairs[2].Pose && pairs[2].Inliers >= kMinPairInliers) {
      auto heading = [](const TRelativePose& pose) {
        const TVec3 forward = pose.Rotation * TVec3::UnitY();
        return std::atan2(forward.x(), forward.y()) / kDegree;
      };
      double gap = std::fmod(heading(*pairs[0].Pose) + heading(*pairs[2].Pose) - heading(*pairs[1].Pose), 360.0);
      if (gap > 180) gap -= 360;
      if (gap < -180) gap += 360;
      if (std::abs(gap) > kMaxHeadingGap) {
        throw EAlignmentRefused(Refusal(
            "Die Lagen der drei Panoramenpaare passen nicht zueinander (sie weichen um " +
            std::to_string(static_cast<int>(std::lround(std::abs(gap)))) +
            "° voneinander ab); wohl passen sich wiederholende Muster zu mehr als einer Lage. Bitte die Panoramen "
            "von Hand ausrichten (F9 bis F12)."));
      }
    }

    // First poses: each survey panorama from its pair with the station, at unit distance for panorama 1; the
    // distance of panorama 2 from the pair of the survey panoramas, or from points both pairs see.
    TPoses poses;
    for (int k = 0; k < 3; ++k) poses.Rotation[k] = panoramas[k].Level;
    for (int k = 1; k <= 2; ++k) {
      // The pair's geometry holds between the levelled frames; the station's levelled frame is the reference.
      poses.Rotation[k] = pairs[k - 1].Pose->Rotation * panoramas[k].Level;
    }
    const TVec3 towards1 = pairs[0].Pose->Baseline;
    const TVec3 towards2 = pairs[1].Pose->Baseline;
    poses.Centre[1] = towards1;
    std::vector<double> ratios;
    if (pairs[2].Pose) {
      const std::vector<TBearingPair> data = LevelledPairs(panoramas[1], panoramas[2], pairs[2].Matches);
      for (std::size_t i = 0; i < data.size(); ++i) {
        if (!pairs[2].Inlier[i]) continue;
        const TVec3 d1 = poses.Rotation[1] * panoramas[1].Features[static_cast<std::size_t>(pairs[2].Matches[i].first)].Bearing;
        const TVec3 d2 = poses.Rotation[2] * panoramas[2].Features[static_cast<std::size_t>(pairs[2].Matches[i].second)].Bearing;
        const TVec3 n = d1.cross(d2);
        const double den = towards2.dot(n);
        if (std::abs(den) > 1e-6 * n.norm()) ratios.push_back(towards1.dot(n) / den);
      }
    }
    // Points matched from the station in both survey panoramas: their depth from each pair.
    {
      std::map<int, int> secondOf;
      for (std::size_t i = 0; i < pairs[1].Matches.size(); ++i) {
        if (pairs[1].Inlier[i]) secondOf[pairs[1].Matches[i].first] = pairs[1].Matches[i].second;
      }
      for (std::size_t i = 0; i < pairs[0].Matches.size(); ++i) {
        if (!pairs[0].Inlier[i]) continue;
        const auto found = secondOf.find(pairs[0].Matches[i].first);
        if (found == secondOf.end()) continue;
        const TVec3 d0 = poses.Rotation[0] * panoramas[0].Features[static_cast<std::size_t>(found->first)].Bearing;
        TRelativePose one{TMat3::Identity(), towards1};
        TRelativePose two{TMat3::Identity(), towards2};
        double s1 = 0, u1 = 0, s2 = 0, u2 = 0;
        const TVec3 d1 = poses.Rotation[1] * panoramas[1].Features[static_cast<std::size_t>(pairs[0].Matches[i].second)].Bearing;
        const TVec3 d2 = poses.Rotation[2] * panoramas[2].Features[static_cast<std::size_t>(found->second)].Bearing;
        if (RayDepths(one, d0, d1, s1, u1) && RayDepths(two, d0, d2, s2, u2) && s1 > 0 && s2 > 0 && s1 < 1e3 &&
            s2 < 1e3) {
          ratios.push_back(s1 / s2);
        }
      }
    }
    std::vector<double> positive;
    for (const double r : ratios) {
      if (r > 0 && std::isfinite(r)) positive.push_back(r);
    }
    if (positive.size() < 5) {
      throw EAlignmentRefused(Refusal(
          "Die beiden Vermessungspanos zeigen zu wenig Gemeinsames, um ihren Abstand zueinander zu bestimmen."));
    }
    std::nth_element(positive.begin(), positive.begin() + static_cast<std::ptrdiff_t>(positive.size() / 2),
                     positive.end());
    poses.Centre[2] = towards2 * positive[positive.size() / 2];
    steps.Done(0.5);

    // First refinement on the pairs' matches.
    std::vector<TTrack> tracks;
    for (int p = 0; p < 3; ++p) {
      for (std::size_t i = 0; i < pairs[p].Matches.size(); ++i) {
        if (pairs[p].Inlier.empty() || !pairs[p].Inlier[i]) continue;
        TFeatureTrack f{-1, -1, -1};
        f[pairIndex[p][0]] = pairs[p].Matches[i].first;
        f[pairIndex[p][1]] = pairs[p].Matches[i].second;
        tracks.push_back(TrackOf(panoramas, f, 3));
      }
    }
    // The lenses' height above the ground in the poses' unit, survey panorama 1's distance from the station.
    const double lensHeight = input.NodalHeight > 0 ? input.NodalHeight / input.Distance : 0;
    std::vector<TPoint4> points = Triangulate(poses, tracks);
    DropOutliers(poses, tracks, points, 3 * kRansacThreshold, lensHeight);
    TAdjustment adjustment = Adjust(poses, tracks, points, 3);
    poses = adjustment.Poses;
    steps.Done(0.55);

    // All features along the epipolar curves, confirmed across the three panoramas, and refined again.
    TGuidedOptions guidedOptions;
    guidedOptions.LensHeight = lensHeight;
    const std::vector<TFeatureTrack> guided =
        GuidedTracks({&panoramas[0].Features, &panoramas[1].Features, &panoramas[2].Features}, poses, guidedOptions);
    tracks.clear();
    for (const TFeatureTrack& f : guided) tracks.push_back(TrackOf(panoramas, f, 2));
    points = Triangulate(poses, tracks);
    DropOutliers(poses, tracks, points, 8 / kPixelsPerRadian, lensHeight);
    adjustment = Adjust(poses, tracks, points, 2);
    poses = adjustment.Poses;
    points = adjustment.Points;
    DropOutliers(poses, tracks, points, 4 / kPixelsPerRadian, lensHeight);
    steps.Done(0.65);

    // Every observation to a fraction of a pixel by patch matching at full resolution, twice: the second time
    // from the geometry the first gave, with the patches' surfaces and places known far better.
    const std::array<const TGreyPano*, 3> pictures{&panoramas[0].Smooth, &panoramas[1].Smooth, &panoramas[2].Smooth};
    // The first pass only has to place the points well enough for the geometry that starts the second, whose
    // patches start afresh from it: it stops at a fiftieth of a pixel.
    TTrackRefinementOptions firstPass;
    firstPass.Settled = kFirstPassSettled;
    std::vector<TPoint4> finePoints;
    std::vector<TTrack> fine = RefineAll(pictures, poses, tracks, points, {}, firstPass, finePoints, steps, 0.65, 0.8);
    TAdjustment fineAdjustment = AdjustInSteps(poses, fine, finePoints, lensHeight);
    TTrackRefinementOptions secondPass;
    secondPass.MaxShift = kSecondPassShift;
    const std::vector<std::optional<TVec3>> normals =
        SurfaceNormals(fineAdjustment.Points, kNeighbourhood / input.Distance);
    fine = RefineAll(pictures, fineAdjustment.Poses, fine, fineAdjustment.Points, normals, secondPass, finePoints,
                     steps, 0.8, 0.9);
    fineAdjustment = AdjustInSteps(fineAdjustment.Poses, fine, finePoints, lensHeight);
    poses = fineAdjustment.Poses;
    finePoints = fineAdjustment.Points;
    steps.Done(0.95);

    // Enough refined points for each survey panorama.
    TAlignmentFindings findings;
    for (std::size_t t = 0; t < fine.size(); ++t) {
      for (int p = 0; p < 3; ++p) {
        if (fine[t].Seen[pairIndex[p][0]] && fine[t].Seen[pairIndex[p][1]]) ++findings.Pairs[p].Kept;
      }
    }
    for (int p = 0; p < 3; ++p) findings.Pairs[p].Matches = static_cast<int>(pairs[p].Matches.size());
    for (int k = 1; k <= 2; ++k) {
      if (findings.Pairs[k - 1].Kept < kMinStationPoints) {
        throw EAlignmentRefused(Refusal(std::string("Für das ") + kPanoramaNames[k] +
                                        " ließen sich zu wenige Punkte genau genug zuordnen (" +
                                        std::to_string(findings.Pairs[k - 1].Kept) + " mit dem Standortpano, nötig sind " +
                                        std::to_string(kMinStationPoints) + ")."));
      }
    }
    if (findings.Pairs[2].Kept < kMinSurveyPairPoints) {
      throw EAlignmentRefused(Refusal(
          "Die beiden Vermessungspanos zeigen zu wenig Gemeinsames, um ihren Abstand zueinander zu bestimmen (" +
          std::to_string(findings.Pairs[2].Kept) + " genau zugeordnete Punkte, nötig sind " +
          std::to_string(kMinSurveyPairPoints) + ")."));
    }

    // The zenith from the vertical edges of all three panoramas, turned into the station's frame.
    std::vector<TEdgeCircle> circles;
    for (int k = 0; k < 3; ++k) {
      for (TEdgeCircle c : panoramas[k].Edges) {
        c.Normal = poses.Rotation[k] * c.Normal;
        circles.push_back(c);
      }
    }
    const TZenith zenith = EstimateZenith(circles);
    const bool levelFromEdges = zenith.Found && zenith.AzimuthSpread > 30;
    const TMat3 levelling = levelFromEdges ? TurnOnto(zenith.Direction, TVec3::UnitZ()) : TMat3::Identity();
    // The station panorama's azimuth 0 after levelling is azimuth 0 of the frame.
    const TMat3 stationLevel = levelling * poses.Rotation[0];
    const TVec3 forward = stationLevel * TVec3::UnitY();
    const double stationHeading = std::atan2(forward.x(), forward.y()) / kDegree;
    const TMat3 frame = TurnAboutZenith(-stationHeading) * levelling;
    for (int k = 0; k < 3; ++k) {
      findings.Rotation[k] = frame * poses.Rotation[k];
      findings.Panoramas[k].Features = static_cast<int>(panoramas[k].Features.size());
      findings.Panoramas[k].Tilt = TiltOf(findings.Rotation[k]);
      findings.Panoramas[k].LevelFromEdges = levelFromEdges;
    }
    const TVec3 c1 = frame * poses.Centre[1];
    const double scale = input.Distance / std::hypot(c1.x(), c1.y());
    for (int k = 1; k <= 2; ++k) {
      const TVec3 c = frame * poses.Centre[k] * scale;
      const TVec3 heading = findings.Rotation[k] * TVec3::UnitY();
      findings.Places[k - 1] = {c.x(), c.y(), c.z(), std::atan2(heading.x(), heading.y()) / kDegree};
    }
    findings.Alignment = AlignmentFor(findings.Places, input.NodalHeight);

    // Remaining errors per panorama, and the points in metres.
    std::array<double, 3> squared{};
    std::array<int, 3> counted{};
    for (std::size_t t = 0; t < fine.size(); ++t) {
      TAlignedPoint point;
      const TPoint4& x = finePoints[t];
      point.Seen = fine[t].Seen;
      point.Bearings = fine[t].Bearing;
      point.Position = std::abs(x[3]) > 1e-12 ? TVec3(frame * x.head<3>() / x[3] * scale)
                                               : TVec3(frame * x.head<3>().normalized() * 1e9);
      findings.Points.push_back(point);
      for (int k = 0; k < 3; ++k) {
        if (!fine[t].Seen[k]) continue;
        const double e = ObservationError(poses, k, fine[t].Bearing[k], x) * kPixelsPerRadian;
        squared[k] += e * e;
        ++counted[k];
      }
    }
    for (int k = 0; k < 3; ++k) {
      findings.Panoramas[k].ErrorPixels = counted[k] > 0 ? std::sqrt(squared[k] / counted[k]) : 0;
    }
    steps.Done(1);
    return findings;
  } catch (const TCancelled&) {
    return std::nullopt;
  }
}

}  // namespace alignment
