#include "matching/RayPath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "matching/Correlation.h"
#include "matching/DistanceProposal.h"
#include "matching/PanoGeometry.h"
#include "tests/support/SurveyFixtures.h"
#include "tests/support/TargetScene.h"

namespace {

struct TRayCase {
  std::string Name;
  TPanoAlignment Alignment;
  Extended Azimuth;
  Extended Elevation;
};

class RayPathTest : public testing::TestWithParam<TRayCase> {
protected:
  TSurvey Survey() const {
    TSurvey survey;
    survey.Alignment = GetParam().Alignment;
    survey.FCursor.P0a = GetParam().Azimuth;
    survey.FCursor.P0e = GetParam().Elevation;
    return survey;
  }
};

// Between its knots the path interpolates where the template lands; every sample of the template, carried to
// the distance and projected on its own, must land where the interpolation puts it, at the levels a survey
// panorama is compared with there: the one its pixels need and the coarsest one a patch of even colour may ask.
TEST_P(RayPathTest, InterpolatedLandingsMatchTheProjectionOfEverySample) {
  const TSurvey survey = Survey();
  TTemplateRay ray(survey);
  const TRayPath path(ray);
  const std::vector<TCandidate> candidates = path.Candidates(kCandidateMotion);
  int checked = 0;
  for (std::size_t n = 0; n < candidates.size(); n += 97) {
    const TCandidate& candidate = candidates[n];
    const TLanding landing = path.At(candidate.Interval, candidate.S);
    for (int view = 0; view < 2; ++view) {
      if (!landing.Valid[view]) continue;
      const int needed = TemplateLevel(landing, view);
      if (needed < 0 || LandingAspect(landing, view) < kMinLandingAspect) continue;
      for (int level : {needed, std::min(needed + kMaxCoarser, kTemplateLevels - 1)}) {
        float xs[kTemplateSamples];
        float ys[kTemplateSamples];
        TemplatePositions(landing, view, level, kSupports[kSupportKinds - 1], 0, 0, xs, ys);
        for (int sample : {0, 3 * kTemplateSide + 11, kTemplateSamples / 2, kTemplateSamples - 2}) {
          const Extended di = (sample % kTemplateSide - kTemplateHalf) * kLevelSpacing[level];
          const Extended dj = (sample / kTemplateSide - kTemplateHalf) * kLevelSpacing[level];
          Extended x = 0;
          Extended y = 0;
          ASSERT_TRUE(ray.LandSample(candidate.Distance, di, dj, view + 1, x, y));
          // The finest grid spans a few degrees; the wider ones up to twelve, over which the interpolation bends off
          // by a tenth or two of a pixel at the template's edge, where the weights are small.
          const double tolerance = GridOfLevel(level) == 0 ? 0.02 : 0.25;
          EXPECT_NEAR(xs[sample], static_cast<double>(x), tolerance)
              << "level " << level << " distance " << static_cast<double>(candidate.Distance);
          EXPECT_NEAR(ys[sample], static_cast<double>(y), tolerance)
              << "level " << level << " distance " << static_cast<double>(candidate.Distance);
          ++checked;
        }
      }
    }
  }
  EXPECT_GT(checked, 100);
}

// The candidates run from just beyond the lens to 55000 m, and from one to the next the aiming line moves by
// about kCandidateMotion pixels at most in either survey panorama.
TEST_P(RayPathTest, CandidatesCoverTheRangeInHalfPixelSteps) {
  const TSurvey survey = Survey();
  TTemplateRay ray(survey);
  const TRayPath path(ray);
  const std::vector<TCandidate> candidates = path.Candidates(kCandidateMotion);
  ASSERT_GE(candidates.size(), 2u);
  EXPECT_EQ(candidates.front().Distance, kNearestDistance);
  EXPECT_EQ(candidates.back().Distance, 55000);
  double largest = 0;
  Extended x[2][2] = {};
  Extended y[2][2] = {};
  for (std::size_t n = 0; n < candidates.size(); ++n) {
    EXPECT_TRUE(n == 0 || candidates[n].Distance > candidates[n - 1].Distance);
    for (int view = 0; view < 2; ++view) {
      ASSERT_TRUE(ray.LandSample(candidates[n].Distance, 0, 0, view + 1, x[n % 2][view], y[n % 2][view]));
      if (n == 0) continue;
      const Extended across = std::abs(x[n % 2][view] - x[(n + 1) % 2][view]);
      const Extended upDown = std::abs(y[n % 2][view] - y[(n + 1) % 2][view]);
      largest = std::max({largest, static_cast<double>(across), static_cast<double>(upDown)});
    }
  }
  EXPECT_LE(largest, kCandidateMotion + 0.1);
  EXPECT_GT(largest, kCandidateMotion / 2);
}

INSTANTIATE_TEST_SUITE_P(
    Rays, RayPathTest,
    testing::Values(TRayCase{"FlatAcross", FlatAlignment(), 45, 0}, TRayCase{"FlatBehindP2", FlatAlignment(), 170, -3},
                    TRayCase{"HillyUp", scene::TargetAlignment(), 120, 12},
                    TRayCase{"HillyDown", scene::TargetAlignment(), 300.5L, -20},
                    TRayCase{"HillyAcrossTheSeam", scene::TargetAlignment(), 359.98L, 1}),
    [](const testing::TestParamInfo<TRayCase>& info) { return info.param.Name; });

// A ray through a survey position: the template spreads without bound there, and that survey panorama is not
// matched near it, while the other one is.
TEST(RayPath, TemplateThroughASurveyPositionIsNotMatchedThere) {
  TSurvey survey;
  survey.Alignment = FlatAlignment();
  survey.FCursor.P0a = 92;  // two degrees beside the direction of P1, 10 m away
  survey.FCursor.P0e = 0;
  TTemplateRay ray(survey);
  const TLanding atP1 = ray.Land(10 * std::cos(2 * 3.14159265358979L / 180));
  EXPECT_FALSE(atP1.Valid[0]);
  EXPECT_TRUE(atP1.Valid[1]);
  const TLanding far = ray.Land(100);
  EXPECT_TRUE(far.Valid[0]);
}

}  // namespace
