#include "mainwindow/BmpReader.h"

#include "core/Errors.h"
#include "platform/FileNames.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#if defined(__unix__) || defined(__APPLE__)
#define PANOLOT_POSIX_FILES 1
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Rows are read in chunks of about this size, so a panorama never sits in memory twice.
constexpr qint64 kChunkBytes = qint64{1} << 20;
// Run-length codes are read in chunks of this size: a whole compressed panorama is seldom larger.
constexpr qint64 kCodeChunkBytes = qint64{1} << 16;

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kFileHeaderSize = 14;
// The sizes of the core (OS/2 1.x), info, V2, V3, V4 and V5 headers.
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kV2HeaderSize = 52;
constexpr uint32_t kV3HeaderSize = 56;
constexpr uint32_t kV4HeaderSize = 108;
constexpr uint32_t kV5HeaderSize = 124;
constexpr uint32_t kLargestHeaderSize = kV5HeaderSize;

// Colour space types of the V4 and V5 headers; the last two name a profile and exist only in V5 headers.
constexpr uint32_t kLcsCalibratedRgb = 0;
constexpr uint32_t kLcsSRgb = 0x73524742;          // 'sRGB'
constexpr uint32_t kLcsWindowsColorSpace = 0x57696E20;  // 'Win '
constexpr uint32_t kProfileLinked = 0x4C494E4B;    // 'LINK'
constexpr uint32_t kProfileEmbedded = 0x4D424544;  // 'MBED'

// Pictures from this size on get their own mapping with transparent huge pages: touching a hundred megabytes
// page by page can cost more than reading the whole file.
constexpr size_t kMappedImageBytes = size_t{1} << 20;

constexpr QRgb kOpaque = 0xFF000000u;
constexpr QRgb kBlack = kOpaque;

[[noreturn]] void Invalid() { throw EInvalidGraphic(); }

