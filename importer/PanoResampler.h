#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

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

// Camera rows as a decoder delivers them, top row first: the resampling of each panorama row waits until the
// camera rows it reads are there, so that decoding and resampling overlap.
class TDecodedRows {
public:
  explicit TDecodedRows(std::int32_t total) : total_(total) {}

  // Rows [0, count) are decoded.
  void Publish(std::int32_t count);
  // No further rows will come: the decoding failed or was cancelled.
  void Abandon();
  // Waits until rows [0, count) are decoded. Returns false when the rows were abandoned before.
  bool WaitFor(std::int32_t count) const;

private:
  const std::int32_t total_;
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::int32_t ready_ = 0;
  bool abandoned_ = false;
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
  // The camera rows decoded so far, while a decoder still fills Source; none when all of it is there. A run
  // that stops abandons them.
  TDecodedRows* Decoded = nullptr;
};

// The smallest camera image the resampler takes; the importer refuses smaller ones before.
inline constexpr std::int32_t kMinSourceWidth = 64;
inline constexpr std::int32_t kMinSourceHeight = 16;

// Bytes of one panorama row: blue, green, red per pixel, as a 24-bit bitmap stores it.
inline constexpr std::int64_t kPanoRowBytes = std::int64_t{PanoWidth} * 3;

// Receives count rows of the panorama in the order of a bottom-up bitmap file, the first of them being row
// fileRow of the file (row 3059 of the panorama is file row 0), each kPanoRowBytes long. Bands come in any
// order, one call at a time. Returns false to stop the resampling; it is not called again after that.
using TRowSink = std::function<bool(std::int32_t fileRow, const std::uint8_t* rows, std::int32_t count)>;

// Tells how many panorama rows the sink has received so far; returns false to stop the resampling.
using TResampleProgress = std::function<bool(std::int32_t rowsDone)>;

// A resampling running on its worker threads, bandRows panorama rows at a time, from the top of the panorama
// down, so that it can follow a decoder. Directions that the camera image does not cover are black.
class TResampleRun {
public:
  // Starts the workers. Raises std::invalid_argument for a job without usable pixels or coverage.
  TResampleRun(const TResampleJob& job, TRowSink sink, std::int32_t bandRows = 32);
  // Stops the workers and waits for them.
  ~TResampleRun();
  TResampleRun(const TResampleRun&) = delete;
  TResampleRun& operator=(const TResampleRun&) = delete;

  // Asks the workers to stop after the rows they are computing; camera rows still awaited are abandoned.
  void Stop();
  // True once the run has stopped before its end: asked to, stopped by the sink or failed.
  bool Stopped() const;
  // Waits for the end, telling progress (on the calling thread) whenever rows have been handed on. Returns
  // true when every row reached the sink, false when the run was stopped; rethrows a worker's failure.
  bool Wait(const TResampleProgress& progress = {});

private:
  struct TShared;
  std::unique_ptr<TShared> shared_;
};

// Computes the whole panorama and hands it to sink, band by band. Returns false when the sink stopped it,
// true when every row was handed on. Raises std::invalid_argument for a job without usable pixels or coverage.
bool ResampleToPano(const TResampleJob& job, const TRowSink& sink, std::int32_t bandRows = 32);

}  // namespace importer
