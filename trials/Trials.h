#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "demo/DemoScene.h"
#include "demo/RandomScene.h"
#include "matching/DistanceProposal.h"

// Trials of the distance proposal on scenes of exactly known geometry: the scene is rendered as the demo
// survey is, the cursor aimed from the station at each trial point, and the proposal's aiming lines compared
// with where each survey panorama truly shows the point.
namespace trials {

// The three panoramas of a scene as the matching reads them: 0xFFRRGGBB, rows from the top.
struct TPictures {
  std::array<std::vector<std::uint32_t>, 3> Pixels;
  std::array<TPanoImageView, 3> Views() const;
};

// Renders the scene's three panoramas on the given number of threads. With a cache folder, a panorama
// rendered before under the same name is read from there, and a new one is kept there.
TPictures RenderPictures(const demo::TScene& scene, int threads, const std::string& cacheFolder,
                         const std::string& name);

// The demo scene's targets as trial points.
std::vector<demo::TTrialPoint> DemoPoints(const demo::TScene& scene);

struct TTrialResult {
  std::array<bool, 2> Visible{};  // whether survey panoramas 1 and 2 see the point
  Extended TrueDistance = 0;
  TDistanceProposal Proposal;
  // Columns between each survey panorama's aiming line at the proposed distance and the point's true column.
  std::array<double, 2> Error{};
  double Seconds = 0;  // processor time the proposal took
};

// Aims the cursor from the station at the point (exactly, or at the centre of the pixel that holds it with
// pixelAim) and asks for a proposal.
TTrialResult RunTrial(const demo::TScene& scene, const demo::TTrialPoint& point, const TPictures& pictures,
                      bool pixelAim);

}  // namespace trials
