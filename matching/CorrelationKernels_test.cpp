#include "matching/CorrelationKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// A plane of random values, column by column, with the padding the offsets may read below the last column.
struct TPlane {
  std::int32_t Width = 40;
  std::int32_t Height = 30;
  std::vector<float> Values;

  explicit TPlane(std::mt19937& random) {
    std::uniform_real_distribution<float> value(-100, 100);
    Values.resize(static_cast<std::size_t>(Width) * Height + 16);
    for (float& v : Values) v = value(random);
  }
};

struct TSamples {
  std::vector<float> Xs;
  std::vector<float> Ys;
  std::vector<float> Weights;
  std::vector<float> Values;
};

TSamples RandomSamples(std::mt19937& random, int count, float width, float height) {
  std::uniform_real_distribution<float> x(0, width);
  std::uniform_real_distribution<float> y(0, height);
  std::uniform_real_distribution<float> weight(0, 1);
  std::uniform_real_distribution<float> value(-0.2f, 0.2f);
  TSamples s;
  for (int n = 0; n < count; ++n) {
    s.Xs.push_back(x(random));
    s.Ys.push_back(y(random));
    s.Weights.push_back(weight(random));
    s.Values.push_back(value(random));
  }
  return s;
}

// The sample counts of the supports, odd and even, with and without a tail beyond the vector width.
constexpr int kCounts[] = {1, 2, 8, 9, 81, 121, 169, 225};

TEST(CorrelationKernels, WidestFormSumsAsThePlainOne) {
  if (!correlation::HasAvx2Fma()) GTEST_SKIP() << "no AVX2 and FMA";
  std::mt19937 random(7);
  const TPlane plane(random);
  for (int lanes : {4, 12}) {
    for (int count : kCounts) {
      const int rowLimit = plane.Height - lanes;
      const TSamples s = RandomSamples(random, count, static_cast<float>(plane.Width - 1) - 0.01f,
                                       static_cast<float>(rowLimit) - 2.01f);
      correlation::TTaps plainTaps;
      correlation::TTaps wideTaps;
      ASSERT_TRUE(correlation::plain::SampleTaps(s.Xs.data(), s.Ys.data(), 2, count, plane.Width, plane.Height,
                                                 rowLimit, plainTaps));
      ASSERT_TRUE(correlation::avx2::SampleTaps(s.Xs.data(), s.Ys.data(), 2, count, plane.Width, plane.Height,
                                                rowLimit, wideTaps));
      for (int n = 0; n < count; ++n) {
        EXPECT_EQ(wideTaps.Index[n], plainTaps.Index[n]) << n;
        EXPECT_EQ(wideTaps.Across[n], plainTaps.Across[n]) << n;
        EXPECT_EQ(wideTaps.Down[n], plainTaps.Down[n]) << n;
      }
      float plain[3][12];
      float wide[3][12];
      correlation::plain::OffsetSums(plane.Values.data(), plane.Height, plainTaps, s.Weights.data(), s.Values.data(),
                                     count, lanes, plain[0], plain[1], plain[2]);
      correlation::avx2::OffsetSums(plane.Values.data(), plane.Height, plainTaps, s.Weights.data(), s.Values.data(),
                                    count, lanes, wide[0], wide[1], wide[2]);
      for (int sum = 0; sum < 3; ++sum) {
        for (int k = 0; k < lanes; ++k) {
          // Rounding only: fused multiply-adds and another order of the samples.
          const double scale = sum == 1 ? 1e4 * count : 100.0 * count;
          EXPECT_NEAR(wide[sum][k], plain[sum][k], 1e-5 * scale)
              << "lanes " << lanes << ", count " << count << ", sum " << sum << ", offset " << k;
        }
      }
    }
  }
}

// A sample beyond the plane, on its last column, below the row limit or NaN makes both forms refuse, wherever it
// lies among the samples (within the vector lanes or in the tail after them).
TEST(CorrelationKernels, SampleOutsideRefused) {
  std::mt19937 random(11);
  const TPlane plane(random);
  const int rowLimit = plane.Height - 4;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct TCase {
    float X;
    float Y;
  };
  const TCase outside[] = {{-0.01f, 5}, {static_cast<float>(plane.Width - 1), 5}, {5, -0.01f},
                           {5, static_cast<float>(rowLimit)}, {nan, 5}, {5, nan}};
  for (const TCase& c : outside) {
    for (int at : {0, 7, 8, 80}) {
      TSamples s = RandomSamples(random, 81, 30, 20);
      s.Xs[at] = c.X;
      s.Ys[at] = c.Y;
      correlation::TTaps taps;
      EXPECT_FALSE(correlation::plain::SampleTaps(s.Xs.data(), s.Ys.data(), 0, 81, plane.Width, plane.Height,
                                                  rowLimit, taps))
          << c.X << ", " << c.Y << " at " << at;
      if (correlation::HasAvx2Fma()) {
        EXPECT_FALSE(correlation::avx2::SampleTaps(s.Xs.data(), s.Ys.data(), 0, 81, plane.Width, plane.Height,
                                                   rowLimit, taps))
            << c.X << ", " << c.Y << " at " << at;
      }
    }
  }
}

// The plain form interpolates: on a plane whose value is a linear function of column and row, every offset's sum
// of products is that function at the sample's position moved down by the offset.
TEST(CorrelationKernels, PlainFormInterpolatesBetweenPixels) {
  const std::int32_t width = 10;
  const std::int32_t height = 20;
  std::vector<float> plane(static_cast<std::size_t>(width) * height + 16);
  for (std::int32_t c = 0; c < width; ++c) {
    for (std::int32_t r = 0; r < height; ++r) plane[static_cast<std::size_t>(c) * height + r] = 3.0f * c + 0.5f * r;
  }
  const float xs[] = {2.25f};
  const float ys[] = {4.75f};
  const float weights[] = {1};
  const float values[] = {1};
  correlation::TTaps taps;
  ASSERT_TRUE(correlation::plain::SampleTaps(xs, ys, 1, 1, width, height, height - 4, taps));
  float sums[4];
  float squares[4];
  float products[4];
  correlation::OffsetSums(plane.data(), height, taps, weights, values, 1, 4, sums, squares, products);
  for (int k = 0; k < 4; ++k) {
    const float expected = 3.0f * 2.25f + 0.5f * (4.75f + 1 + k);
    EXPECT_NEAR(products[k], expected, 1e-4) << k;
    EXPECT_NEAR(sums[k], expected, 1e-4) << k;
    EXPECT_NEAR(squares[k], expected * expected, 1e-2) << k;
  }
}

}  // namespace
