#include "demo/DemoRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <thread>

#include "views/PanoMapping.h"

namespace demo {

namespace {

constexpr double kRad = std::numbers::pi / 180.0;
constexpr double kInf = std::numeric_limits<double>::infinity();
// Angular size of one pixel, in radians.
const double kPixelAngle = static_cast<double>(DegreesPerPixel) * kRad;
// Edge pixels are sampled again with this many rays per axis.
constexpr int kEdgeSamples = 4;

// Surfaces and patterns: ids below kFirstObjectId are the ground and the sky, each object has
// kPartsPerObject ids of its own. Neighbouring pixels of different ids lie on an edge.
enum TFixedId : std::uint16_t { kSkyId = 0, kHillsId = 1, kGroundId = 2, kMarkerWhiteId = 3, kMarkerRedId = 4 };
constexpr int kFirstObjectId = 8;
constexpr int kPartsPerObject = 32;

struct TColour {
  float R = 0;
  float G = 0;
  float B = 0;
};

TColour Mix(const TColour& a, const TColour& b, double f) {
  const auto t = static_cast<float>(f);
  return {a.R + (b.R - a.R) * t, a.G + (b.G - a.G) * t, a.B + (b.B - a.B) * t};
}

TColour FromBytes(const std::array<unsigned char, 3>& rgb) {
  return {static_cast<float>(rgb[0]), static_cast<float>(rgb[1]), static_cast<float>(rgb[2])};
}

TColour Scaled(const TColour& c, double f) {
  const auto t = static_cast<float>(f);
  return {c.R * t, c.G * t, c.B * t};
}

const TColour kHorizonSky{206, 218, 230};
const TColour kZenithSky{72, 124, 196};
const TColour kHills{124, 142, 150};
const TColour kPaving{156, 152, 142};
const TColour kJoint{92, 90, 86};
const TColour kWindowFrame{236, 236, 230};
const TColour kGlass{58, 76, 96};
const TColour kRoof{104, 98, 94};
const TColour kBoardWhite{242, 242, 238};
const TColour kBoardBlack{24, 24, 26};
const TColour kBoardBorder{60, 60, 64};
const TColour kTargetRed{222, 24, 24};
const TColour kPost{78, 80, 84};
const TColour kPoleRed{204, 34, 30};
const TColour kPoleWhite{240, 240, 236};

TVec3 Sub(const TVec3& a, const TVec3& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}

double Dot(const TVec3& a, const TVec3& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

TVec3 Along(const TVec3& o, const TVec3& d, double t) {
  return {o.x + d.x * t, o.y + d.y * t, o.z + d.z * t};
}

// The sun: from the south-south-east, 40 degrees high.
const TVec3 kSun{std::cos(40 * kRad) * std::sin(150 * kRad), std::cos(40 * kRad) * std::cos(150 * kRad),
                 std::sin(40 * kRad)};

double Light(const TVec3& normal) {
  return 0.58 + 0.42 * std::max(0.0, Dot(normal, kSun));
}

// Seven-segment digits: bits a (top), b, c, d (bottom), e, f, g (middle).
constexpr std::uint8_t kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

// True where the number, set in seven-segment digits of height h centred on (0, 0), has ink.
bool NumberInk(int number, double u, double v, double h) {
  const int digits[2] = {number / 10, number % 10};
  const int count = number >= 10 ? 2 : 1;
  const double cw = 0.56 * h;
  const double gap = 0.26 * h;
  const double th = 0.17 * h;
  const double total = count * cw + (count - 1) * gap;
  double x = u + total / 2;
  const double y = v + h / 2;
  if (x < 0 || x > total || y < 0 || y > h) return false;
  int cell = 0;
  if (count == 2 && x > cw + gap) {
    cell = 1;
    x -= cw + gap;
  } else if (x > cw) {
    return false;
  }
  const std::uint8_t s = kSegments[digits[2 - count + cell]];
  const bool left = x < th;
  const bool right = x > cw - th;
  const bool upper = y > h / 2;
  if ((s & 0x01) && y > h - th) return true;
  if ((s & 0x08) && y < th) return true;
  if ((s & 0x40) && std::abs(y - h / 2) < th / 2) return true;
  if ((s & 0x20) && left && upper) return true;
  if ((s & 0x02) && right && upper) return true;
  if ((s & 0x10) && left && !upper) return true;
  if ((s & 0x04) && right && !upper) return true;
  return false;
}

// Share of [s - w/2, s + w/2] covered by joints of width lw centred on whole metres.
double JointCoverage(double s, double w, double lw) {
  const double q = s + lw / 2;
  if (w < 1e-9) return q - std::floor(q) < lw ? 1.0 : 0.0;
  auto cumulative = [lw](double x) {
    const double f = std::floor(x);
    return f * lw + std::min(x - f, lw);
  };
  return std::clamp((cumulative(q + w / 2) - cumulative(q - w / 2)) / w, 0.0, 1.0);
}

// A repeatable value in [-1, 1] for each paving slab.
double SlabShade(double x, double y) {
  auto i = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::floor(x)));
  auto j = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::floor(y)));
  std::uint32_t h = i * 0x8DA6B343u ^ j * 0xD8163841u;
  h ^= h >> 13;
  h *= 0x85EBCA6Bu;
  h ^= h >> 16;
  return (h & 0xFFFF) / 32767.5 - 1.0;
}

