#pragma once

#include <cstdint>
#include <memory>
#include <string>

// JPEG camera images decoded by libjpeg row by row, straight into 32-bit pixels in Qt's RGB32 layout (blue,
// green, red, 255). Rows can be resampled while later ones are still being decoded, and the first sign of
// damage stops the decoding: libjpeg itself only warns and fills the rest of a damaged or incomplete file with
// grey.

namespace importer {

class TJpegDecoder {
public:
  // Opens the file and reads its header. Raises EImportError for a file that cannot be opened or read, one
  // that is no JPEG, and one whose header promises more pixels than the file is large enough to hold.
  explicit TJpegDecoder(const std::string& path);
  ~TJpegDecoder();
  TJpegDecoder(const TJpegDecoder&) = delete;
  TJpegDecoder& operator=(const TJpegDecoder&) = delete;

  std::int32_t Width() const;
  std::int32_t Height() const;
  // False for colour spaces libjpeg does not turn into RGB itself (CMYK, YCCK): such an image is left to
  // Qt's reader.
  bool GivesRgb() const;

  // Decodes up to count further rows into the picture at bits (bytesPerLine apart, 4 bytes a pixel), each
  // into its own row. Returns the number of rows decoded so far. Raises EImportError when the data turns out
  // damaged or incomplete, or memory runs out.
  std::int32_t ReadRows(std::uint8_t* bits, std::int64_t bytesPerLine, std::int32_t count);

  // After the last row: reads on to the end marker. Raises EImportError as ReadRows.
  void Finish();

private:
  struct TState;
  std::unique_ptr<TState> state_;
};

}  // namespace importer
