#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "alignment/AlignmentValues.h"
#include "alignment/BundleAdjustment.h"
#include "alignment/GreyPano.h"
#include "core/Errors.h"

// Aligning the three panoramas from the pictures themselves: features, matches between every pair, the poses
// of both survey panoramas from the matches, refined jointly with the matched points, and the alignment values
// that describe the result to the projection. One typed distance gives the scale.

namespace alignment {

// The pictures do not allow an alignment; what() says why, in German.
class EAlignmentRefused : public EPanolotError {
public:
  explicit EAlignmentRefused(const std::string& reason) : EPanolotError(reason) {}
};

struct TAlignmentInput {
  // Station panorama, survey panorama 1, survey panorama 2, each 8160 x 3060 pixels.
  std::array<TPixels, 3> Pictures;
  // Horizontal distance between the station and survey panorama 1, metres.
  double Distance = 0;
  // Height of the station panorama's lens above the ground, metres.
  double NodalHeight = 0;
};

// How far a panorama is off level, in the camera importer's terms: pitch is the elevation of the picture's middle
// (azimuth 0) above the horizon, and a positive roll lowers the picture's right side (azimuth 90).
struct TTilt {
  double Pitch = 0;
  double Roll = 0;
  // The angle between the panorama's zenith and the true one.
  double Angle = 0;
};

// Beyond this a panorama counts as off level, in degrees.
inline constexpr double kLevelTolerance = 0.1;

struct TPanoramaFindings {
  int Features = 0;
  // Root mean square of the remaining angular errors of the points it sees, in pixels.
  double ErrorPixels = 0;
  TTilt Tilt;
  // The zenith came from the vertical edges of this panorama and the others, not from a guess.
  bool LevelFromEdges = false;
};

struct TPairFindings {
  // Matches by descriptor, and points this pair shares in the final refinement.
  int Matches = 0;
  int Kept = 0;
};

// A point of the final refinement: where it lies, in metres in the station panorama's level frame with the
// station's lens centre at the origin, and which panoramas see it.
struct TAlignedPoint {
  TVec3 Position;
  std::array<bool, 3> Seen{false, false, false};
  // The refined bearing of the point in each panorama that sees it, in that panorama's own frame.
  std::array<TVec3, 3> Bearings;
};

struct TAlignmentFindings {
  TPanoAlignment Alignment;
  std::array<TSurveyPlace, 2> Places;
  std::array<TPanoramaFindings, 3> Panoramas;
  // Pairs 0-1, 0-2 and 1-2.
  std::array<TPairFindings, 3> Pairs;
  std::vector<TAlignedPoint> Points;
  // Each panorama's rotation into the station panorama's level frame, its tilt included.
  std::array<TMat3, 3> Rotation;
};

// Told the share of the work done (0 to 1); returns false to stop.
using TAlignProgress = std::function<bool(double done)>;

// Aligns the panoramas. Returns nothing when progress stopped it. Raises EAlignmentRefused with the reason where the
// pictures do not allow an alignment (too little to match, no consistent geometry, repeated patterns that fit more
// than one geometry, a panorama upside down), and std::invalid_argument for pictures of another size or a
// distance that is not positive.
std::optional<TAlignmentFindings> AlignPanoramas(const TAlignmentInput& input, const TAlignProgress& progress);

// Pitch and roll, in the camera importer's terms, of a rotation that carries a panorama's bearings into a level
// frame.
TTilt TiltOf(const TMat3& rotation);

}  // namespace alignment
