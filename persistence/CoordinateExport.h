#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Survey.h"

// The points as coordinates for other programs, in the local frame of LocalCoordinates.h (metres; origin on the
// ground below the station's lens centre, Z up, Y toward azimuth 0 of the station panorama, X toward azimuth 90).
// Every coordinate is written with the shortest digits that read back as the same double.
//
// - CSV for spreadsheets: the line "Nr;X;Y;Z", then one line per point with its number, the user's decimal
//   separator, CR LF line ends.
// - XYZ, the common point-cloud text: "X Y Z" per point, a decimal point, CR LF line ends.
// - PLY (ASCII): the points as white vertices, then the station panorama (red) and the survey panoramas 1 (green)
//   and 2 (blue) where their alignment places them, with double coordinates and byte colours, LF line ends.
enum class TCoordinateFormat { Csv, Xyz, Ply };

// The format a file name asks for by its ending (".csv", ".xyz", ".ply", in any case); nothing for another one.
std::optional<TCoordinateFormat> CoordinateFormatOfName(std::string_view fileName);

// A coordinate as text: the shortest digits that read back as the same double, the given decimal separator, "E"
// before an exponent; "0" for either zero.
std::string CoordinateText(double value, char decimalSeparator);

// The file's bytes for the survey's points and stations. numbers holds each point's number for the CSV form, one
// per point (missing ones are numbered by their list index). Raises EOverflow for coordinates beyond double.
std::string CoordinateFileText(TCoordinateFormat format, const TSurvey& survey, const std::vector<std::string>& numbers,
                               char decimalSeparator);

// Writes that text at path atomically (TAtomicFile): a failure leaves the file that was there as it was.
void SaveCoordinateFile(const std::string& path, TCoordinateFormat format, const TSurvey& survey,
                        const std::vector<std::string>& numbers, char decimalSeparator);
