/*
 * Draws small pictures in memory and checks two things on them: how closely RefinePatch finds a
 * shifted corner, and whether TGreyPano's blur, halving and interpolated sampling agree with each
 * other and with exact sums. For the corner, Corner's pixels pass through Grey, and optionally
 * Blurred, into RefinePatch, and WorstShiftError reduces the results to one number. The random
 * pictures use fixed seeds, so a failure repeats.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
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
      // Whole coordinates are pixel centres, so pixel x spans x - 0.5 to x + 0.5. With cx = 32.25,
      // column 32 is covered by 0.25 and column 33 fully; well below the corner they get 163 and
      // 50.
      const double covered = std::clamp(x + 0.5 - cx, 0.0, 1.0) * std::clamp(y + 0.5 - cy, 0.0, 1.0);
      const auto grey = static_cast<std::uint32_t>(std::lround(200 - 150 * covered));
      pixels[static_cast<std::size_t>(y * kSize + x)] = 0xff000000u | grey << 16 | grey << 8 | grey;
    }
  }
  return pixels;
}

// Takes exactly kSize rows of kSize pixels; the tests with 40 rows build their panorama
// themselves.
TGreyPano Grey(const std::vector<std::uint32_t>& pixels) { return TGreyPano({pixels.data(), kSize, kSize, kSize}, 0); }

// Largest error of the corner's place found by the patch fit over shifts of a fraction of a pixel.
double WorstShiftError(double blur) {
  const std::vector<std::uint32_t> a = Corner(32, 32);
  const TGreyPano pa = blur > 0 ? Grey(a).Blurred(blur) : Grey(a);
  double worst = 0;
  // The vertical shift is half the horizontal one, so the two axes are tested at different
  // fractions: 0.5 across goes with 0.25 down.
  for (const double shift : {0.1, 0.25, 0.4, 0.5, 0.6, 0.75, 0.9}) {
    const std::vector<std::uint32_t> b = Corner(32 + shift, 32 + shift / 2);
    const TGreyPano pb = blur > 0 ? Grey(b).Blurred(blur) : Grey(b);
    TPatchOptions options;
    // The pictures differ by a pure shift, so the identity warp of the start is already right and
    // stays.
    options.WarpFit = TPatchOptions::TWarpFit::Fixed;
    options.MaxIterations = 30;
    const TPatchResult result = RefinePatch(pa, pb, {32, 32, 32, 32}, options);
    // A failed expectation does not end the loop, so the position of an unconverged fit still
    // counts towards the worst error.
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
    // Blurring only spreads brightness along the row: 224 + 63 * 16 = 1232, give or take half a
    // level per column for rounding.
    EXPECT_NEAR(sum, 0xe0 + (kSize - 1) * 0x10, kSize / 2) << y;
    // Column kSize - 1 is column 0's left neighbour across the seam, so the two sides match only
    // if the blur wraps round.
    EXPECT_EQ(blurred.At(1, y), blurred.At(kSize - 1, y)) << y;
    EXPECT_EQ(blurred.At(3, y), blurred.At(kSize - 3, y)) << y;
    EXPECT_GT(blurred.At(0, y), blurred.At(1, y));
  }
  const std::vector<std::uint32_t> flat(kSize * kSize, 0xff7b7b7bu);
  const TGreyPano flatBlurred = Grey(flat).Blurred(2);
  // The first and last rows matter here: the blur reaches past the picture there and must still
  // keep the level.
  for (const int y : {0, 5, kSize - 1}) {
    for (const int x : {0, 7, kSize - 1}) EXPECT_EQ(flatBlurred.At(x, y), 0x7b);
  }
}

TEST(GreyPano, SmoothedAndHalvedInOnePassAsEachAlone) {
  std::mt19937 random(3);
  std::vector<std::uint32_t> pixels(kSize * 40);
  for (std::uint32_t& p : pixels) p = random();
  const TPixels picture{pixels.data(), kSize, 40, kSize};
  TGreyPano smoothed;
  TGreyPano half;
  TGreyPano::SmoothedAndHalved(picture, 1.5, smoothed, half);
  const TGreyPano full(picture, 0);
  const TGreyPano blurred = full.Blurred(1.5);
  const TGreyPano halved = full.Halved();
  ASSERT_EQ(smoothed.Height(), 40);
  ASSERT_EQ(half.Width(), kSize / 2);
  for (int y = 0; y < 40; ++y) {
    // Equality is exact, so the combined pass must round just as the separate steps do.
    for (int x = 0; x < kSize; ++x) ASSERT_EQ(smoothed.At(x, y), blurred.At(x, y)) << x << " " << y;
  }
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < kSize / 2; ++x) ASSERT_EQ(half.At(x, y), halved.At(x, y)) << x << " " << y;
  }
}

TEST(GreyPano, GradientIsTheCentralDifferenceOfTheBilinearSurface) {
  std::mt19937 random(4);
  std::vector<std::uint32_t> pixels(kSize * 40);
  for (std::uint32_t& p : pixels) p = random();
  const TGreyPano grey({pixels.data(), kSize, 40, kSize}, 0);
  // Columns run past both ends to exercise the wrap; rows stay far enough inside that half a pixel
  // up or down is still within the 40 rows.
  std::uniform_real_distribution<double> column(-3, kSize + 3);
  std::uniform_real_distribution<double> row(1, 38);
  for (int n = 0; n < 2000; ++n) {
    // The first four points lie on whole and half positions, where the bilinear surface or its
    // difference has kinks and which random draws would hardly hit.
    const double x = n < 4 ? std::floor(column(random)) + 0.5 * n : column(random);
    const double y = n < 4 ? std::floor(row(random)) + 0.5 * n : row(random);
    float dx = 0;
    float dy = 0;
    const float value = grey.Sample(x, y, dx, dy);
    ASSERT_NEAR(value, grey.Sample(x, y), 1e-3) << x << " " << y;
    // The two samples are one pixel apart, so their difference is the slope without a division.
    ASSERT_NEAR(dx, grey.Sample(x + 0.5, y) - grey.Sample(x - 0.5, y), 1e-3) << x << " " << y;
    ASSERT_NEAR(dy, grey.Sample(x, y + 0.5) - grey.Sample(x, y - 0.5), 1e-3) << x << " " << y;
  }
}

}  // namespace
}  // namespace alignment
