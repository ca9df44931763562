/*
 * Finds ORB corners on a half-size grey panorama and returns them with full-resolution positions
 * and bearings. The picture is copied into a wider band whose margins repeat the opposite edges,
 * the detector runs on that band, and corners are shifted back into picture columns. Sorting by
 * response comes last, so the cut to maxFeatures drops the weakest.
 */
#include "alignment/Features.h"

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

#include <algorithm>
#include <cstring>

namespace alignment {

namespace {

// Columns repeated on either side of the picture, so that corners at the seam have their whole neighbourhood.
constexpr int kSeamMargin = 96;

}  // namespace

std::vector<TFeature> DetectFeatures(const TGreyPano& half, int maxFeatures) {
  const int width = half.Width();
  const int top = 0;
  const int rows = half.Height() - top;
  cv::Mat band(rows, width + 2 * kSeamMargin, CV_8U);
  for (int y = 0; y < rows; ++y) {
    const std::uint8_t* source = half.Row(top + y);
    std::uint8_t* out = band.ptr<std::uint8_t>(y);
    std::memcpy(out + kSeamMargin, source, static_cast<std::size_t>(width));
    // The left margin takes the last 96 columns, so band column 95 shows column width - 1, beside
    // column 0.
    std::memcpy(out, source + width - kSeamMargin, kSeamMargin);
    std::memcpy(out + kSeamMargin + width, source, kSeamMargin);
  }
  // More corners are asked for than kept: those in the repeated margins go.
  const cv::Ptr<cv::ORB> orb = cv::ORB::create(maxFeatures + maxFeatures / 20, 1.2f, 8, 31, 0, 2,
                                               cv::ORB::HARRIS_SCORE, 31, 10);
  std::vector<cv::KeyPoint> keypoints;
  cv::Mat descriptors;
  orb->detectAndCompute(band, cv::noArray(), keypoints, descriptors);

  std::vector<TFeature> features;
  features.reserve(keypoints.size());
  for (std::size_t i = 0; i < keypoints.size(); ++i) {
    const cv::KeyPoint& k = keypoints[i];
    const double x = k.pt.x - kSeamMargin;
    // A margin corner at x = -1 repeats the one at width - 1; the half-open range keeps one.
    if (x < 0 || x >= width) continue;
    TFeature f;
    f.X = half.ToFull(x);
    f.Y = half.ToFull(k.pt.y + top);
    f.Bearing = BearingOfPixel(f.X, f.Y);
    f.Size = k.size * 2;
    f.Response = k.response;
    // Descriptor row i belongs to keypoint i; its 32 bytes fill the four 64-bit words.
    std::memcpy(f.Descriptor.data(), descriptors.ptr<std::uint8_t>(static_cast<int>(i)), 32);
    features.push_back(f);
  }
  // Stable, so equal responses keep the detector's order.
  std::stable_sort(features.begin(), features.end(),
                   [](const TFeature& a, const TFeature& b) { return a.Response > b.Response; });
  if (static_cast<int>(features.size()) > maxFeatures) features.resize(static_cast<std::size_t>(maxFeatures));
  return features;
}

}  // namespace alignment
