/*
 * Renders the three panoramas of the demo scene, aligns them and compares the result with what the
 * scene knows to be true. The found alignment is checked at three levels: its own values, the
 * aiming lines it gives through the targets, and the matched points it was built from. The aiming
 * lines are also compared with those of a manual alignment, the truth rounded to the pixel grid.
 * The last check feeds the values back through the projection and compares its angles with the
 * places in the findings.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <vector>

#include "alignment/AlignmentReport.h"
#include "alignment/AutoAlign.h"
#include "core/Projection.h"
#include "demo/DemoRenderer.h"
#include "demo/DemoScene.h"
#include "alignment/SceneTestSupport.h"

// The automatic alignment of the demo survey against the scene's truth. Rendering and aligning three full
// panoramas takes about half a minute, so this test runs once, not again under the sanitizers.

namespace {

using scenetest::kDegreesPerPixel;
using scenetest::Rendered;
using scenetest::SurveyErrors;
using scenetest::Wrapped180;

// The true alignment with every aim placed on the whole pixel, as a careful surveyor aims.
TPanoAlignment AimedToWholePixels(TPanoAlignment a) {
  // Azimuths snap to a pixel grid that runs through 180. With a pixel step s, 180 + 2.4 s becomes
  // 180 + 2 s, so no aim moves by more than half a pixel.
  auto azimuth = [](Extended& value) {
    value = 180 + std::round((value - 180) / kDegreesPerPixel) * kDegreesPerPixel;
  };
  // Elevations snap to a grid counted downwards from 90: 90 - 1000.6 s becomes 90 - 1001 s.
  auto elevation = [](Extended& value) {
    value = 90 - std::round((90 - value) / kDegreesPerPixel) * kDegreesPerPixel;
  };
  // The pointers reach into the parameter, which is a copy, so the caller's alignment keeps its
  // exact values. Only the eight angles are rounded; the distances and the nodal height stay true.
  for (Extended* value : {&a.P1v0a, &a.P2v0a, &a.P0v1a, &a.P0v2a}) azimuth(*value);
  for (Extended* value : {&a.P1v0e, &a.P2v0e, &a.P0v1e, &a.P0v2e}) elevation(*value);
  return a;
}

TEST(AlignmentOfTheDemoSurvey, MatchesTheTruthBetterThanAimsToTheWholePixel) {
  const demo::TScene& scene = demo::DemoScene();
  std::array<std::vector<std::uint32_t>, 3> pictures;
  alignment::TAlignmentInput input;
  for (int k = 0; k < 3; ++k) {
    pictures[k] = Rendered(scene, k);
    // The input gets a bare pointer into the vector, so pictures must stay alive and unresized
    // until AlignPanoramas has returned.
    input.Pictures[k] = {pictures[k].data(), 8160, 3060, 8160};
  }
  const auto ground = [&](int k) { return scene.Stations[static_cast<std::size_t>(k)].Ground; };
  // Only the distance to survey position 1 is given to the alignment. The distance to position 2
  // has to come out of the pictures and is checked further down.
  input.Distance = std::hypot(ground(1).x - ground(0).x, ground(1).y - ground(0).y);
  input.NodalHeight = scene.NodalHeight;
  const std::optional<alignment::TAlignmentFindings> findings = alignment::AlignPanoramas(input, {});
  ASSERT_TRUE(findings);
  std::printf("%s", alignment::AlignmentReport(*findings, '.').c_str());

  const TPanoAlignment truth = demo::TrueAlignment(scene);
  const TPanoAlignment& found = findings->Alignment;
  const std::pair<const char*, Extended TPanoAlignment::*> angles[] = {
      {"P1v0a", &TPanoAlignment::P1v0a}, {"P1v0e", &TPanoAlignment::P1v0e}, {"P2v0a", &TPanoAlignment::P2v0a},
      {"P2v0e", &TPanoAlignment::P2v0e}, {"P0v1a", &TPanoAlignment::P0v1a}, {"P0v1e", &TPanoAlignment::P0v1e},
      {"P0v2a", &TPanoAlignment::P0v2a}, {"P0v2e", &TPanoAlignment::P0v2e}};
  for (const auto& [name, angle] : angles) {
    // Wrapped before the comparison, so that 359.99 found against a truth of 0.01 counts as an
    // error of -0.02 and not of 359.98.
    const double error = Wrapped180(static_cast<double>(found.*angle - truth.*angle));
    std::printf("%s: %+.4f degrees\n", name, error);
    EXPECT_LT(std::abs(error), 0.02) << name;
  }
  const double untyped = scenetest::HorizontalDistance(found, 2);
  const double trueUntyped = std::hypot(ground(2).x - ground(0).x, ground(2).y - ground(0).y);
  std::printf("distance to survey position 2: %.4f m, truth %.4f m\n", untyped, trueUntyped);
  // The error is relative: at 30 m the bound of 0.002 allows 6 cm.
  EXPECT_LT(std::abs(untyped / trueUntyped - 1), 0.002);
  for (int k = 0; k < 3; ++k) EXPECT_LT(findings->Panoramas[k].Tilt.Angle, 0.05) << k;

  // Every target's aiming lines in both survey views.
  const TPanoAlignment manual = AimedToWholePixels(truth);
  double worstAuto = 0;
  double worstManual = 0;
  for (const demo::TTarget& target : scene.Targets) {
    for (int k = 1; k <= 2; ++k) {
      double a = 0, e = 0, ma = 0, me = 0;
      SurveyErrors(scene, found, target.Centre, k, a, e);
      SurveyErrors(scene, manual, target.Centre, k, ma, me);
      std::printf("target %2d in survey view %d: automatic %+.3f %+.3f px, aimed to the whole pixel %+.3f %+.3f px\n",
                  target.Number, k, a, e, ma, me);
      EXPECT_LT(std::abs(a), 0.5) << "target " << target.Number << " view " << k;
      EXPECT_LT(std::abs(e), 0.5) << "target " << target.Number << " view " << k;
      // Both angles in both survey views count towards one worst value for each alignment, since a
      // single bad view would spoil a survey.
      worstAuto = std::max({worstAuto, std::abs(a), std::abs(e)});
      worstManual = std::max({worstManual, std::abs(ma), std::abs(me)});
    }
  }
  std::printf("largest error: automatic %.3f px, aimed to the whole pixel %.3f px\n", worstAuto, worstManual);
  EXPECT_LT(worstAuto, worstManual);

  // Every matched point: the projection on the values puts it where the refined geometry sees it.
  TSurvey survey;
  survey.Alignment = found;
  int checked = 0;
  for (const alignment::TAlignedPoint& point : findings->Points) {
    // A point this far out is in effect a direction, and its distance says nothing useful to the
    // projection.
    if (point.Position.norm() > 1e6) continue;
    double azimuth = 0, elevation = 0;
    alignment::AnglesOf(point.Position, azimuth, elevation);
    // The three cursor values must all be set before ComputeSurveyAngles, which reads them and
    // leaves its results in P1a, P1e, P2a and P2e of the same cursor.
    survey.FCursor.P0a = azimuth;
    survey.FCursor.P0e = elevation;
    survey.FCursor.P0m = point.Position.norm();
    ComputeSurveyAngles(survey);
    for (int k = 1; k <= 2; ++k) {
      const alignment::TSurveyPlace& place = findings->Places[static_cast<std::size_t>(k - 1)];
      const alignment::TVec3 centre(static_cast<double>(place.X), static_cast<double>(place.Y),
                                    static_cast<double>(place.Z));
      // The arguments are x before y because azimuth counts from Y towards X: a place at (1, 0)
      // has azimuth 90.
      const double placeAzimuth = std::atan2(centre.x(), centre.y()) / alignment::kDegree;
      const double offLine = std::abs(Wrapped180(azimuth - placeAzimuth));
      // On the line through the station and the survey position the projection places points by its own rule.
      if (offLine < 0.06 || offLine > 179.94) continue;
      double a = 0, e = 0;
      // Shifting to the survey lens and turning back by the heading gives the point in the survey
      // panorama's own frame, the one in which P1a and P2a are expressed.
      alignment::AnglesOf(alignment::TurnAboutZenith(-static_cast<double>(place.Heading)) * (point.Position - centre),
                          a, e);
      const Extended computedA = k == 1 ? survey.FCursor.P1a : survey.FCursor.P2a;
      const Extended computedE = k == 1 ? survey.FCursor.P1e : survey.FCursor.P2e;
      // The bound can be this tight because both sides come from the same findings. It tests the
      // step from places to alignment values, not the accuracy of the alignment.
      EXPECT_LT(std::abs(Wrapped180(static_cast<double>(computedA) - a)), 1e-9);
      EXPECT_LT(std::abs(static_cast<double>(computedE) - e), 1e-9);
      ++checked;
    }
  }
  // Keeps the loop from passing because it skipped everything. A point can count twice, once for
  // each survey view.
  EXPECT_GT(checked, 200);
}

}  // namespace
