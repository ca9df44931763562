#pragma once

#include <cstdint>
#include <functional>

#include "importer/SphereGeometry.h"
#include "views/PanoMapping.h"

// Resampling of an equirectangular camera image into the program's panorama: 8160 x 3060 pixels, pixel (x, y)
// showing the direction PixelXToAzimuth(x), PixelYToElevation(y) exactly.
//
// The camera image spans 360 degrees of azimuth; its column i covers azimuths from i to i + 1 times 360 / width,
// counted from -180 in the camera's frame, so the middle of the image is azimuth 0. Its rows span the vertical
// coverage in the same way, from the top edge of row 0 down to the bottom edge of the last row.
//
// The filter is a Lanczos window of three lobes: as it stands where the picture is enlarged, stretched over
// the camera pixels that one panorama pixel covers where it is reduced, so that nothing aliases. That footprint
// is worked out per pixel from the rotation, and the filter reaches across the 0/360 seam and across the poles.

namespace importer {

// A decoded camera image: four bytes per pixel, blue, green, red and one unused (Qt's RGB32 in memory).
struct TSourcePixels {
  const std::uint8_t* Bits = nullptr;
  std::int64_t BytesPerLine = 0;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
};

// Elevations of the camera image's top and bottom edges, in degrees. A full sphere spans +90 to -90; at an
// edge that is a pole, the filter goes on across the pole, half a turn round.
struct TVerticalCoverage {
  double Top = 90;
  double Bottom = -90;
};

struct TResampleJob {
  TSourcePixels Source;
  TVerticalCoverage Coverage;
  // Carries a direction of the panorama into the camera's frame.
  TRotation PanoToCamera;
  // Worker threads; 0 uses one per core.
  int Threads = 0;
  // Takes the general path also for a rotation about the zenith alone, which otherwise is resampled row and
  // column apart. Both give the same picture; tests compare them.
  bool ForceGeneralPath = false;
};

// The smallest camera image the resampler takes; the importer refuses smaller ones before.
inline constexpr std::int32_t kMinSourceWidth = 64;
inline constexpr std::int32_t kMinSourceHeight = 16;

// Bytes of one panorama row: blue, green, red per pixel, as a 24-bit bitmap stores it.
inline constexpr std::int64_t kPanoRowBytes = std::int64_t{PanoWidth} * 3;

// Receives the next count rows of the panorama in the order of a bottom-up bitmap file (row 3059 first), one
// after the other, each kPanoRowBytes long. Returns false to stop the resampling.
using TRowSink = std::function<bool(const std::uint8_t* rows, std::int32_t count)>;

// Computes the panorama, bandRows rows at a time in parallel, and hands each band to sink. Directions that the
// camera image does not cover are black. Returns false when the sink stopped it, true when every row was
// handed on. Raises std::invalid_argument for a job without usable pixels or coverage.
bool ResampleToPano(const TResampleJob& job, const TRowSink& sink, std::int32_t bandRows = 32);

}  // namespace importer