uint16_t U16(const uchar* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t U32(const uchar* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

uint32_t Load32(const uchar* p) {
  if constexpr (std::endian::native == std::endian::little) {
    uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
  } else {
    return U32(p);
  }
}

// Reads until size bytes arrived or the device has no more; returns how many arrived.
qint64 ReadUpTo(QIODevice& device, uchar* data, qint64 size) {
  qint64 done = 0;
  while (done < size) {
    const qint64 got = device.read(reinterpret_cast<char*>(data) + done, size - done);
    if (got <= 0) break;
    done += got;
  }
  return done;
}

void ReadExactly(QIODevice& device, uchar* data, qint64 size) {
  if (ReadUpTo(device, data, size) != size) Invalid();
}

// Passes over size bytes. QIODevice::skip gives up after the first short read, which a pipe or socket may
// deliver at any time, so it is called until the bytes are passed or the device has none left.
void SkipExactly(QIODevice& device, qint64 size) {
  while (size > 0) {
    const qint64 skipped = device.skip(size);
    if (skipped <= 0) Invalid();
    size -= skipped;
  }
}

// One colour channel of a 16- or 32-bit pixel: its mask, and the scaling of its (at most eight) top bits to 0..255.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  std::array<uint8_t, 256> scale{};

  uint8_t Of(uint32_t pixel) const { return scale[(pixel & mask) >> shift]; }
};

// A colour mask as the format allows it: its bits lie within the pixel and form one run (or there are none).
bool IsValidMask(uint32_t mask, int bitCount) {
  if (bitCount < 32 && (mask >> bitCount) != 0) return false;
  if (mask == 0) return true;
  const uint32_t run = mask >> std::countr_zero(mask);
  return (run & (run + 1)) == 0;
}

// The channel of a mask that IsValidMask accepted.
Channel MakeChannel(uint32_t mask) {
  Channel channel;
  channel.mask = mask;
  if (mask == 0) return channel;
  const int low = std::countr_zero(mask);
  const int bits = std::popcount(mask);
  const int kept = std::min(bits, 8);
  channel.shift = low + bits - kept;
  const uint32_t max = (1u << kept) - 1;
  for (uint32_t i = 0; i <= max; ++i) channel.scale[i] = static_cast<uint8_t>((i * 255 + max / 2) / max);
  return channel;
}

enum class PixelKind { Indexed1, Indexed4, Indexed8, Masked16, Bgr24, Bgrx32, Masked32 };

struct BmpLayout {
  int32_t width = 0;
  int32_t height = 0;
  bool topDown = false;
  PixelKind kind = PixelKind::Bgr24;
  int bitCount = 0;
  std::array<QRgb, 256> palette{};
  std::array<uint32_t, 3> masks{};
  // RLE8 or RLE4: the pixels are a stream of run-length codes, bottom row first.
  bool runLength = false;
  qint64 stride = 0;
  qint64 rowBytes = 0;
  // The bytes of all rows; the last row may lack its padding. For run-length codes, the bytes from the first code
  // to the file's end, -1 when unknown.
  qint64 pixelBytes = 0;
};

PixelKind KindFor(int bitCount, bool masked) {
  switch (bitCount) {
    case 1: return PixelKind::Indexed1;
    case 4: return PixelKind::Indexed4;
    case 8: return PixelKind::Indexed8;
    case 24: return PixelKind::Bgr24;
    case 16: return PixelKind::Masked16;
    case 32: return masked ? PixelKind::Masked32 : PixelKind::Bgrx32;
    default: Invalid();
  }
}

bool IsHeaderSize(uint32_t size) {
  return size == kCoreHeaderSize || size == kInfoHeaderSize || size == kV2HeaderSize || size == kV3HeaderSize ||
         size == kV4HeaderSize || size == kV5HeaderSize;
}

// The colour masks of a BI_BITFIELDS picture: red, green, blue and, from the V3 header on, alpha. Each lies within
// the pixel and is one run of bits, and no two share a bit.
void CheckMasks(const std::array<uint32_t, 3>& masks, uint32_t alpha, int bitCount) {
  uint32_t seen = 0;
  for (const uint32_t mask : {masks[0], masks[1], masks[2], alpha}) {
    if (!IsValidMask(mask, bitCount) || (seen & mask) != 0) Invalid();
    seen |= mask;
  }
}

// The fields that only V4 and V5 headers have: the colour space type, and in a V5 header the rendering intent, the
// place of a colour profile and the reserved field. fileSize is -1 when unknown.
void CheckColorSpace(const uchar* info, uint32_t headerSize, qint64 fileSize) {
  const uint32_t csType = U32(info + 56);
  const bool profile = csType == kProfileLinked || csType == kProfileEmbedded;
  if (csType != kLcsCalibratedRgb && csType != kLcsSRgb && csType != kLcsWindowsColorSpace &&
      !(profile && headerSize == kV5HeaderSize))
    Invalid();
  if (headerSize < kV5HeaderSize) return;
  // 0 where the writer names no intent; otherwise business, graphics, images or absolute colorimetric.
  const uint32_t intent = U32(info + 108);
  if (intent != 0 && intent != 1 && intent != 2 && intent != 4 && intent != 8) Invalid();
  if (U32(info + 120) != 0) Invalid();
  if (profile) {
    // The profile lies after the header and inside the file; its offset counts from the header's start.
    const qint64 profileStart = kFileHeaderSize + qint64{U32(info + 112)};
    const qint64 profileEnd = profileStart + qint64{U32(info + 116)};
    if (profileStart < kFileHeaderSize + kV5HeaderSize || (fileSize >= 0 && profileEnd > fileSize)) Invalid();
  }
}

// Reads and checks the headers and the palette and leaves the device at the first pixel row. available is the
// number of bytes from the file's start to the device's end, or -1 when unknown. Returns false for an empty file.
//
// Every field whose value the format fixes or bounds is checked: the reserved fields and the planes are what the
// format demands, sizes, bit counts, compressions and colour space types are among those it defines, colour
// masks are single runs of bits within the pixel that do not overlap and not all empty, palette counts fit the bit
// count, run-length pictures are bottom-up, and the pixel data begins after the headers, masks and colour table and
// ends within the file (run-length codes begin within it and say themselves where they end). Fields that only repeat
// what the file itself shows (bfSize, biSizeImage) or describe it for printing (the resolution) are left alone:
// writers fill them in differently, and the pixel data is measured against the file's real size instead.
bool ReadLayout(QIODevice& device, qint64 available, BmpLayout& layout) {
  uchar head[kFileHeaderSize + kLargestHeaderSize];
  const qint64 got = ReadUpTo(device, head, kFileHeaderSize);
  if (got == 0) return false;
  if (got < kFileHeaderSize || head[0] != 'B' || head[1] != 'M') Invalid();
  if (U16(head + 6) != 0 || U16(head + 8) != 0) Invalid();  // bfReserved1 and bfReserved2
  const uint32_t offBits = U32(head + 10);

  uchar* const info = head + kFileHeaderSize;
  ReadExactly(device, info, 4);
  const uint32_t headerSize = U32(info);
  if (!IsHeaderSize(headerSize)) Invalid();
  ReadExactly(device, info + 4, headerSize - 4);
  const bool core = headerSize == kCoreHeaderSize;

  int64_t width = 0;
  int64_t height = 0;
  uint32_t planes = 0;
  uint32_t compression = kBiRgb;
  uint32_t colorsUsed = 0;
  uint32_t colorsImportant = 0;
  if (core) {
    width = U16(info + 4);
    height = U16(info + 6);
    planes = U16(info + 8);
    layout.bitCount = U16(info + 10);
    if (layout.bitCount == 16 || layout.bitCount == 32) Invalid();
  } else {
    width = static_cast<int32_t>(U32(info + 4));
    height = static_cast<int32_t>(U32(info + 8));
    planes = U16(info + 12);
    layout.bitCount = U16(info + 14);
    compression = U32(info + 16);
    colorsUsed = U32(info + 32);
    colorsImportant = U32(info + 36);
  }
  if (planes != 1) Invalid();
  layout.topDown = height < 0;
  height = std::abs(height);
  if (width <= 0 || height == 0) Invalid();
  // Both factors are below 2^32, so the product cannot wrap; the cap keeps every later size small.
  if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxBmpImageBytes / sizeof(QRgb)) Invalid();
  layout.width = static_cast<int32_t>(width);
  layout.height = static_cast<int32_t>(height);

  const bool masked = compression == kBiBitfields;
  layout.runLength = (compression == kBiRle8 && layout.bitCount == 8) || (compression == kBiRle4 && layout.bitCount == 4);
  if (compression != kBiRgb && !layout.runLength && !(masked && (layout.bitCount == 16 || layout.bitCount == 32)))
    Invalid();
  // The codes' deltas and line ends move upwards through a bottom-up picture only.
  if (layout.runLength && layout.topDown) Invalid();
  layout.kind = KindFor(layout.bitCount, masked);
  if (headerSize >= kV4HeaderSize) CheckColorSpace(info, headerSize, available);

  // position counts the bytes read so far; the pixel data cannot begin before earliest.
  qint64 position = kFileHeaderSize + headerSize;
  if (masked) {
    uchar* const maskBytes = info + kInfoHeaderSize;
    if (headerSize == kInfoHeaderSize) {
      // A plain info header is followed by the three masks; the larger headers hold them at the same place.
      ReadExactly(device, maskBytes, 12);
      position += 12;
    }
    for (int i = 0; i < 3; ++i) layout.masks[i] = U32(maskBytes + 4 * i);
    const uint32_t alpha = headerSize >= kV3HeaderSize ? U32(maskBytes + 12) : 0;
    CheckMasks(layout.masks, alpha, layout.bitCount);
    // Without any colour mask every pixel would be black, whatever the file holds.
    if ((layout.masks[0] | layout.masks[1] | layout.masks[2]) == 0) Invalid();
    if (layout.bitCount == 32 && layout.masks == std::array<uint32_t, 3>{0xFF0000, 0xFF00, 0xFF})
      layout.kind = PixelKind::Bgrx32;
  } else if (layout.bitCount == 16) {
    layout.masks = {0x7C00, 0x03E0, 0x001F};
  }

  layout.palette.fill(kBlack);
  if (layout.bitCount <= 8) {
    const uint32_t full = 1u << layout.bitCount;
    const uint32_t entries = core || colorsUsed == 0 ? full : colorsUsed;
    if (entries > full || colorsImportant > entries) Invalid();
    const int entrySize = core ? 3 : 4;
    std::array<uchar, 256 * 4> table;
    ReadExactly(device, table.data(), entries * entrySize);
    for (uint32_t i = 0; i < entries; ++i) {
      const uchar* e = table.data() + i * entrySize;
      layout.palette[i] = qRgb(e[2], e[1], e[0]);
    }
    position += entries * entrySize;
  }
  qint64 earliest = position;
  if (layout.bitCount > 8) {
    // Deeper pictures may carry a colour table for palette displays; it is skipped, but it has to fit.
    if (colorsImportant > colorsUsed) Invalid();
    earliest += qint64{colorsUsed} * 4;
  }
  if (offBits < earliest) Invalid();

  layout.stride = (width * layout.bitCount + 31) / 32 * 4;
  layout.rowBytes = (width * layout.bitCount + 7) / 8;
  if (layout.runLength) {
    // The codes say themselves where the picture ends; they have to begin within the file.
    if (available >= 0 && offBits > available) Invalid();
    layout.pixelBytes = available >= 0 ? available - offBits : -1;
    if (offBits > position) SkipExactly(device, offBits - position);
    return true;
  }
  // The last row may lack its padding; anything shorter is truncated.
  layout.pixelBytes = layout.stride * (height - 1) + layout.rowBytes;
  if (available >= 0 && offBits + layout.pixelBytes > available) Invalid();
  if (offBits > position) SkipExactly(device, offBits - position);
  return true;
}

