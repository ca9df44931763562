#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "core/InputCommands.h"
#include "core/Projection.h"
#include "core/Survey.h"

// The cursor's ray from the station, and where a small square of the station panorama around the cursor lands
// in the two survey panoramas when it is carried to a distance along that ray.

// The template: (2 * kTemplateHalf + 1) squared samples of the station panorama centred on the cursor's exact
// direction, kLevelSpacing[L] station pixels apart at template level L. A survey panorama is compared at the
// level whose samples lie about a survey pixel apart there (Correlation.h): at the finest where it sees the
// template as large as the station does or larger, at a coarse one where the point is far nearer to the station
// than to it.
inline constexpr int kTemplateHalf = 7;
inline constexpr int kTemplateSide = 2 * kTemplateHalf + 1;
inline constexpr int kTemplateSamples = kTemplateSide * kTemplateSide;
inline constexpr int kTemplateLevels = 10;
inline constexpr double kLevelSpacing[kTemplateLevels] = {1,         1.5,        2.25,        3.375,       5.0625,
                                                          7.59375,   11.390625,  17.0859375,  25.62890625, 38.443359375};

// The range of distances searched, metres: from just beyond the lens to the far end of the distance keys.
inline constexpr Extended kNearestDistance = 0.5L;
inline constexpr Extended kFarthestDistance = kUpperDistance;

// The distance whose natural logarithm is s, within the range: exactly its ends at and beyond them.
Extended DistanceAt(Extended s);

// Where the template lands is projected exactly at control samples and interpolated between them: 3 x 3 control
// samples on each of kControlGrids grids, grid g spanning kGridExtent[g] station pixels to either side of the
// centre, so that each level is interpolated from a grid about as wide as itself. Control a + 3 b of a grid lies at
// station offset (-1 + a, -1 + b) times its extent in columns and rows; control kCentreControl is the centre.
inline constexpr int kControlCount = 9;
inline constexpr int kCentreControl = 4;
inline constexpr int kControlGrids = 3;
inline constexpr double kGridExtent[kControlGrids] = {kTemplateHalf * kLevelSpacing[4], kTemplateHalf * kLevelSpacing[7],
                                                      kTemplateHalf * kLevelSpacing[9]};

// The grid a template level is interpolated from.
constexpr int GridOfLevel(int level) {
  return level <= 4 ? 0 : level <= 7 ? 1 : 2;
}

// Control samples of the finest grid that spread wider than this in a survey panorama, in pixels from their
// centre, are not matched there: the ray passes so close to that survey position that the picture says nothing
// about it.
inline constexpr double kMaxLandingSpread = 16.0 * kGridExtent[0];

// Where the control samples land in survey panoramas 1 and 2 (index 0 and 1): real columns, unwrapped as
// AzimuthToColumn gives them, and rows; [view][grid][control].
struct TLanding {
  std::array<bool, 2> Valid{};
  std::array<std::array<std::array<double, kControlCount>, kControlGrids>, 2> X{};
  std::array<std::array<std::array<double, kControlCount>, kControlGrids>, 2> Y{};

  double CentreX(int view) const { return X[view][0][kCentreControl]; }
  double CentreY(int view) const { return Y[view][0][kCentreControl]; }
};

// How much farther than the template's centre each control sample lies on a surface that is not square to the
// cursor's ray, as the natural logarithm of the ratio of distances: [grid][control]. Zero for all of them on the
// sphere round the station, the surface the landings assume unless told otherwise.
using TTiltShifts = std::array<std::array<Extended, kControlCount>, kControlGrids>;

// The directions of the template's samples from the station, and their projection into the survey panoramas
// with the program's own projection.
class TTemplateRay {
public:
  // The ray of survey's cursor direction; the projection uses survey's alignment. Landings hold the first grids
  // grids only: those of the levels that can serve.
  explicit TTemplateRay(const TSurvey& survey, int grids = kControlGrids);

