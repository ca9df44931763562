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
// Each point has a number that no other point of the file has (UniquePointNumbers).
//
// - CSV for spreadsheets: the line "Nr;X;Y;Z", then one line per point with its number, the user's decimal
//   separator, CR LF line ends.
// - XYZ, the common point-cloud text: "X Y Z" per point, a decimal point, CR LF line ends. Point-cloud programs
//   read three numbers a line, so the numbers are not in it; its lines are in the order of the other formats.
// - PLY (ASCII): the points as white vertices, then the station panorama (red) and the survey panoramas 1 (green)
//   and 2 (blue) where their alignment places them, with double coordinates and byte colours, LF line ends; a
//   comment line "Nr <number>" for each point, in the order of the vertices.
// - DXF: a drawing for CAD programs, see CoordinateDxf.h.
enum class TCoordinateFormat { Csv, Xyz, Ply, Dxf };

// The format a file name asks for by its ending (".csv", ".xyz", ".ply", ".dxf", in any case); nothing for another
// one.
std::optional<TCoordinateFormat> CoordinateFormatOfName(std::string_view fileName);

// A coordinate as text: the shortest digits that read back as the same double, the given decimal separator, "E"
// before an exponent; "0" for either zero.
std::string CoordinateText(double value, char decimalSeparator);

// The numbers of points with these labels, in the same order: a label that no other point has is the number itself;
// of several points with one label the first keeps it and each further one gets the label with the first suffix
// "-2", "-3", ... that is neither a label of any point nor given already. So "15", "15", "15-2", "15" become "15",
// "15-3", "15-2", "15-4": a suffixed number never takes the place of a label that stands in the list.
std::vector<std::string> UniquePointNumbers(const std::vector<std::string>& labels);

// The file's bytes for the survey's points and stations. labels holds each point's label, one per point (a missing
// one is the point's list index); the file numbers the points by UniquePointNumbers of them. Raises EOverflow for
// coordinates beyond double.
std::string CoordinateFileText(TCoordinateFormat format, const TSurvey& survey, const std::vector<std::string>& labels,
                               char decimalSeparator);

// Writes that text at path atomically (TAtomicFile): a failure leaves the file that was there as it was.
void SaveCoordinateFile(const std::string& path, TCoordinateFormat format, const TSurvey& survey,
                        const std::vector<std::string>& labels, char decimalSeparator);