void Expand1(const uchar* src, QRgb* dst, int width, const QRgb* palette) {
  int x = 0;
  for (; x + 8 <= width; x += 8, ++src)
    for (int k = 0; k < 8; ++k) dst[x + k] = palette[(*src >> (7 - k)) & 1];
  for (int k = 0; x < width; ++x, ++k) dst[x] = palette[(*src >> (7 - k)) & 1];
}

void Expand4(const uchar* src, QRgb* dst, int width, const QRgb* palette) {
  int x = 0;
  for (; x + 2 <= width; x += 2, ++src) {
    dst[x] = palette[*src >> 4];
    dst[x + 1] = palette[*src & 0x0F];
  }
  if (x < width) dst[x] = palette[*src >> 4];
}

void Expand8(const uchar* src, QRgb* dst, int width, const QRgb* palette) {
  for (int x = 0; x < width; ++x) dst[x] = palette[src[x]];
}

// The hot loop of panorama loading: four BGR pixels are three 32-bit words.
void Expand24(const uchar* src, QRgb* dst, int width) {
  int x = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; x + 4 <= width; x += 4, src += 12) {
      const uint32_t w0 = Load32(src);
      const uint32_t w1 = Load32(src + 4);
      const uint32_t w2 = Load32(src + 8);
      dst[x] = kOpaque | w0;
      dst[x + 1] = kOpaque | w0 >> 24 | w1 << 8;
      dst[x + 2] = kOpaque | w1 >> 16 | w2 << 16;
      dst[x + 3] = kOpaque | w2 >> 8;
    }
  }
  for (; x < width; ++x, src += 3) dst[x] = qRgb(src[2], src[1], src[0]);
}

