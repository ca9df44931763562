#pragma once

#include <cmath>

#include "core/Extended.h"
#include "views/PanoMapping.h"

// The angle-pixel rules without rounding, for sampling between pixels: the real column and row on which
// an angle falls (their nearest integers are the rules' pixels) and the angles of real pixel positions.
// Only the constants of the rules are used here, so the matching needs no window system.

// Column of an azimuth before it is brought into the picture: (a + 180) times PixelsPerDegree. For the
// azimuths the projection gives (-180 to 540) it differs from the folded column of the rules by a
// multiple of PanoWidth only, and unlike that one it does not jump where the picture wraps round.
inline Extended AzimuthToColumn(Extended a) {
  return (a + 180) * PixelsPerDegree;
}

// Column of an azimuth folded into the picture as the rules fold it (a + 180 below 180, a - 180 from 180 up).
inline Extended FoldedColumn(Extended a) {
  return (a < 180 ? a + 180 : a - 180) * PixelsPerDegree;
}

inline Extended ElevationToRow(Extended e) {
  return (90 - e) * PixelsPerDegree;
}

// A column brought into 0 <= x < PanoWidth.
inline Extended WrapColumn(Extended x) {
  Extended wrapped = std::fmod(x, static_cast<Extended>(PanoWidth));
  if (wrapped < 0) wrapped += PanoWidth;
  if (wrapped >= PanoWidth) wrapped -= PanoWidth;
  return wrapped;
}

// Azimuth of a real column, by the backward rule: the middle column gives 360, not 0.
inline Extended ColumnToAzimuth(Extended x) {
  const Extended t = WrapColumn(x) * DegreesPerPixel;
  return t > 180 ? t - 180 : t + 180;
}

inline Extended RowToElevation(Extended y) {
  return 90 - y * DegreesPerPixel;
}
