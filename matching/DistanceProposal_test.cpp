#include "matching/DistanceProposal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/Projection.h"
#include "matching/PanoGeometry.h"
#include "tests/support/TargetScene.h"

namespace {

using enum TProposalVerdict;

// A band of rows of a rendered panorama, full width.
struct TBand {
  std::vector<std::uint32_t> Pixels;
  std::int32_t FirstRow = 0;
  std::int32_t Rows = 0;

  TPanoImageView View() const { return {Pixels.data(), PanoWidth, Rows, PanoWidth, FirstRow}; }
};

TBand RenderBand(const scene::TScene& s, const scene::TPose& pose, std::int32_t firstRow, std::int32_t rows) {
  TBand band{std::vector<std::uint32_t>(static_cast<std::size_t>(PanoWidth) * rows), firstRow, rows};
  scene::Render(s, pose, band.Pixels.data(), firstRow, rows, PanoWidth);
  return band;
}

// The target survey, rendered once for all tests.
struct TRenderedTargets {
  scene::TTargetScene World = scene::TargetScene();
  std::array<TBand, 3> Bands;

  TRenderedTargets() {
    for (int p = 0; p < 3; ++p)
      Bands[p] = RenderBand(World.Scene, World.Placed.Poses[p], scene::kTargetBandFirstRow, scene::kTargetBandRows);
  }
  std::array<TPanoImageView, 3> Views() const { return {Bands[0].View(), Bands[1].View(), Bands[2].View()}; }
};

const TRenderedTargets& Targets() {
  static const TRenderedTargets rendered;
  return rendered;
}

// The survey with its cursor aimed at a world point from the station.
TSurvey AimedAt(const scene::TSceneSurvey& placed, scene::TVec point) {
  TSurvey survey = placed.Survey;
  scene::StationAim(point, survey.FCursor.P0a, survey.FCursor.P0e);
  survey.FMode = imPoint;
  return survey;
}

// The real column of the aiming line the distance gives in survey panorama view (1 or 2).
double AimLine(TSurvey survey, Extended distance, int view) {
  survey.FCursor.P0m = distance;
  ComputeSurveyAngles(survey);
  return static_cast<double>(FoldedColumn(CursorDirection(survey.FCursor, view).Azimuth));
}

// Columns between the aiming line the distance gives in survey panorama view (1 or 2) and the point's true
// column there, the shorter way round.
double AimError(const scene::TSceneSurvey& placed, const TSurvey& survey, Extended distance, scene::TVec point,
                int view) {
  double column = 0;
  double row = 0;
  scene::PanoPixel(placed.Poses[view], point, column, row);
  double error = std::fmod(std::abs(AimLine(survey, distance, view) - column), PanoWidth);
  return std::min(error, PanoWidth - error);
}

// Aiming at each target's true centre, the proposal puts both aiming lines within 1 pixel of the target's true
// column for at least 8 of the 10 targets, and never proposes a distance whose lines miss by more than 3 pixels.
// On the way it finds how far each survey panorama deviates vertically there, whatever the scale at which the
// survey positions see the target.
TEST(DistanceProposal, AccuracyOnTargetsOfKnownGeometry) {
  const TRenderedTargets& rendered = Targets();
  const scene::TTargetScene& world = rendered.World;
  int within = 0;
  double worst = 0;
  std::printf("target  true m  proposed m  score  error 1  error 2  rows 1  rows 2\n");
  for (std::size_t t = 0; t < world.Targets.size(); ++t) {
    const scene::TVec target = world.Targets[t];
    const TSurvey survey = AimedAt(world.Placed, target);
    const TDistanceProposal proposal = ProposeDistance(survey, rendered.Views());
    if (proposal.Verdict != Proposed) {
      std::printf("%6zu  %6.1f  none (verdict %d; best %.3f m, %.3f; rival %.3f m, %.3f)\n", t + 1,
                  scene::Length(target), static_cast<int>(proposal.Verdict), static_cast<double>(proposal.Distance),
                  proposal.Score, static_cast<double>(proposal.RivalDistance), proposal.RivalScore);
      continue;
    }
    const double error1 = AimError(world.Placed, survey, proposal.Distance, target, 1);
    const double error2 = AimError(world.Placed, survey, proposal.Distance, target, 2);
    std::printf("%6zu  %6.1f  %10.3f  %5.3f  %7.3f  %7.3f  %6.2f  %6.2f\n", t + 1, scene::Length(target),
                static_cast<double>(proposal.Distance), proposal.Score, error1, error2, proposal.VerticalOffset[0],
                proposal.VerticalOffset[1]);
    EXPECT_LE(std::max(error1, error2), 3.0) << "target " << t + 1;
    if (std::max(error1, error2) <= 1.0) ++within;
    worst = std::max({worst, error1, error2});
    for (int view = 1; view <= 2; ++view) {
      double column = 0;
      double row = 0;
      scene::PanoPixel(world.Placed.Poses[view], target, column, row);
      EXPECT_NEAR(proposal.VerticalOffset[view - 1], scene::RowDeviation(world.Placed.Poses[view], column), 0.5)
          << "target " << t + 1 << " survey panorama " << view;
    }
  }
  std::printf("within 1 pixel: %d of %zu, worst error %.3f pixels\n", within, world.Targets.size(), worst);
  EXPECT_GE(within, 8);
}

// Near the station, where each survey position sees things much smaller than the station does and before other
// backgrounds, next to the station's own pole: a ball 4 m away whose only difference from the paving is its hue,
// and a board 9 m away turned 60 degrees from facing the station. The search starts just beyond the lens and
// examines both; whatever it proposes lies within a pixel in both survey panoramas, and where a nearby distance
// matches nearly as well it declines and names the rival. It says where the ball is too small for a survey
// panorama to judge.
TEST(DistanceProposal, NearThingsSmallOrTurnedAway) {
  const TRenderedTargets& rendered = Targets();
  const scene::TTargetScene& world = rendered.World;
  struct TCase {
    const char* Name;
    scene::TVec Point;
    bool Small;
  };
  for (const TCase& c : {TCase{"ball", world.NearBall, true}, TCase{"turned board", world.TurnedBoard, false}}) {
    SCOPED_TRACE(c.Name);
    const TSurvey survey = AimedAt(world.Placed, c.Point);
    const TDistanceProposal proposal = ProposeDistance(survey, rendered.Views());
    ASSERT_TRUE(proposal.HasBest) << "verdict " << static_cast<int>(proposal.Verdict);
    EXPECT_EQ(proposal.Curve.front().Distance, static_cast<double>(kNearestDistance));
    // Near the truth, on the thing aimed at, whether proposed or not.
    EXPECT_NEAR(static_cast<double>(proposal.Distance) / scene::Length(c.Point), 1.0, 0.03);
    if (proposal.Verdict == Proposed) {
      for (int view = 1; view <= 2; ++view)
        EXPECT_LE(AimError(world.Placed, survey, proposal.Distance, c.Point, view), 1.0);
    } else {
      EXPECT_EQ(proposal.Verdict, Ambiguous);
      EXPECT_TRUE(proposal.HasRival);
    }
    if (c.Small) {
      ASSERT_FALSE(proposal.Unjudged.empty());
      EXPECT_EQ(proposal.Unjudged.front().From, static_cast<double>(kNearestDistance));
      EXPECT_EQ(proposal.Unjudged.front().Why, TNoScore::TooSmall);
    }
  }
}

// The figures of the proposal tell how sure it is: each survey panorama alone chooses nearly the same distance,
// the scores are high, and the curve peaks at the proposal.
TEST(DistanceProposal, ReportsScoresAndTheViewsOwnChoices) {
  const TRenderedTargets& rendered = Targets();
  const scene::TVec target = rendered.World.Targets[3];
  const TDistanceProposal proposal = ProposeDistance(AimedAt(rendered.World.Placed, target), rendered.Views());
  ASSERT_EQ(proposal.Verdict, Proposed);
  EXPECT_GT(proposal.Score, 0.9);
  EXPECT_EQ(proposal.Score, std::min(proposal.ViewScore[0], proposal.ViewScore[1]));
  EXPECT_GT(proposal.TemplateContrast, kMinTemplateContrast);
  ASSERT_TRUE(proposal.HasDisagreement);
  for (int v = 0; v < 2; ++v) {
    ASSERT_TRUE(proposal.Alone[v].Valid);
    EXPECT_NEAR(static_cast<double>(proposal.Alone[v].Distance / proposal.Distance), 1.0, 0.01);
    EXPECT_GE(proposal.Alone[v].Score, proposal.ViewScore[v] - 1e-9);
    EXPECT_LT(proposal.Disagreement[v], 0.5);
  }
  EXPECT_FALSE(proposal.HasRival && proposal.RivalScore > proposal.Score - RivalMargin(proposal.IntersectionAngle));

  ASSERT_GT(proposal.Curve.size(), 1000u);
  EXPECT_EQ(proposal.Curve.front().Distance, static_cast<double>(kNearestDistance));
  EXPECT_EQ(proposal.Curve.back().Distance, 55000);
  const auto peak = std::max_element(proposal.Curve.begin(), proposal.Curve.end(), [](const auto& a, const auto& b) {
    double sa = -2;
    double sb = -2;
    CombinedScore(a, sa);
    CombinedScore(b, sb);
    return sa < sb;
  });
  EXPECT_NEAR(peak->Distance / static_cast<double>(proposal.Distance), 1.0, 0.02);
}

// A survey panorama whose picture stands one pixel off: alone it chooses a distance whose aiming line in its own
// view stands one pixel from where the other panorama's choice puts it.
TEST(DistanceProposal, DisagreementOfTheViewsInPixels) {
  const TRenderedTargets& rendered = Targets();
  TBand shifted = rendered.Bands[2];
  for (std::int32_t r = 0; r < shifted.Rows; ++r) {
    std::uint32_t* row = shifted.Pixels.data() + static_cast<std::size_t>(r) * PanoWidth;
    std::rotate(row, row + PanoWidth - 1, row + PanoWidth);
  }
  const std::array<TPanoImageView, 3> views = {rendered.Bands[0].View(), rendered.Bands[1].View(), shifted.View()};
  const TDistanceProposal proposal = ProposeDistance(AimedAt(rendered.World.Placed, rendered.World.Targets[4]), views);
  ASSERT_EQ(proposal.Verdict, Proposed);
  ASSERT_TRUE(proposal.HasDisagreement);
  EXPECT_NEAR(proposal.Disagreement[1], 1.0, 0.25);
  EXPECT_GT(std::abs(static_cast<double>(proposal.Alone[0].Distance - proposal.Alone[1].Distance)), 0.0);
}

TEST(DistanceProposal, RefusesWhatWouldBeAGuess) {
  const TRenderedTargets& rendered = Targets();
  const scene::TTargetScene& world = rendered.World;
  const std::array<TPanoImageView, 3> views = rendered.Views();
  // Survey panorama 2 replaced by noise that shows nothing of the scene.
  std::vector<std::uint32_t> noise(static_cast<std::size_t>(PanoWidth) * scene::kTargetBandRows);
  for (std::size_t i = 0; i < noise.size(); ++i)
    noise[i] = 0xFF000000u | static_cast<std::uint32_t>(scene::Hash(static_cast<std::int64_t>(i), 3, 5) * 0xFFFFFF);
  const TPanoImageView noiseView{noise.data(), PanoWidth, scene::kTargetBandRows, PanoWidth, scene::kTargetBandFirstRow};

  // Survey panorama 2 two pixels off, as after a careless alignment: alone it matches two pixels from where
  // survey panorama 1 does.
  TBand shifted = rendered.Bands[2];
  for (std::int32_t r = 0; r < shifted.Rows; ++r) {
    std::uint32_t* row = shifted.Pixels.data() + static_cast<std::size_t>(r) * PanoWidth;
    std::rotate(row, row + PanoWidth - 2, row + PanoWidth);
  }

  TSurvey broken = world.Placed.Survey;
  broken.Alignment.P1v0m = 0;
  TSurvey atTheEdge = AimedAt(world.Placed, world.Targets[5]);
  atTheEdge.FCursor.P0e = RowToElevation(scene::kTargetBandFirstRow + 3);
  // A station picture of one grey: no level of the template has anything to match.
  const std::vector<std::uint32_t> grey(noise.size(), 0xFF808080u);
  const TPanoImageView greyView{grey.data(), PanoWidth, scene::kTargetBandRows, PanoWidth, scene::kTargetBandFirstRow};

  struct TCase {
    const char* Name;
    TSurvey Survey;
    std::array<TPanoImageView, 3> Views;
    std::vector<TProposalVerdict> Verdicts;  // any of these
  };
  const TCase cases[] = {
      {"station picture of one grey", AimedAt(world.Placed, world.Targets[3]), {greyView, views[1], views[2]},
       {NoTexture}},
      // Only its outline shows, before a background that differs from view to view.
      {"plain board", AimedAt(world.Placed, world.Board), views, {WeakMatch, Ambiguous, ViewsDisagree}},
      {"unrelated survey picture", AimedAt(world.Placed, world.Targets[3]), {views[0], views[1], noiseView},
       {WeakMatch, Ambiguous}},
      {"template beyond the picture", atTheEdge, views, {TemplateOutside}},
      {"survey picture two pixels off", AimedAt(world.Placed, world.Targets[3]), {views[0], views[1], shifted.View()},
       {ViewsDisagree, Ambiguous}},
      {"no station picture", AimedAt(world.Placed, world.Targets[3]), {TPanoImageView{}, views[1], views[2]},
       {NoStationPicture}},
      {"no survey picture 1", AimedAt(world.Placed, world.Targets[3]), {views[0], TPanoImageView{}, views[2]},
       {NoSurveyPicture1}},
      {"no survey picture 2", AimedAt(world.Placed, world.Targets[3]), {views[0], views[1], TPanoImageView{}},
       {NoSurveyPicture2}},
      {"alignment without distance", broken, views, {ProjectionFailed}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TDistanceProposal proposal = ProposeDistance(c.Survey, c.Views);
    EXPECT_NE(std::find(c.Verdicts.begin(), c.Verdicts.end(), proposal.Verdict), c.Verdicts.end())
        << "verdict " << static_cast<int>(proposal.Verdict);
    switch (proposal.Verdict) {
      case NoTexture: EXPECT_LT(proposal.TemplateContrast, kMinTemplateContrast); break;
      case WeakMatch: EXPECT_LT(proposal.Score, proposal.NeededScore); break;
      case Ambiguous: EXPECT_TRUE(proposal.HasRival); break;
      case ViewsDisagree: EXPECT_GT(std::max(proposal.OwnShift[0], proposal.OwnShift[1]), kMaxOwnShift); break;
      case ProjectionFailed: EXPECT_EQ(proposal.FailureText, "Gleitkommadivision durch Null"); break;
      default: break;
    }
  }
}

// The score needed and the verdict follow from the angles, the rival and the views' own choices alone; the rules
// are tried in order, so a case that breaks several shows the first.
TEST(DistanceProposal, JudgesTheBestDistance) {
  struct TCase {
    const char* Name;
    double Score;
    double Intersection;
    std::array<double, 2> Sides;
    double RivalScore;  // below 0: no rival
    double OwnShift;
    double Needed;
    TProposalVerdict Verdict;
  };
  const TCase cases[] = {
      {"clear", 0.9, 60, {30, 40}, -1, 0.2, kMinMatchScore, Proposed},
      {"just enough", 0.6, 60, {30, 40}, -1, 0.2, kMinMatchScore, Proposed},
      {"weak", 0.59, 60, {30, 40}, -1, 0.2, kMinMatchScore, WeakMatch},
      {"narrow intersection", 0.84, 8, {10, 15}, -1, 0.2, kMinLoneScore, WeakMatch},
      {"narrow, strong", 0.86, 8, {10, 15}, -1, 0.2, kMinLoneScore, Proposed},
      {"halfway to a full intersection", 0.72, 15, {10, 20}, -1, 0.2, 0.725, WeakMatch},
      {"full intersection", 0.61, 20, {10, 25}, -1, 0.2, kMinMatchScore, Proposed},
      {"one view from the other side, weak", 0.79, 70, {110, 40}, -1, 0.2, kMinOtherSideScore, WeakMatch},
      {"one view from the other side, strong", 0.81, 70, {40, 110}, -1, 0.2, kMinOtherSideScore, Proposed},
      {"both from the other side", 0.95, 70, {110, 120}, -1, 0.2, kMinOtherSideScore, OtherSide},
      {"survey positions face each other", 0.98, 178, {92, 88}, -1, 0.2, kMinMatchScore, Opposite},
      {"nearly facing, still apart", 0.98, 176, {90, 86}, -1, 0.2, kMinMatchScore, Proposed},
      {"rival alike", 0.9, 60, {30, 40}, 0.86, 0.2, kMinMatchScore, Ambiguous},
      {"rival a little behind", 0.95, 60, {20, 20}, 0.88, 0.2, kMinMatchScore, Proposed},
      {"the same rival under a narrow intersection", 0.95, 19, {10, 10}, 0.88, 0.2, 0.625, Ambiguous},
      {"weak best near a rival", 0.7, 60, {30, 40}, 0.5, 0.2, kMinMatchScore, Ambiguous},
      {"weak best well clear of a rival", 0.7, 60, {30, 40}, 0.4, 0.2, kMinMatchScore, Proposed},
      {"views disagree", 0.9, 60, {30, 40}, -1, 1.5, kMinMatchScore, ViewsDisagree},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDistanceProposal p;
    p.HasBest = true;
    p.Score = c.Score;
    p.IntersectionAngle = c.Intersection;
    p.SideAngle = c.Sides;
    p.HasRival = c.RivalScore >= 0;
    p.RivalScore = c.RivalScore;
    p.OwnShift = {c.OwnShift, 0};
    p.NeededScore = NeededScore(c.Intersection, c.Sides);
    EXPECT_NEAR(p.NeededScore, c.Needed, 1e-12);
    EXPECT_EQ(Judge(p), c.Verdict);
  }
}

// Stripes seen from two survey positions that stand symmetric to the ray: wherever the template lands one
// stripe further in one survey panorama it does so in the other, so two far-apart distances score alike.
TEST(DistanceProposal, RepetitiveTextureGivesTwoPeaksAndNoProposal) {
  TPanoAlignment a;
  a.P1v0a = 320;
  a.P1v0m = 15;
  a.P0v1a = 140;
  a.P2v0a = 40;
  a.P2v0m = 15;
  a.P0v2a = 220;
  const scene::TSceneSurvey placed = scene::PlaceSurvey(a);
  scene::TScene stripes;
  const scene::TVec centre = scene::Direction(0, 0) * 25;
  stripes.Panels.push_back(
      scene::FacingPanel(centre, scene::TVec{}, 1.5, 1.0, scene::TTexture{scene::TPattern::Stripes, 0.08, 128, 60, 1}));
  constexpr std::int32_t kFirstRow = 1960;
  constexpr std::int32_t kRows = 160;
  std::array<TBand, 3> bands;
  for (int p = 0; p < 3; ++p) bands[p] = RenderBand(stripes, placed.Poses[p], kFirstRow, kRows);

  const TDistanceProposal proposal =
      ProposeDistance(AimedAt(placed, centre), {bands[0].View(), bands[1].View(), bands[2].View()});
  EXPECT_EQ(proposal.Verdict, Ambiguous);
  ASSERT_TRUE(proposal.HasBest);
  ASSERT_TRUE(proposal.HasRival);
  EXPECT_GE(proposal.RivalScore, proposal.Score - kRivalMargin - 0.02);
  // The two peaks show different stripes: their aiming lines stand several pixels apart.
  TSurvey survey = AimedAt(placed, centre);
  EXPECT_GT(std::abs(AimLine(survey, proposal.Distance, 1) - AimLine(survey, proposal.RivalDistance, 1)),
            kRivalSeparation);
}

}  // namespace
