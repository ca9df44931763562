#pragma once

#include <array>
#include <optional>

#include "core/Survey.h"

// Between the geometry of a survey and the alignment values that describe it to the projection.
//
// The projection places each survey panorama through the station's aim at a point below its lens (azimuth,
// elevation, distance from the station's ground point), the survey panorama's aim back at the station's ground
// point, and the station's nodal height. Any geometry of level panoramas can be described so: the values chosen
// here make ComputeSurveyAngles reproduce it.

namespace alignment {

// A level survey panorama, relative to the station panorama's lens centre in metres, in the station panorama's
// frame: X towards its azimuth 90, Y towards azimuth 0, Z up; and the station azimuth in which its own azimuth 0
// points.
struct TSurveyPlace {
  Extended X = 0;
  Extended Y = 0;
  Extended Z = 0;
  Extended Heading = 0;
};

// The alignment values for the two survey panoramas and the station's nodal height. The station aims at the point
// a nodal height below each survey lens (the foot of a pole under it when both cameras stand equally high); the
// survey panorama aims at the station's ground point. A survey lens higher than the station's cannot be described
// with that aim, since the projection takes the height's sign from the two elevations: there the station's aim
// goes to the point as far below the station's ground as the lens is above it, which the survey panorama sees at
// the same elevation as the station's ground point. Raises EInvalidOp for a place straight above or below the
// station.
TPanoAlignment AlignmentFor(const std::array<TSurveyPlace, 2>& places, Extended nodalHeight);

// The horizontal distance between the station and survey panorama 1 that an alignment implies, as the projection
// places it; nothing where it places none (distance not typed, a nodal height too large for it).
std::optional<Extended> ImpliedDistance(const TPanoAlignment& alignment);

}  // namespace alignment
