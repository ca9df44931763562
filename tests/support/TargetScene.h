#pragma once

// A survey with known geometry for the distance proposal: ten textured targets at 6 to 350 m around the station,
// a plain grey board, near the station an orange ball as bright as the paving and a board turned 70 degrees away,
// two survey positions 18 and 25 m away whose panoramas deviate vertically by a few pixels, and the band of rows
// around the horizon in which all of it shows.

#include <array>
#include <vector>

#include "tests/support/PanoScene.h"

namespace scene {

// Rows of the panoramas that hold the targets, the board and every place the proposal looks at for them.
constexpr std::int32_t kTargetBandFirstRow = 1800;
constexpr std::int32_t kTargetBandRows = 500;

// Nodal height 1.6 m; P1 18 m away at azimuth 70 and P2 25 m away at 205, seen a little below and above the
// horizon; both survey panoramas turned against the station's.
inline TPanoAlignment TargetAlignment() {
  TPanoAlignment a;
  a.P0NPHoehe = 1.6L;
  a.P1v0a = 70;
  a.P1v0e = -1.2L;
  a.P1v0m = 18;
  a.P0v1a = 250.3L;
  a.P0v1e = 0.8L;
  a.P2v0a = 205;
  a.P2v0e = 0.5L;
  a.P2v0m = 25;
  a.P0v2a = 33;
  a.P0v2e = -1;
  return a;
}

struct TTargetScene {
  TSceneSurvey Placed;
  TScene Scene;
  std::vector<TVec> Targets;  // centres of the ten targets, nearest first
  TVec Board;                 // centre of the plain board
  TVec NearBall;              // centre of the ball, 2.5 m away
  TVec TurnedBoard;           // centre of the turned board, 9 m away
};

inline TTargetScene TargetScene() {
  TTargetScene world;
  world.Placed = PlaceSurvey(TargetAlignment());
  // The survey panoramas' rotation axes were not upright: a shift and a tilt, together at most 3.3 rows.
  world.Placed.Poses[1].RowShift = 2.0;
  world.Placed.Poses[1].TiltRows = 1.0;
  world.Placed.Poses[1].TiltPhase = 0.3;
  world.Placed.Poses[2].RowShift = -2.5;
  world.Placed.Poses[2].TiltRows = 0.8;
  world.Placed.Poses[2].TiltPhase = 2.0;

  struct TPlace {
    double Azimuth;
    double Distance;
    double Height;
  };
  // Station azimuth, distance and height over the station's lens centre; none within 25 degrees of the line
  // through the station and a survey position, where that survey panorama sees little of the distance.
  const TPlace places[] = {{10, 6, 0.3},    {40, 9, -0.4},   {100, 14, 0.6}, {135, 22, 0},     {165, 35, 1},
                           {235, 50, -0.8}, {275, 80, 2},    {300, 120, 0.5}, {325, 200, 3},  {350, 350, 5}};
  std::uint32_t seed = 11;
  for (const TPlace& place : places) {
    const TVec centre = Direction(place.Azimuth, 0) * place.Distance + TVec{0, 0, place.Height};
    // Texture cells of about 5 pixels at the station, boards about 6 degrees wide.
    const TTexture texture{TPattern::Noise, 0.004 * place.Distance, 120, 55, seed++};
    world.Scene.Panels.push_back(
        FacingPanel(centre, TVec{}, 0.05 * place.Distance, 0.04 * place.Distance, texture));
    world.Targets.push_back(centre);
  }
  world.Board = Direction(185, 0) * 18 + TVec{0, 0, 0.2};
  world.Scene.Panels.push_back(FacingPanel(world.Board, TVec{}, 1.0, 0.8, TTexture{TPattern::Uniform, 1, 150, 0, 1}));
  // Orange of the paving's brightness, so that only its hue sets it apart below the horizon; a small thing near
  // the station, before what lies far behind it from every station.
  world.NearBall = Direction(317, 0) * 4 + TVec{0, 0, -0.2};
  world.Scene.Balls.push_back(TBall{world.NearBall, 0.08, {160, 98, 20}});
  world.TurnedBoard = Direction(150, 0) * 9 + TVec{0, 0, 0.2};
  world.Scene.Panels.push_back(FacingPanel(world.TurnedBoard, TVec{}, 0.3, 0.25,
                                           TTexture{TPattern::Noise, 0.04, 125, 55, 31}, 60));
  return world;
}

}  // namespace scene
