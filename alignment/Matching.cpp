#include "alignment/Matching.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <future>
#include <limits>

#include "alignment/RelativePose.h"

namespace alignment {

namespace {

// The nearest descriptor and the two smallest distances, as a scan finds them: the first of equal nearest ones.
struct TNearestTwo {
  std::vector<int> Best;
  std::vector<int> First;
  std::vector<int> Second;
  explicit TNearestTwo(std::size_t count)
      : Best(count, -1), First(count, std::numeric_limits<int>::max()), Second(count, std::numeric_limits<int>::max()) {}
  void Offer(std::size_t i, int distance, int candidate) {
    if (distance < Second[i]) {
      if (distance < First[i]) {
        Second[i] = First[i];
        First[i] = distance;
        Best[i] = candidate;
      } else {
        Second[i] = distance;
      }
    }
  }
};

// For each descriptor of a its nearest in b, and for each of b its nearest in a, from one pass over all pairs.
[[gnu::always_inline]] inline void NearestTwoLoop(const std::vector<TDescriptor>& a, const std::vector<TDescriptor>& b,
                                                  TNearestTwo& ofA, TNearestTwo& ofB) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    int f = std::numeric_limits<int>::max();
    int s = f;
    int best = -1;
    for (std::size_t j = 0; j < b.size(); ++j) {
      const int distance = HammingDistance(a[i], b[j]);
      if (distance < s) {
        if (distance < f) {
          s = f;
          f = distance;
          best = static_cast<int>(j);
        } else {
          s = distance;
        }
      }
      ofB.Offer(j, distance, static_cast<int>(i));
    }
    ofA.Best[i] = best;
    ofA.First[i] = f;
    ofA.Second[i] = s;
  }
}

// The hot loop of the matching: where the processor counts bits in one instruction, it is compiled to do so.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define PANOLOT_NEAREST_TWO_POPCNT 1
__attribute__((target("popcnt"))) void NearestTwoWithPopcnt(const std::vector<TDescriptor>& a,
                                                           const std::vector<TDescriptor>& b, TNearestTwo& ofA,
                                                           TNearestTwo& ofB) {
  NearestTwoLoop(a, b, ofA, ofB);
}
#endif

void NearestTwo(const std::vector<TDescriptor>& a, const std::vector<TDescriptor>& b, TNearestTwo& ofA,
                TNearestTwo& ofB) {
#ifdef PANOLOT_NEAREST_TWO_POPCNT
  if (__builtin_cpu_supports("popcnt")) return NearestTwoWithPopcnt(a, b, ofA, ofB);
#endif
  NearestTwoLoop(a, b, ofA, ofB);
}

std::vector<TDescriptor> StrongestDescriptors(const std::vector<TFeature>& features, int count) {
  std::vector<TDescriptor> descriptors;
  for (std::size_t i = 0; i < features.size() && static_cast<int>(i) < count; ++i) {
    descriptors.push_back(features[i].Descriptor);
  }
  return descriptors;
}

}  // namespace

std::vector<std::pair<int, int>> MatchDescriptors(const std::vector<TFeature>& a, const std::vector<TFeature>& b,
                                                  int count, double ratio) {
  const std::vector<TDescriptor> da = StrongestDescriptors(a, count);
  const std::vector<TDescriptor> db = StrongestDescriptors(b, count);
  TNearestTwo ofA(da.size());
  TNearestTwo ofB(db.size());
  NearestTwo(da, db, ofA, ofB);
  std::vector<std::pair<int, int>> matches;
  for (std::size_t i = 0; i < da.size(); ++i) {
    const int j = ofA.Best[i];
    if (j < 0 || ofB.Best[static_cast<std::size_t>(j)] != static_cast<int>(i)) continue;
    if (ofA.First[i] >= ratio * ofA.Second[i]) continue;
    matches.emplace_back(static_cast<int>(i), j);
  }
  return matches;
}

bool PlausibleDepth(const TVec3& centre, const TVec3& point, bool atInfinity, double lensHeight) {
  if (lensHeight <= 0) return true;
  // Within half a degree of the horizon anything goes: the ground there may lie far off.
  static const double kHorizonSine = std::sin(0.5 * kDegree);
  constexpr double kGroundFactor = 10;
  const TVec3 offset = atInfinity ? point : TVec3(point - centre);
  const double length = offset.norm();
  if (!(length > 0)) return false;
  const double sine = offset.z() / length;
  if (sine > -kHorizonSine) return true;
  return !atInfinity && length <= kGroundFactor * lensHeight / -sine;
}

