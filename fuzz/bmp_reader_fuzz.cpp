// The bitmap reader on arbitrary bytes, read three ways: from memory, through a file, and from a device that
// cannot tell its size. Beyond "no crash":
// - every outcome is a picture or "Bitmap ist ungültig"; any other error escapes and ends the run;
// - a picture has exactly the width and height its header states, is RGB32 and fully opaque; zero bytes give
//   the null picture, and only they do;
// - memory and file give the same outcome, pixel for pixel;
// - the device without a size accepts at least what memory accepts, with the same pixels (it cannot check the
//   file's size, so it may accept a little more).
// Run-length pictures of more than a megapixel are passed over (a few bytes of codes fill any picture).

#include <QBuffer>
#include <QByteArray>
#include <QIODevice>
#include <QImage>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "core/Errors.h"
#include "fuzz/FuzzCheck.h"
#include "mainwindow/BmpReader.h"

namespace {

// A device that hands out its bytes in pieces and knows neither its size nor positions, like a pipe.
class SequentialBytes : public QIODevice {
public:
  explicit SequentialBytes(const QByteArray& bytes) : Bytes(bytes) { open(QIODevice::ReadOnly); }
  bool isSequential() const override { return true; }

protected:
  qint64 readData(char* data, qint64 maxSize) override {
    // At most 1000 bytes a call, so that the reader's loops over short reads are taken.
    const qint64 count = std::min({maxSize, qint64{1000}, static_cast<qint64>(Bytes.size()) - Position});
    if (count <= 0) return count == 0 ? 0 : -1;
    std::memcpy(data, Bytes.constData() + Position, static_cast<size_t>(count));
    Position += count;
    return count;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

private:
  QByteArray Bytes;
  qint64 Position = 0;
};

// A picture, or nothing for "Bitmap ist ungültig".
using Outcome = std::optional<QImage>;

Outcome Read(QIODevice& device) {
  try {
    return ReadBmp(device);
  } catch (const EInvalidGraphic& error) {
    FUZZ_CHECK(std::string(error.what()) == "Bitmap ist ungültig", "the message of an invalid bitmap");
    return std::nullopt;
  }
}

std::string& FilePath() {
  static std::string path;
  return path;
}

void RemoveFile() {
  if (!FilePath().empty()) ::unlink(FilePath().c_str());
}

Outcome ReadThroughFile(const uint8_t* data, size_t size) {
  const int fd = ::open(FilePath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  FUZZ_CHECK(fd >= 0, "the fuzzer's own file can be written");
  for (size_t done = 0; done < size;) {
    const ssize_t written = ::write(fd, data + done, size - done);
    FUZZ_CHECK(written > 0, "the fuzzer's own file can be written");
    done += static_cast<size_t>(written);
  }
  ::close(fd);
  try {
    return ReadBmpFile(QString::fromStdString(FilePath()));
  } catch (const EInvalidGraphic&) {
    return std::nullopt;
  }
}

uint32_t Le(const uint8_t* p, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

bool SamePicture(const Outcome& a, const Outcome& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || *a == *b;
}

// Run-length pictures above this many pixels are passed over: a few bytes of codes fill any picture, and filling a
// gigabyte three times over finds nothing that a megapixel does not, only slower.
constexpr int64_t kMaxRunLengthPixels = int64_t{1} << 20;

bool LargeRunLengthPicture(const uint8_t* data, size_t size) {
  if (size < 14 + 40 || Le(data + 14, 4) == 12) return false;
  const uint32_t compression = Le(data + 30, 4);
  if (compression != 1 && compression != 2) return false;
  const int64_t width = static_cast<int32_t>(Le(data + 18, 4));
  const int64_t height = static_cast<int32_t>(Le(data + 22, 4));
  return std::abs(width) * std::abs(height) > kMaxRunLengthPixels;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // One file per process, in memory where the system offers it.
  std::string folder = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  FilePath() = folder + "/panolot_fuzz_bmp_" + std::to_string(::getpid()) + ".bmp";
  std::atexit(RemoveFile);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (LargeRunLengthPicture(data, size)) return 0;
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  const Outcome fromMemory = Read(buffer);
  const Outcome fromFile = ReadThroughFile(data, size);
  SequentialBytes stream(bytes);
  const Outcome fromStream = Read(stream);

  FUZZ_CHECK(SamePicture(fromMemory, fromFile), "memory and file give the same outcome");
  if (fromMemory) FUZZ_CHECK(SamePicture(fromMemory, fromStream), "a device without a size reads the same picture");
  if (!fromStream) return 0;

  const QImage& image = *fromStream;
  if (size == 0) {
    FUZZ_CHECK(image.isNull(), "zero bytes give the null picture");
    return 0;
  }
  FUZZ_CHECK(!image.isNull(), "only zero bytes give the null picture");
  // The header's size fields: 16-bit in the core header, signed 32-bit in the others.
  FUZZ_CHECK(size >= 14 + 12, "a picture has its headers");
  const bool core = Le(data + 14, 4) == 12;
  const int64_t width = core ? int64_t{Le(data + 18, 2)} : int64_t{static_cast<int32_t>(Le(data + 18, 4))};
  const int64_t height = core ? int64_t{Le(data + 20, 2)} : int64_t{static_cast<int32_t>(Le(data + 22, 4))};
  FUZZ_CHECK(image.width() == width, "the picture is as wide as its header says");
  FUZZ_CHECK(image.height() == std::abs(height), "the picture is as high as its header says");
  FUZZ_CHECK(image.format() == QImage::Format_RGB32, "the picture is RGB32");
  for (int y = 0; y < image.height(); ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) FUZZ_CHECK(qAlpha(row[x]) == 255, "every pixel is opaque");
  }
  return 0;
}