  int Grids() const { return Grids_; }

  // Real column and row of the cursor in the station panorama: the template's centre.
  Extended CentreColumn() const { return CentreColumn_; }
  Extended CentreRow() const { return CentreRow_; }

  // Where the control samples land at the distance, on the sphere round the station or with the shifts of a
  // turned surface. Invalid in both survey panoramas where the projection fails, in one where the finest grid
  // spreads beyond kMaxLandingSpread there.
  TLanding Land(Extended distance, const TTiltShifts* tilt = nullptr);

  // The shifts of an upright plane through the centre's point, turned by turn degrees about the vertical from
  // facing the station (positive: its normal toward growing azimuth). False where a control's ray runs along
  // the plane or meets it behind the station.
  bool TiltShifts(double turn, TTiltShifts& shifts) const;

  // Where the template sample at offset (di, dj) lands in survey panorama view (1 or 2) at the distance,
  // projected on its own. False where the projection fails.
  bool LandSample(Extended distance, Extended di, Extended dj, int view, Extended& x, Extended& y);

private:
  // Projects Survey_'s cursor into both survey panoramas; false where the projection fails.
  bool Project();

  TSurvey Survey_;
  bool HeightsKnown_ = false;
  // The projection of each control sample's direction, grid by grid; valid where ControlsKnown_.
  std::vector<TDirectionProjection> Controls_;
  bool ControlsKnown_ = false;
  Extended CentreColumn_ = 0;
  Extended CentreRow_ = 0;
  int Grids_ = kControlGrids;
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

  // The path of a turned surface: the same knots, each landing as AtShifted gives it there.
  TRayPath Turned(const TTiltShifts& shifts) const;

  const std::vector<TRayKnot>& Knots() const { return Knots_; }

  // The landing at s within knot interval (Knots[interval].S <= s <= Knots[interval + 1].S), interpolated
  // from the knots around it. A survey panorama is valid where both ends of the interval are.
  TLanding At(std::size_t interval, Extended s) const;
  // The same for survey panoramas firstView to endView - 1 and the first grids grids only: the other survey
  // panorama stays invalid, the other grids unset.
  TLanding At(std::size_t interval, Extended s, int firstView, int endView, int grids) const;

  // The landing at s on a turned surface: each control sample where the path has it at s plus its shift. Invalid
  // where a shifted control lies beyond the path, in a survey panorama where one lies in an interval invalid there
  // or the finest grid spreads beyond kMaxLandingSpread.
  TLanding AtShifted(std::size_t interval, Extended s, const TTiltShifts& shifts) const;
  // The same anywhere along the path, on the sphere without shifts.
  TLanding AtShifted(Extended s, const TTiltShifts* shifts) const;

  // Distances from nearest to farthest, spaced so that from one to the next the template's centre moves by
  // at most about maxMotion pixels in either survey panorama, across and up or down.
  std::vector<TCandidate> Candidates(double maxMotion) const;

private:
  TRayPath() = default;

  // The knots and Lagrange weights that interpolate survey panorama view at s in the interval; 0 where it is
  // invalid there.
  int Weights(std::size_t interval, Extended s, int view, std::size_t used[4], double weight[4]) const;
  // The same for both survey panoramas: count[view] knots each; returns count[1].
  int BothWeights(std::size_t interval, Extended s, std::size_t used[2][4], double weight[2][4], int count[2]) const;
  // Sets the control of the landing to the weighted sum of the knots' landings.
  void Interpolate(const std::size_t used[4], const double weight[4], int count, int view, int grid, int control,
                   TLanding& landing) const;

  std::vector<TRayKnot> Knots_;
  int Grids_ = kControlGrids;
};

// How far the template's centre moves from one landing to the other: the largest column or row difference
// over the survey panoramas valid in both; 0 when there is none.
double CentreMotion(const TLanding& from, const TLanding& to);
