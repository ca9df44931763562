#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Survey.h"

// Files of the demo survey: the panoramas as 24-bit Windows bitmaps and the project file.
namespace demo {

// File names inside the output folder.
inline constexpr std::array<const char*, 3> kPanoramaNames = {"Standort.bmp", "Vermessung1.bmp", "Vermessung2.bmp"};
inline constexpr const char* kProjectName = "Demoprojekt.txt";

// The targets the demo project holds as measured points; the others are left to the user.
inline constexpr std::array<int, 3> kMeasuredTargets = {2, 7, 10};

// Writes a 24-bit bitmap of the given size from bottom-up rows of blue, green, red (rows padded to
// four bytes by the caller when needed). The file appears complete or not at all: it is written
// under a temporary name and renamed. Raises EPanolotError with the German reason.
void WriteBitmap(const std::string& path, std::int32_t width, std::int32_t height,
                 const std::vector<std::uint8_t>& pixels);

// The demo project: the three panorama paths, the true alignment and the measured targets.
TSurvey DemoSurvey(const std::string& folder);

// Writes the project file for a survey with the program's own writer and the given decimal
// separator, complete or not at all.
void WriteProjectFile(const std::string& path, const TSurvey& survey, char decimalSeparator);

}  // namespace demo
