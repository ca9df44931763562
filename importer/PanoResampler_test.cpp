#include "importer/PanoResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "importer/CameraImport.h"
#include "importer/ResampleFilter.h"
#include "tests/support/SyntheticSphere.h"

using namespace spheretest;
using importer::CameraToWorld;
using importer::TResampleJob;
using importer::TurnAboutZenith;

namespace {

const TVerticalCoverage kFullSphere{90, -90};

// Marks on the horizon and off it, on the seam (column 0 is azimuth 180) and next to it, high up and low down.
const std::vector<TMark> kMarks = {{0, 2040}, {8155, 1200}, {4080, 1500}, {6120, 2600}, {2040, 420}, {1000, 2980}};

// The job for a camera image whose frame is the panorama's turned by cameraToPano.
TResampleJob JobFor(const TSphereImage& image, const TRotation& cameraToPano,
                    const TVerticalCoverage& coverage = kFullSphere) {
  TResampleJob job;
  job.Source = image.View();
  job.Coverage = coverage;
  job.PanoToCamera = cameraToPano.Transposed();
  return job;
}

double Grey(const TPano& pano, std::int32_t x, std::int32_t y) {
  return (pano.At(x, y, 0) + pano.At(x, y, 1) + pano.At(x, y, 2)) / 3.0;
}

struct TMarkCase {
  const char* Name;
  std::int32_t Width;
  std::int32_t Height;
  // Camera pose: heading (turn of azimuth 0), pitch, roll.
  double Heading;
  double Pitch;
  double Roll;
  bool General;
};

class MarksLand : public ::testing::TestWithParam<TMarkCase> {};

// Every mark comes out within 0.2 pixels of where the mapping rules put its direction: reduced and enlarged,
// turned, levelled, on both paths.
TEST_P(MarksLand, WhereTheMappingRulesPutThem) {
  const TMarkCase& c = GetParam();
  // Wide enough that even the smallest camera image samples the blob well.
  const double sigma = std::max(6.0, 1.5 * static_cast<double>(PixelsPerDegree) * 360 / c.Width);
  const TRotation cameraToPano = PoseAxes(c.Heading, c.Pitch, c.Roll);
  const TMarkField marks(kMarks, sigma);
  const TSphereImage image = MakeSphere(c.Width, c.Height, kFullSphere, cameraToPano, [&](const TVector3& d) {
    const double v = marks(d);
    return TColour{v, v, v};
  });
  TResampleJob job = JobFor(image, cameraToPano);
  job.ForceGeneralPath = c.General;
  const TPano pano = Resample(job);
  for (const TMark& mark : kMarks) {
    double x = 0, y = 0;
    ASSERT_TRUE(BlobCentre([&](std::int32_t i, std::int32_t j) { return Grey(pano, i, j); }, mark.X, mark.Y,
                           static_cast<std::int32_t>(4 * sigma), 10, x, y));
    EXPECT_NEAR(x, mark.X, 0.2) << "mark at " << mark.X << ", " << mark.Y;
    EXPECT_NEAR(y, mark.Y, 0.2) << "mark at " << mark.X << ", " << mark.Y;
  }
}

INSTANTIATE_TEST_SUITE_P(Resampler, MarksLand,
                         ::testing::Values(TMarkCase{"enlarged8x", 1024, 512, 0, 0, 0, false},
                                           TMarkCase{"enlarged", 4096, 2048, 0, 0, 0, false},
                                           TMarkCase{"reduced", 10240, 5120, 0, 0, 0, false},
                                           TMarkCase{"turned", 4096, 2048, 123.4, 0, 0, false},
                                           TMarkCase{"levelled", 4096, 2048, -30, 7, -4, false},
                                           TMarkCase{"levelledReduced", 10240, 5120, 200, -5, 9, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A colour that follows the direction smoothly: every pixel of the panorama, the zenith row and the seam
// included, must show the colour of its own direction. Reading across the pole without the half turn, or
// across the seam without wrapping, shows at once.
struct TFieldCase {
  const char* Name;
  double Heading;
  double Pitch;
  double Roll;
  TVerticalCoverage Coverage;
};

// Red waves across the plane X = 0, some twenty camera pixels long where they are shortest: through the
// poles they change quickly enough that a pixel read on the wrong side of the pole shows.
TColour Field(const TVector3& d) {
  return {127.5 + 100 * d.X, 127.5 + 100 * d.Y, 127.5 + 50 * d.Z + 50 * std::sin(100 * d.X)};
}

class FieldFollows : public ::testing::TestWithParam<TFieldCase> {};

TEST_P(FieldFollows, EveryPixelShowsItsDirection) {
  const TFieldCase& c = GetParam();
  const std::int32_t width = 2048;
  const auto height = static_cast<std::int32_t>(std::lround(width * (c.Coverage.Top - c.Coverage.Bottom) / 360));
  const TRotation cameraToPano = PoseAxes(c.Heading, c.Pitch, c.Roll);
  const TRotation panoToCamera = cameraToPano.Transposed();
  const TPano pano = Resample(JobFor(MakeSphere(width, height, c.Coverage, cameraToPano, Field), cameraToPano,
                                     c.Coverage));
  double worst = 0;
  std::int32_t worstX = 0, worstY = 0;
  // Every row near the zenith, where the filter reaches across the pole, and every fifth below.
  for (std::int32_t y = 0; y < PanoHeight; y += y < 8 ? 1 : 5) {
    const auto elevation = static_cast<double>(PixelYToElevation(y));
    for (std::int32_t x = 0; x < PanoWidth; ++x) {
      const TVector3 d = importer::DirectionOf(static_cast<double>(PixelXToAzimuth(x)), elevation);
      double cameraAzimuth = 0, cameraElevation = 0;
      importer::AnglesOf(panoToCamera.Apply(d), cameraAzimuth, cameraElevation);
      // Near the edge of a partial image the filter runs out of pixels; a pole is no edge.
      const double margin = 2 * (c.Coverage.Top - c.Coverage.Bottom) / height;
      const double top = c.Coverage.Top < 90 ? c.Coverage.Top : 91;
      const double bottom = c.Coverage.Bottom > -90 ? c.Coverage.Bottom : -91;
      if (cameraElevation > top + margin || cameraElevation < bottom - margin) {
        ASSERT_EQ(pano.At(x, y, 0) + pano.At(x, y, 1) + pano.At(x, y, 2), 0) << "uncovered " << x << ", " << y;
        continue;
      }
      if (cameraElevation > top - margin || cameraElevation < bottom + margin) continue;
      const TColour expected = Field(d);
      const double error = std::max({std::abs(pano.At(x, y, 0) - expected.B), std::abs(pano.At(x, y, 1) - expected.G),
                                     std::abs(pano.At(x, y, 2) - expected.R)});
      if (error > worst) {
        worst = error;
        worstX = x;
        worstY = y;
      }
    }
  }
  EXPECT_LE(worst, 2.0) << "at " << worstX << ", " << worstY;
}

INSTANTIATE_TEST_SUITE_P(Resampler, FieldFollows,
                         ::testing::Values(TFieldCase{"fullSphere", 0, 0, 0, kFullSphere},
                                           TFieldCase{"turned", 77, 0, 0, kFullSphere},
                                           TFieldCase{"poleInView", 10, 35, -20, kFullSphere},
                                           TFieldCase{"partial", 0, 0, 0, {60, -45}},
                                           TFieldCase{"partialLevelled", 0, 4, 3, {75, -30}}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A checkerboard of single camera pixels, half again as fine as the panorama's pixels, averages out to grey
// instead of beating into coarse bands, on both paths and across every row, the zenith row included.
TEST(Resampler, ReducesStripesWithoutAliasing) {
  const std::int32_t width = importer::kMaxCameraWidth;
  const std::int32_t height = width / 2;
  TSphereImage image{width, height, std::vector<std::uint8_t>(4 * std::size_t{width} * height)};
  for (std::int32_t j = 0; j < height; ++j)
    for (std::int32_t i = 0; i < width; ++i)
      for (int ch = 0; ch < 3; ++ch) image.Pixels[4 * (std::size_t{width} * j + i) + ch] = ((i + j) % 2) * 255;
  for (const TRotation& pose : {TRotation{}, PoseAxes(0, 3, 2)}) {
    const TPano pano = Resample(JobFor(image, pose));
    double low = 255, high = 0;
    std::int32_t lowX = 0, lowY = 0, highX = 0, highY = 0;
    for (std::int32_t y = 0; y < PanoHeight; y += 7)
      for (std::int32_t x = 0; x < PanoWidth; ++x) {
        const double g = Grey(pano, x, y);
        if (g < low) { low = g; lowX = x; lowY = y; }
        if (g > high) { high = g; highX = x; highY = y; }
      }
    EXPECT_GE(low, 122) << lowX << ", " << lowY;
    EXPECT_LE(high, 133) << highX << ", " << highY;
  }
}

// A sharp edge stays sharp: from 10 to 90 percent within one and a half panorama pixels when reduced, and
// within a camera pixel when enlarged.
TEST(Resampler, KeepsEdgesSharp) {
  struct TCase {
    std::int32_t Width;
    double MaxRise;
  };
  for (const TCase c : {TCase{10240, 1.5}, TCase{2048, 0.9 * static_cast<double>(PixelsPerDegree) * 360 / 2048}}) {
    // Dark left of the camera's azimuth 0, bright right of it: column 4080 looks
    // straight at the edge.
    const TSphereImage image = MakeSphere(c.Width, c.Width / 2, kFullSphere, TRotation{}, [](const TVector3& d) {
      const double v = d.Y < 0 ? 20 : 230;
      return TColour{v, v, v};
    });
    const TPano pano = Resample(JobFor(image, TRotation{}));
    double at10 = 0, at90 = 0;
    for (std::int32_t x = 4000; x < 4160; ++x) {
      const double a = Grey(pano, x - 1, 2040), b = Grey(pano, x, 2040);
      auto crossing = [&](double level) { return x - 1 + (level - a) / (b - a); };
      if (a < 41 && b >= 41) at10 = crossing(41);
      if (a < 209 && b >= 209) at90 = crossing(209);
    }
    EXPECT_GT(at90, at10);
    EXPECT_LE(at90 - at10, c.MaxRise) << "camera width " << c.Width;
    EXPECT_NEAR((at10 + at90) / 2, 4080, 0.25) << "camera width " << c.Width;
  }
}

// The general path, run for a turn the separable path could take, gives the same picture.
TEST(Resampler, BothPathsAgree) {
  const TRotation turn = TurnAboutZenith(-41.7);
  const TSphereImage image = MakeSphere(3000, 1500, kFullSphere, turn, [](const TVector3& d) {
    // Smooth colours with fine detail on top.
    return TColour{127.5 + 100 * d.X, 127.5 + 60 * std::sin(40 * d.Y + 30 * d.Z), 127.5 + 90 * std::cos(25 * d.X)};
  });
  TResampleJob job = JobFor(image, turn);
  const TPano separable = Resample(job);
  job.ForceGeneralPath = true;
  const TPano general = Resample(job);
  int worst = 0;
  double total = 0;
  for (std::size_t i = 0; i < separable.Bgr.size(); ++i) {
    const int difference = std::abs(separable.Bgr[i] - general.Bgr[i]);
    worst = std::max(worst, difference);
    total += difference;
  }
  EXPECT_LE(worst, 3);
  EXPECT_LT(total / separable.Bgr.size(), 0.1);
}

TEST(Resampler, StopsWhenTheSinkSaysSo) {
  const TSphereImage image = MakeSphere(256, 128, kFullSphere, TRotation{}, Field);
  std::int32_t rows = 0;
  int bands = 0;
  const bool complete = importer::ResampleToPano(
      JobFor(image, TRotation{}),
      [&](std::int32_t, const std::uint8_t*, std::int32_t count) {
        rows += count;
        return ++bands < 3;
      },
      100);
  EXPECT_FALSE(complete);
  EXPECT_EQ(bands, 3);
  EXPECT_EQ(rows, 300);
}

TEST(Resampler, RefusesUnusableJobs) {
  const TSphereImage image = MakeSphere(256, 128, kFullSphere, TRotation{}, Field);
  const auto noSink = [](std::int32_t, const std::uint8_t*, std::int32_t) { return true; };
  TResampleJob tooSmall = JobFor(image, TRotation{});
  tooSmall.Source.Width = importer::kMinSourceWidth - 1;
  EXPECT_THROW(importer::ResampleToPano(tooSmall, noSink), std::invalid_argument);
  EXPECT_THROW(importer::ResampleToPano(JobFor(image, TRotation{}, {10, 20}), noSink), std::invalid_argument);
  TResampleJob noPixels = JobFor(image, TRotation{});
  noPixels.Source.Bits = nullptr;
  EXPECT_THROW(importer::ResampleToPano(noPixels, noSink), std::invalid_argument);
}

// The tabulated taps are the computed ones, in floats and in fixed point, and all keep a flat picture flat.
TEST(ResampleFilter, TableMatchesComputedTaps) {
  const importer::TTapTable table;
  float computed[64];
  for (const double scale : {1.0, 1.25, 1.47, 2.0, 3.97}) {
    for (const double position : {-3.5, -0.5, 0.0, 0.3, 7.999, 100.5, 12287.2}) {
      importer::TTaps tabulated;
      const float* weights = nullptr;
      const std::int16_t* fixed = nullptr;
      ASSERT_TRUE(table.Find(position, scale, tabulated, weights, fixed));
      int fixedSum = 0;
      for (std::int32_t k = 0; k < tabulated.Count; ++k) {
        fixedSum += fixed[k];
        EXPECT_NEAR(fixed[k], weights[k] * importer::kFixedOne, importer::kFixedOne / 1000.0);
      }
      EXPECT_EQ(fixedSum, importer::kFixedOne);
      const importer::TTaps exact = importer::MakeTaps(position, scale, computed);
      double sum = 0;
      for (std::int32_t i = tabulated.First; i < tabulated.First + tabulated.Count; ++i) {
        const float w = weights[i - tabulated.First];
        sum += w;
        const float e = i >= exact.First && i < exact.First + exact.Count ? computed[i - exact.First] : 0.0f;
        EXPECT_NEAR(w, e, 0.01) << "scale " << scale << " position " << position << " tap " << i;
      }
      EXPECT_NEAR(sum, 1.0, 1e-5);
    }
  }
  importer::TTaps taps;
  const float* weights = nullptr;
  EXPECT_FALSE(table.Find(0, importer::TTapTable::kMaxScale + 0.1, taps, weights));
}

// Positions stepping evenly: how many lie in the same source pixel is what stepping through them shows, up
// and down, across zero and for steps far below a phase.
TEST(ResampleFilter, PositionStepsTellWhereTheWholePixelChanges) {
  for (const double start : {-3.7, -0.5, 0.0, 0.49999, 5.5, 17.25, 3000.999}) {
    for (const double step : {0.0, 1e-7, -1e-7, 0.0625, -0.0625, 0.3, -0.3, 0.999, -1.5}) {
      importer::TPositionSteps position(start, step);
      for (int i = 0; i < 40; ++i, position.Next()) {
        importer::TPositionSteps probe = position;
        std::int32_t same = 0;
        while (same < 64 && probe.Steps() >> 8 == position.Whole()) {
          ++same;
          probe.Next();
        }
        ASSERT_EQ(position.Whole(), position.Steps() >> 8);
        ASSERT_EQ(position.SameWholeFor(64), same) << "start " << start << " step " << step << " at " << i;
        ASSERT_EQ(position.SameWholeFor(3), std::min(same, 3));
      }
    }
  }
}

TEST(ResampleFilter, FastArctangentIsCloseEverywhere) {
  double worst = 0;
  for (int k = 0; k < 3600; ++k) {
    const double angle = (k / 10.0 - 180) * kRad;
    for (const double radius : {1e-9, 0.37, 1.0, 250.0}) {
      const double y = radius * std::sin(angle), x = radius * std::cos(angle);
      worst = std::max(worst, std::abs(std::remainder(importer::FastAtan2(y, x) - std::atan2(y, x), 2 * std::numbers::pi)));
    }
  }
  EXPECT_LT(worst, 1e-6);
  EXPECT_EQ(importer::FastAtan2(0, 0), 0);
}

}  // namespace
