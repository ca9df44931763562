#pragma once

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