void Expand32(const uchar* src, QRgb* dst, int width) {
  for (int x = 0; x < width; ++x) dst[x] = kOpaque | Load32(src + 4 * x);
}

struct MaskedPixels {
  Channel red;
  Channel green;
  Channel blue;

  explicit MaskedPixels(const std::array<uint32_t, 3>& masks)
      : red(MakeChannel(masks[0])), green(MakeChannel(masks[1])), blue(MakeChannel(masks[2])) {}

  QRgb Of(uint32_t pixel) const { return qRgb(red.Of(pixel), green.Of(pixel), blue.Of(pixel)); }
};

// Reads the pixel rows in chunks and hands each row to expand(source, scanline, width).
template <class Expand>
void ReadRows(QIODevice& device, const BmpLayout& layout, QImage& image, Expand expand) {
  const qint64 rowsPerChunk = std::clamp<qint64>(kChunkBytes / layout.stride, 1, layout.height);
  auto chunk = std::make_unique_for_overwrite<uchar[]>(rowsPerChunk * layout.stride);
  uchar* const bits = image.bits();
  const qsizetype bytesPerLine = image.bytesPerLine();
  qint64 rows = 0;
  for (qint64 first = 0; first < layout.height; first += rows) {
    rows = std::min<qint64>(rowsPerChunk, layout.height - first);
    const qint64 wanted = rows * layout.stride;
    const bool last = first + rows == layout.height;
    const qint64 needed = last ? wanted - (layout.stride - layout.rowBytes) : wanted;
    if (ReadUpTo(device, chunk.get(), wanted) < needed) Invalid();
    for (qint64 r = 0; r < rows; ++r) {
      const qint64 fileRow = first + r;
      const qint64 y = layout.topDown ? fileRow : layout.height - 1 - fileRow;
      expand(chunk.get() + r * layout.stride, reinterpret_cast<QRgb*>(bits + y * bytesPerLine), layout.width);
    }
  }
}

