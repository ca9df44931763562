#pragma once

#include <cstddef>
#include <cstdint>

// A panorama picture as the matching reads it, without any window system: 32-bit pixels 0xAARRGGBB (the
// alpha byte is ignored), rows from top to bottom. The rows held may be a band of the panorama: the first
// row of Pixels is panorama row FirstRow. Columns are panorama columns from 0; a picture narrower than the
// panorama lacks the columns beyond its width.
struct TPanoImageView {
  const std::uint32_t* Pixels = nullptr;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::ptrdiff_t Stride = 0;  // pixels from the start of one row to the next
  std::int32_t FirstRow = 0;

  bool Empty() const { return Pixels == nullptr || Width <= 0 || Height <= 0; }
};

// Brightness of a pixel from 0 to 255: red, green and blue weighted 77, 150 and 29 over 256.
inline float PixelLuma(std::uint32_t pixel) {
  const std::uint32_t r = (pixel >> 16) & 0xFFu;
  const std::uint32_t g = (pixel >> 8) & 0xFFu;
  const std::uint32_t b = pixel & 0xFFu;
  return static_cast<float>(77u * r + 150u * g + 29u * b) * (1.0f / 256.0f);
}
