#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "matching/PanoImageView.h"
#include "matching/RayPath.h"
#include "matching/Template.h"

// Comparing the station template with a survey panorama where a landing puts it.

// Rows searched above and below the place the projection gives: a survey panorama deviates vertically by a
// few pixels where its rotation axis was not upright during the shot.
inline constexpr int kVerticalSearch = 4;
inline constexpr int kVerticalOffsets = 2 * kVerticalSearch + 1;

// A survey panorama that sees the template smaller than the station does holds fewer pixels of it: a score over
// a handful of pixels matches anything. So the template is compared at the finest level whose samples lie at
// least kMinSampleSpacing survey pixels apart there; beyond the widest level that survey panorama is not matched.
inline constexpr double kMinSampleSpacing = 0.8;

// Why a survey panorama could not be compared at a candidate distance.
enum class TNoScore : std::uint8_t {
  None,             // it was compared
  NearSurvey,       // the ray passes so close to the survey position that the projection says nothing
  TooSmall,         // the survey panorama sees the template smaller than the widest level allows
  StationEdge,      // the level the survey panorama needs reaches beyond the station picture
  NoTexture,        // the level it needs has no texture
  OutsidePicture,   // the template lies beyond the survey picture's rows or columns
  EdgeOn,           // the survey panorama sees the template squeezed to a sliver: from the side of the ray
};

// Survey pixels per station pixel of the landing in survey panorama view (0 or 1): the square root of the
// ratio of areas.
double LandingScale(const TLanding& landing, int view);

// How squeezed survey panorama view sees the template at the landing: the narrowest over the widest stretch, 1
// for none. Below kMinLandingAspect the survey panorama looks at the template from the side of the ray, where
// its samples fold onto each other and nothing can be compared.
double LandingAspect(const TLanding& landing, int view);
inline constexpr double kMinLandingAspect = 0.25;

// The template level whose samples lie about a survey pixel apart at the landing in survey panorama view: -1
// where it lands too small for the widest.
int TemplateLevel(const TLanding& landing, int view);

// The template level at which survey panorama view is compared at the landing: -1, with the reason, where it
// cannot be.
int ComparedLevel(const TTemplate& templ, const TLanding& landing, int view, TNoScore& why);

// Where every sample of the support of the template level lands in survey panorama view (0 or 1), less (left, top):
// biquadratic interpolation between the control samples of the level's grid; in the support's order.
void TemplatePositions(const TLanding& landing, int view, int level, const TSupport& support, double left,
                       double top, float* xs, float* ys);

// The columns and rows that the samples of the template level reach in survey panorama view at the landing.
void TemplateBounds(const TLanding& landing, int view, int level, double& left, double& top, double& right,
                    double& bottom);

// A rectangle of a survey panorama in the colour channel of a template level, less the channel of mid grey, one
// float per pixel, NaN where the picture has no pixel. Held column by column:
// the vertical search reads a short run of each column.
class TSurveyPlane {
public:
  TSurveyPlane() = default;
  // Columns left .. left + width - 1, taken round the panorama, and rows top .. top + height - 1, in the channel
  // of the template level.
  TSurveyPlane(const TPanoImageView& image, const TLevelTemplate& level, std::int32_t left, std::int32_t top,
               std::int32_t width, std::int32_t height);

  bool Empty() const { return Values_ == nullptr; }
  std::int32_t Left() const { return Left_; }
  std::int32_t Top() const { return Top_; }
  std::int32_t Width() const { return Width_; }
  std::int32_t Height() const { return Height_; }
  const float* Column(std::int32_t c) const { return Values_.get() + static_cast<std::size_t>(c) * Height_; }

private:
  std::int32_t Left_ = 0;
  std::int32_t Top_ = 0;
  std::int32_t Width_ = 0;
  std::int32_t Height_ = 0;
  // Set where the picture has pixels, NaN elsewhere: written once, not cleared first.
  std::unique_ptr<float[]> Values_;
};

// The planes a proposal compares with: [view][level], empty where no candidate uses that level there.
using TSurveyPlanes = std::array<std::array<TSurveyPlane, kTemplateLevels>, 2>;

// How well the template matches one survey panorama at one landing.
struct TViewScore {
  bool Valid = false;
  TNoScore Why = TNoScore::None;
  int Level = -1;
  double Score = 0;           // weighted zero-mean normalised cross-correlation, -1 to 1
  double VerticalOffset = 0;  // rows by which the template was moved down from where the projection puts it
};

// The best score over the whole-row vertical offsets -kVerticalSearch to kVerticalSearch in survey panorama view
// (0 for survey panorama 1, 1 for 2), with the support of the level compared. Invalid, with the reason, where that
// survey panorama cannot be compared there.
TViewScore ScoreRows(const TTemplate& templ, const TSurveyPlanes& planes, const TLanding& landing, int view);

// The same, with the best offset refined to a fraction of a row through the scores of its neighbours.
TViewScore ScoreRefined(const TTemplate& templ, const TSurveyPlanes& planes, const TLanding& landing, int view);

// Scores one survey panorama along candidates in order of distance. The best vertical offset changes little from
// one candidate to the next, so only the offsets around the last best one are tried, moving on while the best
// lies at their edge; the whole search runs every kFullSearchEvery candidates and after an invalid one.
class TOffsetTracker {
public:
  static constexpr int kFullSearchEvery = 8;

  TViewScore Score(const TTemplate& templ, const TSurveyPlanes& planes, const TLanding& landing, int view);

private:
  int Last_ = -1;  // index of the last best offset, -1 after an invalid candidate
  int Since_ = 0;  // candidates since the last whole search
};
