#include "demo/RandomScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>

#include "demo/DemoRenderer.h"

namespace demo {

namespace {

constexpr double kRad = std::numbers::pi / 180.0;

// Uniform numbers from the 32-bit Mersenne twister, whose sequence the standard fixes; the standard's
// distributions may differ between libraries.
class TRandom {
public:
  explicit TRandom(std::uint32_t seed) : Engine_(seed) {}
  double Uniform(double lo, double hi) { return lo + (hi - lo) * (static_cast<double>(Engine_()) / 4294967296.0); }
  int Below(int n) { return std::min(n - 1, static_cast<int>(Uniform(0, n))); }
  bool Chance(double p) { return Uniform(0, 1) < p; }

private:
  std::mt19937 Engine_;
};

// Bearing difference folded into [0, 180].
double BearingGap(double a, double b) {
  const double d = std::fmod(std::abs(a - b), 360.0);
  return d > 180 ? 360 - d : d;
}

double Horizontal(const TVec3& a, const TVec3& b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

// Elevation of a point seen from panorama k, in degrees.
double ElevationFrom(const TScene& scene, int k, const TVec3& point) {
  const TVec3 eye = NodalPoint(scene, k);
  return std::atan2(point.z - eye.z, Horizontal(point, eye)) / kRad;
}

// The angle at the point between the directions to the two survey stations' lenses, in degrees.
double IntersectionAngle(const TScene& scene, const TVec3& point) {
  std::array<TVec3, 2> rays;
  for (int k = 1; k <= 2; ++k) {
    const TVec3 eye = NodalPoint(scene, k);
    rays[k - 1] = {eye.x - point.x, eye.y - point.y, eye.z - point.z};
  }
  const double dot = rays[0].x * rays[1].x + rays[0].y * rays[1].y + rays[0].z * rays[1].z;
  const double lengths = std::sqrt((rays[0].x * rays[0].x + rays[0].y * rays[0].y + rays[0].z * rays[0].z) *
                                   (rays[1].x * rays[1].x + rays[1].y * rays[1].y + rays[1].z * rays[1].z));
  return std::acos(std::clamp(dot / lengths, -1.0, 1.0)) / kRad;
}

bool InsideBuilding(const TBuilding& b, const TVec3& p, double margin) {
  const double s = std::sin(b.Orientation * kRad);
  const double c = std::cos(b.Orientation * kRad);
  const double rx = p.x - b.CentreX;
  const double ry = p.y - b.CentreY;
  const double u = rx * s + ry * c;
  const double w = rx * c - ry * s;
  return std::abs(u) < b.Length / 2 + margin && std::abs(w) < b.Depth / 2 + margin;
}

const std::array<std::array<unsigned char, 3>, 8> kColours = {{{244, 128, 24},
                                                              {214, 40, 36},
                                                              {238, 206, 40},
                                                              {40, 96, 200},
                                                              {52, 150, 70},
                                                              {236, 236, 232},
                                                              {150, 60, 160},
                                                              {120, 124, 128}}};

const std::array<std::array<unsigned char, 3>, 5> kWalls = {
    {{196, 170, 140}, {222, 214, 196}, {170, 118, 96}, {150, 160, 168}, {214, 200, 176}}};

void PlaceStations(TRandom& random, TScene& scene) {
  for (;;) {
    const double bearing1 = random.Uniform(0, 360);
    const double bearing2 = bearing1 + (random.Chance(0.5) ? 1 : -1) * random.Uniform(55, 125);
    const double d1 = random.Uniform(14, 28);
    const double d2 = random.Uniform(14, 28);
    const TVec3 g1{d1 * std::sin(bearing1 * kRad), d1 * std::cos(bearing1 * kRad), 0};
    const TVec3 g2{d2 * std::sin(bearing2 * kRad), d2 * std::cos(bearing2 * kRad), 0};
    if (Horizontal(g1, g2) < 14 || Horizontal(g1, g2) > 36) continue;
    scene.Stations = {TStation{{0, 0, 0}, random.Uniform(0, 360)}, TStation{g1, random.Uniform(0, 360)},
                      TStation{g2, random.Uniform(0, 360)}};
    return;
  }
}

void PlaceBuildings(TRandom& random, TScene& scene) {
  for (int n = 0; n < 8; ++n) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      TBuilding b;
      const double bearing = random.Uniform(0, 360);
      const double distance = random.Uniform(26, 70);
      b.CentreX = distance * std::sin(bearing * kRad);
      b.CentreY = distance * std::cos(bearing * kRad);
      b.Orientation = random.Uniform(0, 180);
      b.Length = random.Uniform(14, 34);
      b.Depth = random.Uniform(8, 14);
      b.Storeys = 1 + random.Below(5);
      b.Height = 3.0 * b.Storeys + 0.5;
      b.Wall = kWalls[random.Below(static_cast<int>(kWalls.size()))];
      const double radius = std::hypot(b.Length, b.Depth) / 2;
      bool free = true;
      for (const TStation& station : scene.Stations) {
        if (std::hypot(station.Ground.x - b.CentreX, station.Ground.y - b.CentreY) < radius + 8) free = false;
      }
      for (const TBuilding& other : scene.Buildings) {
        if (std::hypot(other.CentreX - b.CentreX, other.CentreY - b.CentreY) <
            radius + std::hypot(other.Length, other.Depth) / 2 + 2)
          free = false;
      }
      if (!free) continue;
      scene.Buildings.push_back(b);
      break;
    }
  }
}

// Whether the station sees every trial point: a new object may hide an earlier one.
bool StationSeesAll(const TScene& scene, const std::vector<TTrialPoint>& points) {
  return std::all_of(points.begin(), points.end(), [&](const TTrialPoint& p) { return VisibleFrom(scene, 0, p); });
}

// Whether a point suits a trial: inside all three pictures, well clear of the lines through the station and
// each survey station (where the survey panoramas see little of the distance), and seen from the two survey
// stations under a fair angle.
bool FairPlace(const TScene& scene, const TVec3& point) {
  for (int k = 0; k < 3; ++k) {
    const double elevation = ElevationFrom(scene, k, point);
    if (elevation < -38 || elevation > 40) return false;
  }
  const double bearing = BearingOf(point.x, point.y);
  for (int k = 1; k <= 2; ++k) {
    const TVec3& ground = scene.Stations[k].Ground;
    const double toward = BearingOf(ground.x, ground.y);
    if (BearingGap(bearing, toward) < 20 || BearingGap(bearing, toward) > 160) return false;
    if (Horizontal(point, ground) < 3) return false;
  }
  return IntersectionAngle(scene, point) >= 12;
}

enum class TPlan { Ball, Pole, Board };

bool TurnBoard(TRandom& random, const TScene& scene, TTarget& board) {
  const double toStation = BearingOf(-board.Centre.x, -board.Centre.y);
  const double turn = random.Uniform(60, 75);
  const double first = random.Chance(0.5) ? 1 : -1;
  for (double side : {first, -first}) {
    board.Facing = toStation + side * turn;
    bool front = true;
    for (int k = 1; k <= 2; ++k) {
      const TVec3& ground = scene.Stations[k].Ground;
      const double toward = BearingOf(ground.x - board.Centre.x, ground.y - board.Centre.y);
      if (BearingGap(toward, board.Facing) > 80) front = false;
    }
    if (front) return true;
  }
  return false;
}

bool PlaceTarget(TRandom& random, TScene& scene, std::vector<TTrialPoint>& points, TPlan plan, double nearest,
                 double farthest) {
  for (int attempt = 0; attempt < 400; ++attempt) {
    TTarget target;
    target.Number = static_cast<int>(points.size()) + 1;
    const double bearing = random.Uniform(0, 360);
    const double distance = std::exp(random.Uniform(std::log(nearest), std::log(farthest)));
    double height = 0;
    double radius = 0;
    std::string name;
    switch (plan) {
      case TPlan::Ball:
        target.Kind = TTargetKind::Ball;
        target.Size = distance < 6 ? random.Uniform(0.08, 0.22) : random.Uniform(0.14, 0.45);
        height = random.Uniform(0.4, 2.6);
        radius = target.Size / 2;
        name = "ball";
        break;
      case TPlan::Pole:
        target.Kind = TTargetKind::Pole;
        target.Size = random.Uniform(0.04, 0.1);
        target.Top = random.Uniform(1.2, 3.2);
        height = random.Uniform(0.3, target.Top - 0.2);
        radius = target.Size / 2;
        name = "pole";
        break;
      case TPlan::Board:
        target.Kind = TTargetKind::Board;
        target.Size = std::min(random.Uniform(0.3, 0.8), 0.08 + 0.1 * distance);
        height = random.Uniform(0.9 * target.Size + 0.3, 2.6);
        name = "board";
        break;
    }
    target.Centre = {distance * std::sin(bearing * kRad), distance * std::cos(bearing * kRad), height};
    target.Colour = kColours[random.Below(static_cast<int>(kColours.size()))];
    // Boards turned 60 to 75 degrees away from the station, to the side from which both survey stations see
    // their front: from behind a board shows its pattern mirrored.
    if (plan == TPlan::Board && !TurnBoard(random, scene, target)) continue;
    if (!FairPlace(scene, target.Centre)) continue;
    bool free = true;
    for (const TTarget& other : scene.Targets) {
      if (Horizontal(other.Centre, target.Centre) < 1.2) free = false;
    }
    for (const TBuilding& building : scene.Buildings) {
      if (InsideBuilding(building, target.Centre, 1.5)) free = false;
    }
    if (!free) continue;
    scene.Targets.push_back(target);
    points.push_back({name + " " + std::to_string(target.Number), target.Centre, radius});
    if (StationSeesAll(scene, points)) return true;
    scene.Targets.pop_back();
    points.pop_back();
  }
  return false;
}

// A corner of a window frame on a wall that faces the station: a point of a facade where every neighbouring
// window looks the same.
bool PlaceWindowCorner(TRandom& random, const TScene& scene, std::vector<TTrialPoint>& points) {
  for (int attempt = 0; attempt < 400; ++attempt) {
    const TBuilding& b = scene.Buildings[static_cast<std::size_t>(random.Below(static_cast<int>(scene.Buildings.size())))];
    const double s = std::sin(b.Orientation * kRad);
    const double c = std::cos(b.Orientation * kRad);
    // One of the long walls, at w = +-Depth / 2; its outward normal is (c, -s) times the side.
    const double side = random.Chance(0.5) ? 1 : -1;
    const TVec3 normal{side * c, -side * s, 0};
    const TVec3 wallCentre{b.CentreX + side * b.Depth / 2 * c, b.CentreY - side * b.Depth / 2 * s, 0};
    const double toStation = std::hypot(wallCentre.x, wallCentre.y);
    if ((-wallCentre.x * normal.x - wallCentre.y * normal.y) < 0.5 * toStation) continue;
    // The window rule of the renderer: a row per storey on a 2.6 m pitch centred on the wall, 1.3 m wide,
    // 0.9 to 2.3 m over the storey's floor.
    const int perRow = static_cast<int>((b.Length - 1.2) / 2.6);
    if (perRow < 1) continue;
    const int slot = random.Below(perRow);
    const int storey = random.Below(b.Storeys);
    const double along = -(perRow - 1) * 2.6 / 2 + slot * 2.6 + (random.Chance(0.5) ? 0.65 : -0.65);
    const double z = storey * 3.0 + (random.Chance(0.5) ? 0.9 : 2.3);
    // On the wall: u along the long walls (s, c), w across them (c, -s).
    const double w = side * b.Depth / 2;
    const TVec3 point{b.CentreX + along * s + w * c, b.CentreY + along * c - w * s, z};
    if (!FairPlace(scene, point)) continue;
    const TTrialPoint trial{"window corner " + std::to_string(points.size() + 1), point, 0};
    if (!VisibleFrom(scene, 0, trial)) continue;
    points.push_back(trial);
    return true;
  }
  return false;
}

}  // namespace

