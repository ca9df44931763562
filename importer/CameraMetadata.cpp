/*
 * Turns the XMP fields of a camera image into a TCameraMetadata, starting from a file, a memory
 * buffer or a bare packet. Each entry point sets up the toolkit first, then obtains an
 * Exiv2::XmpData and hands it to Interpret. Interpret reads its values through Pixels, Number and
 * Field, which answer nullopt for an absent or unusable value, so one bad field does not cost the
 * others. Only the crop is all or nothing.
 */
#include "importer/CameraMetadata.h"

#include <exiv2/exiv2.hpp>

#include <charconv>
#include <cmath>
#include <mutex>

namespace importer {

namespace {

// Exiv2's XMP toolkit must be set up once before any thread uses it, and its warnings about odd metadata would
// only clutter a command line.
void InitialiseExiv2() {
  static std::once_flag once;
  std::call_once(once, [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::XmpParser::initialize();
  });
}

// A number as XMP writes it: a point as separator, whatever the locale. Blanks around it are allowed.
std::optional<double> ParseNumber(std::string text) {
  const auto begin = text.find_first_not_of(" \t\r\n");
  const auto end = text.find_last_not_of(" \t\r\n");
  if (begin == std::string::npos) return std::nullopt;
  text = text.substr(begin, end - begin + 1);
  // std::from_chars takes a minus sign but no plus, so "+12.5" has to become "12.5" first.
  if (!text.empty() && text.front() == '+') text.erase(0, 1);
  double value = 0;
  const auto [rest, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed: "12abc" yields 12 but leaves rest before the end and is
  // refused. from_chars also reads "inf" and "nan", hence the isfinite test.
  if (error != std::errc() || rest != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<std::string> Field(const Exiv2::XmpData& xmp, const char* name) {
  const auto found = xmp.findKey(Exiv2::XmpKey(std::string("Xmp.GPano.") + name));
  if (found == xmp.end()) return std::nullopt;
  return found->toString();
}

std::optional<double> Number(const Exiv2::XmpData& xmp, const char* name, double low, double high) {
  const auto text = Field(xmp, name);
  if (!text) return std::nullopt;
  const auto value = ParseNumber(*text);
  // A value out of range is dropped, not clamped: a heading of 400 comes out empty.
  if (!value || *value < low || *value > high) return std::nullopt;
  return value;
}

std::optional<std::int64_t> Pixels(const Exiv2::XmpData& xmp, const char* name) {
  // Up to 1e9 a double holds whole numbers exactly, and the sum of two such values stays far
  // inside int64. "4096.0" passes, "4096.5" does not.
  const auto value = Number(xmp, name, 0, 1e9);
  if (!value || *value != std::floor(*value)) return std::nullopt;
  return static_cast<std::int64_t>(*value);
}

TCameraMetadata Interpret(const Exiv2::XmpData& xmp) {
  TCameraMetadata metadata;
  metadata.Heading = Number(xmp, "PoseHeadingDegrees", -360, 360);
  metadata.Pitch = Number(xmp, "PosePitchDegrees", -90, 90);
  metadata.Roll = Number(xmp, "PoseRollDegrees", -180, 180);
  metadata.Projection = Field(xmp, "ProjectionType").value_or("");
  const auto fullWidth = Pixels(xmp, "FullPanoWidthPixels");
  const auto fullHeight = Pixels(xmp, "FullPanoHeightPixels");
  const auto left = Pixels(xmp, "CroppedAreaLeftPixels");
  const auto top = Pixels(xmp, "CroppedAreaTopPixels");
  const auto width = Pixels(xmp, "CroppedAreaImageWidthPixels");
  const auto height = Pixels(xmp, "CroppedAreaImageHeightPixels");
  // The presence tests must come before the dereferences. A left edge of 1000 with a width of 4000
  // ends at 5000, so a full width of 4096 gives no crop.
  if (fullWidth && fullHeight && left && top && width && height && *width > 0 && *height > 0 &&
      *left + *width <= *fullWidth && *top + *height <= *fullHeight) {
    metadata.Crop = TPanoCrop{*fullWidth, *fullHeight, *left, *top, *width, *height};
  }
  return metadata;
}

TCameraMetadata ReadFrom(Exiv2::Image::AutoPtr image) {
  if (image.get() == nullptr) return {};
  // xmpData() is filled by this call, so the order matters; what it throws is caught in
  // ReadCameraMetadata.
  image->readMetadata();
  return Interpret(image->xmpData());
}

}  // namespace

TCameraMetadata ReadCameraMetadata(const std::string& path) {
  InitialiseExiv2();
  try {
    return ReadFrom(Exiv2::ImageFactory::open(path));
  } catch (const std::exception&) {
    return {};
  }
}

TCameraMetadata ReadCameraMetadata(const std::uint8_t* data, std::size_t size) {
  InitialiseExiv2();
  try {
    return ReadFrom(Exiv2::ImageFactory::open(data, static_cast<long>(size)));
  } catch (const std::exception&) {
    return {};
  }
}

TCameraMetadata ParseXmpPacket(const std::string& packet) {
  InitialiseExiv2();
  Exiv2::XmpData xmp;
  if (Exiv2::XmpParser::decode(xmp, packet) != 0) return {};
  return Interpret(xmp);
}

}  // namespace importer
