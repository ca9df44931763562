#include "alignment/Zenith.h"

#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>

namespace alignment {

namespace {

// An edge point of one row.
struct TEdgePoint {
  float X;
  float Strength;
  bool Rising;
};

// Edges weaker than this (brightness steps per pixel) are noise and texture.
constexpr float kMinGradient = 8;
// A run needs this many rows to be fitted; shorter runs fix their direction too loosely.
constexpr int kMinRun = 24;
// Largest step of an edge from one row to the next, in pixels.
constexpr float kMaxStep = 0.6f;
// A run whose points stray farther than this (radians) from its great circle is no straight edge.
constexpr double kMaxStray = 0.3 / kPixelsPerRadian;

}  // namespace

std::vector<TEdgeCircle> VerticalEdges(const TGreyPano& grey, double maxLean) {
  const std::int32_t width = grey.Width();
  const std::int32_t height = grey.Height();
  const double scale = 1 << grey.Level();
  const float maxSlope = static_cast<float>(std::tan(maxLean * kDegree));
  // Only rows within 60 degrees of the horizon: near the zenith every edge bends.
  const auto firstRow = static_cast<std::int32_t>(std::max(1.0, grey.FromFull(30 * kPixelsPerRadian * kDegree)));
  const auto lastRow = static_cast<std::int32_t>(std::min(height - 2.0, grey.FromFull(150 * kPixelsPerRadian * kDegree)));

  // Edge points of every row.
  std::vector<std::vector<TEdgePoint>> rows(static_cast<std::size_t>(height));
  std::vector<float> gx(static_cast<std::size_t>(width));
  for (std::int32_t y = firstRow; y <= lastRow; ++y) {
    const std::uint8_t* up = grey.Row(y - 1);
    const std::uint8_t* row = grey.Row(y);
    const std::uint8_t* down = grey.Row(y + 1);
    for (std::int32_t x = 0; x < width; ++x) {
      const std::int32_t l = x == 0 ? width - 1 : x - 1;
      const std::int32_t r = x + 1 == width ? 0 : x + 1;
      gx[static_cast<std::size_t>(x)] =
          0.25f * (up[r] - up[l]) + 0.5f * (row[r] - row[l]) + 0.25f * (down[r] - down[l]);
    }
    for (std::int32_t x = 0; x < width; ++x) {
      const std::int32_t l = x == 0 ? width - 1 : x - 1;
      const std::int32_t r = x + 1 == width ? 0 : x + 1;
      const float g = std::abs(gx[static_cast<std::size_t>(x)]);
      if (g < kMinGradient) continue;
      const float gl = std::abs(gx[static_cast<std::size_t>(l)]);
      const float gr = std::abs(gx[static_cast<std::size_t>(r)]);
      if (!(g > gl && g >= gr)) continue;
      // The edge's vertical gradient must be small: a near-vertical edge.
      const float gy = 0.5f * (down[x] - up[x]);
      if (std::abs(gy) > maxSlope * g + 2) continue;
      const float curvature = gl - 2 * g + gr;
      const float offset = curvature < 0 ? 0.5f * (gl - gr) / curvature : 0;
      rows[static_cast<std::size_t>(y)].push_back({static_cast<float>(x) + offset, g, gx[static_cast<std::size_t>(x)] > 0});
    }
  }

  // Runs: each edge point continues the run that ended nearest to it in the row above.
  struct TRun {
    std::vector<std::pair<float, std::int32_t>> Points;
    bool Rising = false;
  };
  std::vector<TEdgeCircle> circles;
  auto finish = [&](const TRun& run) {
    if (static_cast<int>(run.Points.size()) < kMinRun) return;
    Eigen::Matrix3d scatter = Eigen::Matrix3d::Zero();
    std::vector<TVec3> bearings;
    bearings.reserve(run.Points.size());
    for (const auto& [x, y] : run.Points) {
      const TVec3 b = BearingOfPixel(grey.ToFull(x), grey.ToFull(y));
      bearings.push_back(b);
      scatter += b * b.transpose();
    }
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(scatter);
    const TVec3 normal = solver.eigenvectors().col(0);
    double worst = 0;
    for (const TVec3& b : bearings) worst = std::max(worst, std::abs(normal.dot(b)));
    if (worst > kMaxStray * scale) return;
    circles.push_back({normal, static_cast<int>(run.Points.size())});
  };
  std::vector<TRun> open;
  for (std::int32_t y = firstRow; y <= lastRow; ++y) {
    std::vector<TRun> next;
    std::vector<char> taken(open.size(), 0);
    std::vector<int> continued;
    for (const TEdgePoint& p : rows[static_cast<std::size_t>(y)]) {
      int best = -1;
      float bestDistance = kMaxStep;
      // Open runs are ordered by where they ended; a run crossing the picture's seam is cut there.
      const auto first = std::lower_bound(open.begin(), open.end(), p.X - kMaxStep,
                                          [](const TRun& run, float x) { return run.Points.back().first < x; });
      for (auto it = first; it != open.end() && it->Points.back().first <= p.X + kMaxStep; ++it) {
        const std::size_t i = static_cast<std::size_t>(it - open.begin());
        if (taken[i] || open[i].Rising != p.Rising) continue;
        const float d = std::abs(open[i].Points.back().first - p.X);
        if (d <= bestDistance) {
          bestDistance = d;
          best = static_cast<int>(i);
        }
      }
      if (best >= 0) taken[static_cast<std::size_t>(best)] = 1;
      continued.push_back(best);
    }
    // Runs are moved on only now: the searches above read where every open run ended.
    const std::vector<TEdgePoint>& points = rows[static_cast<std::size_t>(y)];
    for (std::size_t n = 0; n < points.size(); ++n) {
      if (continued[n] >= 0) {
        next.push_back(std::move(open[static_cast<std::size_t>(continued[n])]));
        next.back().Points.emplace_back(points[n].X, y);
      } else {
        next.push_back({{{points[n].X, y}}, points[n].Rising});
      }
    }
    for (std::size_t i = 0; i < open.size(); ++i) {
      if (!taken[i]) finish(open[i]);
    }
    open = std::move(next);
  }
  for (const TRun& run : open) finish(run);
  return circles;
}

TZenith EstimateZenith(const std::vector<TEdgeCircle>& circles) {
  TZenith zenith;
  if (circles.size() < 3) return zenith;
  TVec3 z = TVec3::UnitZ();
  // Iteratively reweighted: the weight of a circle falls off with its distance from the current zenith, over a
  // scale that narrows from a few degrees, so that a panorama tilted that much is still found.
  constexpr double kScale = 0.05 * kDegree;
  double scale = 3 * kDegree;
  for (int iteration = 0; iteration < 30; ++iteration) {
    scale = std::max(kScale, scale * 0.5);
    Eigen::Matrix3d m = Eigen::Matrix3d::Zero();
    for (const TEdgeCircle& c : circles) {
      const double miss = c.Normal.dot(z) / scale;
      const double weight = c.Points / (1 + miss * miss);
      m += weight * c.Normal * c.Normal.transpose();
    }
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(m);
    TVec3 next = solver.eigenvectors().col(0);
    if (next.z() < 0) next = -next;
    const bool settled = scale == kScale && AngleBetween(next, z) < 1e-9;
    z = next;
    if (settled) break;
  }
  // Agreement: circles within three scales; their azimuths (the direction across each circle, seen from above).
  std::vector<double> azimuths;
  for (const TEdgeCircle& c : circles) {
    if (std::abs(c.Normal.dot(z)) > 3 * kScale) continue;
    double a = std::atan2(c.Normal.x(), c.Normal.y()) / kDegree;
    a = std::fmod(a + 360, 180);
    azimuths.push_back(a);
  }
  zenith.Direction = z;
  zenith.Edges = static_cast<int>(azimuths.size());
  if (azimuths.size() < 3) return zenith;
  // Spread: 180 minus the largest gap between neighbouring azimuths on the half circle.
  std::sort(azimuths.begin(), azimuths.end());
  double gap = azimuths.front() + 180 - azimuths.back();
  for (std::size_t i = 1; i < azimuths.size(); ++i) gap = std::max(gap, azimuths[i] - azimuths[i - 1]);
  zenith.AzimuthSpread = 180 - gap;
  zenith.Found = true;
  return zenith;
}

}  // namespace alignment
