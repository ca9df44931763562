/*
 * Snapshots a survey for one view, comparing point lists by address, length and generation rather
 * than by content.
 */
#include "views/ShownSurvey.h"

bool TShownSurvey::Take(const TSurvey& survey, std::uint64_t pointsGeneration) {
  Shown_.FSelected = survey.FSelected;
  Shown_.FMode = survey.FMode;
  Shown_.FCursor = survey.FCursor;
  Shown_.FAzDiff1 = survey.FAzDiff1;
  Shown_.FAzDiff2 = survey.FAzDiff2;
  if (SamePoints(survey, pointsGeneration)) return false;
  Shown_.FPoints = survey.FPoints;
  // The source list's address, not the copy's, because SamePoints compares it with the caller's
  // list.
  SourceData_ = survey.FPoints.data();
  SourceCount_ = survey.FPoints.size();
  SourceGeneration_ = pointsGeneration;
  return true;
}

bool TShownSurvey::SamePoints(const TSurvey& survey, std::uint64_t pointsGeneration) const {
  // Points edited in place keep address and length, so only the generation can reveal them.
  return survey.FPoints.data() == SourceData_ && survey.FPoints.size() == SourceCount_ &&
         pointsGeneration == SourceGeneration_;
}
