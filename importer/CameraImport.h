#pragma once

#include <QImage>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "importer/CameraMetadata.h"
#include "importer/PanoResampler.h"
#include "importer/SphereGeometry.h"

// Turning a camera's equirectangular image (JPEG, PNG, TIFF, WebP, whatever Qt's readers take) into the
// program's panorama bitmap.

namespace importer {

// The largest camera image read, 12k x 6k: the decoder may allocate what such an image needs and no more.
inline constexpr std::int32_t kMaxCameraWidth = 12288;
inline constexpr std::int32_t kMaxCameraHeight = 6144;

// How far a full sphere may stray from 2:1, in pixels of width.
inline constexpr std::int32_t kAspectTolerancePixels = 2;

struct TImportSettings {
  std::string InputPath;
  std::string OutputPath;
  // Pitch and roll given by the user, in degrees; each replaces the image's own value.
  std::optional<double> Pitch;
  std::optional<double> Roll;
  // Level by the pitch and roll the image records, where the user gave none.
  bool UseImagePose = true;
  // Count azimuths from north by the compass heading the image records.
  bool UseImageHeading = false;
  // The direction that becomes azimuth 0, in degrees: of the camera image (0 is its middle, counted to the
  // right), or with UseImageHeading a compass bearing.
  double AzimuthZero = 0;
  // Vertical coverage of a partial panorama, as the user states it.
  std::optional<TVerticalCoverage> Coverage;
  // Worker threads for the resampling; 0 uses one per core.
  int Threads = 0;
};

// What can be learnt of a camera image without decoding its pixels.
struct TCameraImageInfo {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  // Qt's name of the file format: "jpeg", "png", "tiff", "webp", ...
  std::string Format;
  TCameraMetadata Metadata;
};

// What an import does with a given image.
struct TImportPlan {
  TVerticalCoverage Coverage;
  double Heading = 0;
  double Pitch = 0;
  double Roll = 0;
  TRotation PanoToCamera;
  // German sentences for the user: where pose and coverage came from.
  std::vector<std::string> Notes;
};

enum class TImportStage { Reading, Resampling };

// Told the stage and the part of it done (0 to 1); returns false to cancel the import.
using TImportProgress = std::function<bool(TImportStage stage, double done)>;

// Size, format and metadata of the camera image at path. Raises EImportError when the file is missing, cannot
// be opened or is no image Qt can read.
TCameraImageInfo InspectCameraImage(const std::string& path);

// Checks the settings against the image and settles coverage and pose. Raises EImportError, with a German text
// that says what is needed, for an image that is not a 2:1 full sphere (unless the user stated its coverage and
// the image fits it), one larger than 12k x 6k or too small, one whose metadata names another projection, a
// compass heading asked for but not recorded, and angles out of range.
TImportPlan PlanImport(const TImportSettings& settings, const TCameraImageInfo& info);

// Decodes the camera image into 32-bit pixels (Qt's RGB32 layout), with the decoder's allocation limit set to
// what this image needs. Raises EImportError when the image cannot be decoded.
QImage DecodeCameraImage(const std::string& path, const TCameraImageInfo& info);

// Inspects, plans, decodes, resamples and writes the panorama bitmap to settings.OutputPath, which appears
// only when it is complete. Returns the plan, or nothing when progress cancelled the import (then no file is
// written). Raises EImportError.
std::optional<TImportPlan> ImportCameraImage(const TImportSettings& settings, const TImportProgress& progress);

// The decimal comma form of an angle for the German texts: "2,5", "-45", "0,25".
std::string AngleText(double degrees);

}  // namespace importer
