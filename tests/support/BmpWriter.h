#pragma once

// Makes Windows bitmap files for tests and benchmarks: every kind the panorama reader accepts (run-length
// compressed ones from codes given by hand), and the byte offsets of the header fields that tests overwrite to make
// damaged files. Standard library only.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace bmptest {

enum class BmpHeader { Core, Info, V4, V5 };

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiJpeg = 4;
constexpr uint32_t kBiPng = 5;

// Offsets of fields in a file with a BITMAPINFOHEADER, V4 or V5 header.
constexpr size_t kFileSizeAt = 2;
constexpr size_t kOffBitsAt = 10;
constexpr size_t kHeaderSizeAt = 14;
constexpr size_t kWidthAt = 18;
constexpr size_t kHeightAt = 22;
constexpr size_t kBitCountAt = 28;
constexpr size_t kCompressionAt = 30;
constexpr size_t kSizeImageAt = 34;
constexpr size_t kPlanesAt = 26;
constexpr size_t kClrUsedAt = 46;
constexpr size_t kClrImportantAt = 50;
// The first colour mask: after a 40-byte header for BI_BITFIELDS, inside V4 and V5 headers.
constexpr size_t kMasksAt = 54;
// Fields of V4 and V5 headers only.
constexpr size_t kAlphaMaskAt = 66;
constexpr size_t kCsTypeAt = 70;
constexpr size_t kIntentAt = 122;
constexpr size_t kProfileDataAt = 126;
constexpr size_t kProfileSizeAt = 130;
constexpr size_t kV5ReservedAt = 134;

// Colour space types of V4 and V5 headers.
constexpr uint32_t kLcsSRgb = 0x73524742;
constexpr uint32_t kLcsWindowsColorSpace = 0x57696E20;
constexpr uint32_t kProfileEmbedded = 0x4D424544;

struct BmpShape {
  int32_t width = 5;
  int32_t height = 3;
  uint16_t bitCount = 24;
  bool topDown = false;
  BmpHeader header = BmpHeader::Info;
  uint32_t compression = kBiRgb;
  // Red, green and blue masks, written for BI_BITFIELDS.
  std::array<uint32_t, 3> masks{};
  // 0xRRGGBB entries for bit counts up to 8. Fewer than 2^bitCount entries are declared in biClrUsed;
  // a core header always gets 2^bitCount entries, padded with black.
  std::vector<uint32_t> palette;
  // Extra bytes between the palette and the pixel data, reached through bfOffBits.
  uint32_t gap = 0;
};

// The size in bytes of one row padded to four bytes.
inline uint64_t BmpStride(int32_t width, uint16_t bitCount) {
  return (static_cast<uint64_t>(width) * bitCount + 31) / 32 * 4;
}