namespace {

// Features within 2 degrees of an epipole show no depth; they are not matched along curves.
const double kMinEpipoleSine = std::sin(2 * kDegree);

// Features at least this far from the epipole, as the sine of the angle, are held apart from those nearer to
// it: along their epipolar plane's angle they lie within a far narrower range of a curve.
constexpr double kFarFromEpipoleSine = 0.5;

// The features of one panorama in the reference frame, ordered by the angle of their epipolar plane about the
// baseline to another panorama, those near the epipole and those far from it apart.
class TEpipolarIndex {
public:
  TEpipolarIndex(const std::vector<TVec3>& directions, const TVec3& axis) {
    const TVec3 helper = std::abs(axis.z()) < 0.9 ? TVec3::UnitZ() : TVec3::UnitX();
    FE1 = axis.cross(helper).normalized();
    FE2 = axis.cross(FE1);
    FAxis = axis;
    for (std::size_t i = 0; i < directions.size(); ++i) {
      const TVec3& d = directions[i];
      const double sine = d.cross(axis).norm();
      if (sine < kMinEpipoleSine) continue;
      (sine < kFarFromEpipoleSine ? FNear : FFar).push_back({PlaneAngle(d), static_cast<int>(i)});
    }
    std::sort(FNear.begin(), FNear.end());
    std::sort(FFar.begin(), FFar.end());
  }

  double PlaneAngle(const TVec3& d) const { return std::atan2(d.dot(FE2), d.dot(FE1)); }

  // Calls visit(index) for every feature that can lie within band (the sine of the angle) of the epipolar plane
  // at the given angle: those whose plane angle lies within asin(band / sine) of it, with the sine of their angle
  // from the epipole. Features are visited in the order of their plane angles, from the angle minus the spread
  // up to pi and on from -pi, whichever of the two sets they belong to.
  template <class Visit>
  void Around(double angle, double band, Visit visit) const {
    using TRange = std::pair<TEntries::const_iterator, TEntries::const_iterator>;
    // The stretch of the entries within spread of angle: the part within [-pi, pi], then the parts that go round.
    auto ranges = [&](const TEntries& entries, double sine) {
      const double spread = std::asin(std::min(1.0, band / sine));
      const double low = angle - spread;
      const double high = angle + spread;
      const std::pair<double, double> bounds[3] = {{std::max(low, -kPi), std::min(high, kPi)},
                                                   {low < -kPi ? low + 2 * kPi : 1.0, low < -kPi ? kPi : 0.0},
                                                   {high > kPi ? -kPi : 1.0, high > kPi ? high - 2 * kPi : 0.0}};
      std::array<TRange, 3> result;
      for (int k = 0; k < 3; ++k) {
        auto first = std::lower_bound(entries.begin(), entries.end(), std::make_pair(bounds[k].first, -1));
        auto last = first;
        while (last != entries.end() && last->first <= bounds[k].second) ++last;
        result[static_cast<std::size_t>(k)] = {first, last};
      }
      return result;
    };
    const std::array<TRange, 3> near = ranges(FNear, kMinEpipoleSine);
    const std::array<TRange, 3> far = ranges(FFar, kFarFromEpipoleSine);
    for (std::size_t k = 0; k < 3; ++k) {
      auto n = near[k].first;
      auto f = far[k].first;
      while (n != near[k].second || f != far[k].second) {
        if (f == far[k].second || (n != near[k].second && *n < *f)) {
          visit((n++)->second);
        } else {
          visit((f++)->second);
        }
      }
    }
  }

private:
  using TEntries = std::vector<std::pair<double, int>>;
  TVec3 FAxis;
  TVec3 FE1;
  TVec3 FE2;
  TEntries FNear;
  TEntries FFar;
};

// The features of one panorama by picture cells, to find those near a bearing.
class TCellIndex {
public:
  static constexpr double kCell = 16;

  explicit TCellIndex(const std::vector<TFeature>& features) : FCells(static_cast<std::size_t>(kColumns * kRows)) {
    for (std::size_t i = 0; i < features.size(); ++i) {
      FCells[static_cast<std::size_t>(CellOf(features[i].X, features[i].Y))].push_back(static_cast<int>(i));
    }
  }

