#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "core/InputCommands.h"
#include "core/Survey.h"

// The cursor's ray from the station, and where a small square of the station panorama around the cursor lands
// in the two survey panoramas when it is carried to a distance along that ray.

// The template: (2 * kTemplateHalf + 1) squared samples of the station panorama centred on the cursor's exact
// direction, kLevelSpacing[L] station pixels apart at template level L. Where a survey panorama sees the
// template smaller than the station does, a level with wider spacing keeps its samples about a survey pixel
// apart there (Correlation.h).
inline constexpr int kTemplateHalf = 7;
inline constexpr int kTemplateSide = 2 * kTemplateHalf + 1;
inline constexpr int kTemplateSamples = kTemplateSide * kTemplateSide;
inline constexpr int kTemplateLevels = 5;
inline constexpr double kLevelSpacing[kTemplateLevels] = {1, 1.5, 2, 3, 4.5};

// The range of distances searched, metres: the range of the distance keys.
inline constexpr Extended kNearestDistance = kLowerDistance;
inline constexpr Extended kFarthestDistance = kUpperDistance;

// The distance whose natural logarithm is s, within the range: exactly its ends at and beyond them.
Extended DistanceAt(Extended s);

// 3 x 3 control samples spanning the widest template level: its corners, the middles of its edges and its
// centre. Control a + 3 b lies at station offset (kControlOffset[a], kControlOffset[b]) in columns and rows.
inline constexpr int kControlCount = 9;
inline constexpr int kCentreControl = 4;
inline constexpr double kControlExtent = kTemplateHalf * kLevelSpacing[kTemplateLevels - 1];
inline constexpr double kControlOffset[3] = {-kControlExtent, 0, kControlExtent};

// Control samples that spread wider than this in a survey panorama, in pixels from their centre, are not
// matched there: the ray passes so close to that survey position that the picture says nothing about it.
inline constexpr double kMaxLandingSpread = 16.0 * kControlExtent;

// Where the control samples land in survey panoramas 1 and 2 (index 0 and 1): real columns, unwrapped as
// AzimuthToColumn gives them, and rows.
struct TLanding {
  std::array<bool, 2> Valid{};
  std::array<std::array<double, kControlCount>, 2> X{};
  std::array<std::array<double, kControlCount>, 2> Y{};
};

// The directions of the template's samples from the station, and their projection into the survey panoramas
// with the program's own projection.
class TTemplateRay {
public:
  // The ray of survey's cursor direction; the projection uses survey's alignment.
  explicit TTemplateRay(const TSurvey& survey);

  // Real column and row of the cursor in the station panorama: the template's centre.
  Extended CentreColumn() const { return CentreColumn_; }
  Extended CentreRow() const { return CentreRow_; }

  // Where the control samples land at the distance. Invalid in both survey panoramas where the projection
  // fails, in one where the template spreads beyond kMaxLandingSpread.
  TLanding Land(Extended distance);

  // Where the template sample at offset (di, dj) lands in survey panorama view (1 or 2) at the distance,
  // projected on its own. False where the projection fails.
  bool LandSample(Extended distance, Extended di, Extended dj, int view, Extended& x, Extended& y);

private:
  TSurvey Survey_;
  Extended CentreColumn_ = 0;
  Extended CentreRow_ = 0;
};

// One point of the ray: s is the natural logarithm of the distance.
struct TRayKnot {
  Extended S = 0;
  TLanding Landing;
};

// A distance at which the template is matched.
struct TCandidate {
  Extended S = 0;
  Extended Distance = 0;
  std::size_t Interval = 0;  // the knot interval that holds it
};

// The landings along the ray from kNearestDistance to kFarthestDistance, projected at knots close enough that
// the landings between them follow by cubic interpolation in the logarithm of the distance.
class TRayPath {
public:
  explicit TRayPath(TTemplateRay& ray);

  const std::vector<TRayKnot>& Knots() const { return Knots_; }

  // The landing at s within knot interval (Knots[interval].S <= s <= Knots[interval + 1].S), interpolated
  // from the knots around it. A survey panorama is valid where both ends of the interval are.
  TLanding At(std::size_t interval, Extended s) const;

  // Distances from nearest to farthest, spaced so that from one to the next the template's centre moves by
  // at most about maxMotion pixels in either survey panorama, across and up or down.
  std::vector<TCandidate> Candidates(double maxMotion) const;

private:
  std::vector<TRayKnot> Knots_;
};

// How far the template's centre moves from one landing to the other: the largest column or row difference
// over the survey panoramas valid in both; 0 when there is none.
double CentreMotion(const TLanding& from, const TLanding& to);