// Elevation of the distant hills' skyline in degrees, over the world bearing in radians.
double HillTop(double bearing) {
  return 0.9 + 0.55 * std::sin(2 * bearing + 0.5) + 0.35 * std::sin(5 * bearing + 2.0) +
         0.15 * std::sin(11 * bearing + 1.0);
}

// The sine of an elevation above every hill top.
const double kHillsBound = std::sin(2.5 * kRad);

// What a ray hit first.
struct THit {
  double T = kInf;
  int Object = -1;
  int Part = 0;
  TColour Colour;
};

// Ray against a vertical cylinder standing on (cx, cy) from z0 to z1. Returns the distance or kInf,
// and the horizontal outward normal at the hit.
double HitCylinder(const TVec3& o, const TVec3& d, double cx, double cy, double radius, double z0, double z1,
                   TVec3& normal) {
  const double ox = o.x - cx;
  const double oy = o.y - cy;
  const double a = d.x * d.x + d.y * d.y;
  if (a < 1e-15) return kInf;
  const double b = ox * d.x + oy * d.y;
  const double c = ox * ox + oy * oy - radius * radius;
  const double disc = b * b - a * c;
  if (disc < 0) return kInf;
  const double t = (-b - std::sqrt(disc)) / a;
  if (t <= 0) return kInf;
  const double z = o.z + d.z * t;
  if (z < z0 || z > z1) return kInf;
  normal = {(ox + d.x * t) / radius, (oy + d.y * t) / radius, 0};
  return t;
}

double HitSphere(const TVec3& o, const TVec3& d, const TVec3& centre, double radius) {
  const TVec3 oc = Sub(o, centre);
  const double b = Dot(oc, d);
  const double c = Dot(oc, oc) - radius * radius;
  const double disc = b * b - c;
  if (disc < 0) return kInf;
  const double t = -b - std::sqrt(disc);
  return t > 0 ? t : kInf;
}

// A vertical rectangle facing the horizontal bearing `facing`, centred on `centre`; u runs to the
// right as seen from its front, v upward. Returns the distance or kInf; u is mirrored for a hit
// from behind, so that both sides read the same.
double HitPlate(const TVec3& o, const TVec3& d, const TVec3& centre, double facing, double halfWidth, double bottom,
                double top, double& u, double& v) {
  const TVec3 n{std::sin(facing * kRad), std::cos(facing * kRad), 0};
  const double denom = Dot(d, n);
  if (std::abs(denom) < 1e-12) return kInf;
  const double t = Dot(Sub(centre, o), n) / denom;
  if (t <= 0) return kInf;
  const TVec3 p = Along(o, d, t);
  const TVec3 rel = Sub(p, centre);
  u = -rel.x * n.y + rel.y * n.x;
  v = rel.z;
  if (std::abs(u) > halfWidth || v < bottom || v > top) return kInf;
  if (denom > 0) u = -u;
  return t;
}

// An object of the scene with the box that holds it.
enum class TObjectKind { Building, Target, Pole };

struct TObject {
  TObjectKind Kind;
  int Index;
  TVec3 Min;
  TVec3 Max;
};

