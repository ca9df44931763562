#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/Survey.h"
#include "matching/Correlation.h"
#include "matching/PanoImageView.h"

// The distance along the cursor's ray at which both survey panoramas show what the station panorama shows
// around the cursor. Pure code on the survey state and the pictures' pixels.

// Below this combined score the best match is a guess.
inline constexpr double kMinMatchScore = 0.6;
// Where the two survey positions see the best distance from directions less than kMinIntersectionAngle degrees
// apart, they see the same things there and beyond, so their two scores are one piece of evidence: the best
// must then reach kMinLoneScore. From there to kFullIntersectionAngle the score needed falls evenly to
// kMinMatchScore: a point that one survey panorama sees and the other does not (hidden behind something) is seen
// there by the other in nearly the same direction, on what hides it.
inline constexpr double kMinIntersectionAngle = 10;
inline constexpr double kFullIntersectionAngle = 20;
inline constexpr double kMinLoneScore = 0.85;
// Where the two survey positions see the best distance from nearly opposite directions (more than
// kMaxIntersectionAngle degrees apart), the point lies on the line between them: each survey panorama looks there
// at the other survey position, whose mark (a pole, a tripod) matches anything upright and thin.
inline constexpr double kMaxIntersectionAngle = 177;
// A second peak of the combined score at least kRivalSeparation pixels away in a survey panorama makes the best
// one a guess when it comes within kRivalMargin of it, or when the best falls short of a perfect score by more
// than kRivalRatio times what the second one falls short: a weak best must stand out clearly.
// Under a narrow intersection angle a step along the ray moves the template alike in both survey panoramas: across
// a repetitive facade a rival on another window then matches both at once. So the margin grows evenly from
// kRivalMargin at kWideIntersectionAngle to kNarrowRivalMargin at kMinIntersectionAngle and below.
inline constexpr double kRivalMargin = 0.05;
inline constexpr double kNarrowRivalMargin = 0.1;
inline constexpr double kWideIntersectionAngle = 30;
inline constexpr double kRivalRatio = 0.55;
inline constexpr double kRivalSeparation = 3.0;
// From one candidate distance to the next the template's centre moves by at most about this many pixels in
// either survey panorama; the best one is then refined in steps of at most kRefineMotion pixels.
inline constexpr double kCandidateMotion = 0.6;
inline constexpr double kRefineMotion = 0.05;
// The distance a survey panorama alone would choose is sought within this many of its own pixels of the best
// distance, and the best distance itself among the candidates within kLocalWindow pixels of the best scan.
inline constexpr double kAloneWindow = 3.0;
inline constexpr double kLocalWindow = 2.0;
// Each survey panorama alone must peak within this many of its own pixels of the best distance: where one of
// them peaks elsewhere, the combined score rests on a feature that panorama does not show there.
inline constexpr double kMaxOwnShift = 1.0;
// Where both survey positions see the point at the best distance from more than kMaxSideAngle degrees round from
// the station's side, they see another side of it than the station does: a ball or a pole lit on one side shows
// them other shading, a board its back. Where only one of them does, its score rests on that other shading,
// and the best must reach kMinOtherSideScore.
inline constexpr double kMaxSideAngle = 100;
inline constexpr double kMinOtherSideScore = 0.8;

enum class TProposalVerdict {
  Proposed,
  NoStationPicture,  // the station panorama is not loaded
  NoSurveyPicture1,  // survey panorama 1 is not loaded
  NoSurveyPicture2,  // survey panorama 2 is not loaded
  ProjectionFailed,  // the alignment cannot be projected; FailureText says why
  TemplateOutside,   // the template around the cursor is not wholly inside the station picture
  NoTexture,         // at no distance has the level both survey panoramas need contrast of kMinTemplateContrast
  NoOverlap,         // at no distance can both survey panoramas be compared: Unjudged says why
  WeakMatch,         // the best combined score is below NeededScore
  Ambiguous,         // a far-apart distance scores alike, or nearly as well as a weak best: RivalDistance
  ViewsDisagree,     // a survey panorama alone peaks more than kMaxOwnShift of its pixels away: OwnShift
  OtherSide,         // both survey positions see the point from beyond kMaxSideAngle: SideAngle
  Opposite,          // the survey positions see the point from beyond kMaxIntersectionAngle: IntersectionAngle
};

