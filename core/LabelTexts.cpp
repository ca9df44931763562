/*
 * Composes the label texts from the cursor and the alignment of a survey, which it only reads.
 * FormatValue turns each number into text with the caller's separator, and AngleText joins two of
 * them into the angle pair shared by the survey cursor texts and the alignment aims.
 */
#include "core/LabelTexts.h"

#include "core/NumberText.h"

namespace {

// The degree sign takes two bytes in UTF-8, so the string's size() is larger than the number of
// characters shown.
std::string AngleText(Extended a, Extended e, char sep) {
  return FormatValue(a, sep) + "° " + FormatValue(e, sep) + "°";
}

}  // namespace

std::string CursorStationText(const TSurvey& survey, char sep, bool withUnit) {
  const TCursorPoint& c = survey.FCursor;
  std::string text = FormatValue(c.P0a, sep) + "° " + FormatValue(c.P0e, sep) + "° Entf.:" + FormatValue(c.P0m, sep);
  if (withUnit) text += "m";
  return text;
}

std::string CursorSurvey1Text(const TSurvey& survey, char sep) {
  return AngleText(survey.FCursor.P1a, survey.FCursor.P1e, sep);
}

std::string CursorSurvey2Text(const TSurvey& survey, char sep) {
  return AngleText(survey.FCursor.P2a, survey.FCursor.P2e, sep);
}

std::string P0zu1Text(const TSurvey& survey, char sep) {
  const TPanoAlignment& a = survey.Alignment;
  // Only the station aims carry a distance; the aims back from the survey positions are angles
  // alone.
  return AngleText(a.P1v0a, a.P1v0e, sep) + " " + FormatValue(a.P1v0m, sep) + "m";
}

std::string P0zu2Text(const TSurvey& survey, char sep) {
  const TPanoAlignment& a = survey.Alignment;
  return AngleText(a.P2v0a, a.P2v0e, sep) + " " + FormatValue(a.P2v0m, sep) + "m";
}

std::string P1zu0Text(const TSurvey& survey, char sep) {
  return AngleText(survey.Alignment.P0v1a, survey.Alignment.P0v1e, sep);
}

std::string P2zu0Text(const TSurvey& survey, char sep) {
  return AngleText(survey.Alignment.P0v2a, survey.Alignment.P0v2e, sep);
}

std::string P0NPText(const TSurvey& survey, char sep) {
  return FormatValue(survey.Alignment.P0NPHoehe, sep);
}
