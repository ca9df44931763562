/*
 * Saves the demo survey to a temporary folder and loads it again, once with a comma and once with
 * a point as decimal separator. Paths must match exactly, numbers within a small tolerance.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "demo/DemoFiles.h"
#include "demo/DemoScene.h"
#include "persistence/ProjectFile.h"

namespace {

// The demo project reads back through the program's own reader with its three panoramas, the true
// alignment and the measured targets, every value to 15 significant digits, under either separator.
TEST(DemoFiles, ProjectReadsBackThroughTheProgramsReader) {
  // The process id keeps test runs going on at the same time out of each other's folder.
  const std::filesystem::path folder =
      std::filesystem::path(::testing::TempDir()) / ("panolot-demo-files-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const TSurvey written = demo::DemoSurvey(folder.string());
  for (char separator : {',', '.'}) {
    const std::string path = (folder / demo::kProjectName).string();
    demo::WriteProjectFile(path, written, separator);
    // A fresh survey for each separator, so values from the first pass cannot hide a failed second
    // load.
    TSurvey read;
    std::vector<std::string> panoramas;
    TProjectOperations operations;
    // The reader hands over each panorama path here. Noting it is enough, so the test needs no
    // bitmaps on disk.
    operations.LoadPanoImage = [&](int i, const std::string& file) {
      panoramas.push_back(file);
      read.FPanoFile[i] = file;
    };
    LoadProjectFile(path, read, separator, operations);
    ASSERT_EQ(panoramas.size(), 3u);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(panoramas[k], (folder / demo::kPanoramaNames[k]).string());
    const TPanoAlignment& a = written.Alignment;
    const TPanoAlignment& b = read.Alignment;
    const Extended pairs[][2] = {{a.P0NPHoehe, b.P0NPHoehe}, {a.P1v0a, b.P1v0a}, {a.P1v0e, b.P1v0e},
                                 {a.P1v0m, b.P1v0m},         {a.P2v0a, b.P2v0a}, {a.P2v0e, b.P2v0e},
                                 {a.P2v0m, b.P2v0m},         {a.P0v1a, b.P0v1a}, {a.P0v1e, b.P0v1e},
                                 {a.P0v2a, b.P0v2a},         {a.P0v2e, b.P0v2e}};
    for (const auto& pair : pairs) {
      // The tolerance is relative above 1 and absolute below: 250 may be off by 2.5e-11, 0.01 by
      // 1e-13.
      EXPECT_NEAR(static_cast<double>(pair[1]), static_cast<double>(pair[0]),
                  1e-13 * std::max(1.0, std::abs(static_cast<double>(pair[0]))));
    }
    // Stops the test on a different count, because the loop indexes both lists by the same
    // position.
    ASSERT_EQ(read.FPoints.size(), demo::kMeasuredTargets.size());
    for (std::size_t p = 0; p < read.FPoints.size(); ++p) {
      const TPanoPoint& w = written.FPoints[p];
      const TPanoPoint& r = read.FPoints[p];
      const double want[] = {w.P0a, w.P0e, w.P0m, w.P1a, w.P1e, w.P2a, w.P2e};
      const double got[] = {r.P0a, r.P0e, r.P0m, r.P1a, r.P1e, r.P2a, r.P2e};
      for (int v = 0; v < 7; ++v) EXPECT_NEAR(got[v], want[v], 1e-13 * std::max(1.0, std::abs(want[v]))) << p;
    }
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