// The turn of a panorama taken off level, in world coordinates: row i of the matrix gives world axis i of the
// direction the tilted camera sees at a pixel, from the direction the level panorama shows there. The camera
// importer's pose is heading after pitch after roll; pitch and roll act about the camera's own axes.
std::array<TVec3, 3> TiltTurn(const TStation& station) {
  const double h = station.Heading * kRad;
  const double cp = std::cos(station.Pitch * kRad);
  const double sp = std::sin(station.Pitch * kRad);
  const double cr = std::cos(station.Roll * kRad);
  const double sr = std::sin(station.Roll * kRad);
  // In the camera's frame (forward to azimuth 0, right to azimuth 90, up): pitch lifts forward towards up, roll
  // carries right below the horizon.
  const double m[3][3] = {{cp, sp * sr, -sp * cr}, {0, cr, sr}, {sp, -cp * sr, cp * cr}};
  // Columns: the camera's forward, right and up axes in the world.
  const double b[3][3] = {{std::sin(h), std::cos(h), 0}, {std::cos(h), -std::sin(h), 0}, {0, 0, 1}};
  double w[3][3] = {};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) {
        for (int l = 0; l < 3; ++l) w[i][j] += b[i][k] * m[k][l] * b[j][l];
      }
    }
  }
  return {TVec3{w[0][0], w[0][1], w[0][2]}, TVec3{w[1][0], w[1][1], w[1][2]}, TVec3{w[2][0], w[2][1], w[2][2]}};
}

}  // namespace

struct TPanoramaRenderer::TImpl {
  const TScene& Scene;
  int Panorama;
  TVec3 Eye;
  double Heading;
  bool Tilted;
  std::array<TVec3, 3> Tilt;
  std::vector<TObject> Objects;
  // Per column, the objects whose direction range covers it; per object, its row range.
  std::vector<std::vector<std::uint16_t>> Candidates;
  std::vector<int> FirstRow;
  std::vector<int> LastRow;

  TImpl(const TScene& scene, int panorama)
      : Scene(scene),
        Panorama(panorama),
        Eye(NodalPoint(scene, panorama)),
        Heading(scene.Stations[panorama].Heading),
        Tilted(scene.Stations[panorama].Pitch != 0 || scene.Stations[panorama].Roll != 0),
        Tilt(TiltTurn(scene.Stations[panorama])) {
    CollectObjects();
    IndexObjects();
  }

  void CollectObjects() {
    for (int i = 0; i < static_cast<int>(Scene.Buildings.size()); ++i) {
      const TBuilding& b = Scene.Buildings[i];
      const double r = std::hypot(b.Length, b.Depth) / 2;
      Objects.push_back({TObjectKind::Building, i, {b.CentreX - r, b.CentreY - r, 0}, {b.CentreX + r, b.CentreY + r, b.Height}});
    }
    for (int i = 0; i < static_cast<int>(Scene.Targets.size()); ++i) {
      const TTarget& t = Scene.Targets[i];
      const double r = t.Size;
      const double top = t.Kind == TTargetKind::Pole ? t.Top : t.Centre.z + r;
      Objects.push_back({TObjectKind::Target, i, {t.Centre.x - r, t.Centre.y - r, 0}, {t.Centre.x + r, t.Centre.y + r, top}});
    }
    // A panorama does not see the pole of its own station: the camera stands there.
    for (int k = 0; k < 3; ++k) {
      if (k == Panorama) continue;
      const TVec3& g = Scene.Stations[k].Ground;
      const double r = 0.25;
      Objects.push_back({TObjectKind::Pole, k, {g.x - r, g.y - r, 0}, {g.x + r, g.y + r, Scene.PoleHeight}});
    }
  }

