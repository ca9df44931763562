#pragma once

#include <cstddef>
#include <string>

#include "core/Survey.h"

// One line of the export list, without its line end: the point's index in the point list, ":",
// and its station azimuth, elevation and distance in FormatValue, separated by single blanks.
// Every comma of the three values becomes a point, so the values carry a decimal point whatever
// the user's separator ("3:123.46 -5.50 12.00"); the survey-panorama angles are not exported.
std::string FormatExportLine(std::size_t index, const TPanoPoint& point, char decimalSeparator);