void ReadPixels(QIODevice& device, const BmpLayout& layout, QImage& image) {
  const QRgb* palette = layout.palette.data();
  switch (layout.kind) {
    case PixelKind::Indexed1:
      ReadRows(device, layout, image, [palette](const uchar* s, QRgb* d, int w) { Expand1(s, d, w, palette); });
      break;
    case PixelKind::Indexed4:
      ReadRows(device, layout, image, [palette](const uchar* s, QRgb* d, int w) { Expand4(s, d, w, palette); });
      break;
    case PixelKind::Indexed8:
      ReadRows(device, layout, image, [palette](const uchar* s, QRgb* d, int w) { Expand8(s, d, w, palette); });
      break;
    case PixelKind::Bgr24:
      ReadRows(device, layout, image, Expand24);
      break;
    case PixelKind::Bgrx32:
      ReadRows(device, layout, image, Expand32);
      break;
    case PixelKind::Masked16: {
      const MaskedPixels masked(layout.masks);
      if (int64_t{layout.width} * layout.height < 65536) {
        ReadRows(device, layout, image, [&masked](const uchar* s, QRgb* d, int w) {
          for (int x = 0; x < w; ++x) d[x] = masked.Of(U16(s + 2 * x));
        });
        break;
      }
      // From as many pixels as there are 16-bit values on, one table of all their colours is quicker.
      std::vector<QRgb> colours(65536);
      for (uint32_t v = 0; v < colours.size(); ++v) colours[v] = masked.Of(v);
      const QRgb* table = colours.data();
      ReadRows(device, layout, image, [table](const uchar* s, QRgb* d, int w) {
        for (int x = 0; x < w; ++x) d[x] = table[U16(s + 2 * x)];
      });
      break;
    }
    case PixelKind::Masked32: {
      const MaskedPixels masked(layout.masks);
      ReadRows(device, layout, image, [&masked](const uchar* s, QRgb* d, int w) {
        for (int x = 0; x < w; ++x) d[x] = masked.Of(Load32(s + 4 * x));
      });
      break;
    }
  }
}