  // Works out which columns and rows each object's box can cover, with a margin for the samples
  // spread over a pixel.
  void IndexObjects() {
    Candidates.assign(PanoWidth, {});
    for (std::size_t i = 0; i < Objects.size(); ++i) {
      const TObject& object = Objects[i];
      const double nearX = std::clamp(Eye.x, object.Min.x, object.Max.x);
      const double nearY = std::clamp(Eye.y, object.Min.y, object.Max.y);
      const double nearest = std::hypot(nearX - Eye.x, nearY - Eye.y);
      double farthest = 0;
      double minDelta = kInf;
      double maxDelta = -kInf;
      const double centreBearing =
          BearingOf((object.Min.x + object.Max.x) / 2 - Eye.x, (object.Min.y + object.Max.y) / 2 - Eye.y);
      for (double x : {object.Min.x, object.Max.x}) {
        for (double y : {object.Min.y, object.Max.y}) {
          farthest = std::max(farthest, std::hypot(x - Eye.x, y - Eye.y));
          double delta = BearingOf(x - Eye.x, y - Eye.y) - centreBearing;
          if (delta > 180) delta -= 360;
          if (delta < -180) delta += 360;
          minDelta = std::min(minDelta, delta);
          maxDelta = std::max(maxDelta, delta);
        }
      }
      const bool around = nearest < 1e-9;
      auto elevation = [](double dz, double distance) { return std::atan2(dz, distance) / kRad; };
      const double top = object.Max.z - Eye.z;
      const double bottom = object.Min.z - Eye.z;
      const double highest = around ? 90 : elevation(top, top > 0 ? nearest : farthest);
      const double lowest = around ? -90 : elevation(bottom, bottom < 0 ? nearest : farthest);
      FirstRow.push_back(std::max(0, static_cast<int>(std::floor((90 - highest) / DegreesPerPixel)) - 2));
      LastRow.push_back(std::min(PanoHeight - 1, static_cast<int>(std::ceil((90 - lowest) / DegreesPerPixel)) + 2));
      if (around || maxDelta - minDelta >= 359) {
        for (auto& list : Candidates) list.push_back(static_cast<std::uint16_t>(i));
        continue;
      }
      // Columns grow with the panorama's azimuth; column c shows azimuth (c * DegreesPerPixel + 180).
      const double firstAzimuth = centreBearing + minDelta - Heading;
      const double firstColumn = (firstAzimuth - 180) / DegreesPerPixel;
      const int start = static_cast<int>(std::floor(firstColumn)) - 2;
      const int count = static_cast<int>(std::ceil((maxDelta - minDelta) / DegreesPerPixel)) + 6;
      for (int c = 0; c < count; ++c) {
        const int column = ((start + c) % PanoWidth + PanoWidth) % PanoWidth;
        Candidates[column].push_back(static_cast<std::uint16_t>(i));
      }
    }
  }

  void HitBuilding(int objectIndex, const TBuilding& b, const TVec3& o, const TVec3& d, THit& hit) const {
    // Local frame: u along the long walls, w across them.
    const double s = std::sin(b.Orientation * kRad);
    const double c = std::cos(b.Orientation * kRad);
    const double rx = o.x - b.CentreX;
    const double ry = o.y - b.CentreY;
    const double lo[3] = {rx * s + ry * c, rx * c - ry * s, o.z};
    const double ld[3] = {d.x * s + d.y * c, d.x * c - d.y * s, d.z};
    const double half[3][2] = {{-b.Length / 2, b.Length / 2}, {-b.Depth / 2, b.Depth / 2}, {0, b.Height}};
    double tNear = -kInf;
    double tFar = kInf;
    int axis = -1;
    int side = 0;
    for (int a = 0; a < 3; ++a) {
      if (std::abs(ld[a]) < 1e-15) {
        if (lo[a] < half[a][0] || lo[a] > half[a][1]) return;
        continue;
      }
      double t0 = (half[a][0] - lo[a]) / ld[a];
      double t1 = (half[a][1] - lo[a]) / ld[a];
      int entrySide = 0;
      if (t0 > t1) {
        std::swap(t0, t1);
        entrySide = 1;
      }
      if (t0 > tNear) {
        tNear = t0;
        axis = a;
        side = entrySide;
      }
      tFar = std::min(tFar, t1);
    }
    if (axis < 0 || tNear > tFar || tNear <= 0 || tNear >= hit.T) return;
    const int face = axis * 2 + side;
    const double lu = lo[0] + ld[0] * tNear;
    const double lw = lo[1] + ld[1] * tNear;
    const double z = lo[2] + ld[2] * tNear;
    // Outward normal in world coordinates.
    TVec3 normal{0, 0, 1};
    if (axis == 0) {
      const double sign = side == 0 ? -1 : 1;
      normal = {sign * s, sign * c, 0};
    } else if (axis == 1) {
      const double sign = side == 0 ? -1 : 1;
      normal = {sign * c, -sign * s, 0};
    }
    int part = 0;
    TColour colour;
    const TColour wall{static_cast<float>(b.Wall[0]), static_cast<float>(b.Wall[1]), static_cast<float>(b.Wall[2])};
    if (axis == 2) {
      part = 20;
      colour = kRoof;
    } else {
      const double along = axis == 0 ? lw : lu;
      const double faceLength = axis == 0 ? b.Depth : b.Length;
      part = face * 3;
      colour = wall;
      // Windows: one row per storey, on a 2.6 m pitch centred on the wall.
      constexpr double kPitch = 2.6;
      constexpr double kWindowWidth = 1.3;
      constexpr double kFrame = 0.09;
      const int perRow = static_cast<int>((faceLength - 1.2) / kPitch);
      const int storey = static_cast<int>(z / 3.0);
      const double zInStorey = z - storey * 3.0;
      if (storey < b.Storeys && perRow > 0 && zInStorey > 0.9 && zInStorey < 2.3) {
        const double first = -(perRow - 1) * kPitch / 2;
        const double slot = std::round((along - first) / kPitch);
        if (slot >= 0 && slot < perRow) {
          const double offset = std::abs(along - (first + slot * kPitch));
          if (offset < kWindowWidth / 2) {
            const bool frame = offset > kWindowWidth / 2 - kFrame || zInStorey < 0.9 + kFrame ||
                               zInStorey > 2.3 - kFrame || std::abs(offset) < kFrame / 2;
            part += frame ? 1 : 2;
            colour = frame ? kWindowFrame : Mix(kGlass, kHorizonSky, 0.15 + 0.1 * (zInStorey - 0.9));
          }
        }
      }
    }
    hit.T = tNear;
    hit.Object = objectIndex;
    hit.Part = part;
    hit.Colour = Scaled(colour, Light(normal));
  }

