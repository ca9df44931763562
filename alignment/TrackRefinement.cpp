#include "alignment/TrackRefinement.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include <Eigen/Eigenvalues>

namespace alignment {

namespace {

double Wrapped(double columns) {
  if (columns > 4080) return columns - 8160;
  if (columns < -4080) return columns + 8160;
  return columns;
}

// Where the surface through a point with the given normal maps a direction of panorama a (in the reference frame)
// into panorama b; false where the ray misses the surface in front. A normal of zero stands for a point at
// infinity: the direction maps by the turn between the panoramas alone.
bool MapDirection(const TPoses& poses, int a, int b, const TVec3& point, const TVec3& normal, const TVec3& d,
                  double& u, double& v) {
  TVec3 seen;
  if (normal.isZero()) {
    seen = poses.Rotation[b].transpose() * d;
  } else {
    const double den = normal.dot(d);
    if (std::abs(den) < 1e-9) return false;
    const double along = normal.dot(point - poses.Centre[a]) / den;
    if (along <= 0) return false;
    seen = poses.Rotation[b].transpose() * (poses.Centre[a] + along * d - poses.Centre[b]);
  }
  PixelOfBearing(seen, u, v);
  return true;
}

// The directions of pixel (x, y) of panorama a and of its neighbours to the right and below, in the reference
// frame: the same for every surface tried.
struct TPixelDirections {
  double X = 0;
  double Y = 0;
  TVec3 Centre;
  TVec3 Right;
  TVec3 Below;
};

TPixelDirections DirectionsOf(const TPoses& poses, int a, double x, double y) {
  return {x, y, poses.Rotation[a] * BearingOfPixel(x, y), poses.Rotation[a] * BearingOfPixel(x + 1, y),
          poses.Rotation[a] * BearingOfPixel(x, y + 1)};
}

// The match of pixel (x, y) of a in b under a surface: centre and warp by differences of one pixel.
bool SurfaceMatch(const TPoses& poses, int a, int b, const TVec3& point, const TVec3& normal,
                  const TPixelDirections& pixel, TPatchMatch& match) {
  double u0 = 0, v0 = 0, u1 = 0, v1 = 0, u2 = 0, v2 = 0;
  if (!MapDirection(poses, a, b, point, normal, pixel.Centre, u0, v0) ||
      !MapDirection(poses, a, b, point, normal, pixel.Right, u1, v1) ||
      !MapDirection(poses, a, b, point, normal, pixel.Below, u2, v2)) {
    return false;
  }
  match.AX = pixel.X;
  match.AY = pixel.Y;
  match.BX = u0;
  match.BY = v0;
  match.Warp << Wrapped(u1 - u0), Wrapped(u2 - u0), v1 - v0, v2 - v0;
  const double det = match.Warp.determinant();
  // A surface seen edge-on from either panorama gives no usable patch.
  return det > 0.05 && det < 20;
}

// The surfaces tried: the ground and walls facing every tenth degree of azimuth.
std::vector<TVec3> SurfaceNormals() {
  std::vector<TVec3> normals{TVec3::UnitZ()};
  for (int i = 0; i < 18; ++i) normals.push_back(BearingOf(10.0 * i, 0));
  return normals;
}

// Candidate surfaces kept for the full fit, best first by their correlation where the points project.
constexpr std::size_t kSurfacesFitted = 2;
// The candidate surfaces are ranked on the middle of the patch only.
constexpr int kRankingRadius = 5;

}  // namespace

std::vector<std::optional<TVec3>> SurfaceNormals(const std::vector<TPoint4>& points, double radius) {
  std::vector<TVec3> finite(points.size());
  std::vector<char> usable(points.size(), 0);
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (std::abs(points[i][3]) < 1e-9 * points[i].head<3>().norm()) continue;
    finite[i] = points[i].head<3>() / points[i][3];
    usable[i] = 1;
  }
  // The points by cubes of the radius's size: a point's neighbours lie in the 27 cubes around its own. Points too
  // far out for a cube number stay out of the cubes and are compared with every point.
  // The cubes' side a little longer than the radius, so that rounding cannot put neighbours two cubes apart.
  const double side = 1.01 * radius;
  const auto cubeOf = [side](const TVec3& p, std::array<std::int64_t, 3>& cube) {
    for (int k = 0; k < 3; ++k) {
      const double c = std::floor(p[k] / side);
      if (!(std::abs(c) < 1e15)) return false;
      cube[static_cast<std::size_t>(k)] = static_cast<std::int64_t>(c);
    }
    return true;
  };
  std::map<std::array<std::int64_t, 3>, std::vector<std::size_t>> cubes;
  std::vector<std::size_t> outside;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (!usable[i]) continue;
    std::array<std::int64_t, 3> cube{};
    if (cubeOf(finite[i], cube)) {
      cubes[cube].push_back(i);
    } else {
      outside.push_back(i);
    }
  }
  std::vector<std::optional<TVec3>> normals(points.size());
  std::vector<std::size_t> candidates;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (!usable[i]) continue;
    candidates = outside;
    std::array<std::int64_t, 3> cube{};
    if (cubeOf(finite[i], cube)) {
      for (std::int64_t dx = -1; dx <= 1; ++dx) {
        for (std::int64_t dy = -1; dy <= 1; ++dy) {
          for (std::int64_t dz = -1; dz <= 1; ++dz) {
            const auto found = cubes.find({cube[0] + dx, cube[1] + dy, cube[2] + dz});
            if (found != cubes.end()) candidates.insert(candidates.end(), found->second.begin(), found->second.end());
          }
        }
      }
    } else {
      candidates.clear();
      for (std::size_t j = 0; j < points.size(); ++j) {
        if (usable[j]) candidates.push_back(j);
      }
    }
    // In the order of the points, as the sums below have always taken them.
    std::sort(candidates.begin(), candidates.end());
    std::vector<TVec3> near;
    for (const std::size_t j : candidates) {
      if ((finite[j] - finite[i]).norm() < radius) near.push_back(finite[j]);
    }
    if (near.size() < 6) continue;
    TVec3 mean = TVec3::Zero();
    for (const TVec3& p : near) mean += p;
    mean /= static_cast<double>(near.size());
    Eigen::Matrix3d scatter = Eigen::Matrix3d::Zero();
    for (const TVec3& p : near) scatter += (p - mean) * (p - mean).transpose();
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(scatter / static_cast<double>(near.size()));
    // Flat: the spread across the plane small against the radius; and spread out along it in both directions.
    const Eigen::Vector3d spread = solver.eigenvalues().cwiseMax(0).cwiseSqrt();
    if (spread[0] > radius / 20 || spread[1] < radius / 6) continue;
    normals[i] = solver.eigenvectors().col(0);
  }
  return normals;
}