// The bytes of a device one at a time, read in chunks: at most limit bytes, or up to the device's end for -1.
class CodeBytes {
public:
  CodeBytes(QIODevice& device, qint64 limit)
      : device_(device),
        limit_(limit),
        buffer_(std::make_unique_for_overwrite<uchar[]>(
            static_cast<size_t>(limit >= 0 ? std::min(limit, kCodeChunkBytes) : kCodeChunkBytes))),
        capacity_(limit >= 0 ? std::min(limit, kCodeChunkBytes) : kCodeChunkBytes) {}

  // False when the bytes have run out.
  bool More() { return next_ != end_ || Refill(); }

  // The next byte; the picture is invalid when there is none.
  uchar Next() {
    if (next_ == end_ && !Refill()) Invalid();
    return *next_++;
  }

  // The next count bytes where the chunk read holds them all, else null and nothing taken.
  const uchar* Take(int count) {
    if (end_ - next_ < count) return nullptr;
    const uchar* const taken = next_;
    next_ += count;
    return taken;
  }

private:
  bool Refill() {
    const qint64 wanted = limit_ >= 0 ? std::min(limit_, capacity_) : capacity_;
    if (wanted <= 0) return false;
    const qint64 got = device_.read(reinterpret_cast<char*>(buffer_.get()), wanted);
    if (got <= 0) return false;
    if (limit_ >= 0) limit_ -= got;
    next_ = buffer_.get();
    end_ = next_ + got;
    return true;
  }

  QIODevice& device_;
  qint64 limit_;
  std::unique_ptr<uchar[]> buffer_;
  qint64 capacity_;
  const uchar* next_ = nullptr;
  const uchar* end_ = nullptr;
};

// Decodes the run-length codes of an RLE8 (bits 8) or RLE4 (bits 4) picture. Each code is two bytes: a count and
// the palette index (RLE8) or the two alternating indexes (RLE4) of that many pixels; a count of 0 makes the second
// byte an escape: 0 ends the row, 1 ends the picture, 2 moves right and up by the next two bytes, and 3 to 255
// give that many pixels literally, padded to an even number of bytes. Pixels the codes leave out take the
// palette's first colour.
//
// A row reaches as far as it would uncompressed, padding included: encoders write whole padded rows (ImageMagick
// does), and the pixels beyond the picture's right edge are dropped. A code that reaches beyond that or beyond the
// top row, and codes that end before the picture does, make the picture invalid; the end-of-picture code may be
// missing after the top row has ended.
template <int Bits>
void DecodeRunLength(CodeBytes& in, const BmpLayout& layout, QImage& image) {
  const QRgb* const palette = layout.palette.data();
  const QRgb background = palette[0];
  const int width = layout.width;
  const int height = layout.height;
  // Below 2^28 + 8, as the picture holds fewer than 2^28 pixels.
  const int rowEnd = static_cast<int>(layout.stride * 8 / Bits);
  uchar* const bits = image.bits();
  const qsizetype bytesPerLine = image.bytesPerLine();
  // The file's row y (0 at the bottom) in the picture.
  auto row = [&](int y) { return reinterpret_cast<QRgb*>(bits + qsizetype{height - 1 - y} * bytesPerLine); };
  // The next pixel the codes give, in file rows: a code reaches only pixels after it.
  int x = 0;
  int y = 0;
  // Gives the pixels from (x, y) to (toX, toY) the background; toY may be the height, the end of the picture.
  auto leaveOutTo = [&](int toX, int toY) {
    for (; y < toY; ++y, x = 0) std::fill(row(y) + std::min(x, width), row(y) + width, background);
    if (y < height) std::fill(row(y) + std::min(x, width), row(y) + std::min(toX, width), background);
    x = toX;
  };
  for (;;) {
    if (y == height && !in.More()) return;
    const int count = in.Next();
    const int code = in.Next();
    if (count > 0) {
      if (y == height || count > rowEnd - x) Invalid();
      // The pixels of the run within the picture; the rest lie in the row's padding.
      const int shown = std::clamp(width - x, 0, count);
      if (shown > 0) {
        QRgb* const out = row(y) + x;
        if constexpr (Bits == 8) {
          std::fill(out, out + shown, palette[code]);
        } else {
          const QRgb pair[2] = {palette[code >> 4], palette[code & 0x0F]};
          for (int i = 0; i < shown; ++i) out[i] = pair[i & 1];
        }
      }
      x += count;
      continue;
    }
    switch (code) {
      case 0:
        if (y == height) Invalid();
        leaveOutTo(0, y + 1);
        break;
      case 1:
        leaveOutTo(0, height);
        return;
      case 2: {
        const int right = in.Next();
        const int up = in.Next();
        if (y == height || right > rowEnd - x || up >= height - y) Invalid();
        leaveOutTo(x + right, y + up);
        break;
      }
      default: {
        if (y == height || code > rowEnd - x) Invalid();
        const int shown = std::clamp(width - x, 0, code);
        QRgb* const out = shown > 0 ? row(y) + x : nullptr;
        if constexpr (Bits == 8) {
          if (const uchar* const indexes = in.Take(code)) {
            for (int i = 0; i < shown; ++i) out[i] = palette[indexes[i]];
          } else {
            for (int i = 0; i < code; ++i) {
              const uchar index = in.Next();
              if (i < shown) out[i] = palette[index];
            }
          }
          if (code % 2 != 0) in.Next();
        } else {
          const int bytes = (code + 1) / 2;
          for (int i = 0; i < bytes; ++i) {
            const uchar pair = in.Next();
            if (2 * i < shown) out[2 * i] = palette[pair >> 4];
            if (2 * i + 1 < shown) out[2 * i + 1] = palette[pair & 0x0F];
          }
          if (bytes % 2 != 0) in.Next();
        }
        x += code;
        break;
      }
    }
  }
}