  void HitTarget(int objectIndex, const TTarget& target, const TVec3& o, const TVec3& d, THit& hit) const {
    const double w = target.Size;
    if (target.Kind == TTargetKind::Pole) {
      TVec3 normal;
      const double t = HitCylinder(o, d, target.Centre.x, target.Centre.y, w / 2, 0, target.Top, normal);
      if (t < hit.T) {
        hit.T = t;
        hit.Object = objectIndex;
        hit.Part = 7;
        hit.Colour = Scaled(FromBytes(target.Colour), Light(normal));
      }
      return;
    }
    const double postRadius = 0.02 + 0.025 * w;
    double u = 0;
    double v = 0;
    if (target.Kind == TTargetKind::Board) {
      const double t = HitPlate(o, d, target.Centre, target.Facing, w / 2, -0.9 * w, 0.5 * w, u, v);
      if (t < hit.T) {
        hit.T = t;
        hit.Object = objectIndex;
        const double r = std::hypot(u, v);
        const double border = 0.035 * w;
        if (std::abs(u) > w / 2 - border || v < -0.9 * w + border || v > 0.5 * w - border) {
          hit.Part = 1;
          hit.Colour = kBoardBorder;
        } else if (r < 0.055 * w) {
          hit.Part = 2;
          hit.Colour = kTargetRed;
        } else if (r < 0.4 * w) {
          const bool black = (u > 0) == (v > 0);
          hit.Part = black ? 3 : 4;
          hit.Colour = black ? kBoardBlack : kBoardWhite;
        } else if (v < -0.5 * w && NumberInk(target.Number, u, v + 0.7 * w, 0.28 * w)) {
          hit.Part = 5;
          hit.Colour = kBoardBlack;
        } else {
          hit.Part = 4;
          hit.Colour = kBoardWhite;
        }
        hit.Colour = Scaled(hit.Colour, 0.8 + 0.2 * Light({std::sin(target.Facing * kRad), std::cos(target.Facing * kRad), 0}));
      }
      TVec3 normal;
      const double tp = HitCylinder(o, d, target.Centre.x, target.Centre.y, postRadius, 0, target.Centre.z - 0.9 * w, normal);
      if (tp < hit.T) {
        hit.T = tp;
        hit.Object = objectIndex;
        hit.Part = 0;
        hit.Colour = Scaled(kPost, Light(normal));
      }
      return;
    }
    // A ball on a post, with a number plate on the post below it, set off the post towards the front.
    const double radius = w / 2;
    const double ts = HitSphere(o, d, target.Centre, radius);
    if (ts < hit.T) {
      const TVec3 n = Sub(Along(o, d, ts), target.Centre);
      hit.T = ts;
      hit.Object = objectIndex;
      hit.Part = 6;
      hit.Colour = Scaled(FromBytes(target.Colour), Light({n.x / radius, n.y / radius, n.z / radius}));
    }
    const double plateWidth = std::max(0.22, 1.6 * radius);
    const double plateHeight = 0.55 * plateWidth;
    const double front = postRadius + 0.01;
    const TVec3 plateCentre{target.Centre.x + front * std::sin(target.Facing * kRad),
                            target.Centre.y + front * std::cos(target.Facing * kRad),
                            target.Centre.z - radius - 0.05 - plateHeight / 2};
    const double tq = HitPlate(o, d, plateCentre, target.Facing, plateWidth / 2, -plateHeight / 2, plateHeight / 2, u, v);
    if (tq < hit.T) {
      hit.T = tq;
      hit.Object = objectIndex;
      const bool ink = NumberInk(target.Number, u, v, 0.7 * plateHeight);
      hit.Part = ink ? 5 : 4;
      hit.Colour = ink ? kBoardBlack : kBoardWhite;
    }
    TVec3 normal;
    const double tp = HitCylinder(o, d, target.Centre.x, target.Centre.y, postRadius, 0, target.Centre.z - radius * 0.8, normal);
    if (tp < hit.T) {
      hit.T = tp;
      hit.Object = objectIndex;
      hit.Part = 0;
      hit.Colour = Scaled(kPost, Light(normal));
    }
  }

