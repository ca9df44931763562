#include "alignment/PatchMatch.h"

#include <Eigen/Dense>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace alignment {

namespace {


}  // namespace

std::vector<float> PatchValues(const TGreyPano& a, double x, double y, int radius) {
  std::vector<float> values;
  values.reserve(static_cast<std::size_t>((2 * radius + 1) * (2 * radius + 1)));
  for (int j = -radius; j <= radius; ++j) {
    for (int k = -radius; k <= radius; ++k) values.push_back(a.Sample(x + k, y + j));
  }
  return values;
}

double ScorePatch(const std::vector<float>& aPatch, const TGreyPano& b, const TPatchMatch& match, int radius) {
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  int n = 0;
  for (int j = -radius; j <= radius; ++j) {
    for (int k = -radius; k <= radius; ++k, ++n) {
      const double va = aPatch[static_cast<std::size_t>(n)];
      const double vb = b.Sample(match.BX + match.Warp(0, 0) * k + match.Warp(0, 1) * j,
                                 match.BY + match.Warp(1, 0) * k + match.Warp(1, 1) * j);
      sa += va;
      sb += vb;
      saa += va * va;
      sbb += vb * vb;
      sab += va * vb;
    }
  }
  const double varianceA = saa - sa * sa / n;
  const double varianceB = sbb - sb * sb / n;
  if (varianceA < 1e-6 * n || varianceB < 1e-6 * n) return -1;
  return (sab - sa * sb / n) / std::sqrt(varianceA * varianceB);
}

double ScorePatch(const TGreyPano& a, const TGreyPano& b, const TPatchMatch& match, int radius) {
  return ScorePatch(PatchValues(a, match.AX, match.AY, radius), b, match, radius);
}

