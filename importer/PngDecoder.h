#pragma once

#include <QImage>

#include <cstdint>
#include <string>

// PNG camera images decoded by libpng's simplified interface, which reports its errors and warnings to the
// caller instead of printing them.

namespace importer {

// The size in the header of the PNG at path; an invalid size when the file cannot be opened or its header
// is damaged.
QSize PngSize(const std::string& path);

// Decodes the PNG at path, expected to be width x height pixels, into 32-bit pixels (Qt's ARGB32 layout:
// blue, green, red, alpha; 8 bits each, sRGB). Raises EImportError when the file cannot be opened, is damaged
// or incomplete (any error, and any warning other than one about an ancillary chunk), when it claims more
// pixels than its size can hold (refused before the picture is made), or when memory runs out.
QImage DecodePng(const std::string& path, std::int32_t width, std::int32_t height);

// Whether a libpng warning ("iCCP: known incorrect sRGB profile") is only about an ancillary chunk, which a
// decoder may skip without losing a pixel. Qt passes them on prefixed "libpng warning: ".
bool IsAncillaryPngWarning(std::string text);

}  // namespace importer
