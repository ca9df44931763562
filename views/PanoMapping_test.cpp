#include "views/PanoMapping.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/CheckedMath.h"
#include "core/Errors.h"

namespace {

struct TAngleToPixel {
  Extended Angle;
  std::int32_t Pixel;
};

// Azimuths and the columns both rules give for them.
const TAngleToPixel kColumns[] = {
    {180, 0},     {-180, 0},       {0, 4080},  {360, 4080}, {90, 6120}, {270, 2040},
    {540, 8160},  {179.98L, 8160},  // one past the last column
    {179.9779L, 8159},               // just below where the rounding goes to 8160
    {-0.0001L, 4080},                {180.0001L, 0},
};

TEST(PanoMapping, AzimuthLandmarks) {
  for (const TAngleToPixel& row : kColumns) {
    SCOPED_TRACE(std::to_string(static_cast<double>(row.Angle)));
    EXPECT_EQ(AzimuthToPixelX(row.Angle), row.Pixel);
    EXPECT_EQ(PaintAzimuthToPixelX(static_cast<double>(row.Angle)), row.Pixel);
  }
}

TEST(PanoMapping, ElevationLandmarks) {
  const TAngleToPixel rows[] = {{90, 0}, {0, 2040}, {-45, 3060}, {45, 1020}, {135, -1020}};
  for (const TAngleToPixel& row : rows) {
    SCOPED_TRACE(std::to_string(static_cast<double>(row.Angle)));
    EXPECT_EQ(ElevationToPixelY(row.Angle), row.Pixel);
    EXPECT_EQ(PaintElevationToPixelY(static_cast<double>(row.Angle)), row.Pixel);
  }
}

TEST(PanoMapping, FoldIsAsymmetric) {
  // The forward fold subtracts from 180 upward, the backward rule only above 180.
  EXPECT_EQ(FoldAzimuth(Extended{180}), 0);
  EXPECT_EQ(FoldAzimuth(180.0), 0);
  EXPECT_EQ(FoldAzimuth(Extended{-190}), -10);
  EXPECT_EQ(FoldAzimuth(-190.0), -10);
}

struct TPixelToAngle {
  std::int32_t Pixel;
  Extended Angle;
  Extended Tolerance;
};

TEST(PanoMapping, ColumnsBackToAzimuth) {
  const TPixelToAngle columns[] = {
      {0, 180, 0},
      {4080, 360, 0},  // not 0
      {4081, 0.044117647058823529412L, 1e-15L},
      {8159, 179.95588235294117647L, 1e-15L},
      {2040, 270, 1e-15L},
      {6120, 90, 1e-15L},
      {-100, 175.58823529411764706L, 1e-15L},
      {8260, 184.41176470588235294L, 1e-15L},
  };
  for (const TPixelToAngle& row : columns) {
    SCOPED_TRACE(row.Pixel);
    EXPECT_NEAR(static_cast<double>(PixelXToAzimuth(row.Pixel)), static_cast<double>(row.Angle),
                static_cast<double>(row.Tolerance));
  }
}

TEST(PanoMapping, ColumnsOutsideThePictureComeBackInside) {
  // A captured pointer left or right of the view picks an azimuth that maps into the picture.
  const std::int32_t cases[][2] = {{-100, 8060}, {8260, 100}, {-1, 8159}, {8160, 0}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row[0]);
    EXPECT_EQ(AzimuthToPixelX(PixelXToAzimuth(row[0])), row[1]);
    EXPECT_EQ(PaintAzimuthToPixelX(ToDouble(PixelXToAzimuth(row[0]))), row[1]);
  }
}

TEST(PanoMapping, RowsBackToElevation) {
  const TPixelToAngle rows[] = {{0, 90, 0}, {2040, 0, 1e-15L}, {3060, -45, 1e-15L}, {1, 89.955882352941176471L, 1e-15L}};
  for (const TPixelToAngle& row : rows) {
    SCOPED_TRACE(row.Pixel);
    EXPECT_NEAR(static_cast<double>(PixelYToElevation(row.Pixel)), static_cast<double>(row.Angle),
                static_cast<double>(row.Tolerance));
  }
}

TEST(PanoMapping, PickedAzimuthsLieInZeroTo360) {
  for (std::int32_t x = 0; x < PanoWidth; ++x) {
    const Extended a = PixelXToAzimuth(x);
    ASSERT_GT(a, 0) << x;
    ASSERT_LE(a, 360) << x;
  }
}

// Every pixel of the picture survives the way to angles and back, in the window's extended
// precision and in the paint precision, which stores the angle as a double first.
TEST(PanoMapping, EveryColumnRoundTrips) {
  for (std::int32_t x = 0; x < PanoWidth; ++x) {
    const Extended a = PixelXToAzimuth(x);
    ASSERT_EQ(AzimuthToPixelX(a), x);
    ASSERT_EQ(PaintAzimuthToPixelX(ToDouble(a)), x);
  }
}

TEST(PanoMapping, EveryRowRoundTrips) {
  for (std::int32_t y = 0; y < PanoHeight; ++y) {
    const Extended e = PixelYToElevation(y);
    ASSERT_EQ(ElevationToPixelY(e), y);
    ASSERT_EQ(PaintElevationToPixelY(ToDouble(e)), y);
  }
}

TEST(PanoMapping, ResultsBeyond32BitsRaiseRangeError) {
  // 2^31 columns are 94,741,927 degrees of folded azimuth.
  const Extended tooFar = 94743530;
  EXPECT_THROW(AzimuthToPixelX(tooFar), ERangeError);
  EXPECT_THROW(AzimuthToPixelX(-tooFar), ERangeError);
  EXPECT_THROW(PaintAzimuthToPixelX(static_cast<double>(tooFar)), ERangeError);
  EXPECT_THROW(ElevationToPixelY(-tooFar), ERangeError);
  EXPECT_THROW(ElevationToPixelY(tooFar), ERangeError);
  EXPECT_THROW(PaintElevationToPixelY(static_cast<double>(-tooFar)), ERangeError);
  // Just inside the range still maps.
  EXPECT_EQ(AzimuthToPixelX(94741000), 2147458587);
}

}  // namespace