// One candidate distance of the search: each survey panorama's score where valid, why not where not.
struct TScorePoint {
  double Distance = 0;
  std::array<bool, 2> Valid{};
  std::array<float, 2> Score{};
  std::array<TNoScore, 2> Why{};
};

// A stretch of the searched distances over which a survey panorama could not be compared, and why.
struct TUnjudged {
  int View = 0;  // 0 for survey panorama 1, 1 for 2
  TNoScore Why = TNoScore::None;
  double From = 0;
  double To = 0;
};

// The distance one survey panorama alone would choose.
struct TViewChoice {
  bool Valid = false;
  Extended Distance = 0;
  double Score = 0;
};

struct TDistanceProposal {
  TProposalVerdict Verdict = TProposalVerdict::NoStationPicture;
  std::string FailureText;
  // The template's contrast: the highest of the levels the search compared, or of the finest level.
  double TemplateContrast = 0;
  // Station pixels across the patch of even colour around the cursor.
  double ObjectWidth = 0;

  // The best distance found, from WeakMatch on: the proposal when Verdict is Proposed. Its combined score is
  // the lower of the two survey panoramas' scores there.
  bool HasBest = false;
  Extended Distance = 0;
  double Score = 0;
  // The turn about the vertical, in degrees from square to the cursor's ray, of the upright surface on which the
  // template matched best there.
  double Turn = 0;
  std::array<double, 2> ViewScore{};
  // Rows by which each survey panorama shows the template lower than the projection puts it.
  std::array<double, 2> VerticalOffset{};
  // The angle, in degrees, between the directions from the two survey positions to the point at the best
  // distance, and the score the best needed for its intersection.
  double IntersectionAngle = 0;
  double NeededScore = kMinMatchScore;
  // The angle, in degrees, between the directions from the station and from each survey position to the point at
  // the best distance: how far round the thing aimed at each survey position sees it.
  std::array<double, 2> SideAngle{};

  // The distance each survey panorama alone would choose near the best one, and how far apart the aiming lines
  // of the two choices stand: Disagreement[k] in pixels of survey panorama k + 1. OwnShift[k]: how far survey
  // panorama k + 1's aiming line at its own choice stands from that at the best distance, in its pixels.
  std::array<TViewChoice, 2> Alone;
  bool HasDisagreement = false;
  std::array<double, 2> Disagreement{};
  std::array<double, 2> OwnShift{};

  // The best far-apart peak besides the best distance.
  bool HasRival = false;
  Extended RivalDistance = 0;
  double RivalScore = 0;

  // The scores of every candidate distance, nearest first, and the stretches of them at which a survey panorama
  // could not be compared, nearest first.
  std::vector<TScorePoint> Curve;
  std::vector<TUnjudged> Unjudged;
};

// The combined score a proposal needs where the survey positions see the point under the intersection angle and
// from the side angles (degrees).
double NeededScore(double intersectionAngle, const std::array<double, 2>& sideAngles);

// The margin by which the best must beat a far-apart rival under the intersection angle (degrees).
double RivalMargin(double intersectionAngle);

// The verdict on a best distance from its scores, angles, rival and the views' own choices.
TProposalVerdict Judge(const TDistanceProposal& p);

// The lower of the two survey panoramas' scores of a candidate; false when either is invalid.
bool CombinedScore(const TScorePoint& point, double& score);

// Searches the cursor's ray of survey (its station direction P0a, P0e; its distance is not read) over
// kNearestDistance to kFarthestDistance for the distance at which survey panoramas 1 and 2 match the station panorama around the
// cursor, projecting with ComputeSurveyAngles on a copy of survey. pictures: station, survey 1, survey 2.
TDistanceProposal ProposeDistance(const TSurvey& survey, const std::array<TPanoImageView, 3>& pictures);
