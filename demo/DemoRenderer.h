#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "demo/DemoScene.h"

// Renders the demo scene as equirectangular panoramas in the program's picture geometry: pixel
// (X, Y) shows the direction that PixelXToAzimuth(X) and PixelYToElevation(Y) give it, in the
// panorama's own azimuth. Edges are anti-aliased by samples placed symmetrically about that
// direction, so a target's centre appears where the program computes it.
namespace demo {

struct TRgb {
  std::uint8_t R = 0;
  std::uint8_t G = 0;
  std::uint8_t B = 0;
  bool operator==(const TRgb&) const = default;
};

// One panorama of the scene, ready to render: the candidate objects of every column are worked out
// once, so that a ray is tested only against what can lie in its direction.
class TPanoramaRenderer {
public:
  TPanoramaRenderer(const TScene& scene, int panorama);
  ~TPanoramaRenderer();
  TPanoramaRenderer(const TPanoramaRenderer&) = delete;
  TPanoramaRenderer& operator=(const TPanoramaRenderer&) = delete;

  // The colour of pixel (x, y) from samplesPerAxis x samplesPerAxis rays spread evenly over the pixel
  // and centred on its direction.
  TRgb Pixel(int x, int y, int samplesPerAxis) const;

  // Distance from the lens centre to the first surface seen in the given direction (panorama
  // angles in degrees); infinite for the sky and the distant hills.
  double FirstHitDistance(Extended azimuth, Extended elevation) const;

  // Renders the whole panorama as the pixel array of a 24-bit Windows bitmap (rows bottom-up, each
  // pixel blue, green, red; rows need no padding at this width) on the given number of threads.
  // Every pixel gets one ray at its direction; pixels on an edge between two surfaces or patterns
  // are sampled again with 4 x 4 rays. rowsDone counts finished rows of both passes (2 x PanoHeight
  // in all) for a progress display.
  std::vector<std::uint8_t> Render(int threads, std::atomic<int>& rowsDone) const;

private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace demo
