#pragma once

#include <string>

#include "alignment/AutoAlign.h"

// The report of an automatic alignment as the user reads it, in German, one finding a line: features and matches
// per pair of panoramas, the matches kept, the remaining angular error and the tilt of each panorama (with how to
// level one that is off level), and the alignment values.

namespace alignment {

// The report with the given decimal separator, lines ended by '\n'.
std::string AlignmentReport(const TAlignmentFindings& findings, char decimalSeparator);

// The lines of the report that warn of panoramas off level by more than kLevelTolerance; empty when none is.
std::string TiltWarnings(const TAlignmentFindings& findings, char decimalSeparator);

}  // namespace alignment
