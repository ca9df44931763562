// Writes a full-size test panorama (8160 x 3060, 24-bit BMP) whose pixels tell where they lie:
//   red grows from 40 to 215 from the left to the right end, green from 40 to 215 from top to bottom,
//   blue is constant and names the panorama (60, 110 or 170 for variant 0, 1 or 2);
//   every 10 degrees of azimuth a dark band 5 columns wide starts at the column ceil(k * 8160 / 36),
//   every 10 degrees of elevation a dark band 5 rows high starts at the row ceil(k * 8160 / 36)
//   (the horizon band starts at row 2040); band pixels are (16, 16, 16).
// No pattern pixel is pure red, aqua or grey (128, 128, 128), so the markers and aiming lines the
// program draws on top stand out.
//
// Usage: make_test_pano <file.bmp> [variant 0|1|2]

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "tests/support/BmpWriter.h"

namespace {

constexpr int32_t kWidth = 8160;
constexpr int32_t kHeight = 3060;
constexpr uint32_t kBandColour = 0x101010;
constexpr uint32_t kVariantBlue[3] = {60, 110, 170};

// True for the five columns (or rows) that begin at each multiple of 10 degrees (8160 / 36 pixels).
bool InBand(int32_t position) {
  return (static_cast<int64_t>(position) * 36) % kWidth < 5 * 36;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fputs("usage: make_test_pano <file.bmp> [variant 0|1|2]\n", stderr);
    return 2;
  }
  const int variant = argc == 3 ? std::stoi(argv[2]) : 0;
  if (variant < 0 || variant > 2) {
    std::fputs("make_test_pano: the variant is 0, 1 or 2\n", stderr);
    return 2;
  }
  const uint32_t blue = kVariantBlue[variant];

  bmptest::BmpShape shape;
  shape.width = kWidth;
  shape.height = kHeight;
  shape.bitCount = 24;
  try {
    bmptest::WriteBmpFile(argv[1], shape, [blue](int32_t x, int32_t y) -> uint32_t {
      if (InBand(x) || InBand(y)) return kBandColour;
      const uint32_t red = 40 + static_cast<uint32_t>(x) * 175 / (kWidth - 1);
      const uint32_t green = 40 + static_cast<uint32_t>(y) * 175 / (kHeight - 1);
      return red << 16 | green << 8 | blue;
    });
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_test_pano: %s\n", error.what());
    return 1;
  }
  return 0;
}
