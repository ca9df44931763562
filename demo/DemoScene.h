#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/Extended.h"
#include "core/Survey.h"

// The synthetic outdoor scene of the demo survey, with exactly known geometry: a paved ground with
// 1 m joints, a few buildings with window rows, a striped survey pole on every station's ground
// point, and a dozen numbered targets. World coordinates in metres: x east, y north, z up; the
// ground is z = 0. Bearings are clockwise from north in degrees, as the panoramas count azimuth.
namespace demo {

struct TVec3 {
  double x = 0;
  double y = 0;
  double z = 0;
};

// A station: its ground point and the world bearing at which its panorama has azimuth 0 (the
// camera's heading when the panorama was taken). A panorama taken off level has the camera
// importer's pitch and roll in degrees: pitch lifts the picture's middle (azimuth 0) above the
// horizon, a positive roll lowers its right side (azimuth 90). Only the renderer turns the picture by
// them; the scene's directions and alignment are those of the level panorama.
struct TStation {
  TVec3 Ground;
  double Heading = 0;
  double Pitch = 0;
  double Roll = 0;
};

// A building: a box standing on the ground, turned about its centre. Its long walls run along the
// bearing Orientation; window rows sit one per storey of 3 m.
struct TBuilding {
  double CentreX = 0;
  double CentreY = 0;
  double Orientation = 0;
  double Length = 0;
  double Depth = 0;
  double Height = 0;
  int Storeys = 0;
  std::array<unsigned char, 3> Wall{};
};

// A numbered target: a board with a quartered circle and a red centre dot, or a ball on a post, or a
// plain upright pole. Centre is the point a surveyor aims at: the board's dot, the ball's centre, or
// a point on the pole's axis.
enum class TTargetKind { Board, Ball, Pole };

struct TTarget {
  int Number = 0;
  TTargetKind Kind = TTargetKind::Board;
  TVec3 Centre;
  // Board width, or ball or pole diameter, in metres.
  double Size = 0;
  // Horizontal bearing of the board's front (demo boards show it to all three stations).
  double Facing = 0;
  // Colour of a ball or a pole.
  std::array<unsigned char, 3> Colour{244, 128, 24};
  // Height of a pole's top over the ground, in metres.
  double Top = 0;
};

struct TScene {
  std::array<TStation, 3> Stations;
  // The ground's paving joints and slab tones, and the distant hills; without them the ground is
  // evenly coloured and the sky meets it at the horizon.
  bool Paving = true;
  bool Hills = true;
  double NodalHeight = 0;
  // Survey pole standing on each station's ground point.
  double PoleRadius = 0;
  double PoleHeight = 0;
  double StripeHeight = 0;
  std::vector<TBuilding> Buildings;
  std::vector<TTarget> Targets;
};

// The demo scene. Stations 17 to 23 m apart, nodal height 1.6 m, twelve targets from 2 to 60 m.
const TScene& DemoScene();

// The lens centre of panorama k: its station's ground point raised by the nodal height.
TVec3 NodalPoint(const TScene& scene, int k);

// Direction of a world point seen from panorama k, in that panorama's own angles when level: azimuth
// in [0, 360), elevation in degrees.
TDirection<Extended> DirectionInPanorama(const TScene& scene, int k, const TVec3& point);

// Straight-line distance from panorama k's lens centre to a point.
Extended DistanceFromPanorama(const TScene& scene, int k, const TVec3& point);

// The alignment a careful surveyor would enter: from the station panorama the aims at the foot of
// each survey pole with its ground distance (F9, F10), from each survey panorama the aim at the
// station pole's foot (F11, F12), and the nodal height.
TPanoAlignment TrueAlignment(const TScene& scene);

// A target measured as the program measures it: the station's aim at its centre with the true
// distance, and the survey angles that ComputeSurveyAngles derives from them with the true alignment.
TPanoPoint MeasuredTarget(const TScene& scene, const TTarget& target);

// World bearing (degrees clockwise from north, [0, 360)) and elevation of a direction vector.
double BearingOf(double dx, double dy);

}  // namespace demo
