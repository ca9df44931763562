#pragma once

#include <array>

#include "core/Survey.h"

// Writes FHeight1 and FHeight2: the height of each survey position's lens centre over the
// station's, from the alignment values and the nodal height. Raises the floating-point errors
// (EZeroDivide, EInvalidOp) where the triangle cannot be solved; FHeight1 is then already written
// when the fault lies in the second survey position.
void ComputeHeightOffsets(TSurvey& survey);

// Computes the cursor point's azimuth and elevation in both survey panoramas from its station
// direction and distance. Writes, in this order, FHeight1, FHeight2, FAzDiff1, FCursor.P1a,
// FCursor.P1e, FAzDiff2, FCursor.P2a, FCursor.P2e; a floating-point error stops it at the step
// where it happens, with the outputs before that step already written.
void ComputeSurveyAngles(TSurvey& survey);

// The same for a survey whose FHeight1 and FHeight2 ComputeHeightOffsets has already written, for many cursor
// points of one alignment: writes FAzDiff1, FCursor.P1a, FCursor.P1e, FAzDiff2, FCursor.P2a, FCursor.P2e, with
// the same values and errors as ComputeSurveyAngles.
void ComputeSurveyAnglesAtHeights(TSurvey& survey);

// The projection of one station direction at many distances along it, for a survey whose FHeight1 and FHeight2
// ComputeHeightOffsets has written: the values ComputeSurveyAnglesAtHeights gives for that direction and
// distance, with the parts that do not depend on the distance worked out once. The construction raises the errors
// that every distance would raise; Project those of the distance.
class TDirectionProjection {
public:
  TDirectionProjection(const TSurvey& survey, Extended azimuth, Extended elevation);

  // Azimuth and elevation in survey panoramas 1 and 2 (P1a, P1e, P2a, P2e) of the point at the distance.
  void Project(Extended distance, Extended& azimuth1, Extended& elevation1, Extended& azimuth2,
               Extended& elevation2) const;

private:
  Extended Elevation_;
  Extended CosElevation_ = 0;
  Extended Height1_;
  Extended Height2_;
  Extended Back1_ = 0;
  Extended Back2_ = 0;
  // Per survey position: azimuth difference, horizontal distance, its square, cosine of the azimuth difference.
  std::array<Extended, 8> Legs_{};
};