  void HitPole(int objectIndex, int station, const TVec3& o, const TVec3& d, THit& hit) const {
    const TVec3& g = Scene.Stations[station].Ground;
    TVec3 normal;
    const double t = HitCylinder(o, d, g.x, g.y, Scene.PoleRadius, 0, Scene.PoleHeight, normal);
    if (t >= hit.T) return;
    const double z = o.z + d.z * t;
    const int stripe = std::min(static_cast<int>(z / Scene.StripeHeight), 15);
    hit.T = t;
    hit.Object = objectIndex;
    hit.Part = stripe;
    hit.Colour = Scaled(stripe % 2 == 0 ? kPoleRed : kPoleWhite, Light(normal));
  }

  // Colour and surface id seen along the unit direction d, which the level panorama shows in (column, row);
  // footprint is the angular size of the sample in radians (for filtering the ground's joints).
  TColour Trace(TVec3 d, int column, int row, double footprint, std::uint16_t& id,
                double* distance = nullptr) const {
    if (Tilted) {
      // The camera sees the direction turned by its tilt, which the level panorama shows elsewhere: the
      // candidates are those of that place.
      d = {Dot(Tilt[0], d), Dot(Tilt[1], d), Dot(Tilt[2], d)};
      const double azimuth = BearingOf(d.x, d.y) - Heading - 180;
      const auto columns = static_cast<long>(std::lround(azimuth / static_cast<double>(DegreesPerPixel)));
      column = static_cast<int>((columns % PanoWidth + PanoWidth) % PanoWidth);
      const double elevation = std::asin(std::clamp(d.z, -1.0, 1.0)) / kRad;
      row = static_cast<int>(std::lround((90 - elevation) / static_cast<double>(DegreesPerPixel)));
    }
    THit hit;
    for (std::uint16_t index : Candidates[column]) {
      if (row < FirstRow[index] || row > LastRow[index]) continue;
      const TObject& object = Objects[index];
      switch (object.Kind) {
        case TObjectKind::Building: HitBuilding(index, Scene.Buildings[object.Index], Eye, d, hit); break;
        case TObjectKind::Target: HitTarget(index, Scene.Targets[object.Index], Eye, d, hit); break;
        case TObjectKind::Pole: HitPole(index, object.Index, Eye, d, hit); break;
      }
    }
    const double groundT = d.z < 0 ? -Eye.z / d.z : kInf;
    if (distance != nullptr) *distance = std::min(hit.T, groundT);
    if (hit.Object >= 0 && hit.T < groundT) {
      id = static_cast<std::uint16_t>(kFirstObjectId + hit.Object * kPartsPerObject + hit.Part);
      return Haze(hit.Colour, hit.T);
    }
    if (groundT < kInf) return Haze(Ground(d, groundT, footprint, id), groundT);
    return Sky(d, id);
  }

  static TColour Haze(const TColour& colour, double distance) {
    return Mix(colour, kHorizonSky, 1 - std::exp(-distance / 900));
  }