TPatchResult RefinePatch(const TGreyPano& a, const TGreyPano& b, const TPatchMatch& start, const TPatchOptions& options) {
  TPatchResult result;
  result.Match = start;
  const int r = options.Radius;
  const int side = 2 * r + 1;
  const int n = side * side;

  // A's patch, sampled once.
  std::vector<float> patch(static_cast<std::size_t>(n));
  double mean = 0;
  for (int j = -r, i = 0; j <= r; ++j) {
    for (int k = -r; k <= r; ++k, ++i) {
      patch[static_cast<std::size_t>(i)] = a.Sample(start.AX + k, start.AY + j);
      mean += patch[static_cast<std::size_t>(i)];
    }
  }
  mean /= n;
  double variance = 0;
  for (const float v : patch) variance += (v - mean) * (v - mean);
  variance /= n;
  if (std::sqrt(variance) < options.MinContrast) {
    result.Failure = TPatchFailure::Flat;
    return result;
  }

  // The patch must hold texture in two directions: along a straight edge or stripe the fit finds no place, and
  // the steps a rendered edge shows would pin it to a wrong one. Gradients of the patch smoothed over 3 x 3
  // pixels, so that such steps do not count as texture.
  {
    auto smoothed = [&](int k, int j) {
      float sum = 0;
      for (int dj = -1; dj <= 1; ++dj)
        for (int dk = -1; dk <= 1; ++dk) sum += patch[static_cast<std::size_t>((j + dj + r) * side + (k + dk + r))];
      return sum / 9;
    };
    double sxx = 0, sxy = 0, syy = 0;
    for (int j = -r + 2; j <= r - 2; ++j) {
      for (int k = -r + 2; k <= r - 2; ++k) {
        const double gx = 0.5 * (smoothed(k + 1, j) - smoothed(k - 1, j));
        const double gy = 0.5 * (smoothed(k, j + 1) - smoothed(k, j - 1));
        sxx += gx * gx;
        sxy += gx * gy;
        syy += gy * gy;
      }
    }
    const double trace = sxx + syy;
    const double root = std::sqrt(std::max(0.0, 0.25 * (sxx - syy) * (sxx - syy) + sxy * sxy));
    const double smallest = 0.5 * trace - root;
    const double largest = 0.5 * trace + root;
    if (!(largest > 0) || smallest < options.MinCornerRatio * largest) {
      result.Failure = TPatchFailure::Edge;
      return result;
    }
  }

  // Parameters: B's centre (2), the warp's free directions (0 to 4), gain and offset of the brightness. The first
  // iterations move the centre alone, so that the warp does not soak up what a shift explains while the patch is
  // still far off.
  std::vector<Eigen::Matrix2d> basis;
  if (options.WarpFit == TPatchOptions::TWarpFit::Affine) {
    for (int e = 0; e < 4; ++e) {
      Eigen::Matrix2d unit = Eigen::Matrix2d::Zero();
      unit(e / 2, e % 2) = 1;
      basis.push_back(unit);
    }
  } else if (options.WarpFit == TPatchOptions::TWarpFit::Basis) {
    basis = options.WarpBasis;
  }
  const int warpCount = static_cast<int>(basis.size());
  // An affine warp has four entries: more directions than that cannot be independent.
  if (warpCount > 4) throw std::invalid_argument("more than four warp directions");
  const int count = 4 + warpCount;
  double bx = start.BX;
  double by = start.BY;
  Eigen::Matrix2d warp = start.Warp;
  double gain = 1;
  double offset = mean;
  // The sums over the patch in plain arrays of the largest size: the lower triangle of the normal matrix. The
  // matrices have room for the largest size, so that the iterations allocate nothing.
  constexpr int kMaxCount = 8;
  using TMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, 0, kMaxCount, kMaxCount>;
  using TVector = Eigen::Matrix<double, Eigen::Dynamic, 1, 0, kMaxCount, 1>;
  TMatrix normal(count, count);
  TVector gradient(count);
  double row[kMaxCount];
  double lower[kMaxCount][kMaxCount];
  double sums[kMaxCount];
  double squared = 0;
  bool warping = false;
  for (int iteration = 1; iteration <= options.MaxIterations; ++iteration) {
    for (int p = 0; p < count; ++p) {
      sums[p] = 0;
      for (int q = 0; q <= p; ++q) lower[p][q] = 0;
    }
    squared = 0;
    for (int j = -r, i = 0; j <= r; ++j) {
      for (int k = -r; k <= r; ++k, ++i) {
        const double x = bx + warp(0, 0) * k + warp(0, 1) * j;
        const double y = by + warp(1, 0) * k + warp(1, 1) * j;
        float gx = 0;
        float gy = 0;
        const double value = b.Sample(x, y, gx, gy);
        const double ai = patch[static_cast<std::size_t>(i)] - mean;
        const double residual = value - (gain * ai + offset);
        row[0] = gx;
        row[1] = gy;
        for (int w = 0; w < warpCount; ++w) {
          const Eigen::Matrix2d& m = basis[static_cast<std::size_t>(w)];
          row[2 + w] = gx * (m(0, 0) * k + m(0, 1) * j) + gy * (m(1, 0) * k + m(1, 1) * j);
        }
        row[count - 2] = -ai;
        row[count - 1] = -1;
        for (int p = 0; p < count; ++p) {
          sums[p] += row[p] * residual;
          for (int q = 0; q <= p; ++q) lower[p][q] += row[p] * row[q];
        }
        squared += residual * residual;
      }
    }
    for (int p = 0; p < count; ++p) {
      gradient[p] = sums[p];
      for (int q = 0; q <= p; ++q) normal(p, q) = normal(q, p) = lower[p][q];
    }
    // Until the centre has settled, the warp's directions are left out of the solve.
    int active[kMaxCount];
    int n = 0;
    active[n++] = 0;
    active[n++] = 1;
    if (warping) {
      for (int w = 0; w < warpCount; ++w) active[n++] = 2 + w;
    }
    active[n++] = count - 2;
    active[n++] = count - 1;
    TMatrix reduced(n, n);
    TVector g(n);
    for (int p = 0; p < n; ++p) {
      g[p] = gradient[active[p]];
      for (int q = 0; q < n; ++q) reduced(p, q) = normal(active[p], active[q]);
    }
    const TVector d = -reduced.ldlt().solve(g);
    if (!d.allFinite()) {
      result.Failure = TPatchFailure::Degenerate;
      return result;
    }
    TVector step = TVector::Zero(count);
    for (int p = 0; p < n; ++p) step[active[p]] = d[p];
    bx += step[0];
    by += step[1];
    double warpStep = 0;
    for (int w = 0; w < warpCount; ++w) {
      warp += step[2 + w] * basis[static_cast<std::size_t>(w)];
      warpStep = std::max(warpStep, std::abs(step[2 + w]));
    }
    gain += step[count - 2];
    offset += step[count - 1];
    result.Iterations = iteration;
    if (std::hypot(bx - start.BX, by - start.BY) > options.MaxShift) {
      result.Failure = TPatchFailure::Moved;
      return result;
    }
    // The warp may shrink or grow a patch, but not by far more than it did at the start.
    const double grown = warp.determinant() / start.Warp.determinant();
    if (!(grown > 0.5 && grown < 2) || !(gain > 0)) {
      result.Failure = TPatchFailure::Degenerate;
      return result;
    }
    const double moved = std::hypot(step[0], step[1]);
    if (!warping) {
      if (moved < 0.05) {
        if (warpCount == 0) {
          if (moved < options.Settled) {
            result.Converged = true;
            break;
          }
        } else {
          warping = true;
        }
      }
    } else if (moved < options.Settled && warpStep < 1e-4) {
      result.Converged = true;
      break;
    }
  }
  if (!result.Converged) {
    result.Failure = TPatchFailure::Unsettled;
    return result;
  }

  // Correlation and the position's standard deviation at the solution.
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  for (int j = -r, i = 0; j <= r; ++j) {
    for (int k = -r; k <= r; ++k, ++i) {
      const double va = patch[static_cast<std::size_t>(i)];
      const double vb = b.Sample(bx + warp(0, 0) * k + warp(0, 1) * j, by + warp(1, 0) * k + warp(1, 1) * j);
      sa += va;
      sb += vb;
      saa += va * va;
      sbb += vb * vb;
      sab += va * vb;
    }
  }
  const double cov = sab - sa * sb / n;
  const double den = std::sqrt((saa - sa * sa / n) * (sbb - sb * sb / n));
  result.Correlation = den > 0 ? cov / den : 0;
  // The position's uncertainty along its worst direction, with the warp free: a straight edge leaves the position
  // along it open. A fit without residuals says nothing of the noise, so the noise counts as at least
  // kNoiseFloor levels of brightness.
  constexpr double kNoiseFloor = 2;
  const double noise = std::max(squared / (n - count), kNoiseFloor * kNoiseFloor);
  const Eigen::Matrix2d positionCovariance = Eigen::MatrixXd(normal.inverse()).topLeftCorner<2, 2>() * noise;
  result.Sigma = std::sqrt(Eigen::SelfAdjointEigenSolver<Eigen::Matrix2d>(positionCovariance).eigenvalues()[1]);
  result.Match.BX = bx;
  result.Match.BY = by;
  result.Match.Warp = warp;
  return result;
}

}  // namespace alignment
