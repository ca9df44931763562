/*
 * Converts between angles and picture pixels by folding the azimuth and scaling, with the forward
 * rules in two precisions and checked rounding to 32 bits.
 */
#include "views/PanoMapping.h"

#include "core/CheckedMath.h"

Extended FoldAzimuth(Extended a) {
  return a < 180 ? a + 180 : a - 180;
}

double FoldAzimuth(double a) {
  return a < 180 ? a + 180 : a - 180;
}

std::int32_t AzimuthToPixelX(Extended a) {
  // Azimuth 90 folds to 270, and 270 * 68 / 3 gives column 6120.
  return RoundToInt32(FoldAzimuth(a) * PixelsPerDegree);
}

std::int32_t ElevationToPixelY(Extended e) {
  return RoundToInt32((90 - e) * PixelsPerDegree);
}

std::int32_t PaintAzimuthToPixelX(double a) {
  const double t = FoldAzimuth(a);
  return RoundToInt32(static_cast<Extended>(t) * PixelsPerDegree);
}

std::int32_t PaintElevationToPixelY(double e) {
  const double u = 90 - e;
  return RoundToInt32(static_cast<Extended>(u) * PixelsPerDegree);
}

Extended PixelXToAzimuth(std::int32_t x) {
  const Extended t = x * DegreesPerPixel;
  // Only above 180 is 180 subtracted: the middle column 4080 gives 360.
  return t > 180 ? t - 180 : t + 180;
}

Extended PixelYToElevation(std::int32_t y) {
  // Row 3060 gives 90 - 135 = -45.
  return 90 - y * DegreesPerPixel;
}
