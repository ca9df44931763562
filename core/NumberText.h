#pragma once

#include <string>
#include <string_view>

#include "core/Extended.h"

// Display form of every number in labels, table and export: at most five significant digits,
// then exactly two decimals ("12,50", "1234,60"), or the scientific form from 99999.5 up
// ("1,2346E05"). Values below 0.005 in magnitude give "0" + separator + "00" without sign.
std::string FormatValue(Extended x, char decimalSeparator);

// General format with 15 significant digits, as the project file writes numbers
// ("1,6", "360", "5E-5", "123456789,123457"): the exact value of x rounded to nearest, ties to even.
std::string FloatToStr(Extended x, char decimalSeparator);

// Reads a number written with the given decimal separator: optional blanks, optional sign, digits,
// optionally the separator followed by digits, optional exponent, optional blanks. Raises EConvertError
// with the text for anything else ("5,", ",5" and an empty text included) and for values beyond the
// extended range.
Extended StrToFloat(std::string_view text, char decimalSeparator);
