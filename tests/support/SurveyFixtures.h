#pragma once

// Survey states shared by the tests and benchmarks.

#include "core/Survey.h"

// The flat test alignment: no nodal height, P1 at azimuth 90 and P2 at 360, both 10 m from the
// station and level with it, seeing the station at 270 and 180. Every cursor can be projected.
inline TPanoAlignment FlatAlignment() {
  TPanoAlignment a;
  a.P1v0a = 90;
  a.P1v0m = 10;
  a.P2v0a = 360;
  a.P2v0m = 10;
  a.P0v1a = 270;
  a.P0v2a = 180;
  return a;
}