namespace detail {

inline void PutLE(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

inline uint32_t PaletteEntries(const BmpShape& shape) {
  if (shape.bitCount > 8) return 0;
  if (shape.header == BmpHeader::Core) return 1u << shape.bitCount;
  return static_cast<uint32_t>(shape.palette.size());
}

inline std::string Headers(const BmpShape& shape) {
  const bool core = shape.header == BmpHeader::Core;
  const uint32_t headerSize = core ? 12 : shape.header == BmpHeader::Info ? 40 : shape.header == BmpHeader::V4 ? 108 : 124;
  const bool masksAfterHeader = shape.header == BmpHeader::Info && shape.compression == kBiBitfields;
  const uint32_t entries = PaletteEntries(shape);
  const uint64_t offBits = 14 + headerSize + (masksAfterHeader ? 12 : 0) + entries * (core ? 3 : 4) + shape.gap;
  const uint64_t pixelBytes = BmpStride(shape.width, shape.bitCount) * static_cast<uint64_t>(shape.height);

  std::string out;
  out += "BM";
  PutLE(out, offBits + pixelBytes, 4);
  PutLE(out, 0, 4);
  PutLE(out, offBits, 4);
  PutLE(out, headerSize, 4);
  if (core) {
    PutLE(out, static_cast<uint32_t>(shape.width), 2);
    PutLE(out, static_cast<uint32_t>(shape.height), 2);
    PutLE(out, 1, 2);
    PutLE(out, shape.bitCount, 2);
  } else {
    PutLE(out, static_cast<uint32_t>(shape.width), 4);
    PutLE(out, static_cast<uint32_t>(shape.topDown ? -shape.height : shape.height), 4);
    PutLE(out, 1, 2);
    PutLE(out, shape.bitCount, 2);
    PutLE(out, shape.compression, 4);
    PutLE(out, pixelBytes, 4);
    PutLE(out, 2835, 4);
    PutLE(out, 2835, 4);
    const bool fullPalette = shape.bitCount <= 8 && entries == (1u << shape.bitCount);
    PutLE(out, fullPalette ? 0 : entries, 4);
    PutLE(out, 0, 4);
    if (shape.header != BmpHeader::Info) {
      for (uint32_t mask : shape.masks) PutLE(out, mask, 4);
      PutLE(out, 0, 4);           // alpha mask
      PutLE(out, kLcsSRgb, 4);
      out.append(36 + 12, '\0');  // endpoints and gamma, unused for sRGB
      if (shape.header == BmpHeader::V5) out.append(16, '\0');
    }
  }
  if (masksAfterHeader)
    for (uint32_t mask : shape.masks) PutLE(out, mask, 4);
  for (uint32_t i = 0; i < entries; ++i) {
    const uint32_t rgb = i < shape.palette.size() ? shape.palette[i] : 0;
    PutLE(out, rgb & 0xFFFFFF, core ? 3 : 4);
  }
  out.append(shape.gap, '\0');
  return out;
}

// Encodes image row y (0 on top) into row, which holds one padded file row.
template <class PixelFn>
void EncodeRow(const BmpShape& shape, int32_t y, PixelFn& pixel, unsigned char* row) {
  const int32_t w = shape.width;
  switch (shape.bitCount) {
    case 1:
    case 4:
    case 8: {
      const int perByte = 8 / shape.bitCount;
      for (int32_t x = 0; x < w; ++x) {
        const int shift = 8 - shape.bitCount * (x % perByte + 1);
        const uint32_t index = static_cast<uint32_t>(pixel(x, y)) & ((1u << shape.bitCount) - 1);
        row[x / perByte] = static_cast<unsigned char>(row[x / perByte] | (index << shift));
      }
      break;
    }
    case 16:
      for (int32_t x = 0; x < w; ++x) {
        const uint32_t v = static_cast<uint32_t>(pixel(x, y));
        row[2 * x] = static_cast<unsigned char>(v);
        row[2 * x + 1] = static_cast<unsigned char>(v >> 8);
      }
      break;
    case 24:
      for (int32_t x = 0; x < w; ++x) {
        const uint32_t v = static_cast<uint32_t>(pixel(x, y));
        row[3 * x] = static_cast<unsigned char>(v);
        row[3 * x + 1] = static_cast<unsigned char>(v >> 8);
        row[3 * x + 2] = static_cast<unsigned char>(v >> 16);
      }
      break;
    case 32:
      for (int32_t x = 0; x < w; ++x) {
        const uint32_t v = static_cast<uint32_t>(pixel(x, y));
        for (int b = 0; b < 4; ++b) row[4 * x + b] = static_cast<unsigned char>(v >> (8 * b));
      }
      break;
    default:
      // Any other bit count gets zero pixels; tests use it only for files the reader must reject.
      break;
  }
}

template <class Out, class PixelFn>
void WriteTo(Out& out, const BmpShape& shape, PixelFn& pixel) {
  const std::string headers = Headers(shape);
  out(headers.data(), headers.size());
  const uint64_t stride = BmpStride(shape.width, shape.bitCount);
  std::vector<unsigned char> row(stride);
  for (int32_t i = 0; i < shape.height; ++i) {
    const int32_t y = shape.topDown ? i : shape.height - 1 - i;
    std::fill(row.begin(), row.end(), 0);
    EncodeRow(shape, y, pixel, row.data());
    out(reinterpret_cast<const char*>(row.data()), row.size());
  }
}

}  // namespace detail

// The bytes of a bitmap file. pixel(x, y) gives the raw value of column x in row y (row 0 on top): a palette
// index up to 8 bits, 0xRRGGBB for 24 bits, the packed value for 16 and 32 bits.
template <class PixelFn>
std::string BmpBytes(const BmpShape& shape, PixelFn pixel) {
  std::string bytes;
  auto append = [&bytes](const char* data, size_t size) { bytes.append(data, size); };
  detail::WriteTo(append, shape, pixel);
  return bytes;
}

// Writes a bitmap file row by row, so that full-size panoramas are quick to make; raises std::runtime_error
// when the file cannot be written.
template <class PixelFn>
void WriteBmpFile(const std::string& path, const BmpShape& shape, PixelFn pixel) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!file) throw std::runtime_error("cannot create " + path);
  bool ok = true;
  auto write = [&](const char* data, size_t size) { ok = ok && std::fwrite(data, 1, size, file.get()) == size; };
  detail::WriteTo(write, shape, pixel);
  if (!ok || std::fclose(file.release()) != 0) throw std::runtime_error("cannot write " + path);
}

// The bytes of a run-length compressed bitmap (shape.compression kBiRle8 or kBiRle4): the headers and palette of
// the shape, then the codes as given, which the file's sizes count.
inline std::string RunLengthBmpBytes(const BmpShape& shape, const std::string& codes) {
  std::string bytes = detail::Headers(shape);
  const uint64_t fileSize = bytes.size() + codes.size();
  for (int i = 0; i < 4; ++i) bytes.at(kFileSizeAt + i) = static_cast<char>((fileSize >> (8 * i)) & 0xFF);
  if (shape.header != BmpHeader::Core) {
    for (int i = 0; i < 4; ++i) bytes.at(kSizeImageAt + i) = static_cast<char>((codes.size() >> (8 * i)) & 0xFF);
  }
  return bytes + codes;
}

// Overwrites a little-endian field of a file made by BmpBytes.
inline void PutLE32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline void PutLE16(std::string& bytes, size_t at, uint16_t value) {
  bytes.at(at) = static_cast<char>(value & 0xFF);
  bytes.at(at + 1) = static_cast<char>(value >> 8);
}

}  // namespace bmptest
