#pragma once

#include <QSaveFile>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>

// The program's panorama as a Windows bitmap: 8160 x 3060 pixels, 24 bits, uncompressed, rows bottom-up.

namespace importer {

inline constexpr std::size_t kPanoBmpHeaderBytes = 54;

// File and info header of a panorama bitmap.
std::array<std::uint8_t, kPanoBmpHeaderBytes> PanoBmpHeader();

// A panorama bitmap being written. The target appears, whole, only when Commit succeeds; until then, and
// when the file is dropped without a commit, an existing file of that name stays as it was. Raises
// EImportError with the German reason when the file cannot be created or written.
class TPanoBmpFile {
public:
  explicit TPanoBmpFile(const QString& path);
  ~TPanoBmpFile();
  TPanoBmpFile(const TPanoBmpFile&) = delete;
  TPanoBmpFile& operator=(const TPanoBmpFile&) = delete;

  // Writes count rows in file order (the bottom row first), PanoWidth * 3 bytes each, the first of them
  // being row fileRow of the file. Each row is to be written once, in any order.
  void WriteRowsAt(std::int32_t fileRow, const std::uint8_t* rows, std::int32_t count);
  // Checks that every row has been written and puts the file in place.
  void Commit();

private:
  // Raises the German reason of the file's last error, or of error, after dropping what was written.
  [[noreturn]] void Fail();
  [[noreturn]] void Fail(QFileDevice::FileError error);

  QSaveFile file_;
  std::int64_t rowsWritten_ = 0;
  // Where the system allows, takes the rows written so far to the disk while later ones are computed.
  struct TFlusher;
  std::unique_ptr<TFlusher> flusher_;
};

}  // namespace importer