std::optional<TTrack> RefineTrack(const std::array<const TGreyPano*, 3>& pictures, const TPoses& poses,
                                  const TTrack& track, const TPoint4& point, const TTrackRefinementOptions& options,
                                  const std::optional<TVec3>& normal) {
  static const std::vector<TVec3> kNormals = SurfaceNormals();
  int a = -1;
  for (int k = 0; k < 3 && a < 0; ++k) {
    if (track.Seen[k]) a = k;
  }
  if (a < 0) return std::nullopt;
  double ax = 0;
  double ay = 0;
  PixelOfBearing(track.Bearing[a], ax, ay);
  ax = std::round(ax);
  ay = std::round(ay);
  if (ax >= 8160) ax -= 8160;

  TTrack refined = track;
  refined.Bearing[a] = BearingOfPixel(ax, ay);
  const bool atInfinity = std::abs(point[3]) < 1e-9 * point.head<3>().norm();
  const TVec3 finite = atInfinity ? TVec3::Zero() : TVec3(point.head<3>() / point[3]);
  const TPixelDirections pixel = DirectionsOf(poses, a, ax, ay);
  // A's middle of the patch, which ranks the surfaces, sampled once.
  const std::vector<float> ranked = PatchValues(*pictures[a], ax, ay, kRankingRadius);
  double worstSigma = 0;
  for (int b = a + 1; b < 3; ++b) {
    if (!track.Seen[b]) continue;
    double fx = 0;
    double fy = 0;
    PixelOfBearing(track.Bearing[b], fx, fy);
    // Every surface through the point, scored where it puts the patch.
    struct TSurface {
      double Score;
      TVec3 Normal;
      TPatchMatch Match;
    };
    std::vector<TSurface> scored;
    const std::vector<TVec3> atInfinityNormal{TVec3::Zero()};
    const std::vector<TVec3> given{normal.value_or(TVec3::Zero())};
    for (const TVec3& n : atInfinity ? atInfinityNormal : normal ? given : kNormals) {
      TPatchMatch match;
      if (!SurfaceMatch(poses, a, b, finite, n, pixel, match)) continue;
      if (std::hypot(Wrapped(match.BX - fx), match.BY - fy) > options.MaxShift) continue;
      scored.push_back({ScorePatch(ranked, *pictures[b], match, kRankingRadius), n, match});
    }
    std::sort(scored.begin(), scored.end(), [](const TSurface& x, const TSurface& y) { return x.Score > y.Score; });
    if (scored.size() > kSurfacesFitted) scored.resize(kSurfacesFitted);
    std::optional<TPatchResult> best;
    for (const TSurface& surface : scored) {
      // The warp stays the one the surface gives: only the position is fitted.
      TPatchOptions patch;
      patch.Radius = options.Radius;
      patch.MaxShift = options.MaxShift;
      patch.MaxIterations = 12;
      patch.Settled = options.Settled;
      patch.WarpFit = TPatchOptions::TWarpFit::Fixed;
      const TPatchResult result = RefinePatch(*pictures[a], *pictures[b], surface.Match, patch);
      if (!result.Converged) continue;
      if (!best || result.Correlation > best->Correlation) best = result;
    }
    if (!best || best->Correlation < options.MinCorrelation || best->Sigma > options.MaxSigma) return std::nullopt;
    double bx = best->Match.BX;
    if (bx < 0) bx += 8160;
    if (bx >= 8160) bx -= 8160;
    refined.Bearing[b] = BearingOfPixel(bx, best->Match.BY);
    worstSigma = std::max(worstSigma, best->Sigma);
  }
  refined.Sigma = std::max(worstSigma, 0.05) / kPixelsPerRadian;
  return refined;
}

}  // namespace alignment
