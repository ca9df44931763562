#pragma once

// What the scene tests of the automatic alignment share: the rendered panoramas as the program holds them, and the
// errors of an alignment against a scene's truth, in pixels of the panoramas.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/Projection.h"
#include "demo/DemoRenderer.h"
#include "demo/DemoScene.h"

namespace scenetest {

inline constexpr double kDegreesPerPixel = 360.0 / 8160;

inline double Wrapped180(double degrees) {
  degrees = std::fmod(degrees, 360.0);
  if (degrees > 180) degrees -= 360;
  if (degrees < -180) degrees += 360;
  return degrees;
}

// Panorama k of the scene as the program holds it: 32-bit pixels, rows top to bottom.
inline std::vector<std::uint32_t> Rendered(const demo::TScene& scene, int k) {
  std::atomic<int> rows{0};
  const std::vector<std::uint8_t> bgr = demo::TPanoramaRenderer(scene, k).Render(2, rows);
  std::vector<std::uint32_t> pixels(8160u * 3060u);
  for (std::size_t y = 0; y < 3060; ++y) {
    const std::uint8_t* row = bgr.data() + (3059 - y) * 8160 * 3;
    for (std::size_t x = 0; x < 8160; ++x) {
      const std::uint8_t* p = row + 3 * x;
      pixels[y * 8160 + x] = 0xff000000u | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
    }
  }
  return pixels;
}

// Where survey panorama k (1 or 2) sees a point measured from the station with its true direction and distance,
// under an alignment, against where it truly is: azimuth and elevation errors in pixels.
inline void SurveyErrors(const demo::TScene& scene, const TPanoAlignment& alignment, const demo::TVec3& point, int k,
                         double& azimuthPixels, double& elevationPixels) {
  TSurvey survey;
  survey.Alignment = alignment;
  const TDirection<Extended> station = demo::DirectionInPanorama(scene, 0, point);
  survey.FCursor.P0a = station.Azimuth;
  survey.FCursor.P0e = station.Elevation;
  survey.FCursor.P0m = demo::DistanceFromPanorama(scene, 0, point);
  ComputeSurveyAngles(survey);
  const TDirection<Extended> truth = demo::DirectionInPanorama(scene, k, point);
  const Extended a = k == 1 ? survey.FCursor.P1a : survey.FCursor.P2a;
  const Extended e = k == 1 ? survey.FCursor.P1e : survey.FCursor.P2e;
  azimuthPixels = Wrapped180(static_cast<double>(a - truth.Azimuth)) / kDegreesPerPixel;
  elevationPixels = static_cast<double>(e - truth.Elevation) / kDegreesPerPixel;
}

// The horizontal distance between the station and survey position k (1 or 2) that an alignment implies.
inline double HorizontalDistance(const TPanoAlignment& alignment, int k) {
  TSurvey survey;
  survey.Alignment = alignment;
  ComputeHeightOffsets(survey);
  const Extended d = k == 1 ? alignment.P1v0m : alignment.P2v0m;
  const Extended f = k == 1 ? survey.FHeight1 : survey.FHeight2;
  return static_cast<double>(std::sqrt(d * d - f * f));
}

}  // namespace scenetest
