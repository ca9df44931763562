#pragma once

#include <cstdint>

#include "core/Extended.h"

// Picture geometry of the equirectangular panoramas and the four rules between angles and pixels.
// Pure functions; pixels are those of a view's paint box, whatever its scroll position.

inline constexpr std::int32_t PanoWidth = 8160;   // 360 degrees of azimuth
inline constexpr std::int32_t PanoHeight = 3060;  // elevation +90 (row 0) down to -45 (row 3060)
inline constexpr Extended PixelsPerDegree = 68.0L / 3.0L;
// Pixel-to-angle rules multiply by this and never divide by PixelsPerDegree.
inline constexpr Extended DegreesPerPixel = 3.0L / 68.0L;

// Folded azimuth t: a + 180 below 180, a - 180 from 180 up, so 180 gives 0 and 0 gives 180.
Extended FoldAzimuth(Extended a);
double FoldAzimuth(double a);

// Azimuth to column and elevation to row, in extended precision, rounded to nearest with ties to
// even. Raise ERangeError when the result does not fit in 32 bits.
std::int32_t AzimuthToPixelX(Extended a);
std::int32_t ElevationToPixelY(Extended e);

// The same rules as the views paint them: the angle is taken as a double, the folded azimuth and
// 90 - e are kept as doubles, and only the product with PixelsPerDegree is extended. For every
// angle that came from a pixel both ways give that pixel.
std::int32_t PaintAzimuthToPixelX(double a);
std::int32_t PaintElevationToPixelY(double e);

// Column to azimuth in (0, 360] for columns 0..8159 (column 4080 gives 360, not 0), and row to
// elevation.
Extended PixelXToAzimuth(std::int32_t x);
Extended PixelYToElevation(std::int32_t y);