void ReadRunLengthPixels(QIODevice& device, const BmpLayout& layout, QImage& image) {
  CodeBytes in(device, layout.pixelBytes);
  if (layout.bitCount == 8) {
    DecodeRunLength<8>(in, layout, image);
  } else {
    DecodeRunLength<4>(in, layout, image);
  }
}

#ifdef PANOLOT_POSIX_FILES
struct Mapping {
  void* address;
  size_t length;
};

void Unmap(void* info) {
  const auto* mapping = static_cast<Mapping*>(info);
  ::munmap(mapping->address, mapping->length);
  delete mapping;
}

#endif

QImage PlainImage(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  if (image.isNull()) Invalid();
  return image;
}

// An uninitialised RGB32 image; raises EInvalidGraphic when its memory cannot be had.
QImage AllocateImage(int width, int height) {
#ifndef PANOLOT_POSIX_FILES
  return PlainImage(width, height);
#else
  const qsizetype bytesPerLine = qsizetype{width} * 4;
  const size_t length = static_cast<size_t>(bytesPerLine) * static_cast<size_t>(height);
  if (length < kMappedImageBytes) return PlainImage(width, height);
  auto mapping = std::make_unique<Mapping>();
  mapping->length = length;
  mapping->address = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping->address == MAP_FAILED) Invalid();
  // Only a hint: without huge pages the mapping works as well, page by page.
  ::madvise(mapping->address, length, MADV_HUGEPAGE);
  uchar* const pixels = static_cast<uchar*>(mapping->address);
  QImage image(pixels, width, height, bytesPerLine, QImage::Format_RGB32, Unmap, mapping.get());
  if (image.isNull()) {
    Unmap(mapping.release());
    Invalid();
  }
  // From here the image unmaps the memory when its last copy goes.
  mapping.release();
  return image;
#endif
}

}  // namespace

