#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "core/Survey.h"

// The keyboard and wheel commands of the main window as operations on the survey state. Each
// reports what it did; the window carries out the visible effects.

inline constexpr Extended kKeyStep = 0.01L;
inline constexpr std::int32_t kRepeatThreshold = 10;
inline constexpr Extended kUpperDistance = 55000;
inline constexpr Extended kLowerDistance = 1;
inline constexpr Extended kWheelStep = 0.01L;
inline constexpr const char* kDefaultDistanceText = "0";

// Modal text prompt supplied by the window: caption, prompt line, default text in; the edited text
// out (the default unchanged when the user cancels).
using TAskDistance =
    std::function<std::string(const std::string& caption, const std::string& prompt, const std::string& defaultText)>;

enum class TBeginResult { Started, Refused, Ignored };
enum class TCancelResult { Cancelled, Nothing };
enum class TStepResult { Stepped, Ignored };

struct TConfirmResult {
  enum class Kind { Nothing, PointStored, AlignmentSet };
  Kind What = Kind::Nothing;
  std::size_t PointIndex = 0;     // with PointStored: index of the new point in FPoints
  TInputMode EndedMode = imIdle;  // with AlignmentSet: the mode that ended
};

// True when P1v0a differs from P0v1a and P2v0a from P0v2a (an undefined value counts as equal).
bool IsAligned(const TSurvey& survey);

// F2: Started (mode imPoint) or Refused (not aligned, or a mode is running).
TBeginResult BeginPointEntry(TSurvey& survey);

// F9..F12 with the mode to start: Started, or Ignored when a mode is running.
TBeginResult BeginAlignment(TSurvey& survey, TInputMode mode);

// Enter. Stores the cursor as a point in imPoint, takes the aim over in the alignment modes (asking
// the distance for the station aims and reading it with the separator). The mode is idle before the
// prompt opens; a text that is not a number raises EConvertError after the aim has been taken.
TConfirmResult ConfirmInput(TSurvey& survey, const TAskDistance& askDistance, char decimalSeparator);

// Esc.
TCancelResult CancelInput(TSurvey& survey);

// "+" (up) or "-" (down) in point entry: steps the distance, faster while the key is held, keeps it
// within [1, 55000] in the direction stepped, and projects the cursor again.
TStepResult StepDistance(TSurvey& survey, bool up);

// Any key release.
void ResetRepeat(TSurvey& survey);

// One wheel message in point entry: 0.01 up for a positive delta, down otherwise, without bounds;
// projects the cursor again.
TStepResult WheelStep(TSurvey& survey, int delta);
