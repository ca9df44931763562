#include "alignment/RelativePose.h"

#include <array>
#include <cmath>
#include <limits>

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

// Whether the angle between x and y is beyond the angle whose squared tangent is tan2, by far more than rounding:
// without the angle itself.
bool ClearlyWider(const TVec3& x, const TVec3& y, double tan2) {
  const double d = x.dot(y);
  return d <= 0 || x.cross(y).squaredNorm() > d * d * tan2;
}

// Headings sampled this finely cannot hide a pair of roots between two samples unless the three pairs are
// nearly degenerate, which RANSAC's other samples make up for.
constexpr int kHeadingSteps = 720;

// Cosine and sine of every sampled heading.
struct THeadingTable {
  std::array<double, kHeadingSteps + 1> Cos;
  std::array<double, kHeadingSteps + 1> Sin;
  THeadingTable() {
    for (int i = 0; i <= kHeadingSteps; ++i) {
      Cos[static_cast<std::size_t>(i)] = std::cos(i * 2 * kPi / kHeadingSteps);
      Sin[static_cast<std::size_t>(i)] = std::sin(i * 2 * kPi / kHeadingSteps);
    }
  }
};

// The coplanarity normal of a pair under heading psi, (turn(psi) * B) x A, is cos psi * C + sin psi * S + K: the
// turn moves B's horizontal part only.
struct TNormalParts {
  TVec3 C;
  TVec3 S;
  TVec3 K;
  TVec3 At(double c, double s) const { return c * C + s * S + K; }
};

std::array<TNormalParts, 3> PartsOf(std::span<const TBearingPair> sample) {
  std::array<TNormalParts, 3> parts;
  for (std::size_t i = 0; i < 3; ++i) {
    const TVec3& a = sample[i].A;
    const TVec3& b = sample[i].B;
    // turn(psi) carries (x, y, z) to (c x + s y, -s x + c y, z).
    parts[i].C = TVec3(b.x(), b.y(), 0).cross(a);
    parts[i].S = TVec3(b.y(), -b.x(), 0).cross(a);
    parts[i].K = TVec3(0, 0, b.z()).cross(a);
  }
  return parts;
}

// t must be orthogonal to all three normals: their determinant vanishes.
double Determinant(const std::array<TNormalParts, 3>& parts, double c, double s) {
  return parts[0].At(c, s).dot(parts[1].At(c, s).cross(parts[2].At(c, s)));
}

}  // namespace

std::vector<TRelativePose> TLevelPoseEstimator::Estimate(std::span<const TBearingPair> sample) {
  static const THeadingTable table;
  const std::array<TNormalParts, 3> parts = PartsOf(sample);
  std::vector<TRelativePose> poses;
  const double step = 2 * kPi / kHeadingSteps;
  double previous = Determinant(parts, table.Cos[0], table.Sin[0]);
  for (int i = 1; i <= kHeadingSteps; ++i) {
    const double psi = i * step;
    const double value =
        Determinant(parts, table.Cos[static_cast<std::size_t>(i)], table.Sin[static_cast<std::size_t>(i)]);
    if ((previous < 0) == (value < 0)) {
      previous = value;
      continue;
    }
    // A sign change: bisection to the root.
    double low = psi - step;
    double high = psi;
    double lowValue = previous;
    for (int k = 0; k < 40; ++k) {
      const double middle = 0.5 * (low + high);
      const double v = Determinant(parts, std::cos(middle), std::sin(middle));
      if ((v < 0) == (lowValue < 0)) {
        low = middle;
        lowValue = v;
      } else {
        high = middle;
      }
    }
    previous = value;
    const double root = 0.5 * (low + high);
    const double cosRoot = std::cos(root);
    const double sinRoot = std::sin(root);
    const std::array<TVec3, 3> n{parts[0].At(cosRoot, sinRoot), parts[1].At(cosRoot, sinRoot),
                                 parts[2].At(cosRoot, sinRoot)};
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

void TLevelPoseEstimator::ResidualsUpTo(std::span<const TBearingPair> data, const TRelativePose& pose, double limit,
                                        std::vector<double>& residuals) {
  // A margin of a hundredth of the limit leaves the test's rounding far behind.
  const double tan2 = std::pow(std::tan(1.01 * limit), 2);
  residuals.resize(data.size());
  for (std::size_t i = 0; i < data.size(); ++i) {
    const TVec3& a = data[i].A;
    const TVec3& b = data[i].B;
    double s = 0;
    double u = 0;
    const TVec3 w = pose.Rotation * b;
    if (RayDepths(pose, a, b, s, u) && s > 0 && u > 0) {
      const TVec3 middle = 0.5 * (s * a + pose.Baseline + u * w);
      if (ClearlyWider(a, middle, tan2) || ClearlyWider(w, middle - pose.Baseline, tan2)) {
        residuals[i] = std::numeric_limits<double>::infinity();
        continue;
      }
    }
    residuals[i] = PairError(pose, a, b);
  }
}

}  // namespace alignment
