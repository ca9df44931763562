#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "alignment/AlignmentReport.h"
#include "alignment/AutoAlign.h"
#include "core/Projection.h"
#include "demo/DemoRenderer.h"
#include "demo/DemoScene.h"
#include "demo/RandomScene.h"
#include "alignment/SceneTestSupport.h"

// The automatic alignment on rendered scenes beside the demo survey: panoramas taken off level, pictures that do
// not allow an alignment, and other places of the survey stations. Each scene is rendered once per run.

namespace {

using scenetest::SurveyErrors;
using scenetest::Wrapped180;

const std::string kRefusal = "Die Panoramen lassen sich nicht automatisch ausrichten: ";

// The three panoramas of a scene as the program holds them: 32-bit pixels, rows top to bottom.
struct TPictures {
  std::array<std::vector<std::uint32_t>, 3> Pixels;
};

TPictures Rendered(const demo::TScene& scene) {
  TPictures pictures;
  for (int k = 0; k < 3; ++k) pictures.Pixels[static_cast<std::size_t>(k)] = scenetest::Rendered(scene, k);
  return pictures;
}

alignment::TAlignmentInput InputOf(const demo::TScene& scene, TPictures& pictures) {
  alignment::TAlignmentInput input;
  for (std::size_t k = 0; k < 3; ++k) input.Pictures[k] = {pictures.Pixels[k].data(), 8160, 3060, 8160};
  const demo::TVec3& g0 = scene.Stations[0].Ground;
  const demo::TVec3& g1 = scene.Stations[1].Ground;
  input.Distance = std::hypot(g1.x - g0.x, g1.y - g0.y);
  input.NodalHeight = scene.NodalHeight;
  return input;
}

// The alignment, or the reason it was refused.
struct TOutcome {
  std::optional<alignment::TAlignmentFindings> Findings;
  std::string Refused;
};

TOutcome Align(const alignment::TAlignmentInput& input) {
  TOutcome outcome;
  try {
    outcome.Findings = alignment::AlignPanoramas(input, {});
  } catch (const alignment::EAlignmentRefused& e) {
    outcome.Refused = e.what();
  }
  return outcome;
}

// The largest error, in pixels, of the survey aiming lines through the scene's targets (aimed from the station
// with their true direction and distance) in both survey views.
double WorstAimingLine(const demo::TScene& scene, const TPanoAlignment& alignment) {
  double worst = 0;
  for (const demo::TTarget& target : scene.Targets) {
    for (int k = 1; k <= 2; ++k) {
      double a = 0;
      double e = 0;
      SurveyErrors(scene, alignment, target.Centre, k, a, e);
      worst = std::max({worst, std::abs(a), std::abs(e)});
    }
  }
  return worst;
}

// An alignment against the level truth of its scene: every angle within 0.02 degrees, the distance that was not
// typed within 0.2 %, the aiming lines through the targets within half a pixel.
void ExpectRight(const demo::TScene& scene, const TPanoAlignment& found, const std::string& name) {
  const TPanoAlignment truth = demo::TrueAlignment(scene);
  const std::pair<const char*, Extended TPanoAlignment::*> angles[] = {
      {"P1v0a", &TPanoAlignment::P1v0a}, {"P1v0e", &TPanoAlignment::P1v0e}, {"P2v0a", &TPanoAlignment::P2v0a},
      {"P2v0e", &TPanoAlignment::P2v0e}, {"P0v1a", &TPanoAlignment::P0v1a}, {"P0v1e", &TPanoAlignment::P0v1e},
      {"P0v2a", &TPanoAlignment::P0v2a}, {"P0v2e", &TPanoAlignment::P0v2e}};
  double worstAngle = 0;
  for (const auto& [value, angle] : angles) {
    const double error = Wrapped180(static_cast<double>(found.*angle - truth.*angle));
    worstAngle = std::max(worstAngle, std::abs(error));
    EXPECT_LT(std::abs(error), 0.02) << name << ": " << value;
  }
  const demo::TVec3& g0 = scene.Stations[0].Ground;
  const demo::TVec3& g2 = scene.Stations[2].Ground;
  const double untyped = scenetest::HorizontalDistance(found, 2) / std::hypot(g2.x - g0.x, g2.y - g0.y) - 1;
  EXPECT_LT(std::abs(untyped), 0.002) << name;
  const double worstLine = WorstAimingLine(scene, found);
  EXPECT_LT(worstLine, 0.5) << name;
  std::printf("%s: largest angle error %.4f degrees, untyped distance %+.3f %%, aiming lines within %.3f px\n",
              name.c_str(), worstAngle, 100 * untyped, worstLine);
}

// The demo survey with its panoramas off level: the station's and survey panorama 2's beyond the tolerance at
// which the report warns, survey panorama 1's within it.
const demo::TScene& TiltedScene() {
  static const demo::TScene scene = [] {
    demo::TScene s = demo::DemoScene();
    const double tilts[3][2] = {{0.3, -0.2}, {0.05, 0.04}, {-0.15, 0.25}};
    for (std::size_t k = 0; k < 3; ++k) {
      s.Stations[k].Pitch = tilts[k][0];
      s.Stations[k].Roll = tilts[k][1];
    }
    return s;
  }();
  return scene;
}

TPictures& TiltedPictures() {
  static TPictures pictures = Rendered(TiltedScene());
  return pictures;
}

TEST(AlignmentOfTiltedPanoramas, ReportsEachTiltAndAlignsUnderTheLevelModel) {
  const demo::TScene& scene = TiltedScene();
  const TOutcome outcome = Align(InputOf(scene, TiltedPictures()));
  ASSERT_TRUE(outcome.Findings) << outcome.Refused;
  const alignment::TAlignmentFindings& findings = *outcome.Findings;
  const std::string report = alignment::AlignmentReport(findings, ',');
  std::printf("%s", report.c_str());
  for (std::size_t k = 0; k < 3; ++k) {
    const alignment::TTilt& tilt = findings.Panoramas[k].Tilt;
    std::printf("panorama %zu: pitch %+.4f (truth %+.2f), roll %+.4f (truth %+.2f) degrees\n", k, tilt.Pitch,
                scene.Stations[k].Pitch, tilt.Roll, scene.Stations[k].Roll);
    EXPECT_NEAR(tilt.Pitch, scene.Stations[k].Pitch, 0.05) << k;
    EXPECT_NEAR(tilt.Roll, scene.Stations[k].Roll, 0.05) << k;
  }
  // The warnings name the panoramas off level by more than a tenth of a degree and the importer's options that
  // level them.
  const std::regex warning(R"(Das (\S+( \d)?) steht um [0-9,]+° schief .*panolot-import --pitch (-?[0-9.]+) --roll (-?[0-9.]+))");
  std::map<std::string, std::pair<double, double>> warned;
  const std::string warnings = alignment::TiltWarnings(findings, ',');
  for (auto it = std::sregex_iterator(warnings.begin(), warnings.end(), warning); it != std::sregex_iterator(); ++it) {
    warned[(*it)[1]] = {std::stod((*it)[3]), std::stod((*it)[4])};
  }
  ASSERT_EQ(warned.size(), 2u) << warnings;
  ASSERT_TRUE(warned.count("Standortpano") && warned.count("Vermessungspano 2")) << warnings;
  EXPECT_NEAR(warned["Standortpano"].first, 0.3, 0.05);
  EXPECT_NEAR(warned["Standortpano"].second, -0.2, 0.05);
  EXPECT_NEAR(warned["Vermessungspano 2"].first, -0.15, 0.05);
  EXPECT_NEAR(warned["Vermessungspano 2"].second, 0.25, 0.05);
  EXPECT_NE(report.find(warnings), std::string::npos);

  ExpectRight(scene, findings.Alignment, "tilted panoramas");
}

// A panorama turned upside down is refused, whichever it is; the refusal names it.
TEST(AlignmentOfTiltedPanoramas, RefusesAPanoramaUpsideDown) {
  const demo::TScene& scene = TiltedScene();
  TPictures& pictures = TiltedPictures();
  const char* const names[3] = {"Standortpano", "Vermessungspano 1", "Vermessungspano 2"};
  for (const std::size_t k : {std::size_t{0}, std::size_t{2}}) {
    std::vector<std::uint32_t>& pixels = pictures.Pixels[k];
    // Turned by half a circle in the picture's plane: the last pixel comes first.
    std::reverse(pixels.begin(), pixels.end());
    const TOutcome outcome = Align(InputOf(scene, pictures));
    std::reverse(pixels.begin(), pixels.end());
    std::printf("panorama %zu upside down: %s\n", k, outcome.Refused.c_str());
    EXPECT_FALSE(outcome.Findings) << k;
    EXPECT_EQ(outcome.Refused.rfind(kRefusal, 0), 0u) << outcome.Refused;
    EXPECT_NE(outcome.Refused.find(std::string(names[k]) + " steht auf dem Kopf"), std::string::npos)
        << outcome.Refused;
  }
}

// Scenes whose pictures do not allow an alignment, refused with a German reason, or aligned right: never wrong.
// Walls without windows, even ground, sky without hills: little but building corners and the station poles.
demo::TScene PlainScene() {
  demo::TScene scene = demo::DemoScene();
  scene.Targets.clear();
  scene.Paving = false;
  scene.Hills = false;
  for (demo::TBuilding& building : scene.Buildings) building.Storeys = 0;
  return scene;
}

// Long facades of one colour all around, their windows repeated in rows on the same pitch, over an even ground.
demo::TScene WindowRowsScene() {
  demo::TScene scene = demo::DemoScene();
  scene.Targets.clear();
  scene.Paving = false;
  scene.Hills = false;
  scene.Buildings.clear();
  const std::array<unsigned char, 3> wall{214, 200, 176};
  // Centre x, y, orientation: a closed square of blocks around the stations.
  const double blocks[4][3] = {{8, 40, 90}, {8, -34, 90}, {45, 3, 0}, {-29, 3, 0}};
  for (const auto& b : blocks) scene.Buildings.push_back({b[0], b[1], b[2], 62, 10, 12.5, 4, wall});
  return scene;
}

// The demo survey with the survey positions facing each other across the station, 31 and 36 m from it: the
// survey panoramas see little of what both see.
demo::TScene FacingScene() {
  demo::TScene scene = demo::DemoScene();
  scene.Stations = {demo::TStation{{0, 0, 0}, 300.0}, demo::TStation{{26, -17, 0}, 90.0},
                    demo::TStation{{-20, 30, 0}, 170.0}};
  return scene;
}

TEST(AlignmentRefusals, ScenesWithoutEnoughToMatchAreRefusedOrAlignedRight) {
  const std::pair<const char*, demo::TScene> scenes[] = {{"plain walls and ground", PlainScene()},
                                                         {"repeated window rows", WindowRowsScene()},
                                                         {"survey positions facing each other", FacingScene()},
                                                         // Rows of equal windows that both survey panoramas see.
                                                         {"random scene 2", demo::RandomScene(2).Scene},
                                                         // Equal windows in every pair: each pair's pose is off.
                                                         {"random scene 11", demo::RandomScene(11).Scene}};
  for (const auto& [name, scene] : scenes) {
    TPictures pictures = Rendered(scene);
    const TOutcome outcome = Align(InputOf(scene, pictures));
    if (outcome.Findings) {
      std::printf("%s: aligned\n", name);
      ExpectRight(scene, outcome.Findings->Alignment, name);
    } else {
      std::printf("%s: %s\n", name, outcome.Refused.c_str());
      EXPECT_EQ(outcome.Refused.rfind(kRefusal, 0), 0u) << outcome.Refused;
      EXPECT_GT(outcome.Refused.size(), kRefusal.size() + 20) << outcome.Refused;
    }
  }
}

// Both survey positions to the north-east of the station, 11 and 12 m from it and 8 m apart, among the demo's
// buildings and targets.
TEST(AlignmentOfAnotherLayout, ShortBaseOnOneSideIsAlignedRight) {
  demo::TScene scene = demo::DemoScene();
  scene.Stations = {demo::TStation{{0, 0, 0}, 12.0}, demo::TStation{{10, 4, 0}, 200.0},
                    demo::TStation{{6, 11, 0}, 75.0}};
  TPictures pictures = Rendered(scene);
  const TOutcome outcome = Align(InputOf(scene, pictures));
  ASSERT_TRUE(outcome.Findings) << outcome.Refused;
  ExpectRight(scene, outcome.Findings->Alignment, "survey positions on one side, short base");
}

}  // namespace