  // Calls visit(index) for the features in the cells around a picture position.
  template <class Visit>
  void Near(double x, double y, Visit visit) const {
    const int cx = static_cast<int>(x / kCell);
    const int cy = static_cast<int>(y / kCell);
    for (int dy = -1; dy <= 1; ++dy) {
      const int row = cy + dy;
      if (row < 0 || row >= kRows) continue;
      for (int dx = -1; dx <= 1; ++dx) {
        const int column = ((cx + dx) % kColumns + kColumns) % kColumns;
        for (const int i : FCells[static_cast<std::size_t>(row * kColumns + column)]) visit(i);
      }
    }
  }

private:
  static constexpr int kColumns = static_cast<int>(8160 / kCell);
  static constexpr int kRows = static_cast<int>(3060 / kCell) + 1;

  static int CellOf(double x, double y) {
    const int cx = std::clamp(static_cast<int>(x / kCell), 0, kColumns - 1);
    const int cy = std::clamp(static_cast<int>(y / kCell), 0, kRows - 1);
    return cy * kColumns + cx;
  }

  std::vector<std::vector<int>> FCells;
};

// Where the rays of two panoramas' bearings (in the reference frame) come closest; false for rays that do not meet
// in front of both. A point at infinity, for rays parallel within rounding, is the first ray's direction far out.
bool Intersect(const TVec3& ca, const TVec3& da, const TVec3& cb, const TVec3& db, double lensHeight,
               TVec3& point) {
  const TVec3 base = cb - ca;
  const double ab = da.dot(db);
  const double den = 1 - ab * ab;
  if (den < 1e-12) {
    point = ca + 1e6 * da;
    return PlausibleDepth(ca, da, true, lensHeight) && PlausibleDepth(cb, db, true, lensHeight);
  }
  const double s = (da.dot(base) - ab * db.dot(base)) / den;
  const double u = (ab * da.dot(base) - db.dot(base)) / den;
  if (s <= 0 || u <= 0) return false;
  point = 0.5 * (ca + s * da + cb + u * db);
  return PlausibleDepth(ca, point, false, lensHeight) && PlausibleDepth(cb, point, false, lensHeight);
}

struct TCandidate {
  TFeatureTrack Track;
  double Score;
};

}  // namespace