QImage ReadBmp(QIODevice& device) {
  const qint64 available = device.isSequential() ? -1 : device.size() - device.pos();
  BmpLayout layout;
  if (!ReadLayout(device, available, layout)) return QImage();
  if (layout.runLength) {
    // A few bytes of codes may fill any picture, so their number bounds nothing: the picture is allocated at once
    // (within the reader's limit), and memory beyond it is one chunk of codes.
    QImage image = AllocateImage(layout.width, layout.height);
    ReadRunLengthPixels(device, layout, image);
    return image;
  }
  if (available < 0) {
    // Without a size the header's claims cannot be checked before the picture is allocated: the pixel bytes
    // are gathered first, in memory that grows only as they arrive, and the picture is read from them.
    QByteArray pixels;
    while (pixels.size() < layout.pixelBytes) {
      const qint64 step = std::min<qint64>(std::max<qint64>(pixels.size(), kChunkBytes), layout.pixelBytes - pixels.size());
      const qsizetype before = pixels.size();
      pixels.resize(before + step);
      const qint64 got = ReadUpTo(device, reinterpret_cast<uchar*>(pixels.data()) + before, step);
      if (got < step) Invalid();
    }
    QBuffer buffer(&pixels);
    buffer.open(QIODevice::ReadOnly);
    QImage image = AllocateImage(layout.width, layout.height);
    ReadPixels(buffer, layout, image);
    return image;
  }
  QImage image = AllocateImage(layout.width, layout.height);
  ReadPixels(device, layout, image);
  return image;
}

QImage ReadBmpFile(const QString& path) {
  return ReadBmpFileAt(platform::NativeFileName(path));
}

QImage ReadBmpFileAt(const std::string& nativePath) {
  const std::string& name = nativePath;
#ifndef PANOLOT_POSIX_FILES
  QFile file(platform::FileNameFromNative(nativePath));
  if (!QFileInfo(file.fileName()).isFile()) throw EFOpenError(name, OpenErrorReason(EACCES));
  if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) throw EFOpenError(name, file.errorString().toStdString());
  return ReadBmp(file);
#else
  // Only regular files are read: a FIFO, a terminal or a device such as /dev/zero would block the program or
  // never end. The name is looked at before it is opened, since opening some devices already does something,
  // and the opened file once more, in case the name has been pointed elsewhere in between. Opening without
  // blocking keeps even that moment from waiting for a FIFO's writer.
  // The system would take a name with a NUL character for the shorter name before it.
  if (nativePath.find('\0') != std::string::npos) throw EFOpenError(name, OpenErrorReason(ENOENT));
  const char* const encoded = nativePath.c_str();
  struct stat status {};
  if (::stat(encoded, &status) != 0) throw EFOpenError(name, OpenErrorReason(errno));
  if (!S_ISREG(status.st_mode)) throw EFOpenError(name, OpenErrorReason(EACCES));
  const int fd = ::open(encoded, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) throw EFOpenError(name, OpenErrorReason(errno));
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    throw EFOpenError(name, OpenErrorReason(EACCES));
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  QFile file;
  // Unbuffered: the chunks go straight from the file into the reader's buffer.
  if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    throw EFOpenError(name, OpenErrorReason(EIO));
  }
  return ReadBmp(file);
#endif
}

std::string OpenErrorReason(int errorNumber) {
  switch (errorNumber) {
    case EACCES:
    case EPERM:
    case EISDIR:
      return "Zugriff verweigert";
    case ENOENT:
      return "Das System kann die angegebene Datei nicht finden";
    case ENOTDIR:
      return "Das System kann den angegebenen Pfad nicht finden";
    case EBUSY:
    case ETXTBSY:
      return "Der Prozess kann nicht auf die Datei zugreifen, da sie von einem anderen Prozess verwendet wird";
    case EMFILE:
    case ENFILE:
      return "Das System kann die Datei nicht öffnen";
    case ENAMETOOLONG:
      return "Der Dateiname oder die Erweiterung ist zu lang";
    default:
      return "Systemfehler (Code " + std::to_string(errorNumber) + ")";
  }
}
