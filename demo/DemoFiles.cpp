/*
 * Produces the demo's output: bitmaps built byte by byte behind a fixed header, and a survey
 * filled from the demo scene for the project writer. Bitmap bytes go through one helper that
 * writes a temporary file and renames it, turning system errors into German exceptions.
 */
#include "demo/DemoFiles.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "demo/DemoScene.h"
#include "persistence/FileErrors.h"
#include "persistence/ProjectFile.h"

namespace demo {

namespace {

// Lowest byte first, as the bitmap format needs on any host: 54 in four bytes becomes 54, 0, 0, 0.
void PutLE(std::uint8_t* at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The German text for a file of the demo that cannot be written, with the system's reason.
EPanolotError CannotWrite(const std::string& path, int systemError) {
  return EPanolotError("Die Datei „" + path + "“ kann nicht geschrieben werden: " + FileError(systemError).what());
}

// Writes the bytes to path through a temporary file beside it, so that the path holds either the
// old content or the complete new one.
void WriteWhole(const std::string& path, const std::vector<const std::vector<std::uint8_t>*>& parts) {
  const std::string temporary = path + ".part";
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) throw CannotWrite(temporary, errno);
  bool ok = true;
  for (const std::vector<std::uint8_t>* part : parts) {
    ok = ok && std::fwrite(part->data(), 1, part->size(), file) == part->size();
  }
  // Saved before fclose, which may overwrite errno. Zero means the writes succeeded, so a later
  // failure takes its reason from fclose.
  const int writeError = ok ? 0 : errno;
  if (std::fclose(file) != 0 && ok) ok = false;
  if (!ok) {
    const int reason = writeError != 0 ? writeError : errno;
    std::remove(temporary.c_str());
    throw CannotWrite(path, reason);
  }
  std::error_code error;
  // Reached only after every part is written and the file is closed, since buffered data can still
  // fail at the close.
  std::filesystem::rename(temporary, path, error);
  if (error) {
    std::remove(temporary.c_str());
    throw CannotWrite(path, error.value());
  }
}

}  // namespace

void WriteBitmap(const std::string& path, std::int32_t width, std::int32_t height,
                 const std::vector<std::uint8_t>& pixels) {
  // Rounds a row up to a multiple of four bytes: width 7 needs 21 bytes and gets 24, width 4 stays
  // at 12.
  const auto stride = static_cast<std::uint32_t>((width * 3 + 3) / 4 * 4);
  const std::uint32_t imageSize = stride * static_cast<std::uint32_t>(height);
  if (pixels.size() != imageSize) throw EPanolotError("Die Bilddaten für „" + path + "“ haben die falsche Größe.");
  std::vector<std::uint8_t> header(54, 0);
  header[0] = 'B';
  header[1] = 'M';
  // The pixels follow 14 bytes of file header and 40 of info header. A 7 by 3 picture has 72 pixel
  // bytes and a file size of 126.
  PutLE(&header[2], 54 + imageSize, 4);
  PutLE(&header[10], 54, 4);
  PutLE(&header[14], 40, 4);
  PutLE(&header[18], static_cast<std::uint32_t>(width), 4);
  // A positive height tells readers that the rows run bottom-up.
  PutLE(&header[22], static_cast<std::uint32_t>(height), 4);
  PutLE(&header[26], 1, 2);
  PutLE(&header[28], 24, 2);
  PutLE(&header[34], imageSize, 4);
  // 72 dots per inch, as cameras write them.
  PutLE(&header[38], 2835, 4);
  PutLE(&header[42], 2835, 4);
  WriteWhole(path, {&header, &pixels});
}

TSurvey DemoSurvey(const std::string& folder) {
  const TScene& scene = DemoScene();
  TSurvey survey;
  std::string prefix = folder;
  // "/demo" and "/demo/" give the same paths; an empty folder stays empty, leaving bare file
  // names.
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
  for (int k = 0; k < 3; ++k) survey.FPanoFile[k] = prefix + kPanoramaNames[k];
  survey.Alignment = TrueAlignment(scene);
  for (int number : kMeasuredTargets) {
    // Relies on the scene listing its targets in number order from 1, so target 2 is at index 1.
    survey.FPoints.push_back(MeasuredTarget(scene, scene.Targets[number - 1]));
  }
  return survey;
}

void WriteProjectFile(const std::string& path, const TSurvey& survey, char decimalSeparator) {
  SaveProjectFile(path, survey, decimalSeparator);
}

}  // namespace demo
