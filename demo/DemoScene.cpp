#include "demo/DemoScene.h"

#include <cmath>
#include <numbers>

#include "core/Projection.h"

namespace demo {

namespace {

constexpr long double kDegPerRad = 180.0L / std::numbers::pi_v<long double>;
constexpr double kRad = std::numbers::pi / 180.0;

// Azimuth folded into [0, 360).
Extended Wrap360(Extended a) {
  a = std::fmod(a, 360.0L);
  return a < 0 ? a + 360.0L : a;
}

TScene MakeScene() {
  TScene scene;
  scene.NodalHeight = 1.6;
  // Three stations, each visible from the others; the cameras were set up with different headings,
  // chosen so that the measured targets lie away from the pictures' left and right ends.
  scene.Stations = {TStation{{0, 0, 0}, 12.0}, TStation{{19, -5, 0}, 31.5}, TStation{{8, 15, 0}, 148.0}};
  scene.PoleRadius = 0.05;
  scene.PoleHeight = 2.0;
  scene.StripeHeight = 0.5;

  // Centre x, y, orientation, length, depth, height, storeys, wall colour.
  scene.Buildings = {
      {34, 36, 20, 26, 10, 9.5, 3, {196, 170, 140}},     // long house to the north-east
      {52, -12, 95, 16, 12, 6.5, 2, {222, 214, 196}},    // low building to the east
      {-30, -30, 35, 18, 12, 12.5, 4, {170, 118, 96}},   // brick block to the south-west
      {-40, 26, 0, 10, 10, 3.4, 1, {150, 160, 168}},     // garage to the north-west
      {-6, 74, 100, 30, 12, 15.5, 5, {214, 200, 176}},   // tall block far to the north
      {10, -48, 80, 22, 9, 7.0, 2, {188, 196, 170}},     // block to the south
  };

  // Number, kind, ground bearing and distance from the station, height of the centre, size.
  struct TPlace {
    int Number;
    TTargetKind Kind;
    double Bearing;
    double Distance;
    double Height;
    double Size;
  };
  const TPlace places[] = {
      {1, TTargetKind::Ball, 225, 2.0, 0.8, 0.16},    {2, TTargetKind::Board, 320, 5.0, 1.5, 0.36},
      {3, TTargetKind::Ball, 300, 8.0, 2.2, 0.24},    {4, TTargetKind::Board, 160, 11.0, 1.2, 0.42},
      {5, TTargetKind::Board, 180, 14.0, 3.0, 0.46},  {6, TTargetKind::Ball, 250, 18.0, 0.6, 0.34},
      {7, TTargetKind::Board, 75, 24.0, 2.0, 0.56},   {8, TTargetKind::Board, 338, 30.0, 4.5, 0.66},
      {9, TTargetKind::Ball, 195, 36.0, 1.8, 0.60},   {10, TTargetKind::Board, 128, 44.0, 3.6, 0.86},
      {11, TTargetKind::Board, 18, 52.0, 5.5, 1.00},  {12, TTargetKind::Board, 275, 60.0, 2.6, 1.10},
  };
  // Boards face the middle of the directions in which they see the three stations, so that every station sees
  // their front: a board between the stations would show its back to one of them, and a board seen from its back
  // shows its pattern mirrored.
  for (const TPlace& place : places) {
    TTarget target;
    target.Number = place.Number;
    target.Kind = place.Kind;
    target.Centre = {place.Distance * std::sin(place.Bearing * kRad), place.Distance * std::cos(place.Bearing * kRad),
                     place.Height};
    target.Size = place.Size;
    double towardX = 0;
    double towardY = 0;
    for (const TStation& station : scene.Stations) {
      const double dx = station.Ground.x - target.Centre.x;
      const double dy = station.Ground.y - target.Centre.y;
      towardX += dx / std::hypot(dx, dy);
      towardY += dy / std::hypot(dx, dy);
    }
    target.Facing = BearingOf(towardX, towardY);
    scene.Targets.push_back(target);
  }
  return scene;
}

}  // namespace

double BearingOf(double dx, double dy) {
  const double bearing = std::atan2(dx, dy) / kRad;
  return bearing < 0 ? bearing + 360 : bearing;
}

const TScene& DemoScene() {
  static const TScene scene = MakeScene();
  return scene;
}

TVec3 NodalPoint(const TScene& scene, int k) {
  TVec3 point = scene.Stations[k].Ground;
  point.z += scene.NodalHeight;
  return point;
}

TDirection<Extended> DirectionInPanorama(const TScene& scene, int k, const TVec3& point) {
  const TVec3 eye = NodalPoint(scene, k);
  const Extended dx = static_cast<Extended>(point.x) - eye.x;
  const Extended dy = static_cast<Extended>(point.y) - eye.y;
  const Extended dz = static_cast<Extended>(point.z) - eye.z;
  const Extended bearing = std::atan2(dx, dy) * kDegPerRad;
  const Extended elevation = std::atan2(dz, std::sqrt(dx * dx + dy * dy)) * kDegPerRad;
  return {Wrap360(bearing - scene.Stations[k].Heading), elevation};
}

Extended DistanceFromPanorama(const TScene& scene, int k, const TVec3& point) {
  const TVec3 eye = NodalPoint(scene, k);
  const Extended dx = static_cast<Extended>(point.x) - eye.x;
  const Extended dy = static_cast<Extended>(point.y) - eye.y;
  const Extended dz = static_cast<Extended>(point.z) - eye.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

TPanoAlignment TrueAlignment(const TScene& scene) {
  const TVec3& g0 = scene.Stations[0].Ground;
  auto groundDistance = [&](int k) {
    const Extended dx = static_cast<Extended>(scene.Stations[k].Ground.x) - g0.x;
    const Extended dy = static_cast<Extended>(scene.Stations[k].Ground.y) - g0.y;
    return std::sqrt(dx * dx + dy * dy);
  };
  const TDirection<Extended> p0to1 = DirectionInPanorama(scene, 0, scene.Stations[1].Ground);
  const TDirection<Extended> p0to2 = DirectionInPanorama(scene, 0, scene.Stations[2].Ground);
  const TDirection<Extended> p1to0 = DirectionInPanorama(scene, 1, g0);
  const TDirection<Extended> p2to0 = DirectionInPanorama(scene, 2, g0);
  TPanoAlignment alignment;
  alignment.P0NPHoehe = scene.NodalHeight;
  alignment.P1v0a = p0to1.Azimuth;
  alignment.P1v0e = p0to1.Elevation;
  alignment.P1v0m = groundDistance(1);
  alignment.P2v0a = p0to2.Azimuth;
  alignment.P2v0e = p0to2.Elevation;
  alignment.P2v0m = groundDistance(2);
  alignment.P0v1a = p1to0.Azimuth;
  alignment.P0v1e = p1to0.Elevation;
  alignment.P0v2a = p2to0.Azimuth;
  alignment.P0v2e = p2to0.Elevation;
  return alignment;
}

TPanoPoint MeasuredTarget(const TScene& scene, const TTarget& target) {
  TSurvey survey;
  survey.Alignment = TrueAlignment(scene);
  const TDirection<Extended> aim = DirectionInPanorama(scene, 0, target.Centre);
  survey.FCursor.P0a = aim.Azimuth;
  survey.FCursor.P0e = aim.Elevation;
  survey.FCursor.P0m = DistanceFromPanorama(scene, 0, target.Centre);
  ComputeSurveyAngles(survey);
  return PointFromCursor(survey.FCursor);
}

}  // namespace demo
