#include "alignment/RelativePose.h"

#include <array>
#include <cmath>

namespace alignment {

bool RayDepths(const TRelativePose& pose, const TVec3& a, const TVec3& b, double& depthA, double& depthB) {
  // Closest approach of s * a and Baseline + u * w: s a - u w = Baseline in the least-squares sense.
  const TVec3 w = pose.Rotation * b;
  const double aw = a.dot(w);
  const double den = 1 - aw * aw;
  if (den < 1e-14) return false;
  const double at = a.dot(pose.Baseline);
  const double wt = w.dot(pose.Baseline);
  depthA = (at - aw * wt) / den;
  depthB = (aw * at - wt) / den;
  return true;
}

double PairError(const TRelativePose& pose, const TVec3& a, const TVec3& b) {
  double s = 0;
  double u = 0;
  const TVec3 w = pose.Rotation * b;
  if (!RayDepths(pose, a, b, s, u)) return AngleBetween(a, w);
  if (s <= 0 || u <= 0) return kPi;
  const TVec3 middle = 0.5 * (s * a + pose.Baseline + u * w);
  return std::max(AngleBetween(a, middle), AngleBetween(w, middle - pose.Baseline));
}

namespace {

// The three coplanarity normals of the sample under heading psi: t must be orthogonal to each.
std::array<TVec3, 3> Normals(std::span<const TBearingPair> sample, double psi) {
  const TMat3 turn = TurnAboutZenith(psi / kDegree);
  std::array<TVec3, 3> normals;
  for (std::size_t i = 0; i < 3; ++i) normals[i] = (turn * sample[i].B).cross(sample[i].A);
  return normals;
}

double Determinant(std::span<const TBearingPair> sample, double psi) {
  const std::array<TVec3, 3> n = Normals(sample, psi);
  return n[0].dot(n[1].cross(n[2]));
}

// Headings sampled this finely cannot hide a pair of roots between two samples unless the three pairs are
// nearly degenerate, which RANSAC's other samples make up for.
constexpr int kHeadingSteps = 720;

}  // namespace

std::vector<TRelativePose> TLevelPoseEstimator::Estimate(std::span<const TBearingPair> sample) {
  std::vector<TRelativePose> poses;
  const double step = 2 * kPi / kHeadingSteps;
  double previous = Determinant(sample, 0);
  for (int i = 1; i <= kHeadingSteps; ++i) {
    const double psi = i * step;
    const double value = Determinant(sample, psi);
    if ((previous < 0) == (value < 0)) {
      previous = value;
      continue;
    }
    // A sign change: bisection to the root.
    double low = psi - step;
    double high = psi;
    double lowValue = previous;
    for (int k = 0; k < 50; ++k) {
      const double middle = 0.5 * (low + high);
      const double v = Determinant(sample, middle);
      if ((v < 0) == (lowValue < 0)) {
        low = middle;
        lowValue = v;
      } else {
        high = middle;
      }
    }
    previous = value;
    const double root = 0.5 * (low + high);
    const std::array<TVec3, 3> n = Normals(sample, root);
    TVec3 t = n[0].cross(n[1]);
    if (t.norm() < 1e-12) t = n[0].cross(n[2]);
    if (t.norm() < 1e-12) continue;
    t.normalize();
    TRelativePose pose;
    pose.Rotation = TurnAboutZenith(root / kDegree);
    for (const double sign : {1.0, -1.0}) {
      pose.Baseline = sign * t;
      bool inFront = true;
      for (const TBearingPair& pair : sample) {
        double s = 0;
        double u = 0;
        if (!RayDepths(pose, pair.A, pair.B, s, u) || s <= 0 || u <= 0) {
          inFront = false;
          break;
        }
      }
      if (inFront) poses.push_back(pose);
    }
  }
  return poses;
}

void TLevelPoseEstimator::Residuals(std::span<const TBearingPair> data, const TRelativePose& pose,
                                     std::vector<double>& residuals) {
  residuals.resize(data.size());
  for (std::size_t i = 0; i < data.size(); ++i) residuals[i] = PairError(pose, data[i].A, data[i].B);
}

}  // namespace alignment
