#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Extended.h"

// One stored point: azimuth and elevation in degrees, distance in metres.
struct TPanoPoint {
  double P0a = 0;
  double P0e = 0;
  double P0m = 0;
  double P1a = 0;
  double P1e = 0;
  double P2a = 0;
  double P2e = 0;

  bool operator==(const TPanoPoint&) const = default;
};

// How the three panoramas stand to each other.
struct TPanoAlignment {
  Extended P1v0a = 0;
  Extended P1v0e = 0;
  Extended P1v0m = 0;
  Extended P2v0a = 0;
  Extended P2v0e = 0;
  Extended P2v0m = 0;
  Extended P0NPHoehe = 0;
  Extended P0v1a = 0;
  Extended P0v1e = 0;
  Extended P0v2a = 0;
  Extended P0v2e = 0;

  bool operator==(const TPanoAlignment&) const = default;
};

enum class TInputMode : std::uint8_t { imIdle, imPoint, imP0zuP1, imP0zuP2, imP1zuP0, imP2zuP0 };

using enum TInputMode;

// The working point of all input, in extended precision.
struct TCursorPoint {
  Extended P0a = 0;
  Extended P0e = 0;
  Extended P0m = 5.0L;
  Extended P1a = 0;
  Extended P1e = 0;
  Extended P2a = 0;
  Extended P2e = 0;
};

// All survey state of the running program. One instance, owned by the main window.
struct TSurvey {
  std::vector<TPanoPoint> FPoints;
  std::int32_t FSelected = 0;
  std::int32_t FRepeat = 0;
  TInputMode FMode = imIdle;
  TPanoAlignment Alignment;
  TCursorPoint FCursor;
  Extended FAzDiff1 = 0;
  Extended FAzDiff2 = 0;
  Extended FHeight1 = 0;
  Extended FHeight2 = 0;
  std::array<std::string, 3> FPanoFile;
};

// Azimuth and elevation of a direction in one panorama.
template <class Real>
struct TDirection {
  Real Azimuth;
  Real Elevation;
};

// The cursor's direction in panorama 0 (station), 1 or 2 (survey panoramas).
constexpr TDirection<Extended> CursorDirection(const TCursorPoint& cursor, int panorama) {
  switch (panorama) {
    case 0: return {cursor.P0a, cursor.P0e};
    case 1: return {cursor.P1a, cursor.P1e};
    default: return {cursor.P2a, cursor.P2e};
  }
}

// A stored point's direction in panorama 0 (station), 1 or 2.
constexpr TDirection<double> PointDirection(const TPanoPoint& point, int panorama) {
  switch (panorama) {
    case 0: return {point.P0a, point.P0e};
    case 1: return {point.P1a, point.P1e};
    default: return {point.P2a, point.P2e};
  }
}

// The point that the cursor would store: each value rounded from extended to the nearest double.
// Raises EOverflow for a value beyond the range of double.
TPanoPoint PointFromCursor(const TCursorPoint& cursor);
