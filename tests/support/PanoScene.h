#pragma once

// Panoramas of a synthetic scene with known geometry, for the tests and benchmarks of the distance proposal:
// textured upright panels, balls of one colour, a textured ground and textured far hills under a plain sky, seen from the station and
// the two survey positions where the program's projection places them, each pixel sampled at exactly the
// direction the angle-pixel rules give it. Survey panoramas may deviate vertically, as they do when the rotation
// axis was not upright. Standard library and core only.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Projection.h"
#include "core/Survey.h"
#include "views/PanoMapping.h"

namespace scene {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180;

// A point or direction in metres: east, north, up, with the station's lens centre at the origin.
struct TVec {
  double X = 0;
  double Y = 0;
  double Z = 0;
};

inline TVec operator+(TVec a, TVec b) { return {a.X + b.X, a.Y + b.Y, a.Z + b.Z}; }
inline TVec operator-(TVec a, TVec b) { return {a.X - b.X, a.Y - b.Y, a.Z - b.Z}; }
inline TVec operator*(TVec a, double k) { return {a.X * k, a.Y * k, a.Z * k}; }
inline double Dot(TVec a, TVec b) { return a.X * b.X + a.Y * b.Y + a.Z * b.Z; }
inline TVec Cross(TVec a, TVec b) { return {a.Y * b.Z - a.Z * b.Y, a.Z * b.X - a.X * b.Z, a.X * b.Y - a.Y * b.X}; }
inline double Length(TVec a) { return std::sqrt(Dot(a, a)); }

// The unit direction of a world azimuth (degrees clockwise from north, as in the panoramas) and elevation.
inline TVec Direction(double azimuth, double elevation) {
  const double ce = std::cos(elevation * kDeg);
  return {ce * std::sin(azimuth * kDeg), ce * std::cos(azimuth * kDeg), std::sin(elevation * kDeg)};
}

// World azimuth in [0, 360) and elevation of a direction.
inline void Angles(TVec d, double& azimuth, double& elevation) {
  azimuth = std::atan2(d.X, d.Y) / kDeg;
  if (azimuth < 0) azimuth += 360;
  elevation = std::atan2(d.Z, std::hypot(d.X, d.Y)) / kDeg;
}

enum class TPattern { Noise, Stripes, Uniform };

// A surface pattern over surface coordinates (s, t): smooth value noise of two octaves with cells of Cell,
// stripes across s with the period Cell, or a uniform grey. Brightness Mean plus or minus about Contrast.
struct TTexture {
  TPattern Pattern = TPattern::Noise;
  double Cell = 0.1;
  double Mean = 128;
  double Contrast = 60;
  std::uint32_t Seed = 1;
};

inline double Hash(std::int64_t ix, std::int64_t iy, std::uint32_t seed) {
  std::uint64_t h = static_cast<std::uint64_t>(ix) * 0x9E3779B97F4A7C15ull ^
                    static_cast<std::uint64_t>(iy) * 0xC2B2AE3D27D4EB4Full ^ (std::uint64_t{seed} << 32 | seed);
  h ^= h >> 31;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 29;
  h *= 0x94D049BB133111EBull;
  h ^= h >> 32;
  return static_cast<double>(h >> 11) * (1.0 / 9007199254740992.0);
}

// Value noise in [0, 1) with smooth steps between the lattice points.
inline double ValueNoise(double s, double t, std::uint32_t seed) {
  const double fs = std::floor(s);
  const double ft = std::floor(t);
  const auto is = static_cast<std::int64_t>(fs);
  const auto it = static_cast<std::int64_t>(ft);
  double u = s - fs;
  double v = t - ft;
  u = u * u * (3 - 2 * u);
  v = v * v * (3 - 2 * v);
  const double a = Hash(is, it, seed) + u * (Hash(is + 1, it, seed) - Hash(is, it, seed));
  const double b = Hash(is, it + 1, seed) + u * (Hash(is + 1, it + 1, seed) - Hash(is, it + 1, seed));
  return a + v * (b - a);
}

inline double Shade(const TTexture& texture, double s, double t) {
  switch (texture.Pattern) {
    case TPattern::Uniform: return texture.Mean;
    case TPattern::Stripes: return texture.Mean + texture.Contrast * std::cos(2 * kPi * s / texture.Cell);
    case TPattern::Noise: break;
  }
  const double coarse = ValueNoise(s / texture.Cell, t / texture.Cell, texture.Seed);
  const double fine = ValueNoise(2 * s / texture.Cell, 2 * t / texture.Cell, texture.Seed + 101);
  return texture.Mean + 2 * texture.Contrast * (0.65 * (coarse - 0.5) + 0.35 * (fine - 0.5));
}

// An upright rectangle: Right and Up are unit vectors along its sides, its texture runs over (s, t) in metres.
struct TPanel {
  TVec Centre;
  TVec Right;
  TVec Up{0, 0, 1};
  double HalfWidth = 1;
  double HalfHeight = 1;
  TTexture Texture;
};

// An upright panel whose face looks horizontally at the viewpoint, turned by turn degrees about the vertical from
// there.
inline TPanel FacingPanel(TVec centre, TVec viewpoint, double halfWidth, double halfHeight, TTexture texture,
                          double turn = 0) {
  TVec forward{centre.X - viewpoint.X, centre.Y - viewpoint.Y, 0};
  forward = forward * (1 / Length(forward));
  const TVec right{forward.Y, -forward.X, 0};
  const double c = std::cos(turn * kDeg);
  const double s = std::sin(turn * kDeg);
  return TPanel{centre, {right.X * c - right.Y * s, right.X * s + right.Y * c, 0}, {0, 0, 1}, halfWidth, halfHeight,
                texture};
}

// A ball of one colour (red, green, blue), lit from above one side.
struct TBall {
  TVec Centre;
  double Radius = 0.1;
  std::array<double, 3> Colour{200, 100, 20};
};

struct TScene {
  std::vector<TPanel> Panels;
  std::vector<TBall> Balls;
  double GroundZ = -1.6;  // the ground plane, below the station's lens centre
  TTexture Ground{TPattern::Noise, 0.3, 105, 35, 7};
  double GroundFade = 40;  // metres over which the ground's contrast fades, so that far ground does not flicker
  TTexture Hills{TPattern::Noise, 0.8, 140, 45, 9};  // over azimuth and elevation in degrees
  double HillsTop = 5;                                // degrees
  double Sky = 215;
};

// Where a panorama was taken and how it is turned: panorama azimuth = world azimuth + AzimuthOffset. It shows
// everything RowDeviation rows lower than its direction says.
struct TPose {
  TVec Position;
  double AzimuthOffset = 0;
  double RowShift = 0;
  double TiltRows = 0;  // a tilted rotation axis raises one side of the panorama and lowers the other
  double TiltPhase = 0;
};

inline double RowDeviation(const TPose& pose, double column) {
  return pose.RowShift + pose.TiltRows * std::sin(2 * kPi * column / PanoWidth + pose.TiltPhase);
}

// Azimuth of a column and elevation of a row by the angle-pixel rules, in double precision.
inline double ColumnAzimuth(double x) {
  const double t = x * (3.0 / 68.0);
  return t > 180 ? t - 180 : t + 180;
}

inline double RowElevation(double y) { return 90 - y * (3.0 / 68.0); }

// The real column in [0, PanoWidth) and the real row at which the pose's panorama shows a world point.
inline void PanoPixel(const TPose& pose, TVec point, double& column, double& row) {
  double azimuth = 0;
  double elevation = 0;
  Angles(point - pose.Position, azimuth, elevation);
  double a = std::fmod(azimuth + pose.AzimuthOffset, 360.0);
  if (a < 0) a += 360;
  column = (a < 180 ? a + 180 : a - 180) * (68.0 / 3.0);
  row = (90 - elevation) * (68.0 / 3.0) + RowDeviation(pose, column);
}

// The station direction of a world point as a cursor holds it: azimuth in (0, 360], elevation.
inline void StationAim(TVec point, Extended& azimuth, Extended& elevation) {
  double a = 0;
  double e = 0;
  Angles(point, a, e);
  azimuth = a <= 0 ? 360 : a;
  elevation = e;
}

// The three poses of a survey: the station at the origin; survey position k at the horizontal distance
// sqrt(Dk² - Fk²) in the station's azimuth Ak of it and Fk above the station's lens centre (the height offsets
// of the program's projection), its panorama turned so that it sees the station at Bk.
struct TSceneSurvey {
  TSurvey Survey;
  std::array<TPose, 3> Poses;
};

inline TSceneSurvey PlaceSurvey(const TPanoAlignment& alignment) {
  TSceneSurvey placed;
  placed.Survey.Alignment = alignment;
  ComputeHeightOffsets(placed.Survey);
  const TPanoAlignment& a = alignment;
  const double aims[2] = {static_cast<double>(a.P1v0a), static_cast<double>(a.P2v0a)};
  const double distances[2] = {static_cast<double>(a.P1v0m), static_cast<double>(a.P2v0m)};
  const double backs[2] = {static_cast<double>(a.P0v1a), static_cast<double>(a.P0v2a)};
  const double heights[2] = {static_cast<double>(placed.Survey.FHeight1), static_cast<double>(placed.Survey.FHeight2)};
  for (int k = 0; k < 2; ++k) {
    const double horizontal = std::sqrt(distances[k] * distances[k] - heights[k] * heights[k]);
    TPose& pose = placed.Poses[k + 1];
    pose.Position = Direction(aims[k], 0) * horizontal + TVec{0, 0, heights[k]};
    pose.AzimuthOffset = backs[k] - aims[k] - 180;
  }
  return placed;
}

namespace detail {

// Columns and rows of the panorama in which a panel can show, from points along its outline.
inline void PanelBounds(const TPanel& panel, const TPose& pose, double& left, double& right, double& top,
                        double& bottom) {
  double centreColumn = 0;
  double centreRow = 0;
  PanoPixel(pose, panel.Centre, centreColumn, centreRow);
  left = right = centreColumn;
  top = bottom = centreRow;
  constexpr int kSteps = 16;
  for (int side = 0; side < 4; ++side) {
    for (int k = 0; k <= kSteps; ++k) {
      const double f = -1 + 2.0 * k / kSteps;
      const double s = side < 2 ? f : (side == 2 ? -1 : 1);
      const double t = side < 2 ? (side == 0 ? -1 : 1) : f;
      const TVec point = panel.Centre + panel.Right * (s * panel.HalfWidth) + panel.Up * (t * panel.HalfHeight);
      double column = 0;
      double row = 0;
      PanoPixel(pose, point, column, row);
      column += std::round((centreColumn - column) / PanoWidth) * PanoWidth;
      left = std::min(left, column);
      right = std::max(right, column);
      top = std::min(top, row);
      bottom = std::max(bottom, row);
    }
  }
  const double margin = 4 + std::abs(pose.RowShift) + std::abs(pose.TiltRows);
  left -= 4;
  right += 4;
  top -= margin;
  bottom += margin;
}

}  // namespace detail

// The index of the panel a ray meets first, or -1; the ground hides panels behind it.
inline int NearestPanel(const TScene& scene, TVec origin, TVec direction) {
  double nearest = direction.Z < 0 ? (scene.GroundZ - origin.Z) / direction.Z : 1e300;
  int found = -1;
  for (std::size_t i = 0; i < scene.Panels.size(); ++i) {
    const TPanel& panel = scene.Panels[i];
    const TVec normal = Cross(panel.Right, panel.Up);
    const double facing = Dot(direction, normal);
    if (std::abs(facing) < 1e-12) continue;
    const double t = Dot(panel.Centre - origin, normal) / facing;
    if (t <= 0 || t >= nearest) continue;
    const TVec local = origin + direction * t - panel.Centre;
    if (std::abs(Dot(local, panel.Right)) > panel.HalfWidth || std::abs(Dot(local, panel.Up)) > panel.HalfHeight)
      continue;
    nearest = t;
    found = static_cast<int>(i);
  }
  return found;
}

// The light on the balls: from the south-east, 50 degrees high.
inline TVec BallLight() {
  return Direction(135, 50);
}

// Red, green and blue seen along a ray; everything but the balls is grey.
inline std::array<double, 3> Trace(const TScene& scene, TVec origin, TVec direction, const std::vector<int>& panels,
                                   double azimuth, double elevation) {
  double nearest = 1e300;
  double shade = 0;
  for (int index : panels) {
    const TPanel& panel = scene.Panels[index];
    const TVec normal = Cross(panel.Right, panel.Up);
    const double facing = Dot(direction, normal);
    if (std::abs(facing) < 1e-12) continue;
    const double t = Dot(panel.Centre - origin, normal) / facing;
    if (t <= 0 || t >= nearest) continue;
    const TVec local = origin + direction * t - panel.Centre;
    const double s = Dot(local, panel.Right);
    const double u = Dot(local, panel.Up);
    if (std::abs(s) > panel.HalfWidth || std::abs(u) > panel.HalfHeight) continue;
    nearest = t;
    shade = Shade(panel.Texture, s, u);
  }
  const TBall* ball = nullptr;
  for (const TBall& candidate : scene.Balls) {
    const TVec offset = origin - candidate.Centre;
    const double b = Dot(offset, direction);
    const double disc = b * b - (Dot(offset, offset) - candidate.Radius * candidate.Radius);
    if (disc < 0) continue;
    const double t = -b - std::sqrt(disc);
    if (t <= 0 || t >= nearest) continue;
    nearest = t;
    ball = &candidate;
  }
  if (direction.Z < 0) {
    const double t = (scene.GroundZ - origin.Z) / direction.Z;
    if (t < nearest) {
      const TVec hit = origin + direction * t;
      TTexture ground = scene.Ground;
      ground.Contrast *= std::exp(-Length(TVec{hit.X, hit.Y, 0}) / scene.GroundFade);
      const double g = Shade(ground, hit.X, hit.Y);
      return {g, g, g};
    }
  }
  if (ball != nullptr) {
    const TVec normal = (origin + direction * nearest - ball->Centre) * (1 / ball->Radius);
    const double light = 0.6 + 0.4 * std::max(0.0, Dot(normal, BallLight()));
    return {ball->Colour[0] * light, ball->Colour[1] * light, ball->Colour[2] * light};
  }
  if (nearest < 1e300) return {shade, shade, shade};
  const double top = scene.HillsTop * (0.6 + 0.4 * ValueNoise(azimuth / 7, 0.5, scene.Hills.Seed + 3));
  const double v = elevation < top ? Shade(scene.Hills, azimuth, elevation) : scene.Sky;
  return {v, v, v};
}

// Renders rows firstRow .. firstRow + rows - 1 of the pose's panorama over its full width into pixels
// (0xFFRRGGBB, stride pixels apart from row to row).
inline void Render(const TScene& scene, const TPose& pose, std::uint32_t* pixels, std::int32_t firstRow,
                   std::int32_t rows, std::ptrdiff_t stride) {
  // The panels each column can show, and the rows they can reach.
  std::vector<std::vector<int>> columnPanels(PanoWidth);
  std::vector<std::array<double, 2>> panelRows(scene.Panels.size());
  for (std::size_t i = 0; i < scene.Panels.size(); ++i) {
    double left = 0;
    double right = 0;
    detail::PanelBounds(scene.Panels[i], pose, left, right, panelRows[i][0], panelRows[i][1]);
    if (right - left >= PanoWidth) {
      left = 0;
      right = PanoWidth - 1;
    }
    for (auto x = static_cast<std::int64_t>(std::floor(left)); x <= static_cast<std::int64_t>(std::ceil(right)); ++x)
      columnPanels[((x % PanoWidth) + PanoWidth) % PanoWidth].push_back(static_cast<int>(i));
  }
  std::vector<int> active;
  for (std::int32_t x = 0; x < PanoWidth; ++x) {
    const double azimuth = ColumnAzimuth(x) - pose.AzimuthOffset;
    const double sa = std::sin(azimuth * kDeg);
    const double ca = std::cos(azimuth * kDeg);
    double worldAzimuth = std::fmod(azimuth, 360.0);
    if (worldAzimuth < 0) worldAzimuth += 360;
    const double deviation = RowDeviation(pose, x);
    for (std::int32_t r = 0; r < rows; ++r) {
      const double y = firstRow + r;
      active.clear();
      for (int index : columnPanels[x]) {
        if (y >= panelRows[index][0] && y <= panelRows[index][1]) active.push_back(index);
      }
      const double elevation = RowElevation(y - deviation);
      const double ce = std::cos(elevation * kDeg);
      const TVec direction{ce * sa, ce * ca, std::sin(elevation * kDeg)};
      const std::array<double, 3> colour = Trace(scene, pose.Position, direction, active, worldAzimuth, elevation);
      std::uint32_t pixel = 0xFF000000u;
      for (int c = 0; c < 3; ++c)
        pixel |= static_cast<std::uint32_t>(std::clamp(std::lround(colour[c]), 0L, 255L)) << (16 - 8 * c);
      pixels[r * stride + x] = pixel;
    }
  }
}

}  // namespace scene
