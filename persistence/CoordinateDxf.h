#pragma once

#include <string>
#include <vector>

#include "core/LocalCoordinates.h"

// The points as an ASCII DXF drawing of AutoCAD Release 12 (AC1009), one drawing unit a metre, CR LF line ends:
// - layer "Punkte" (white, black on paper): each point as a POINT;
// - layer "Nummern" (green): each point's number as a TEXT 0.1 m high, its start half a text height right of and
//   above the point, at the point's height;
// - layer "Standorte" (red): the station panorama and each survey panorama with a place as a POINT with the
//   TEXT "P0", "P1" or "P2" beside it in the same way.
// The header holds the extents of all of it (also as the limits), and the active viewport shows them, so that a
// CAD program opens the drawing on the whole survey; points are drawn as a cross in a circle of text height.
//
// Release 12 rather than 2000: every DXF reader of the CAD programs in use (AutoCAD, BricsCAD, LibreCAD, QCAD,
// SketchUp's importer) reads R12, and POINT and TEXT are the same entities in both. An R2000 file would have to
// carry handles, owner links, block records and the OBJECTS dictionaries, which AutoCAD checks and refuses a file
// for when one is missing or wrong, and would gain nothing for points and texts.
//
// numbers holds one UTF-8 text per point, written in Windows-1252, the drawing's code page; a text that Windows-1252
// cannot hold is written as it is.
std::string DxfText(const std::vector<TLocalPosition>& points, const std::vector<std::string>& numbers,
                    const TStationPositions& stations);
