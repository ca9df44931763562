#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/NumberText.h"
#include "demo/DemoFiles.h"
#include "demo/DemoScene.h"

namespace {

std::vector<std::string> ReadCrLfLines(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream buffer;
  buffer << file.rdbuf();
  const std::string text = buffer.str();
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    EXPECT_NE(end, std::string::npos) << "a line without CR LF at its end";
    if (end == std::string::npos) break;
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// The demo project in the project file's layout: three panorama paths, the label, the eleven
// alignment values, the label, the three measured targets, EOF; every number back to 15 digits.
TEST(DemoFiles, ProjectFileHoldsPanoramasAlignmentAndMeasuredTargets) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "panolot-demo-files-test";
  std::filesystem::create_directories(folder);
  const TSurvey survey = demo::DemoSurvey(folder.string());
  for (char separator : {',', '.'}) {
    const std::filesystem::path path = folder / demo::kProjectName;
    demo::WriteProjectFile(path.string(), survey, separator);
    const std::vector<std::string> lines = ReadCrLfLines(path);
    ASSERT_EQ(lines.size(), 17u + 3u);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(lines[k], (folder / demo::kPanoramaNames[k]).string());
    EXPECT_EQ(lines[3], "P0NPH\xF6he P1v0a/e/m P2v0a/e/m P0v1a/e P0v2a/e:");
    EXPECT_EQ(lines[15], "Punkte P0a/e/m P1a/e P2a/e:");
    EXPECT_EQ(lines[19], "EOF");
    EXPECT_EQ(lines[4], separator == ',' ? "1,6" : "1.6");
    const TPanoAlignment& a = survey.Alignment;
    const Extended values[] = {a.P0NPHoehe, a.P1v0a, a.P1v0e, a.P1v0m, a.P2v0a, a.P2v0e,
                               a.P2v0m, a.P0v1a, a.P0v1e, a.P0v2a, a.P0v2e};
    for (int i = 0; i < 11; ++i) {
      EXPECT_NEAR(static_cast<double>(StrToFloat(lines[4 + i], separator)), static_cast<double>(values[i]),
                  1e-12 * std::max(1.0, std::abs(static_cast<double>(values[i]))))
          << "line " << 5 + i;
    }
    for (int p = 0; p < 3; ++p) {
      const TPanoPoint expected = demo::MeasuredTarget(demo::DemoScene(), demo::DemoScene().Targets[demo::kMeasuredTargets[p] - 1]);
      std::stringstream line(lines[16 + p]);
      std::vector<double> read;
      for (std::string field; std::getline(line, field, ';');) read.push_back(static_cast<double>(StrToFloat(field, separator)));
      ASSERT_EQ(read.size(), 7u) << lines[16 + p];
      const double want[] = {expected.P0a, expected.P0e, expected.P0m, expected.P1a, expected.P1e, expected.P2a, expected.P2e};
      for (int v = 0; v < 7; ++v) EXPECT_NEAR(read[v], want[v], 1e-12 * std::max(1.0, std::abs(want[v]))) << lines[16 + p];
    }
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
