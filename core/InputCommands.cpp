/*
 * Runs the input modes as a small state machine on TSurvey: a Begin function leaves imIdle, and
 * confirming or cancelling returns FMode to it. Confirming copies FCursor either into a new entry
 * of FPoints or into one aim of Alignment. Those aims decide through IsAligned whether point entry
 * may start, and only point entry lets the keys and the wheel move FCursor.P0m, after which the
 * survey angles are computed again.
 */
#include "core/InputCommands.h"

#include "core/CheckedMath.h"
#include "core/NumberText.h"
#include "core/Projection.h"

namespace {

// Exact comparison in which an undefined value counts as equal.
bool Differs(Extended a, Extended b) {
  // A plain a != b would be true for NaN; with NaN on either side both of these comparisons are
  // false.
  return a < b || a > b;
}

// Takes the station aim over and reads the distance typed for it. The aim is kept even when the
// text is not a number.
void TakeStationAim(TSurvey& survey, Extended& azimuth, Extended& elevation, Extended& distance,
                    const TAskDistance& askDistance, char decimalSeparator, const std::string& caption,
                    const std::string& prompt) {
  azimuth = survey.FCursor.P0a;
  elevation = survey.FCursor.P0e;
  const std::string text = askDistance(caption, prompt, kDefaultDistanceText);
  // Assigned only after the parse has succeeded, so a throw leaves the previous distance beside
  // the new aim.
  distance = StrToFloat(text, decimalSeparator);
}

TConfirmResult AlignmentSet(TInputMode ended) {
  TConfirmResult result;
  result.What = TConfirmResult::Kind::AlignmentSet;
  result.EndedMode = ended;
  return result;
}

}  // namespace

bool IsAligned(const TSurvey& survey) {
  const TPanoAlignment& a = survey.Alignment;
  return Differs(a.P1v0a, a.P0v1a) && Differs(a.P2v0a, a.P0v2a);
}

TBeginResult BeginPointEntry(TSurvey& survey) {
  if (!IsAligned(survey) || survey.FMode != imIdle) return TBeginResult::Refused;
  survey.FMode = imPoint;
  return TBeginResult::Started;
}

TBeginResult BeginAlignment(TSurvey& survey, TInputMode mode) {
  if (survey.FMode != imIdle) return TBeginResult::Ignored;
  survey.FMode = mode;
  return TBeginResult::Started;
}

TConfirmResult ConfirmInput(TSurvey& survey, const TAskDistance& askDistance, char decimalSeparator) {
  // Kept because FMode is reset before the result that names the ended mode is built.
  const TInputMode mode = survey.FMode;
  TPanoAlignment& a = survey.Alignment;
  switch (mode) {
    case imIdle:
      return TConfirmResult{};
    case imPoint: {
      survey.FMode = imIdle;
      survey.FPoints.push_back(PointFromCursor(survey.FCursor));
      TConfirmResult result;
      result.What = TConfirmResult::Kind::PointStored;
      result.PointIndex = survey.FPoints.size() - 1;
      return result;
    }
    case imP0zuP1:
      // The prompt is modal: the mode must already be idle while it is open.
      survey.FMode = imIdle;
      TakeStationAim(survey, a.P1v0a, a.P1v0e, a.P1v0m, askDistance, decimalSeparator, "Entfernung P0 zu P1",
                     "Entfernung zu P1(m):");
      return AlignmentSet(mode);
    case imP0zuP2:
      survey.FMode = imIdle;
      TakeStationAim(survey, a.P2v0a, a.P2v0e, a.P2v0m, askDistance, decimalSeparator, "Entfernung P0 zu P2",
                     "Entfernung zu P2(m):");
      return AlignmentSet(mode);
    case imP1zuP0:
      survey.FMode = imIdle;
      a.P0v1a = survey.FCursor.P1a;
      a.P0v1e = survey.FCursor.P1e;
      return AlignmentSet(mode);
    case imP2zuP0:
      survey.FMode = imIdle;
      a.P0v2a = survey.FCursor.P2a;
      a.P0v2e = survey.FCursor.P2e;
      return AlignmentSet(mode);
  }
  // Reached only when FMode holds none of the values handled above; the mode then stays as it is.
  return TConfirmResult{};
}

TCancelResult CancelInput(TSurvey& survey) {
  if (survey.FMode == imIdle) return TCancelResult::Nothing;
  survey.FMode = imIdle;
  return TCancelResult::Cancelled;
}

TStepResult StepDistance(TSurvey& survey, bool up) {
  if (survey.FMode != imPoint) return TStepResult::Ignored;
  // Counted before the step is chosen: presses 1 to 10 move 0.01 each, and press 11 moves 11 / 2 *
  // 0.01 = 0.055.
  survey.FRepeat = AddInt32(survey.FRepeat, 1);
  const Extended step = survey.FRepeat <= kRepeatThreshold
                            ? kKeyStep
                            : CheckFinite(static_cast<Extended>(survey.FRepeat) / 2 * kKeyStep);
  Extended& distance = survey.FCursor.P0m;
  // Each direction keeps only its own bound, so a distance outside the range is not pulled back
  // by a step towards it.
  if (up) {
    distance = CheckFinite(distance + step);
    if (distance > kUpperDistance) distance = kUpperDistance;
  } else {
    distance = CheckFinite(distance - step);
    if (distance < kLowerDistance) distance = kLowerDistance;
  }
  // Comes after the distance is stored, so if the projection throws, the new distance and the
  // raised count remain.
  ComputeSurveyAngles(survey);
  return TStepResult::Stepped;
}

void ResetRepeat(TSurvey& survey) {
  survey.FRepeat = 0;
}

TStepResult WheelStep(TSurvey& survey, int delta) {
  if (survey.FMode != imPoint) return TStepResult::Ignored;
  Extended& distance = survey.FCursor.P0m;
  // Only the sign of delta matters: 30 and 120 both add 0.01. FRepeat is neither read nor changed
  // here.
  distance = CheckFinite(delta > 0 ? distance + kWheelStep : distance - kWheelStep);
  ComputeSurveyAngles(survey);
  return TStepResult::Stepped;
}
