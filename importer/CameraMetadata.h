#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// What a camera image says about itself in its photo-sphere XMP fields (namespace GPano).

namespace importer {

// The area a partial panorama covers within its full panorama, in pixels of the full one.
struct TPanoCrop {
  std::int64_t FullWidth = 0;
  std::int64_t FullHeight = 0;
  std::int64_t Left = 0;
  std::int64_t Top = 0;
  std::int64_t Width = 0;
  std::int64_t Height = 0;
};

struct TCameraMetadata {
  // Pose of the camera in degrees: PoseHeadingDegrees, PosePitchDegrees, PoseRollDegrees. A field is empty
  // when the image lacks it or its value is no number in the field's range.
  std::optional<double> Heading;
  std::optional<double> Pitch;
  std::optional<double> Roll;
  // ProjectionType as written, empty when absent.
  std::string Projection;
  // The cropped-area fields, when all six are present and consistent.
  std::optional<TPanoCrop> Crop;
};

// Reads the metadata of the image file at path, or of an image held in memory. An image without metadata,
// or whose metadata cannot be read, gives an empty result: the metadata only adds to what the pixels say.
TCameraMetadata ReadCameraMetadata(const std::string& path);
TCameraMetadata ReadCameraMetadata(const std::uint8_t* data, std::size_t size);

// Interprets one XMP packet.
TCameraMetadata ParseXmpPacket(const std::string& packet);

}  // namespace importer
