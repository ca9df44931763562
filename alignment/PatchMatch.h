#pragma once

#include <Eigen/Core>
#include <vector>

#include "alignment/GreyPano.h"

// Least-squares matching of a small patch between two panoramas: the patch around a fixed position of panorama A
// is found in panorama B under an affine map of the positions and a gain and offset of the brightness. The
// position in A stays where it is, so a detector's bias cannot enter; B's position comes out to a fraction of a
// pixel.

namespace alignment {

// A patch match in positions of the pictures' own level: the centre in A, the centre in B, and how positions
// around the centre map from A to B (B offset = Warp * A offset).
struct TPatchMatch {
  double AX = 0;
  double AY = 0;
  double BX = 0;
  double BY = 0;
  Eigen::Matrix2d Warp = Eigen::Matrix2d::Identity();
};

// Why a patch did not converge.
enum class TPatchFailure { None, Flat, Edge, Moved, Degenerate, Unsettled };

struct TPatchResult {
  bool Converged = false;
  TPatchFailure Failure = TPatchFailure::None;
  TPatchMatch Match;
  // Normalised cross-correlation of the patch with its match, and the standard deviation of B's position in
  // pixels of the level, from the fit's residuals.
  double Correlation = 0;
  double Sigma = 0;
  int Iterations = 0;
};

struct TPatchOptions {
  // The patch spans (2 Radius + 1)^2 pixels of A.
  int Radius = 8;
  int MaxIterations = 12;
  // How the warp may change once the position has settled: every affine warp (four free entries), along the given
  // directions only (warp = start warp + sum of t_i * WarpBasis[i], t_i fitted), or not at all.
  enum class TWarpFit { Affine, Basis, Fixed };
  TWarpFit WarpFit = TWarpFit::Affine;
  std::vector<Eigen::Matrix2d> WarpBasis;
  // How far B's position may move from where it started, in pixels of the level.
  double MaxShift = 4;
  // The fit has settled when the position moves less than this, in pixels of the level, in an iteration.
  double Settled = 3e-3;
  // Too little texture: the brightness's standard deviation in A's patch below this.
  double MinContrast = 3;
  // Too little texture across the strongest direction: the smaller eigenvalue of the patch's gradient tensor
  // below this share of the larger.
  double MinCornerRatio = 0.1;
};

// Normalised cross-correlation of A's patch with B under the match as it stands, without moving anything; -1 where
// either patch is flat.
double ScorePatch(const TGreyPano& a, const TGreyPano& b, const TPatchMatch& match, int radius);
// A's brightness over the (2 radius + 1)^2 pixels around (x, y), row by row, as ScorePatch samples it.
std::vector<float> PatchValues(const TGreyPano& a, double x, double y, int radius);
// The same score with A's patch sampled beforehand (PatchValues at match.AX, match.AY).
double ScorePatch(const std::vector<float>& aPatch, const TGreyPano& b, const TPatchMatch& match, int radius);

// Refines start on two pictures of the same level. Converged is false where the patch has too little texture,
// the fit moves too far or degenerates, or does not settle.
TPatchResult RefinePatch(const TGreyPano& a, const TGreyPano& b, const TPatchMatch& start, const TPatchOptions& options);

}  // namespace alignment