  TColour Ground(const TVec3& d, double t, double footprint, std::uint16_t& id) const {
    const TVec3 p = Along(Eye, d, t);
    for (int k = 0; k < 3; ++k) {
      const double dx = p.x - Scene.Stations[k].Ground.x;
      const double dy = p.y - Scene.Stations[k].Ground.y;
      const double r2 = dx * dx + dy * dy;
      if (r2 < 0.2 * 0.2) {
        id = r2 < 0.13 * 0.13 ? kMarkerWhiteId : kMarkerRedId;
        return r2 < 0.13 * 0.13 ? kPoleWhite : kPoleRed;
      }
    }
    id = kGroundId;
    if (!Scene.Paving) return kPaving;
    // The footprint of the sample on the ground: long along the view, short across it.
    const double horizontal = std::hypot(d.x, d.y);
    const double radial = t * footprint / std::max(std::abs(d.z), 1e-6);
    const double across = t * footprint * horizontal;
    const double rx = horizontal > 0 ? d.x / horizontal : 1;
    const double ry = horizontal > 0 ? d.y / horizontal : 0;
    const double wx = std::hypot(radial * rx, across * ry);
    const double wy = std::hypot(radial * ry, across * rx);
    constexpr double kJointWidth = 0.03;
    const double cx = JointCoverage(p.x, wx, kJointWidth);
    const double cy = JointCoverage(p.y, wy, kJointWidth);
    const double joint = 1 - (1 - cx) * (1 - cy);
    // Slabs differ a little in tone; the difference fades where a sample covers several slabs.
    const double slabFade = std::clamp(1 - std::max(wx, wy) / 0.7, 0.0, 1.0);
    const double tone = 1 + 0.05 * SlabShade(p.x, p.y) * slabFade +
                        0.03 * std::sin(0.37 * p.x + 1.3) * std::sin(0.29 * p.y + 0.7);
    return Mix(Scaled(kPaving, tone), kJoint, joint);
  }

  TColour Sky(const TVec3& d, std::uint16_t& id) const {
    // The skyline stays below 2 degrees; above it there is only sky.
    const double elevation = d.z < kHillsBound ? std::asin(std::clamp(d.z, -1.0, 1.0)) / kRad : 90.0;
    if (Scene.Hills && d.z < kHillsBound && elevation < HillTop(std::atan2(d.x, d.y))) {
      id = kHillsId;
      return Mix(kHills, kHorizonSky, std::clamp(elevation / 3.0, 0.0, 0.4));
    }
    id = kSkyId;
    return Mix(kHorizonSky, kZenithSky, std::sqrt(std::clamp(d.z, 0.0, 1.0)));
  }

  // Direction of a sample at a fraction (dx, dy) of a pixel from the centre of (x, y).
  TVec3 Direction(int x, int y, double dx, double dy) const {
    const double azimuth = static_cast<double>(PixelXToAzimuth(x)) + dx * static_cast<double>(DegreesPerPixel);
    const double elevation = static_cast<double>(PixelYToElevation(y)) - dy * static_cast<double>(DegreesPerPixel);
    const double bearing = (azimuth + Heading) * kRad;
    const double e = elevation * kRad;
    return {std::cos(e) * std::sin(bearing), std::cos(e) * std::cos(bearing), std::sin(e)};
  }

  TColour Supersampled(int x, int y, int n) const {
    float r = 0;
    float g = 0;
    float b = 0;
    std::uint16_t id = 0;
    // Sample j, i lies at the fractions ((i + 0.5) / n - 0.5, (j + 0.5) / n - 0.5) of a pixel from
    // the centre; the sines and cosines of its bearing and elevation are shared along rows and columns.
    constexpr int kMaxSamples = 8;
    n = std::clamp(n, 1, kMaxSamples);
    double sinB[kMaxSamples];
    double cosB[kMaxSamples];
    double sinE[kMaxSamples];
    double cosE[kMaxSamples];
    for (int i = 0; i < n; ++i) {
      const double f = (i + 0.5) / n - 0.5;
      const TVec3 horizontal = Direction(x, y, f, 0);
      const TVec3 vertical = Direction(x, y, 0, f);
      const double h = std::hypot(horizontal.x, horizontal.y);
      sinB[i] = horizontal.x / h;
      cosB[i] = horizontal.y / h;
      sinE[i] = vertical.z;
      cosE[i] = std::hypot(vertical.x, vertical.y);
    }
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < n; ++i) {
        const TVec3 d{cosE[j] * sinB[i], cosE[j] * cosB[i], sinE[j]};
        const TColour c = Trace(d, x, y, kPixelAngle / n, id);
        r += c.R;
        g += c.G;
        b += c.B;
      }
    }
    const float count = static_cast<float>(n * n);
    return {r / count, g / count, b / count};
  }
};

namespace {

std::uint8_t Channel(float value) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

TRgb ToRgb(const TColour& c) {
  return {Channel(c.R), Channel(c.G), Channel(c.B)};
}

// Runs body(row) for every row on the given number of threads, rows handed out in small batches.
template <class Body>
void ParallelRows(int threads, Body body) {
  std::atomic<int> next{0};
  auto worker = [&] {
    constexpr int kBatch = 4;
    for (;;) {
      const int first = next.fetch_add(kBatch);
      if (first >= PanoHeight) return;
      for (int row = first; row < std::min(first + kBatch, PanoHeight); ++row) body(row);
    }
  };
  std::vector<std::thread> pool;
  for (int i = 1; i < threads; ++i) pool.emplace_back(worker);
  worker();
  for (std::thread& thread : pool) thread.join();
}

}  // namespace