bool VisibleFrom(const TScene& scene, int k, const TTrialPoint& point) {
  const TDirection<Extended> direction = DirectionInPanorama(scene, k, point.Point);
  if (direction.Elevation <= -44 || direction.Elevation >= 89) return false;
  const TPanoramaRenderer renderer(scene, k);
  const double distance = static_cast<double>(DistanceFromPanorama(scene, k, point.Point));
  return renderer.FirstHitDistance(direction.Azimuth, direction.Elevation) >= distance - point.Radius - 0.02;
}

TRandomScene RandomScene(std::uint32_t seed) {
  TRandom random(seed);
  TRandomScene result;
  TScene& scene = result.Scene;
  scene.NodalHeight = std::round(random.Uniform(1.45, 1.75) * 100) / 100;
  scene.PoleRadius = 0.05;
  scene.PoleHeight = 2.0;
  scene.StripeHeight = 0.5;
  PlaceStations(random, scene);
  PlaceBuildings(random, scene);
  // Near the station first: 1 to 15 m, then 15 to 45 m.
  const TPlan nearPlans[] = {TPlan::Ball, TPlan::Pole, TPlan::Board, TPlan::Ball, TPlan::Pole, TPlan::Ball};
  const TPlan farPlans[] = {TPlan::Ball, TPlan::Pole, TPlan::Board, TPlan::Ball, TPlan::Ball, TPlan::Pole};
  for (TPlan plan : nearPlans) PlaceTarget(random, scene, result.Points, plan, 1, 15);
  for (TPlan plan : farPlans) PlaceTarget(random, scene, result.Points, plan, 15, 45);
  if (!scene.Buildings.empty()) {
    for (int n = 0; n < 3; ++n) PlaceWindowCorner(random, scene, result.Points);
  }
  return result;
}

}  // namespace demo
