#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "demo/DemoScene.h"

// Scenes made at random for trials of the measuring aids, with exactly known geometry like the demo
// scene: three stations 14 to 28 m apart on paved ground, buildings with rows of equal windows around
// them, and targets that are hard to measure: balls and poles of one colour in front of backgrounds
// that differ from station to station, many of them 1 to 15 m from the station, boards turned 60 to
// 75 degrees away from it, and corners of windows on the repetitive facades.
namespace demo {

// A point a trial aims at from the station. The surface a panorama sees of it lies up to Radius in
// front of Point (a ball's or a pole's radius; 0 for boards and facades).
struct TTrialPoint {
  std::string Name;  // kind and number, as "ball 3" or "window corner 14"
  TVec3 Point;
  double Radius = 0;
};

struct TRandomScene {
  TScene Scene;
  std::vector<TTrialPoint> Points;
};

// The scene of the seed: the same seed gives the same scene on every system. Every trial point lies
// inside the three pictures and is seen from the station; whether both survey panoramas see it is
// left to VisibleFrom.
TRandomScene RandomScene(std::uint32_t seed);

// True when panorama k sees the trial point: the first surface along its line of sight lies at the
// point, within its radius.
bool VisibleFrom(const TScene& scene, int k, const TTrialPoint& point);

}  // namespace demo
