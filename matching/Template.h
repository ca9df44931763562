#pragma once

#include <array>

#include "matching/PanoImageView.h"
#include "matching/RayPath.h"

// The template: what the station panorama shows around the cursor, at every level of RayPath.h.

// Below this standard deviation of its brightness (0 to 255) a template level has no texture to match.
inline constexpr double kMinTemplateContrast = 3.0;

// Each sample of a level averages a square of the station panorama kBoxWidth times the level's spacing wide (at
// least a pixel), so that it holds the detail a survey pixel holds where the level is compared.
inline constexpr double kBoxWidth = 1.3;

// The patch of even colour around the cursor ends where the colour changes by more than kEvenStep grey levels
// (or kEvenStepShare of the cursor's brightness, whichever is more) from one pixel to the next, or has drifted by
// more than kEvenDrift (kEvenDriftShare) from the cursor's colour.
inline constexpr double kEvenStep = 20;
inline constexpr double kEvenStepShare = 0.08;
inline constexpr double kEvenDrift = 60;
inline constexpr double kEvenDriftShare = 0.45;

// A patch of even colour is best compared at a level at which it spans about this many samples, so that its
// outline, not just its inside, lies in the core of the template.
inline constexpr double kObjectSamples = 5;

// A template level whose samples lie further apart than kObjectShare of the patch of even colour around the cursor
// (TTemplate::ObjectWidth) holds the thing aimed at in a sample or two, and otherwise its surroundings, which lie
// at other distances: beyond kAlwaysFineLevel it serves no survey panorama. Where a survey panorama would need
// it, that survey panorama sees the thing aimed at too small.
inline constexpr double kObjectShare = 0.5;
inline constexpr int kAlwaysFineLevel = 2;
// A patch of even colour is compared at its TTemplate::ObjectLevel, up to kMaxCoarser levels coarser than a survey
// panorama's pixels need.
inline constexpr int kMaxCoarser = 2;

// A support: the samples of a template level that take part in a comparison, and their weights. The weights fall
// off from the centre with a Gaussian of Sigma samples: the point aimed at and its surroundings count most, what
// lies far beside it (often further back, and so seen elsewhere from the survey positions) little. The smallest
// support keeps its shape on surfaces that the survey positions see from other sides, and holds a small object
// with little of the background that shifts behind it between the views; a patch of even colour too wide for it is
// compared with a support that holds its outline.
struct TSupport {
  int Half = 0;   // samples the support reaches to either side of the centre
  int Count = 0;  // (2 Half + 1) squared
  double Sigma = 0;
  std::array<float, kTemplateSamples> W{};  // weights, row by row, left to right
  double Total = 0;                         // their sum

  TSupport(int half, double sigma);
  // The index in the whole template of the support's sample k.
  int Sample(int k) const {
    const int side = 2 * Half + 1;
    return (kTemplateHalf - Half + k / side) * kTemplateSide + kTemplateHalf - Half + k % side;
  }
};

inline constexpr int kSupportKinds = kTemplateHalf - 3;  // half sizes 4 to kTemplateHalf
extern const std::array<TSupport, kSupportKinds> kSupports;
// Samples a support keeps beyond the patch of even colour on either side.
inline constexpr double kSupportMargin = 1.5;

// Colour enters as one channel: the direction in which the level's colours vary most, so that an orange ball on
// grey paving of the same brightness still stands out. Where the level's hues (red and green over the sum of red,
// green, blue and kHueFloor, which calms the hue of dark pixels) vary by at least kMinHueContrast and by
// kHueShare of the colours' variation, the channel is the direction in which its hues vary most: shading, which
// differs from station to station on a ball or a pole, changes brightness, not hue.
inline constexpr double kHueFloor = 30;
inline constexpr double kMinHueContrast = 6;
inline constexpr double kHueShare = 0.4;

// One level of the template.
struct TLevelTemplate {
  bool Inside = false;  // every pixel its samples average lies within the station picture
  int Support = 0;      // the support the level is compared with: index in kSupports
  // Weighted standard deviation of each support's samples along Axis.
  std::array<double, kSupportKinds> Contrast{};
  // Weights of red, green and blue that give the channel: a unit colour direction over the square root of 3, so
  // that a grey texture's channel is its brightness; or, with Hue, the weights of the two hues.
  std::array<float, 3> Axis{};
  bool Hue = false;
  // For each support, sample weight times the sample's channel value less the weighted mean, scaled to a weighted
  // length of 1, in the support's order: the weighted correlation with a survey patch is the sum of these times
  // the patch's values over the patch's own weighted deviation.
  std::array<std::array<float, kTemplateSamples>, kSupportKinds> Values{};

  bool Usable() const { return Inside && Contrast[Support] >= kMinTemplateContrast; }
};

struct TTemplate {
  std::array<TLevelTemplate, kTemplateLevels> Levels;
  // Station pixels across the patch of even colour that holds the cursor, the narrower of its width and height:
  // the smallest the thing aimed at can be.
  double ObjectWidth = 0;
  // The finest level at which that patch spans at most kObjectSamples samples.
  int ObjectLevel = 0;
  // The coarsest level that can serve a survey panorama: one for which the patch is wide enough, made coarser by
  // up to kMaxCoarser; levels beyond it are not sampled.
  int WidestLevel = kTemplateLevels - 1;
};

// The channel of a colour at the level.
inline float ChannelValue(const TLevelTemplate& level, float red, float green, float blue) {
  if (level.Hue) return (level.Axis[0] * red + level.Axis[1] * green) * 255 / (red + green + blue + kHueFloor);
  return level.Axis[0] * red + level.Axis[1] * green + level.Axis[2] * blue;
}

// The patch of even colour around the real column and row of the station panorama and the levels it allows:
// the ObjectWidth, ObjectLevel and WidestLevel of the template SampleTemplate samples there, without its levels.
TTemplate TemplateExtent(const TPanoImageView& station, Extended column, Extended row);

// Samples the template around the real column and row of the station panorama.
TTemplate SampleTemplate(const TPanoImageView& station, Extended column, Extended row);
