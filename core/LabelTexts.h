#pragma once

#include <string>

#include "core/Survey.h"

// Texts of the status labels, UTF-8, with the given decimal separator.

// "12,50° -3,25° Entf.:5,00", followed by "m" when a distance key wrote it.
std::string CursorStationText(const TSurvey& survey, char decimalSeparator, bool withUnit);
// "171,25° 0,50°" for the cursor's direction in survey panorama 1 or 2.
std::string CursorSurvey1Text(const TSurvey& survey, char decimalSeparator);
std::string CursorSurvey2Text(const TSurvey& survey, char decimalSeparator);

// Alignment labels: "350,40° -1,00° 23,46m" for the station aims, "171,25° 0,50°" for the survey aims.
std::string P0zu1Text(const TSurvey& survey, char decimalSeparator);
std::string P0zu2Text(const TSurvey& survey, char decimalSeparator);
std::string P1zu0Text(const TSurvey& survey, char decimalSeparator);
std::string P2zu0Text(const TSurvey& survey, char decimalSeparator);

// Nodal height label: the number alone, "1,60".
std::string P0NPText(const TSurvey& survey, char decimalSeparator);
