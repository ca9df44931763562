/*
 * Reads PNG files through libpng's simplified API. One entry point takes just the size from the
 * header and answers an empty QSize on failure; the other decodes the pixels into a 32-bit QImage
 * and throws EImportError instead. Decoding is strict: a file too short for its header, a size
 * other than the caller expects, or a warning not tied to an ancillary chunk counts as damage.
 */
#include "importer/PngDecoder.h"

#include <QFile>
#include <QString>

#include <climits>
#include <cstdio>
#include <memory>

#include <png.h>

#include "importer/ImportError.h"

namespace importer {

namespace {

struct TCloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Null when the file cannot be opened. The path is UTF-8, which Windows needs as a wide name.
std::unique_ptr<std::FILE, TCloseFile> OpenForReading(const std::string& path) {
#ifdef _WIN32
  const QString name = QString::fromStdString(path);
  return std::unique_ptr<std::FILE, TCloseFile>(_wfopen(reinterpret_cast<const wchar_t*>(name.utf16()), L"rb"));
#else
  return std::unique_ptr<std::FILE, TCloseFile>(std::fopen(path.c_str(), "rb"));
#endif
}

// Deflate packs at most 1032 bytes into one. A file smaller than its header's rows need, so packed, is damaged.
bool TooSmallForItsRows(const std::string& path) {
  QFile file(QString::fromStdString(path));
  // False here and below means only that nothing was proved; libpng then judges the file.
  if (!file.open(QIODevice::ReadOnly)) return false;
  // Signature (8 bytes), chunk length and type (8) and the IHDR data: width at 16, height at 20,
  // bit depth at 24, colour type at 25.
  const QByteArray head = file.read(29);
  if (head.size() < 29 || head.mid(12, 4) != "IHDR") return false;
  const auto byte = [&](int i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(head[i])); };
  const auto big = [&](int i) { return byte(i) << 24 | byte(i + 1) << 16 | byte(i + 2) << 8 | byte(i + 3); };
  std::uint64_t channels = 0;
  switch (byte(25)) {
    case 0:
    case 3:
      channels = 1;
      break;
    case 4:
      channels = 2;
      break;
    case 2:
      channels = 3;
      break;
    case 6:
      channels = 4;
      break;
    default:
      return false;
  }
  // Each row is one filter byte and its samples; an interlaced image has more.
  const std::uint64_t rawBytes = big(20) * (1 + (big(16) * channels * byte(24) + 7) / 8);
  // For 8000 x 4000 pixels of 8-bit RGB, 4000 rows of 24001 bytes make 96004000, so a file below
  // 93028 bytes is refused.
  return static_cast<std::uint64_t>(file.size()) * 1032 < rawBytes;
}

}  // namespace

// "iCCP: ..." gives true, "IDAT: ..." false, as does a text that names no chunk.
bool IsAncillaryPngWarning(std::string text) {
  constexpr char kPrefix[] = "libpng warning: ";
  if (text.rfind(kPrefix, 0) == 0) text.erase(0, sizeof kPrefix - 1);
  // libpng names the chunk a warning is about; a lower-case first letter marks an ancillary one.
  if (text.size() < 6 || text[4] != ':' || text[5] != ' ') return false;
  for (int i = 0; i < 4; ++i) {
    const char c = text[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return text[0] >= 'a' && text[0] <= 'z';
}

QSize PngSize(const std::string& path) {
  const auto file = OpenForReading(path);
  if (!file) return {};
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // Declared after file, so libpng's state is freed before the file closes.
  const std::unique_ptr<png_image, void (*)(png_imagep)> release(&image, png_image_free);
  if (!png_image_begin_read_from_stdio(&image, file.get()) || image.width > INT_MAX || image.height > INT_MAX) return {};
  return {static_cast<int>(image.width), static_cast<int>(image.height)};
}

QImage DecodePng(const std::string& path, std::int32_t width, std::int32_t height) {
  const auto file = OpenForReading(path);
  if (!file) throw EImportError("Das Kamerabild " + Quoted(path) + " kann nicht geöffnet werden.");
  if (TooSmallForItsRows(path)) throw EImportError(DamagedImageText(path));
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // Frees libpng's state whichever way this ends.
  const std::unique_ptr<png_image, void (*)(png_imagep)> release(&image, png_image_free);
  // Looks at the state at the time of the call, so it is asked again after the pixels are read.
  const auto damaged = [&] {
    return (image.warning_or_error & PNG_IMAGE_ERROR) != 0 ||
           ((image.warning_or_error & PNG_IMAGE_WARNING) != 0 && !IsAncillaryPngWarning(image.message));
  };
  // The buffer below is sized from width and height, so the header must match them exactly before
  // libpng writes into it.
  if (!png_image_begin_read_from_stdio(&image, file.get()) || damaged() ||
      image.width != static_cast<png_uint_32>(width) || image.height != static_cast<png_uint_32>(height)) {
    throw EImportError(DamagedImageText(path));
  }
  // On a little-endian machine this is the byte order of Format_ARGB32, so rows are decoded in
  // place.
  image.format = PNG_FORMAT_BGRA;
  QImage pixels(width, height, QImage::Format_ARGB32);
  if (pixels.isNull()) throw EImportError(NoMemoryText(path));
  if (!png_image_finish_read(&image, nullptr, pixels.bits(), static_cast<png_int_32>(pixels.bytesPerLine()),
                             nullptr) ||
      damaged()) {
    throw EImportError(DamagedImageText(path));
  }
  return pixels;
}

}  // namespace importer