std::vector<TFeatureTrack> GuidedTracks(const std::array<const std::vector<TFeature>*, 3>& features,
                                        const TPoses& poses, const TGuidedOptions& options) {
  std::array<std::vector<TVec3>, 3> directions;
  for (int k = 0; k < 3; ++k) {
    for (const TFeature& f : *features[k]) directions[k].push_back(poses.Rotation[k] * f.Bearing);
  }
  const std::array<TCellIndex, 3> cells{TCellIndex(*features[0]), TCellIndex(*features[1]), TCellIndex(*features[2])};

  // Candidate tracks from each pair (a, b) with the third panorama c as witness. Each pair's features of a are
  // taken in two halves, the six parts on two threads; the parts' candidates are joined in their order, as one
  // thread would have found them.
  const int pairs[3][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}};
  std::array<TVec3, 3> axes;
  std::vector<TEpipolarIndex> indexes;
  for (int p = 0; p < 3; ++p) {
    axes[static_cast<std::size_t>(p)] = (poses.Centre[pairs[p][1]] - poses.Centre[pairs[p][0]]).normalized();
    indexes.emplace_back(directions[pairs[p][1]], axes[static_cast<std::size_t>(p)]);
  }
  std::array<std::vector<TCandidate>, 6> parts;
  auto findPart = [&](std::size_t part) {
    const std::size_t p = part / 2;
    const int a = pairs[p][0];
    const int b = pairs[p][1];
    const int c = pairs[p][2];
    const TVec3& axis = axes[p];
    const TEpipolarIndex& index = indexes[p];
    std::vector<TCandidate>& candidates = parts[part];
    const std::size_t middle = directions[a].size() / 2;
    const std::size_t begin = part % 2 == 0 ? 0 : middle;
    const std::size_t end = part % 2 == 0 ? middle : directions[a].size();
    for (std::size_t i = begin; i < end; ++i) {
      const TVec3& da = directions[a][i];
      if (da.cross(axis).norm() < kMinEpipoleSine) continue;
      const TVec3 normal = axis.cross(da).normalized();
      const TDescriptor& descriptor = (*features[a])[i].Descriptor;
      // Best and second best pair along the curve, and the best confirmed triple.
      int bestPair = -1;
      int firstPair = options.MaxDistance + 1;
      int secondPair = std::numeric_limits<int>::max();
      TCandidate bestTriple{{-1, -1, -1}, std::numeric_limits<double>::infinity()};
      double secondTriple = std::numeric_limits<double>::infinity();
      index.Around(index.PlaneAngle(da), options.Band, [&](int j) {
        const TVec3& db = directions[b][static_cast<std::size_t>(j)];
        if (std::abs(normal.dot(db)) > options.Band) return;
        const int dab = HammingDistance(descriptor, (*features[b])[static_cast<std::size_t>(j)].Descriptor);
        if (dab > options.MaxDistance) return;
        TVec3 point;
        if (!Intersect(poses.Centre[a], da, poses.Centre[b], db, options.LensHeight, point)) return;
        if (dab < firstPair) {
          secondPair = firstPair;
          firstPair = dab;
          bestPair = j;
        } else if (dab < secondPair) {
          secondPair = dab;
        }
        // The witness: a feature of c near where the point projects, similar to both.
        const TVec3 towards = (poses.Rotation[c].transpose() * (point - poses.Centre[c])).normalized();
        double x = 0;
        double y = 0;
        PixelOfBearing(towards, x, y);
        cells[c].Near(x, y, [&](int m) {
          const TFeature& fc = (*features[c])[static_cast<std::size_t>(m)];
          // The descriptors first: they turn most features of the cells away, and cost less than the angle.
          const int dac = HammingDistance(descriptor, fc.Descriptor);
          if (dac > options.MaxDistance) return;
          const int dbc = HammingDistance((*features[b])[static_cast<std::size_t>(j)].Descriptor, fc.Descriptor);
          if (dbc > options.MaxDistance) return;
          if (AngleBetween(fc.Bearing, towards) > 2 * options.Band) return;
          const double score = dab + dac + dbc;
          if (score < bestTriple.Score) {
            secondTriple = bestTriple.Score;
            TFeatureTrack track{-1, -1, -1};
            track[a] = static_cast<int>(i);
            track[b] = j;
            track[c] = m;
            bestTriple = {track, score};
          } else if (score < secondTriple) {
            secondTriple = score;
          }
        });
      });
      if (bestTriple.Track[a] >= 0 && bestTriple.Score < options.Ratio * secondTriple) {
        // Triples rank before pairs: their scores are kept below every pair's.
        candidates.push_back({bestTriple.Track, bestTriple.Score - 1000});
      } else if (bestPair >= 0 && firstPair < options.Ratio * secondPair) {
        TFeatureTrack track{-1, -1, -1};
        track[a] = static_cast<int>(i);
        track[b] = bestPair;
        candidates.push_back({track, static_cast<double>(firstPair)});
      }
    }
  };
  auto other = std::async(std::launch::async, [&] {
    for (std::size_t part = 1; part < parts.size(); part += 2) findPart(part);
  });
  for (std::size_t part = 0; part < parts.size(); part += 2) findPart(part);
  other.get();
  std::vector<TCandidate> candidates;
  for (const std::vector<TCandidate>& part : parts) candidates.insert(candidates.end(), part.begin(), part.end());

  // Best first; a feature belongs to one track only.
  std::sort(candidates.begin(), candidates.end(),
            [](const TCandidate& x, const TCandidate& y) { return x.Score < y.Score; });
  std::array<std::vector<char>, 3> used;
  for (int k = 0; k < 3; ++k) used[k].assign(features[k]->size(), 0);
  std::vector<TFeatureTrack> tracks;
  for (const TCandidate& candidate : candidates) {
    bool free = true;
    for (int k = 0; k < 3; ++k) {
      if (candidate.Track[k] >= 0 && used[k][static_cast<std::size_t>(candidate.Track[k])]) free = false;
    }
    if (!free) continue;
    for (int k = 0; k < 3; ++k) {
      if (candidate.Track[k] >= 0) used[k][static_cast<std::size_t>(candidate.Track[k])] = 1;
    }
    tracks.push_back(candidate.Track);
  }
  return tracks;
}

}  // namespace alignment