TPanoramaRenderer::TPanoramaRenderer(const TScene& scene, int panorama)
    : FImpl(std::make_unique<TImpl>(scene, panorama)) {}

TPanoramaRenderer::~TPanoramaRenderer() = default;

TRgb TPanoramaRenderer::Pixel(int x, int y, int samplesPerAxis) const {
  return ToRgb(FImpl->Supersampled(x, y, samplesPerAxis));
}

double TPanoramaRenderer::FirstHitDistance(Extended azimuth, Extended elevation) const {
  const double bearing = (static_cast<double>(azimuth) + FImpl->Heading) * kRad;
  const double e = static_cast<double>(elevation) * kRad;
  const TVec3 d{std::cos(e) * std::sin(bearing), std::cos(e) * std::cos(bearing), std::sin(e)};
  const int column = AzimuthToPixelX(azimuth) % PanoWidth;
  const int row = std::clamp(ElevationToPixelY(elevation), 0, PanoHeight - 1);
  std::uint16_t id = 0;
  double distance = kInf;
  FImpl->Trace(d, column, row, kPixelAngle, id, &distance);
  return distance;
}

std::vector<std::uint8_t> TPanoramaRenderer::Render(int threads, std::atomic<int>& rowsDone) const {
  const auto width = static_cast<std::size_t>(PanoWidth);
  const auto height = static_cast<std::size_t>(PanoHeight);
  std::vector<std::uint8_t> pixels(width * height * 3);
  std::vector<std::uint16_t> ids(width * height);
  const TImpl& impl = *FImpl;
  auto at = [&](int x, int y) {
    // Bitmap rows run bottom-up.
    return pixels.data() + ((height - 1 - static_cast<std::size_t>(y)) * width + static_cast<std::size_t>(x)) * 3;
  };
  auto put = [&](int x, int y, const TColour& c) {
    const TRgb rgb = ToRgb(c);
    std::uint8_t* p = at(x, y);
    p[0] = rgb.B;
    p[1] = rgb.G;
    p[2] = rgb.R;
  };

  // First pass: one ray at every pixel's own direction.
  std::vector<double> sinBearing(width);
  std::vector<double> cosBearing(width);
  for (int x = 0; x < PanoWidth; ++x) {
    const double bearing = (static_cast<double>(PixelXToAzimuth(x)) + impl.Heading) * kRad;
    sinBearing[static_cast<std::size_t>(x)] = std::sin(bearing);
    cosBearing[static_cast<std::size_t>(x)] = std::cos(bearing);
  }
  ParallelRows(threads, [&](int y) {
    const double elevation = static_cast<double>(PixelYToElevation(y)) * kRad;
    const double ce = std::cos(elevation);
    const double se = std::sin(elevation);
    for (int x = 0; x < PanoWidth; ++x) {
      const TVec3 d{ce * sinBearing[static_cast<std::size_t>(x)], ce * cosBearing[static_cast<std::size_t>(x)], se};
      std::uint16_t id = 0;
      put(x, y, impl.Trace(d, x, y, kPixelAngle, id));
      ids[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)] = id;
    }
    rowsDone.fetch_add(1, std::memory_order_relaxed);
  });

  // Second pass: pixels whose neighbours show another surface or pattern lie on an edge and are
  // sampled again. Column 0 and column 8159 are neighbours: together they close the circle.
  ParallelRows(threads, [&](int y) {
    const std::uint16_t* row = ids.data() + static_cast<std::size_t>(y) * width;
    const std::uint16_t* above = y > 0 ? row - width : row;
    const std::uint16_t* below = y + 1 < PanoHeight ? row + width : row;
    for (int x = 0; x < PanoWidth; ++x) {
      const int left = x > 0 ? x - 1 : PanoWidth - 1;
      const int right = x + 1 < PanoWidth ? x + 1 : 0;
      const std::uint16_t id = row[x];
      if (row[left] != id || row[right] != id || above[x] != id || below[x] != id) {
        put(x, y, impl.Supersampled(x, y, kEdgeSamples));
      }
    }
    rowsDone.fetch_add(1, std::memory_order_relaxed);
  });
  return pixels;
}

}  // namespace demo
