#pragma once

#include <cstddef>
#include <cstdint>

#include "core/Survey.h"

// The survey as one view last drew it. A view's drawing depends on the stored points, the selection,
// the input mode and the view's cursor angles, and the view keeps showing them as they stood at its
// last paint: a pointer move over a survey view in point entry, for one, overwrites that view's cursor
// angles without repainting it. The view's magnifier copies the view as displayed, so it draws from
// this copy and not from the survey as it stands now. A view brings all it shows up to date at once
// or not at all (see ViewChanges), so one copy per view describes all it shows.
class TShownSurvey {
public:
  // Takes what the view is about to draw from survey; call at the start of each paint of the view.
  // The points are copied only when they have changed: when the list's storage or length differs
  // from the last time, or pointsGeneration does (TMarkerIndex::Generation). Returns true when it
  // copied them, so that positions kept for the old copy can be dropped.
  bool Take(const TSurvey& survey, std::uint64_t pointsGeneration);

  // Whether survey's points are those of the copy, by the same rule.
  bool SamePoints(const TSurvey& survey, std::uint64_t pointsGeneration) const;

  // The survey as the view drew it last: a fresh survey before the first paint. Only the fields a
  // view draws from are kept; alignment, heights, key repeats and panorama paths stay at their
  // initial values.
  const TSurvey& Shown() const { return Shown_; }

private:
  TSurvey Shown_;
  const TPanoPoint* SourceData_ = nullptr;
  std::size_t SourceCount_ = 0;
  std::uint64_t SourceGeneration_ = 0;
};
