#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "alignment/Bearing.h"
#include "alignment/GreyPano.h"

// Image features of a panorama: corners with a binary descriptor (ORB: FAST corners at several scales, each with
// 256 brightness comparisons), found on the picture reduced to half its size.

namespace alignment {

using TDescriptor = std::array<std::uint64_t, 4>;

struct TFeature {
  // Position in full-resolution pixels and the bearing it shows.
  double X = 0;
  double Y = 0;
  TVec3 Bearing;
  // Size of the corner's neighbourhood in full-resolution pixels, and the detector's response.
  float Size = 0;
  float Response = 0;
  TDescriptor Descriptor{};
};

// Features of a picture at level 1 (half size), at most maxFeatures, strongest first. The picture's seam is no
// border: corners across it are found as anywhere else.
std::vector<TFeature> DetectFeatures(const TGreyPano& half, int maxFeatures);

// Number of differing bits.
inline int HammingDistance(const TDescriptor& a, const TDescriptor& b) {
  return std::popcount(a[0] ^ b[0]) + std::popcount(a[1] ^ b[1]) + std::popcount(a[2] ^ b[2]) +
         std::popcount(a[3] ^ b[3]);
}

}  // namespace alignment
