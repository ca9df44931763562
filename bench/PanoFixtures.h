#pragma once

// Full-size panorama files for the loading benchmarks.

#include "tests/support/BmpWriter.h"

#include <cstdint>
#include <string>

namespace panobench {

constexpr int32_t kPanoWidth = 8160;
constexpr int32_t kPanoHeight = 3060;
// Bytes of one loaded panorama in its 32-bit form.
constexpr double kPanoImageBytes = 4.0 * kPanoWidth * kPanoHeight;

// Writes a 24-bit bottom-up panorama whose colours depend on seed, so that three files differ.
inline void WritePanorama(const std::string& path, uint32_t seed) {
  bmptest::BmpShape shape;
  shape.width = kPanoWidth;
  shape.height = kPanoHeight;
  shape.bitCount = 24;
  bmptest::WriteBmpFile(path, shape, [seed](int x, int y) {
    return (static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 40503u ^ seed) & 0xFFFFFF;
  });
}

}  // namespace panobench
