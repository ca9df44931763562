#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "alignment/GreyPano.h"
#include "alignment/PatchMatch.h"

namespace alignment {
namespace {

constexpr int kSize = 64;

// A dark square on a light ground with its upper left corner at (cx, cy), each pixel as dark as the share of it
// that the square covers: an edge anti-aliased as a renderer does it.
std::vector<std::uint32_t> Corner(double cx, double cy) {
  std::vector<std::uint32_t> pixels(kSize * kSize);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const double covered = std::clamp(x + 0.5 - cx, 0.0, 1.0) * std::clamp(y + 0.5 - cy, 0.0, 1.0);
      const auto grey = static_cast<std::uint32_t>(std::lround(200 - 150 * covered));
      pixels[static_cast<std::size_t>(y * kSize + x)] = 0xff000000u | grey << 16 | grey << 8 | grey;
    }
  }
  return pixels;
}

TGreyPano Grey(const std::vector<std::uint32_t>& pixels) { return TGreyPano({pixels.data(), kSize, kSize, kSize}, 0); }

// Largest error of the corner's place found by the patch fit over shifts of a fraction of a pixel.
double WorstShiftError(double blur) {
  const std::vector<std::uint32_t> a = Corner(32, 32);
  const TGreyPano pa = blur > 0 ? Grey(a).Blurred(blur) : Grey(a);
  double worst = 0;
  for (const double shift : {0.1, 0.25, 0.4, 0.5, 0.6, 0.75, 0.9}) {
    const std::vector<std::uint32_t> b = Corner(32 + shift, 32 + shift / 2);
    const TGreyPano pb = blur > 0 ? Grey(b).Blurred(blur) : Grey(b);
    TPatchOptions options;
    options.WarpFit = TPatchOptions::TWarpFit::Fixed;
    options.MaxIterations = 30;
    const TPatchResult result = RefinePatch(pa, pb, {32, 32, 32, 32}, options);
    EXPECT_TRUE(result.Converged) << "blur " << blur << " shift " << shift;
    worst = std::max({worst, std::abs(result.Match.BX - 32 - shift), std::abs(result.Match.BY - 32 - shift / 2)});
  }
  return worst;
}

TEST(PatchMatch, FindsAnAntiAliasedCornerToAFiftiethOfAPixelOnTheSmoothedPictures) {
  const double sharp = WorstShiftError(0);
  const double smoothed = WorstShiftError(1.5);
  EXPECT_LT(smoothed, 0.02);
  // On the sharp pictures the fit is drawn towards whole pixels.
  EXPECT_GT(sharp, 3 * smoothed);
}

TEST(GreyPano, BlurKeepsTheBrightnessAndGoesRoundTheSeam) {
  // One bright column at the seam on a dark ground, and a flat picture.
  std::vector<std::uint32_t> pixels(kSize * kSize, 0xff101010u);
  for (int y = 0; y < kSize; ++y) pixels[static_cast<std::size_t>(y * kSize)] = 0xffe0e0e0u;
  const TGreyPano blurred = Grey(pixels).Blurred(1.5);
  for (const int y : {0, 31, kSize - 1}) {
    int sum = 0;
    for (int x = 0; x < kSize; ++x) sum += blurred.At(x, y);
    EXPECT_NEAR(sum, 0xe0 + (kSize - 1) * 0x10, kSize / 2) << y;
    EXPECT_EQ(blurred.At(1, y), blurred.At(kSize - 1, y)) << y;
    EXPECT_EQ(blurred.At(3, y), blurred.At(kSize - 3, y)) << y;
    EXPECT_GT(blurred.At(0, y), blurred.At(1, y));
  }
  const std::vector<std::uint32_t> flat(kSize * kSize, 0xff7b7b7bu);
  const TGreyPano flatBlurred = Grey(flat).Blurred(2);
  for (const int y : {0, 5, kSize - 1}) {
    for (const int x : {0, 7, kSize - 1}) EXPECT_EQ(flatBlurred.At(x, y), 0x7b);
  }
}

}  // namespace
}  // namespace alignment
