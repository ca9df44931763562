#include "alignment/BundleAdjustment.h"

#include <ceres/ceres.h>
#include <ceres/rotation.h>

#include <Eigen/Dense>
#include <cmath>

namespace alignment {

TPoint4 TriangulateTrack(const TPoses& poses, const TTrack& track) {
  // Each ray gives two equations: the point lies in two planes through the lens centre that hold the ray.
  Eigen::Matrix<double, 6, 4> a = Eigen::Matrix<double, 6, 4>::Zero();
  int rows = 0;
  for (int k = 0; k < 3; ++k) {
    if (!track.Seen[k]) continue;
    const TVec3 d = poses.Rotation[k] * track.Bearing[k];
    const TVec3 helper = std::abs(d.z()) < 0.9 ? TVec3::UnitZ() : TVec3::UnitX();
    const TVec3 u = d.cross(helper).normalized();
    const TVec3 v = d.cross(u);
    for (const TVec3& n : {u, v}) {
      a.row(rows).head<3>() = n.transpose();
      a(rows, 3) = -n.dot(poses.Centre[k]);
      ++rows;
    }
  }
  const Eigen::JacobiSVD<Eigen::MatrixXd> svd(a.topRows(rows), Eigen::ComputeFullV);
  TPoint4 x = svd.matrixV().col(3);
  // The side that lies in front of the first panorama that sees it.
  for (int k = 0; k < 3; ++k) {
    if (!track.Seen[k]) continue;
    const TVec3 d = poses.Rotation[k] * track.Bearing[k];
    if (d.dot(x.head<3>() - x[3] * poses.Centre[k]) < 0) x = -x;
    break;
  }
  return x;
}

double ObservationError(const TPoses& poses, int k, const TVec3& bearing, const TPoint4& point) {
  const TVec3 direction = poses.Rotation[k].transpose() * (point.head<3>() - point[3] * poses.Centre[k]);
  if (direction.dot(bearing) <= 0) return kPi;
  return AngleBetween(direction, bearing);
}

namespace {

// Residual of one bearing: the direction to the point in the panorama's frame, projected onto the plane
// tangent to the observed bearing (two components, each about the angle in radians).
struct TBearingCost {
  explicit TBearingCost(const TVec3& bearing) {
    Bearing = bearing.normalized();
    const TVec3 helper = std::abs(Bearing.z()) < 0.9 ? TVec3::UnitZ() : TVec3::UnitX();
    E1 = Bearing.cross(helper).normalized();
    E2 = Bearing.cross(E1);
  }

  template <class T>
  bool operator()(const T* rotation, const T* centre, const T* point, T* residual) const {
    // Reference frame into the panorama's: the inverse rotation.
    const T inverse[3] = {-rotation[0], -rotation[1], -rotation[2]};
    const T offset[3] = {point[0] - point[3] * centre[0], point[1] - point[3] * centre[1],
                         point[2] - point[3] * centre[2]};
    T p[3];
    ceres::AngleAxisRotatePoint(inverse, offset, p);
    const T along = Bearing.x() * p[0] + Bearing.y() * p[1] + Bearing.z() * p[2];
    const T length = ceres::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    // Behind or beside the panorama: no usable residual; the solver steps back.
    if (!(along > T(1e-3) * length)) return false;
    residual[0] = (E1.x() * p[0] + E1.y() * p[1] + E1.z() * p[2]) / along;
    residual[1] = (E2.x() * p[0] + E2.y() * p[1] + E2.z() * p[2]) / along;
    return true;
  }

  TVec3 Bearing;
  TVec3 E1;
  TVec3 E2;
};

// A rotation matrix as an angle-axis vector and back.
Eigen::Vector3d AngleAxisOf(const TMat3& rotation) {
  Eigen::Vector3d aa;
  const Eigen::Matrix<double, 3, 3, Eigen::RowMajor> rowMajor = rotation;
  ceres::RotationMatrixToAngleAxis(ceres::RowMajorAdapter3x3(rowMajor.data()), aa.data());
  return aa;
}

TMat3 RotationOf(const Eigen::Vector3d& aa) {
  Eigen::Matrix<double, 3, 3, Eigen::RowMajor> rowMajor;
  ceres::AngleAxisToRotationMatrix(aa.data(), ceres::RowMajorAdapter3x3(rowMajor.data()));
  return rowMajor;
}

}  // namespace

TAdjustment AdjustBundle(const TPoses& start, const std::vector<TTrack>& tracks, std::vector<TPoint4> points,
                         const TAdjustmentOptions& options) {
  TAdjustment result;
  std::array<Eigen::Vector3d, 3> rotation;
  std::array<Eigen::Vector3d, 3> centre;
  for (int k = 0; k < 3; ++k) {
    rotation[k] = AngleAxisOf(start.Rotation[k]);
    centre[k] = start.Centre[k];
  }
  centre[1].normalize();
  for (TPoint4& p : points) p.normalize();

  ceres::Problem problem;
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    const TTrack& track = tracks[t];
    for (int k = 0; k < 3; ++k) {
      if (!track.Seen[k]) continue;
      auto* cost = new ceres::AutoDiffCostFunction<TBearingCost, 2, 3, 3, 4>(new TBearingCost(track.Bearing[k]));
      // Residuals in units of the track's standard deviation, so that the loss acts at the same angle for all.
      auto* scaled = new ceres::ScaledLoss(new ceres::CauchyLoss(options.LossScale / track.Sigma),
                                           1.0 / (track.Sigma * track.Sigma), ceres::TAKE_OWNERSHIP);
      problem.AddResidualBlock(cost, scaled, rotation[k].data(), centre[k].data(), points[t].data());
    }
    problem.SetManifold(points[t].data(), new ceres::SphereManifold<4>());
  }
  for (int k = 0; k < 3; ++k) {
    if (!problem.HasParameterBlock(rotation[k].data())) continue;
    if (k == 0) {
      problem.SetParameterBlockConstant(rotation[k].data());
      problem.SetParameterBlockConstant(centre[k].data());
      continue;
    }
    if (k == 1) problem.SetManifold(centre[k].data(), new ceres::SphereManifold<3>());
    if (options.Level) problem.SetManifold(rotation[k].data(), new ceres::SubsetManifold(3, {0, 1}));
  }

  ceres::Solver::Options solver;
  solver.linear_solver_type = ceres::SPARSE_SCHUR;
  solver.max_num_iterations = options.MaxIterations;
  solver.num_threads = 2;
  solver.logging_type = ceres::SILENT;
  solver.function_tolerance = 1e-10;
  solver.parameter_tolerance = 1e-12;
  ceres::Solver::Summary summary;
  ceres::Solve(solver, &problem, &summary);

  result.InitialCost = summary.initial_cost;
  result.FinalCost = summary.final_cost;
  result.Usable = summary.IsSolutionUsable();
  for (int k = 0; k < 3; ++k) {
    result.Poses.Rotation[k] = RotationOf(rotation[k]);
    result.Poses.Centre[k] = centre[k];
  }
  result.Points = std::move(points);
  return result;
}

}  // namespace alignment
