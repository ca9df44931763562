#pragma once

// Synthetic camera images for the importer's tests and benchmark: every pixel coloured by a function of the
// direction it shows, and marks whose place in the panorama is known to the pixel. Standard library and the
// importer's geometry only.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <utility>
#include <vector>

#include "importer/PanoResampler.h"
#include "importer/SphereGeometry.h"
#include "views/PanoMapping.h"

namespace spheretest {

using importer::TRotation;
using importer::TVector3;
using importer::TVerticalCoverage;

constexpr double kRad = std::numbers::pi / 180;

// A camera image in memory in the importer's layout: blue, green, red, unused.
struct TSphereImage {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::vector<std::uint8_t> Pixels;

  importer::TSourcePixels View() const { return {Pixels.data(), 4 * std::int64_t{Width}, Width, Height}; }
};

struct TColour {
  double B = 0;
  double G = 0;
  double R = 0;
};

// The camera's axes in the world, built the way the photo-sphere fields describe a pose and independently of
// the importer's matrices: turned to heading, its forward axis lifted by pitch about its right axis, then
// rolled about the forward axis so that the right axis goes down. Returns the rotation camera to world.
inline TRotation PoseAxes(double heading, double pitch, double roll) {
  const double h = heading * kRad, p = pitch * kRad, r = roll * kRad;
  const TVector3 forward0{std::cos(h), std::sin(h), 0};
  const TVector3 right0{-std::sin(h), std::cos(h), 0};
  const TVector3 up0{0, 0, 1};
  auto mix = [](double a, const TVector3& u, double b, const TVector3& v) {
    return TVector3{a * u.X + b * v.X, a * u.Y + b * v.Y, a * u.Z + b * v.Z};
  };
  const TVector3 forward = mix(std::cos(p), forward0, std::sin(p), up0);
  const TVector3 up1 = mix(std::cos(p), up0, -std::sin(p), forward0);
  const TVector3 right = mix(std::cos(r), right0, -std::sin(r), up1);
  const TVector3 up = mix(std::cos(r), up1, std::sin(r), right0);
  // Columns: where the camera's forward, right and up axes point.
  return {{forward.X, right.X, up.X, forward.Y, right.Y, up.Y, forward.Z, right.Z, up.Z}};
}

// Paints a camera image of width x height covering 360 degrees and the given elevations: the centre of each
// pixel is a direction in the camera's frame, cameraToPano carries it into the panorama's frame, and colour
// says what is seen there.
inline TSphereImage MakeSphere(std::int32_t width, std::int32_t height, const TVerticalCoverage& coverage,
                               const TRotation& cameraToPano, const std::function<TColour(const TVector3&)>& colour) {
  TSphereImage image{width, height, std::vector<std::uint8_t>(4 * static_cast<std::size_t>(width) * height)};
  std::vector<double> cosA(width), sinA(width);
  for (std::int32_t i = 0; i < width; ++i) {
    const double a = ((i + 0.5) * 360.0 / width - 180) * kRad;
    cosA[i] = std::cos(a);
    sinA[i] = std::sin(a);
  }
  auto byte = [](double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
  for (std::int32_t j = 0; j < height; ++j) {
    const double e = (coverage.Top - (j + 0.5) * (coverage.Top - coverage.Bottom) / height) * kRad;
    std::uint8_t* row = &image.Pixels[4 * static_cast<std::size_t>(width) * j];
    for (std::int32_t i = 0; i < width; ++i) {
      const TVector3 camera{std::cos(e) * cosA[i], std::cos(e) * sinA[i], std::sin(e)};
      const TColour c = colour(cameraToPano.Apply(camera));
      row[4 * i] = byte(c.B);
      row[4 * i + 1] = byte(c.G);
      row[4 * i + 2] = byte(c.R);
      row[4 * i + 3] = 255;
    }
  }
  return image;
}

// Where the mapping rules put a direction of the panorama, before rounding: column of its folded azimuth,
// row of 90 minus its elevation.
inline void PanoPosition(const TVector3& direction, double& x, double& y) {
  double azimuth = 0, elevation = 0;
  importer::AnglesOf(direction, azimuth, elevation);
  x = static_cast<double>(FoldAzimuth(azimuth < 0 ? azimuth + 360 : azimuth)) * static_cast<double>(PixelsPerDegree);
  y = (90 - elevation) * static_cast<double>(PixelsPerDegree);
}

// Marks: round blobs centred on whole panorama pixels, their profile Gaussian in panorama pixels, so that a
// perfect resampling gives a blob whose centre of brightness is that pixel.
struct TMark {
  std::int32_t X = 0;
  std::int32_t Y = 0;
};

// The brightness of a set of marks of width sigma (in panorama pixels) in a direction of the panorama.
class TMarkField {
public:
  TMarkField(std::vector<TMark> marks, double sigma) : marks_(std::move(marks)), sigma_(sigma) {
    // An angle is never larger than its distance in panorama pixels times the degrees per pixel, so
    // directions farther than the blob's reach from a mark's direction lie outside that blob.
    reachCos_ = std::cos(std::min(180.0, kReach * sigma * static_cast<double>(DegreesPerPixel)) * kRad);
    for (const TMark& mark : marks_) {
      directions_.push_back(importer::DirectionOf(static_cast<double>(PixelXToAzimuth(mark.X)),
                                                  static_cast<double>(PixelYToElevation(mark.Y))));
    }
  }

  double operator()(const TVector3& direction) const {
    double brightness = 0;
    for (std::size_t k = 0; k < marks_.size(); ++k) {
      if (importer::Dot(direction, directions_[k]) < reachCos_) continue;
      double x = 0, y = 0;
      PanoPosition(direction, x, y);
      double dx = x - marks_[k].X;
      // Across the seam the panorama goes on at its other end.
      if (dx > PanoWidth / 2.0) dx -= PanoWidth;
      if (dx < -PanoWidth / 2.0) dx += PanoWidth;
      const double dy = y - marks_[k].Y;
      brightness = std::max(brightness, 255 * std::exp(-(dx * dx + dy * dy) / (2 * sigma_ * sigma_)));
    }
    return brightness;
  }

  const std::vector<TMark>& Marks() const { return marks_; }
  double Sigma() const { return sigma_; }

private:
  static constexpr double kReach = 8;
  std::vector<TMark> marks_;
  double sigma_;
  double reachCos_ = 1;
  std::vector<TVector3> directions_;
};

// A panorama as the resampler hands it out, turned top-down: blue, green, red per pixel.
struct TPano {
  std::vector<std::uint8_t> Bgr = std::vector<std::uint8_t>(importer::kPanoRowBytes * PanoHeight);
  std::uint8_t At(std::int32_t x, std::int32_t y, int channel) const {
    return Bgr[static_cast<std::size_t>(y) * importer::kPanoRowBytes + 3 * x + channel];
  }
};

inline TPano Resample(const importer::TResampleJob& job) {
  TPano pano;
  importer::ResampleToPano(job, [&](std::int32_t fileRow, const std::uint8_t* rows, std::int32_t count) {
    for (std::int32_t k = 0; k < count; ++k) {
      const std::int32_t y = PanoHeight - 1 - (fileRow + k);
      std::copy(rows + k * importer::kPanoRowBytes, rows + (k + 1) * importer::kPanoRowBytes,
                pano.Bgr.begin() + y * importer::kPanoRowBytes);
    }
    return true;
  });
  return pano;
}

// Centre of brightness of the blob around panorama pixel (x, y), within radius pixels, columns wrapping round.
// brightness(x, y) reads the panorama; values up to floor are taken as background.
inline bool BlobCentre(const std::function<double(std::int32_t, std::int32_t)>& brightness, std::int32_t x,
                       std::int32_t y, std::int32_t radius, double floor, double& cx, double& cy) {
  double sum = 0, sx = 0, sy = 0;
  for (std::int32_t j = std::max(0, y - radius); j <= std::min(PanoHeight - 1, y + radius); ++j) {
    for (std::int32_t i = x - radius; i <= x + radius; ++i) {
      const std::int32_t column = (i % PanoWidth + PanoWidth) % PanoWidth;
      const double w = brightness(column, j) - floor;
      if (w <= 0) continue;
      sum += w;
      sx += w * i;
      sy += w * j;
    }
  }
  if (sum <= 0) return false;
  cx = sx / sum;
  cy = sy / sum;
  return true;
}

}  // namespace spheretest
