#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "matching/PanoImageView.h"
#include "matching/RayPath.h"

// Comparing the station template with a survey panorama where a landing puts it.

// Rows searched above and below the place the projection gives: a survey panorama deviates vertically by a
// few pixels where its rotation axis was not upright during the shot.
inline constexpr int kVerticalSearch = 4;
inline constexpr int kVerticalOffsets = 2 * kVerticalSearch + 1;

// A survey panorama that sees the template smaller than the station does holds fewer pixels of it: a score over
// a handful of pixels matches anything. So the template is compared at the level whose samples lie at least
// kMinSampleSpacing survey pixels apart there, smoothed with a Gaussian of kLevelSigma[L] station pixels to
// the detail such pixels hold; below the widest level that survey panorama is not matched.
inline constexpr double kMinSampleSpacing = 0.8;
inline constexpr double kLevelSigma[kTemplateLevels] = {0, 0.55, 0.75, 1.15, 1.7};

// The template, sampled between pixels (bilinear at level 0, Gaussian above) and normalised to zero mean and unit
// length at each level.
struct TTemplate {
  std::array<std::array<float, kTemplateSamples>, kTemplateLevels> Values{};
  double Contrast = 0;  // standard deviation of its brightness at level 0, on the scale 0 to 255
  bool Inside = false;  // every sample lies within the station picture, with the pixels its smoothing reads
};

// Samples the template around the real column and row of the station panorama; row by row, left to right.
TTemplate SampleTemplate(const TPanoImageView& station, Extended column, Extended row);

// Survey pixels per station pixel of the landing in survey panorama view (0 or 1): the square root of the
// ratio of areas.
double LandingScale(const TLanding& landing, int view);

// The template level for the landing in survey panorama view: -1 where it lands too small.
int TemplateLevel(const TLanding& landing, int view);

// Where every sample of the template level lands in survey panorama view (0 or 1), less (left, top):
// biquadratic interpolation between the landing's control samples; row by row, left to right.
void TemplatePositions(const TLanding& landing, int view, int level, double left, double top, float* xs, float* ys);

// The brightness of a rectangle of a survey panorama, less 128, one float per pixel, NaN where the picture
// has no pixel. Held column by column: the vertical search reads a short run of each column.
class TLumaPlane {
public:
  TLumaPlane() = default;
  // Columns left .. left + width - 1, taken round the panorama, and rows top .. top + height - 1.
  TLumaPlane(const TPanoImageView& image, std::int32_t left, std::int32_t top, std::int32_t width,
             std::int32_t height);

  std::int32_t Left() const { return Left_; }
  std::int32_t Top() const { return Top_; }
  std::int32_t Width() const { return Width_; }
  std::int32_t Height() const { return Height_; }
  const float* Column(std::int32_t c) const { return Values_.data() + static_cast<std::size_t>(c) * Height_; }

private:
  std::int32_t Left_ = 0;
  std::int32_t Top_ = 0;
  std::int32_t Width_ = 0;
  std::int32_t Height_ = 0;
  std::vector<float> Values_;
};

// How well the template matches one survey panorama at one landing.
struct TViewScore {
  bool Valid = false;
  double Score = 0;           // zero-mean normalised cross-correlation, -1 to 1
  double VerticalOffset = 0;  // rows by which the template was moved down from where the projection puts it
};

// The best score over the whole-row vertical offsets -kVerticalSearch to kVerticalSearch in survey panorama view
// (0 for survey panorama 1, 1 for 2). Invalid where the landing is, where it is too small, or where the
// template leaves the plane or the picture at every offset.
TViewScore ScoreRows(const TTemplate& templ, const TLumaPlane& plane, const TLanding& landing, int view);

// The same, with the best offset refined to a fraction of a row through the scores of its neighbours.
TViewScore ScoreRefined(const TTemplate& templ, const TLumaPlane& plane, const TLanding& landing, int view);

// Scores one survey panorama along candidates in order of distance. The best vertical offset changes little from
// one candidate to the next, so only the offsets around the last best one are tried, moving on while the best
// lies at their edge; the whole search runs every kFullSearchEvery candidates and after an invalid one.
class TOffsetTracker {
public:
  static constexpr int kFullSearchEvery = 8;

  TViewScore Score(const TTemplate& templ, const TLumaPlane& plane, const TLanding& landing, int view);

private:
  int Last_ = -1;  // index of the last best offset, -1 after an invalid candidate
  int Since_ = 0;  // candidates since the last whole search
};
