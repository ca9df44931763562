/*
 * Measures how well distance proposals hit points whose position is known. RenderPictures fills
 * the three pictures, from the cache where it can. RunTrial aims the cursor of a fresh survey at
 * one point, calls ProposeDistance on views of those pictures and turns the proposed distance back
 * into columns to compare with the true ones. Picture 0 is the station that aims; 1 and 2 are the
 * survey panoramas that are judged, so their results sit at index k - 1.
 */
#include "trials/Trials.h"

#include <atomic>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "core/Projection.h"
#include "demo/DemoRenderer.h"
#include "matching/PanoGeometry.h"
#include "views/PanoMapping.h"

namespace trials {

namespace {

// 24,969,600 pixels, so a cached picture takes 99,878,400 bytes.
constexpr std::size_t kPixels = static_cast<std::size_t>(PanoWidth) * PanoHeight;

// A rendered panorama (bottom-up rows of blue, green, red) as 0xFFRRGGBB rows from the top.
std::vector<std::uint32_t> FromBitmapRows(const std::vector<std::uint8_t>& bgr) {
  std::vector<std::uint32_t> pixels(kPixels);
  for (std::int32_t y = 0; y < PanoHeight; ++y) {
    // Flips the rows: output row 0 comes from input row 3059.
    const std::uint8_t* row = bgr.data() + static_cast<std::size_t>(PanoHeight - 1 - y) * PanoWidth * 3;
    std::uint32_t* out = pixels.data() + static_cast<std::size_t>(y) * PanoWidth;
    for (std::int32_t x = 0; x < PanoWidth; ++x) {
      const std::uint8_t* p = row + static_cast<std::size_t>(x) * 3;
      out[x] = 0xFF000000u | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
    }
  }
  return pixels;
}

// False for a missing or short file; the caller then renders the picture and replaces whatever was
// read.
bool ReadCached(const std::filesystem::path& path, std::vector<std::uint32_t>& pixels) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  pixels.resize(kPixels);
  in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(kPixels * 4));
  return static_cast<std::size_t>(in.gcount()) == kPixels * 4;
}

void WriteCached(const std::filesystem::path& path, const std::vector<std::uint32_t>& pixels) {
  // Written under another name and renamed at the end, so an interrupted run leaves no
  // half-written picture under the name ReadCached opens.
  const std::filesystem::path part = path.string() + ".part";
  {
    // The block closes the stream before the rename.
    std::ofstream out(part, std::ios::binary);
    out.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size() * 4));
    if (!out) throw std::runtime_error("cannot write " + part.string());
  }
  std::filesystem::rename(part, path);
}

double TrueColumn(const demo::TScene& scene, int k, const demo::TVec3& point) {
  return static_cast<double>(FoldedColumn(demo::DirectionInPanorama(scene, k, point).Azimuth));
}

}  // namespace

std::array<TPanoImageView, 3> TPictures::Views() const {
  std::array<TPanoImageView, 3> views;
  // The views point into Pixels and are good only while its vectors live and keep their size.
  for (int k = 0; k < 3; ++k) views[k] = {Pixels[k].data(), PanoWidth, PanoHeight, PanoWidth, 0};
  return views;
}

TPictures RenderPictures(const demo::TScene& scene, int threads, const std::string& cacheFolder,
                         const std::string& name) {
  TPictures pictures;
  for (int k = 0; k < 3; ++k) {
    std::filesystem::path cached;
    if (!cacheFolder.empty()) {
      std::filesystem::create_directories(cacheFolder);
      // Name and k are the whole key, so a scene that changes needs a new name or an emptied
      // folder.
      cached = std::filesystem::path(cacheFolder) / (name + "-" + std::to_string(k) + ".rgba");
      if (ReadCached(cached, pictures.Pixels[k])) continue;
    }
    std::atomic<int> rows{0};
    const demo::TPanoramaRenderer renderer(scene, k);
    pictures.Pixels[k] = FromBitmapRows(renderer.Render(threads, rows));
    if (!cached.empty()) WriteCached(cached, pictures.Pixels[k]);
  }
  return pictures;
}

std::vector<demo::TTrialPoint> DemoPoints(const demo::TScene& scene) {
  std::vector<demo::TTrialPoint> points;
  for (const demo::TTarget& target : scene.Targets) {
    const char* kind = target.Kind == demo::TTargetKind::Board ? "board" : target.Kind == demo::TTargetKind::Ball ? "ball" : "pole";
    const double radius = target.Kind == demo::TTargetKind::Board ? 0 : target.Size / 2;
    points.push_back({std::string(kind) + " " + std::to_string(target.Number), target.Centre, radius});
  }
  return points;
}

TTrialResult RunTrial(const demo::TScene& scene, const demo::TTrialPoint& point, const TPictures& pictures,
                      bool pixelAim) {
  TTrialResult result;
  for (int k = 1; k <= 2; ++k) result.Visible[k - 1] = demo::VisibleFrom(scene, k, point);
  result.TrueDistance = demo::DistanceFromPanorama(scene, 0, point.Point);

  TSurvey survey;
  survey.Alignment = demo::TrueAlignment(scene);
  survey.FMode = imPoint;
  const TDirection<Extended> aim = demo::DirectionInPanorama(scene, 0, point.Point);
  survey.FCursor.P0a = aim.Azimuth;
  survey.FCursor.P0e = aim.Elevation;
  if (pixelAim) {
    // An azimuth of 179.98 rounds to column 8160, one past the last; the remainder makes it column
    // 0, azimuth 180.
    survey.FCursor.P0a = PixelXToAzimuth(AzimuthToPixelX(aim.Azimuth) % PanoWidth);
    survey.FCursor.P0e = PixelYToElevation(ElevationToPixelY(aim.Elevation));
  }
  survey.FCursor.P0m = 5;

  // Processor time of this thread: the machine may be busy with other work.
  const std::clock_t started = std::clock();
  result.Proposal = ProposeDistance(survey, pictures.Views());
  result.Seconds = static_cast<double>(std::clock() - started) / CLOCKS_PER_SEC;

  // Without a best distance Error stays 0, which does not mean a perfect hit: look at HasBest
  // first.
  if (result.Proposal.HasBest) {
    survey.FCursor.P0m = result.Proposal.Distance;
    // Has to come after P0m is set, so that the directions compared below belong to the proposed
    // distance.
    ComputeSurveyAngles(survey);
    for (int k = 1; k <= 2; ++k) {
      const double line = static_cast<double>(FoldedColumn(CursorDirection(survey.FCursor, k).Azimuth));
      // Columns wrap around: 8159 and 1 differ by 8158, but the shorter way is 8160 - 8158 = 2.
      double error = std::fmod(std::abs(line - TrueColumn(scene, k, point.Point)), PanoWidth);
      result.Error[k - 1] = std::min(error, PanoWidth - error);
    }
  }
  return result;
}

}  // namespace trials
