/*
 * Checks ReadBmp and ReadBmpFile against bitmaps whose pixels are computed from their coordinates.
 * For accepted pictures a pair of functions of (x, y) drives both sides: one gives the value
 * stored in the file, the other the colour the reader must return, so the two have to be changed
 * together. The _data functions put the built bytes into test rows, and the slot of the same name
 * then runs once per row. Rejected files mostly start as a valid bitmap with a field overwritten
 * or the end cut off. The remaining tests work on real files, FIFOs and pipes, because opening,
 * blocking and growing cannot be shown in memory.
 */
#include "mainwindow/BmpReader.h"

#include "core/Errors.h"
#include "tests/support/BmpWriter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

using namespace bmptest;

namespace {

using RawFn = std::function<uint32_t(int, int)>;
using ColourFn = std::function<QRgb(int, int)>;

// The length is passed along because bitmap bytes contain zeros; without it the copy would end at
// the first one.
QByteArray ToBytes(const std::string& bytes) { return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())); }

// Row 0 is the top row of the picture, whatever the order of rows in the file.
QImage ExpectedImage(int width, int height, const ColourFn& colour) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, colour(x, y));
  return image;
}

// Distinct palette colours, so that a wrong index shows.
uint32_t PaletteRgb(uint32_t i) { return ((i * 53 + 17) & 255) << 16 | ((i * 101 + 5) & 255) << 8 | ((i * 29 + 200) & 255); }

// Because 53 is odd, i * 53 + 17 modulo 256 gives a different red byte for each index below 256,
// so no two entries of a palette coincide. Entry 0 is 0x1105C8, which is not black; that keeps
// "the palette's first colour" apart from "beyond the palette".
std::vector<uint32_t> Palette(uint32_t entries) {
  std::vector<uint32_t> palette(entries);
  for (uint32_t i = 0; i < entries; ++i) palette[i] = PaletteRgb(i);
  return palette;
}

// The remainder keeps each index within the palette. With 7 entries, (0, 0) gives 11 % 7 = 4 and
// (1, 0) gives 72 % 7 = 2. Both the stored pixels and the expected colours are computed through
// it.
uint32_t Index(int x, int y, uint32_t entries) { return static_cast<uint32_t>(x * 61 + y * 97 + 11) % entries; }

// Red depends on x alone, green on y alone and blue on both, so mirrored rows, shifted columns or
// exchanged channels change the result. Pixel (0, 0) is 0x070300 and (1, 0) is 0x2F0325.
uint32_t Rgb24(int x, int y) {
  return static_cast<uint32_t>((x * 40 + 7) & 255) << 16 | static_cast<uint32_t>((y * 90 + 3) & 255) << 8 |
         static_cast<uint32_t>((x * 37 + y * 101) & 255);
}

// A channel value of bits width scaled to 0..255, rounded.
int Scale(uint32_t value, int bits) {
  // Adding half of max before dividing rounds to nearest: 16 of 31 is 16 * 255 + 15 = 4095,
  // divided by 31 gives 132, while plain division would give 131. Used for channels of 4 to 6
  // bits; wider ones are expected to be cut instead, see the 10-10-10 row.
  const uint32_t max = (1u << bits) - 1;
  return static_cast<int>((value * 255 + max / 2) / max);
}

// A device like a pipe: sequential, and each read gives at most `piece` bytes.
class Trickle : public QIODevice {
public:
  // Opens itself, so that a test can hand it to ReadBmp right after construction.
  Trickle(const QByteArray& bytes, qint64 piece) : Bytes(bytes), Piece(piece) { open(QIODevice::ReadOnly); }
  // Makes QIODevice treat the data as a stream without seeking, which sends ReadBmp down its path
  // for sequential devices.
  bool isSequential() const override { return true; }

protected:
  // With a piece of 3 and 100 bytes left, a request for 50 gets 3. Once the bytes are used up
  // count is 0 and nothing is copied.
  qint64 readData(char* data, qint64 maxSize) override {
    const qint64 count = std::min({maxSize, Piece, Bytes.size() - Position});
    std::memcpy(data, Bytes.constData() + Position, static_cast<size_t>(count));
    Position += count;
    return count;
  }
  // QIODevice declares this pure virtual, so it has to exist; -1 reports failure.
  qint64 writeData(const char*, qint64) override { return -1; }

private:
  QByteArray Bytes;
  qint64 Piece;
  // Index of the next byte to hand out; it never passes Bytes.size(), because readData limits
  // count to what is left.
  qint64 Position = 0;
};

// The picture comes back through a parameter because QVERIFY leaves the function with a plain
// return, which needs a void function. The bytes are taken by value since QBuffer wants a
// modifiable array that lives as long as it does.
void ReadFromBuffer(QByteArray bytes, QImage& image) {
  QBuffer buffer(&bytes);
  QVERIFY(buffer.open(QIODevice::ReadOnly));
  image = ReadBmp(buffer);
}

// Sizes are compared before the pixels, so that pixel() is never asked for a point outside the
// image. The first differing pixel ends the comparison and is reported with both colours in hex.
void ComparePixels(const QImage& image, const QImage& expected) {
  QCOMPARE(image.format(), QImage::Format_RGB32);
  QCOMPARE(image.size(), expected.size());
  for (int y = 0; y < expected.height(); ++y)
    for (int x = 0; x < expected.width(); ++x)
      if (image.pixel(x, y) != expected.pixel(x, y))
        QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) is %3 instead of %4")
                             .arg(x)
                             .arg(y)
                             .arg(image.pixel(x, y), 8, 16, QLatin1Char('0'))
                             .arg(expected.pixel(x, y), 8, 16, QLatin1Char('0'))));
}

std::string Valid24() {
  return BmpBytes(BmpShape{}, [](int x, int y) { return Rgb24(x, y); });
}

// The raw values are taken modulo entries, so the picture stays valid with a shortened palette
// too.
std::string Valid8(uint32_t entries = 256) {
  BmpShape shape;
  shape.bitCount = 8;
  shape.palette = Palette(entries);
  return BmpBytes(shape, [entries](int x, int y) { return Index(x, y, entries); });
}

// Works on its own copy, so one valid file can serve many rows. It overwrites four bytes: to
// change a 16-bit field, the value must also carry the field that follows it.
std::string WithField(std::string bytes, size_t at, uint32_t value) {
  PutLE32(bytes, at, value);
  return bytes;
}

// Changes only the header and leaves the pixel data as it was, so the claimed size no longer has
// to match the bytes present. A negative number is stored in two's complement: -5 becomes
// 0xFFFFFFFB.
std::string WithSize(int32_t width, int32_t height, uint16_t bitCount = 24) {
  std::string bytes = WithField(Valid24(), kWidthAt, static_cast<uint32_t>(width));
  PutLE32(bytes, kHeightAt, static_cast<uint32_t>(height));
  PutLE16(bytes, kBitCountAt, bitCount);
  return bytes;
}

}  // namespace

// Qt Test runs the private slots as tests, calling a slot ending in _data first to fill the table
// for the slot it is named after. A new test therefore only needs a slot here and its definition.
class BmpReaderTest : public QObject {
  Q_OBJECT

private slots:
  void readsEachKind_data();
  void readsEachKind();
  void rejectsBrokenFile_data();
  void rejectsBrokenFile();
  void readsRunLengthCodesOfImageMagick();
  void emptyFileGivesNullImage();
  void readsFileByPath();
  void reportsFileThatCannotBeOpened_data();
  void reportsFileThatCannotBeOpened();
  void growingFileReadsAsItWas();
};

namespace {

// raw gives the value stored for a pixel, colour what the reader must make of it. cutBytes are
// dropped from the end of the finished file and must not exceed its length. The order bytes, image
// must match the columns that readsEachKind_data declares before the first call.
void AddKind(const char* name, const BmpShape& shape, const RawFn& raw, const ColourFn& colour, int cutBytes = 0) {
  std::string bytes = BmpBytes(shape, raw);
  bytes.resize(bytes.size() - static_cast<size_t>(cutBytes));
  QTest::newRow(name) << ToBytes(bytes) << ExpectedImage(shape.width, shape.height, colour);
}

// The palette replaces whatever the shape held, so the number of colours is set by entries alone.
void AddIndexed(const char* name, BmpShape shape, uint32_t entries) {
  shape.palette = Palette(entries);
  AddKind(
      name, shape, [entries](int x, int y) { return Index(x, y, entries); },
      [entries](int x, int y) { return 0xFF000000u | PaletteRgb(Index(x, y, entries)); });
}

BmpShape Shape(int width, int height, uint16_t bitCount, BmpHeader header = BmpHeader::Info) {
  BmpShape shape;
  shape.width = width;
  shape.height = height;
  shape.bitCount = bitCount;
  shape.header = header;
  return shape;
}

BmpShape TopDown(BmpShape shape) {
  shape.topDown = true;
  return shape;
}

// The masks only count together with BI_BITFIELDS, hence both are set here. The raw function used
// with this shape has to place its channels where the masks say.
BmpShape Masked(BmpShape shape, uint32_t red, uint32_t green, uint32_t blue) {
  shape.compression = kBiBitfields;
  shape.masks = {red, green, blue};
  return shape;
}

// The stored value and the expected colour differ only in the opaque alpha byte, so this serves
// shapes whose pixels are plain 0xRRGGBB.
void AddRgb24(const char* name, const BmpShape& shape, int cutBytes = 0) {
  AddKind(
      name, shape, [](int x, int y) { return Rgb24(x, y); }, [](int x, int y) { return 0xFF000000u | Rgb24(x, y); },
      cutBytes);
}

// Any bit count other than 8 is taken as RLE4. The RLE8 palette stops at 6 entries, so indexes 0
// to 5 are valid and a row can easily name one beyond it; RLE4 gets all 16.
BmpShape RunLength(int width, int height, uint16_t bitCount) {
  BmpShape shape = Shape(width, height, bitCount);
  shape.compression = bitCount == 8 ? kBiRle8 : kBiRle4;
  shape.palette = Palette(bitCount == 8 ? 6 : 16);
  return shape;
}

// Takes int so that values such as 0xAB need no cast at the call, and appends byte by byte so that
// zeros, which begin the escape codes, are kept.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (const int value : values) bytes.push_back(static_cast<char>(value));
  return bytes;
}

// A run-length picture and the palette indexes it shows, top row first.
void AddRunLength(const char* name, const BmpShape& shape, const std::string& codes,
                  const std::vector<std::vector<uint32_t>>& rows) {
  // rows needs one list per picture row with one index per column; at() throws if a table is too
  // short. Capturing rows by reference is enough, as ExpectedImage calls the function before it
  // returns.
  QTest::newRow(name) << ToBytes(RunLengthBmpBytes(shape, codes))
                      << ExpectedImage(shape.width, shape.height, [&rows](int x, int y) {
                           return 0xFF000000u | PaletteRgb(rows.at(static_cast<size_t>(y)).at(static_cast<size_t>(x)));
                         });
}

}  // namespace

void BmpReaderTest::readsEachKind_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QImage>("expected");

  // 13 pixels take one full byte and 5 bits of the next, then padding to 4 bytes, so both the
  // partly used byte and the padding are covered.
  AddIndexed("1 bit, 13 wide", Shape(13, 3, 1), 2);
  AddIndexed("1 bit, core header", Shape(13, 3, 1, BmpHeader::Core), 2);
  AddIndexed("4 bit, full palette", Shape(5, 3, 4), 16);
  AddIndexed("4 bit, 5 colours", Shape(5, 3, 4), 5);
  AddIndexed("8 bit, full palette", Shape(5, 3, 8), 256);
  AddIndexed("8 bit, 7 colours", Shape(5, 3, 8), 7);
  AddIndexed("8 bit, top-down", TopDown(Shape(5, 3, 8)), 256);
  AddIndexed("8 bit, core header", Shape(5, 3, 8, BmpHeader::Core), 256);
  AddIndexed("8 bit, V5 header", Shape(5, 3, 8, BmpHeader::V5), 256);
  {
    BmpShape shape = Shape(5, 3, 8);
    // With 3 entries only column 0 (index 0) is inside the palette; columns 1 to 4 store 60, 120,
    // 180 and 240.
    shape.palette = Palette(3);
    AddKind(
        "8 bit, index beyond the palette is black", shape, [](int x, int) { return x * 60; },
        [](int x, int) { return x == 0 ? 0xFF000000u | PaletteRgb(0) : 0xFF000000u; });
  }

  // 16 bits: x picks red and blue, y picks green, so that 0 and the full value of each channel appear.
  const auto r5 = [](int x) { return static_cast<uint32_t>(x * 31 / 4); };
  // Gives 0, 15 and 31 for the three rows; the row count of 3 is built into the divisor, as 5
  // columns are into that of r5.
  const auto g5 = [](int y) { return static_cast<uint32_t>(y * 31 / 2); };
  // Reaches 30 at most, at (4, 2), so it stays within 5 bits and cannot spill into green.
  const auto b5 = [](int x, int y) { return static_cast<uint32_t>((x + y) * 5); };
  // Odd columns set bit 15, which belongs to no channel. Pixel (1, 0) is stored as 0x9C05, that is
  // red 7, green 0, blue 5, and must come out as (58, 0, 41).
  AddKind(
      "16 bit, 5-5-5 with the top bit set", Shape(5, 3, 16),
      [=](int x, int y) { return (x % 2) << 15 | r5(x) << 10 | g5(y) << 5 | b5(x, y); },
      [=](int x, int y) { return qRgb(Scale(r5(x), 5), Scale(g5(y), 5), Scale(b5(x, y), 5)); });
  // Green is 0, 31 and 62 by row. The odd value in the middle row needs the sixth bit: a reader
  // that dropped it would see 30 and give 121 instead of 125.
  AddKind(
      "16 bit, 5-6-5 masks after an info header", Masked(Shape(5, 3, 16), 0xF800, 0x07E0, 0x001F),
      [=](int x, int y) { return r5(x) << 11 | (2 * g5(y) + y % 2) << 5 | b5(x, y); },
      [=](int x, int y) { return qRgb(Scale(r5(x), 5), Scale(2 * g5(y) + y % 2, 6), Scale(b5(x, y), 5)); });
  // Red reaches 12 and green 14, both within 4 bits; blue is 15 throughout and must scale to
  // exactly 255.
  AddKind(
      "16 bit, 4-4-4 masks in a V4 header", Masked(Shape(5, 3, 16, BmpHeader::V4), 0x0F00, 0x00F0, 0x000F),
      [](int x, int y) { return static_cast<uint32_t>((x * 3) << 8 | (y * 7) << 4 | 15); },
      [](int x, int y) { return qRgb(Scale(x * 3, 4), Scale(y * 7, 4), 255); });

  // 5 pixels are 15 bytes plus 1 of padding. The widths below vary this: 8 pixels are 24 bytes
  // without padding, 7 are 21 bytes plus 3.
  AddRgb24("24 bit, 5 wide", Shape(5, 3, 24));
  AddRgb24("24 bit, 5 wide, top-down", TopDown(Shape(5, 3, 24)));
  AddRgb24("24 bit, 8 wide without padding", Shape(8, 3, 24));
  AddRgb24("24 bit, 7 wide", Shape(7, 2, 24));
  AddRgb24("24 bit, 1 x 1", Shape(1, 1, 24));
  AddRgb24("24 bit, V4 header", Shape(5, 3, 24, BmpHeader::V4));
  AddRgb24("24 bit, core header", Shape(5, 3, 24, BmpHeader::Core));
  {
    BmpShape shape = Shape(5, 3, 24);
    shape.gap = 10;
    AddRgb24("24 bit, gap before the pixels", shape);
  }
  // The byte cut off is the whole padding of the last row in the file, so all pixels are still
  // present.
  AddRgb24("24 bit, last row without padding", Shape(5, 3, 24), 1);
  // 2100 bytes a row times 501 rows is 1052100 bytes, slightly more than 1 MiB.
  AddRgb24("24 bit, several chunks", Shape(700, 501, 24));
  AddRgb24("24 bit, several chunks, top-down", TopDown(Shape(700, 501, 24)));

  AddKind(
      "32 bit, fourth byte ignored", Shape(5, 3, 32), [](int x, int y) { return 0x5A000000u | Rgb24(x, y); },
      [](int x, int y) { return 0xFF000000u | Rgb24(x, y); });
  AddKind(
      "32 bit, standard masks in a V5 header",
      Masked(Shape(5, 3, 32, BmpHeader::V5), 0xFF0000, 0x00FF00, 0x0000FF),
      [](int x, int y) { return 0x80000000u | Rgb24(x, y); }, [](int x, int y) { return 0xFF000000u | Rgb24(x, y); });
  AddKind(
      "32 bit, swapped masks in a V4 header", Masked(Shape(5, 3, 32, BmpHeader::V4), 0x0000FF, 0x00FF00, 0xFF0000),
      [](int x, int y) {
        // Red goes to the low byte, where the swapped mask looks for it: 0x2F0325 is stored as
        // 0x25032F and must come back as 0x2F0325.
        const uint32_t rgb = Rgb24(x, y);
        return (rgb & 0xFF) << 16 | (rgb & 0xFF00) | rgb >> 16;
      },
      [](int x, int y) { return 0xFF000000u | Rgb24(x, y); });
  // Channels wider than 8 bits are expected to keep their top 8 bits without rounding: 255 of 1023
  // gives 63, where Scale would give 64.
  AddKind(
      "32 bit, 10-10-10 masks after an info header", Masked(Shape(5, 3, 32), 0x3FF00000, 0x000FFC00, 0x000003FF),
      [](int x, int y) { return static_cast<uint32_t>((x * 255) << 20 | (y * 511) << 10 | 1023); },
      [](int x, int y) { return qRgb(x * 255 >> 2, y * 511 >> 2, 255); });

  // Optional parts the reader skips: a colour table in a 24-bit file, an embedded profile after the pixels, an
  // alpha mask beside the colour masks.
  {
    BmpShape shape = Shape(5, 3, 24);
    // Room for the two colour table entries of 4 bytes announced below. Without it the table would
    // overlap the pixels, which rejectsBrokenFile_data expects to be refused.
    shape.gap = 8;
    std::string bytes = BmpBytes(shape, [](int x, int y) { return Rgb24(x, y); });
    PutLE32(bytes, kClrUsedAt, 2);
    PutLE32(bytes, kClrImportantAt, 2);
    QTest::newRow("24 bit, colour table before the pixels")
        << ToBytes(bytes) << ExpectedImage(5, 3, [](int x, int y) { return 0xFF000000u | Rgb24(x, y); });
  }
  {
    std::string bytes = BmpBytes(Shape(5, 3, 24, BmpHeader::V5), [](int x, int y) { return Rgb24(x, y); });
    PutLE32(bytes, kCsTypeAt, kProfileEmbedded);
    PutLE32(bytes, kIntentAt, 4);
    // The profile's position counts from the start of the info header, which lies 14 bytes into
    // the file. It has to be taken before the append: the size at this point is where the profile
    // will begin, and its 16 bytes then end exactly with the file.
    PutLE32(bytes, kProfileDataAt, static_cast<uint32_t>(bytes.size() - 14));
    PutLE32(bytes, kProfileSizeAt, 16);
    bytes.append(16, 'P');
    QTest::newRow("24 bit, V5 header with an embedded profile")
        << ToBytes(bytes) << ExpectedImage(5, 3, [](int x, int y) { return 0xFF000000u | Rgb24(x, y); });
  }
  {
    std::string bytes = BmpBytes(Masked(Shape(5, 3, 16, BmpHeader::V4), 0x7C00, 0x03E0, 0x001F),
                                 [=](int x, int y) { return 0x8000u | r5(x) << 10 | g5(y) << 5 | b5(x, y); });
    // The alpha bit is set in every pixel and lies outside the three colour masks, so it must not
    // alter the colours.
    PutLE32(bytes, kAlphaMaskAt, 0x8000);
    PutLE32(bytes, kCsTypeAt, kLcsWindowsColorSpace);
    QTest::newRow("16 bit, 1-5-5-5 with an alpha mask")
        << ToBytes(bytes)
        << ExpectedImage(5, 3, [=](int x, int y) { return qRgb(Scale(r5(x), 5), Scale(g5(y), 5), Scale(b5(x, y), 5)); });
  }

  // Run-length codes, rows from the bottom up. Pixels the codes leave out (after a line end, across a delta, after
  // the end of the picture) take the palette's first colour.
  AddRunLength("RLE8: runs, odd literal run with padding, delta, line ends, early end", RunLength(7, 4, 8),
               Bytes({3, 1, 0, 3, 2, 3, 4, 0, 1, 5, 0, 0,    // 1 1 1, literally 2 3 4 and a pad byte, 5; line end
                      2, 2, 0, 2, 3, 1, 2, 3, 0, 0,          // 2 2; 3 right and 1 up; 3 3; line end
                      0, 4, 1, 2, 3, 4, 0, 1}),              // literally 1 2 3 4; end of the picture
               {{1, 2, 3, 4, 0, 0, 0}, {0, 0, 0, 0, 0, 3, 3}, {2, 2, 0, 0, 0, 0, 0}, {1, 1, 1, 2, 3, 4, 5}});
  // The 5 literal pixels fill 3 bytes and need a pad byte to reach an even count; 3 pixels fill 2
  // bytes and need none. The codes may stop without an end code here because the line end has
  // closed the top row.
  AddRunLength("RLE4: alternating runs, literal runs with and without padding, no end code after the top row",
               RunLength(7, 3, 4),
               Bytes({0, 5, 0x34, 0x56, 0x70, 0, 2, 0x89, 0, 0,  // literally 3 4 5 6 7 and a pad byte; 8 9
                      3, 0xAB, 0, 3, 0xCD, 0xE0, 0, 0,          // 10 11 10; literally 12 13 14; line end
                      7, 0xF1, 0, 0}),                          // 15 1 15 1 15 1 15; line end
               {{15, 1, 15, 1, 15, 1, 15}, {10, 11, 10, 12, 13, 14, 0}, {3, 4, 5, 6, 7, 8, 9}});
  // Every pixel must show palette entry 0, 0x1105C8, rather than black.
  AddRunLength("RLE8: end of the picture at once", RunLength(3, 2, 8), Bytes({0, 1}), {{0, 0, 0}, {0, 0, 0}});
  // A row 5 wide takes 8 bytes uncompressed: codes may reach into the 3 of padding, whose pixels are dropped.
  AddRunLength("RLE8: runs, literal runs and a delta into the row's padding", RunLength(5, 3, 8),
               Bytes({3, 1, 5, 2, 0, 0,                   // 1 1 1 2 2, and 2 2 2 in the padding; line end
                      0, 7, 1, 2, 3, 4, 5, 1, 2, 0, 0, 0,  // literally 1 2 3 4 5, and 1 2 in the padding; line end
                      0, 2, 7, 0, 1, 3, 0, 1}),           // 7 right, 3 in the padding; end of the picture
               {{0, 0, 0, 0, 0}, {1, 2, 3, 4, 5}, {1, 1, 1, 2, 2}});
  // 5 pixels of 4 bits are padded to 4 bytes, which hold 8 pixels, so a run of 8 just fits and its
  // last 3 are dropped.
  AddRunLength("RLE4: runs into the row's padding", RunLength(5, 1, 4), Bytes({8, 0x12, 0, 1}),
               {{1, 2, 1, 2, 1}});
  {
    // Codes of a row that ends exactly at the right edge, in a V4 header, with an index beyond the palette.
    BmpShape shape = RunLength(4, 1, 8);
    shape.header = BmpHeader::V4;
    // Index 5 is the last of the 6 palette entries and 9 lies beyond them. The two runs fill all 4
    // columns, and the end code follows without a line end.
    std::string bytes = RunLengthBmpBytes(shape, Bytes({2, 5, 2, 9, 0, 1}));
    QTest::newRow("RLE8: V4 header, index beyond the palette is black")
        << ToBytes(bytes) << ExpectedImage(4, 1, [](int x, int) { return x < 2 ? 0xFF000000u | PaletteRgb(5) : 0xFF000000u; });
  }
}

void BmpReaderTest::readsEachKind() {
  QFETCH(QByteArray, bytes);
  QFETCH(QImage, expected);
  QImage image;
  ReadFromBuffer(bytes, image);
  ComparePixels(image, expected);

  // The same from a pipe that hands out a few bytes at a time and cannot seek: every read and every skip may
  // come back short.
  Trickle pipe(bytes, 3);
  // The expected image is the same one as above, so both paths through the reader must agree pixel
  // for pixel.
  ComparePixels(ReadBmp(pipe), expected);
}

void BmpReaderTest::rejectsBrokenFile_data() {
  QTest::addColumn<QByteArray>("bytes");

  const std::string valid24 = Valid24();
  const std::string valid8 = Valid8();
  QTest::newRow("text file") << QByteArray("Das ist keine Bitmap.\r\n");
  QTest::newRow("one byte B") << QByteArray("B");
  QTest::newRow("BM alone") << QByteArray("BM");
  QTest::newRow("file header cut") << ToBytes(valid24.substr(0, 10));
  // Leaves 16 of the info header's 40 bytes.
  QTest::newRow("info header cut") << ToBytes(valid24.substr(0, 30));
  // Leaves 100 of the palette's 1024 bytes.
  QTest::newRow("palette cut") << ToBytes(valid8.substr(0, 14 + 40 + 100));
  QTest::newRow("pixel data cut") << ToBytes(valid24.substr(0, valid24.size() - 3));
  QTest::newRow("no pixel data") << ToBytes(valid24.substr(0, 54));

  QTest::newRow("bfOffBits beyond the end") << ToBytes(WithField(valid24, kOffBitsAt, valid24.size() + 1));
  QTest::newRow("bfOffBits inside the header") << ToBytes(WithField(valid24, kOffBitsAt, 20));
  // 94 lies after ten palette entries, while the full palette of 256 ends at 54 + 1024 = 1078.
  QTest::newRow("bfOffBits inside the palette") << ToBytes(WithField(valid8, kOffBitsAt, 54 + 40));

  QTest::newRow("width 0") << ToBytes(WithSize(0, 3));
  // Only the height may be negative, where it marks a top-down picture.
  QTest::newRow("width -5") << ToBytes(WithSize(-5, 3));
  QTest::newRow("height 0") << ToBytes(WithSize(5, 0));
  // This height has no positive counterpart in 32 bits, so it cannot simply be negated like other
  // top-down heights.
  QTest::newRow("height -2^31") << ToBytes(WithSize(5, INT32_MIN));
  QTest::newRow("1e9 x 1e9") << ToBytes(WithSize(1000000000, 1000000000));
  // The RGB32 size is 2^64 - 2^34 + 4 bytes: it still fits an unsigned 64-bit number but is
  // negative in a signed one, so a size check must not rely on signed arithmetic.
  QTest::newRow("(2^31-1) x (2^31-1) at 32 bits") << ToBytes(WithSize(INT32_MAX, INT32_MAX, 32));
  QTest::newRow("(2^31-1) x -(2^31-1) at 32 bits") << ToBytes(WithSize(INT32_MAX, -INT32_MAX, 32));
  // The pixel count is 0 when computed in 32 bits and would then pass as tiny.
  QTest::newRow("65536 x 65536, 2^32 pixels") << ToBytes(WithSize(65536, 65536));
  QTest::newRow("(2^31-1) x 1 at 32 bits") << ToBytes(WithSize(INT32_MAX, 1, 32));
  // At 64000000 bytes the RGB32 picture is well under kMaxBmpImageBytes, so only comparing the
  // 48000000 bytes of pixel data with the file's size can refuse it.
  QTest::newRow("4000 x 4000 in a small file") << ToBytes(WithSize(4000, 4000));
  {
    std::string core = BmpBytes(Shape(5, 3, 24, BmpHeader::Core), [](int, int) { return 0; });
    // Core headers hold width and height as unsigned 16-bit fields at bytes 18 and 20, hence the
    // literal offsets. 65535 is the largest size they can claim, about 17 GB as RGB32.
    PutLE16(core, 18, 65535);
    PutLE16(core, 20, 65535);
    QTest::newRow("core header 65535 x 65535") << ToBytes(core);
  }

  QTest::newRow("RLE8 at 24 bits") << ToBytes(WithField(valid24, kCompressionAt, kBiRle8));
  QTest::newRow("RLE4 at 8 bits") << ToBytes(WithField(valid8, kCompressionAt, kBiRle4));
  {
    // Codes for a picture 4 wide and 2 high that run past it, or end before it does.
    const auto rle8 = [](const std::string& codes) { return ToBytes(RunLengthBmpBytes(RunLength(4, 2, 8), codes)); };
    // A width of 4 leaves no padding at 8 bits, so the fifth pixel already has nowhere to go.
    QTest::newRow("RLE8 run past the row's end") << rle8(Bytes({2, 1, 3, 1, 0, 1}));
    QTest::newRow("RLE8 literal run past the row's end") << rle8(Bytes({1, 1, 0, 4, 1, 1, 1, 1, 0, 1}));
    QTest::newRow("RLE8 delta past the right edge") << rle8(Bytes({2, 1, 0, 2, 3, 0, 0, 1}));
    // Moving 2 up from the bottom row of a picture 2 high leads to row 2, which does not exist.
    QTest::newRow("RLE8 delta past the top row") << rle8(Bytes({0, 2, 0, 2, 0, 1}));
    // The second line end closes the top row and is still allowed; the third one is the error.
    QTest::newRow("RLE8 line end after the top row") << rle8(Bytes({0, 0, 0, 0, 0, 0, 0, 1}));
    QTest::newRow("RLE8 pixels after the top row") << rle8(Bytes({0, 0, 0, 0, 1, 1, 0, 1}));
    QTest::newRow("RLE8 without codes") << rle8("");
    QTest::newRow("RLE8 codes end within the picture") << rle8(Bytes({4, 1, 0, 0}));
    QTest::newRow("RLE8 codes end within a literal run") << rle8(Bytes({0, 4, 1, 2}));
    // All 8 pixels are there, but the top row is closed neither by a line end nor by an end code.
    QTest::newRow("RLE8 codes end before the top row's line end") << rle8(Bytes({4, 1, 0, 0, 4, 1}));
    // A delta takes two bytes, right and up; only the first is present.
    QTest::newRow("RLE8 codes end within a delta") << rle8(Bytes({0, 2, 1}));
    // 8 pixels of 4 bits fill 4 bytes exactly, so the ninth finds no padding to fall into.
    QTest::newRow("RLE4 literal run past the row's end")
        << ToBytes(RunLengthBmpBytes(RunLength(8, 2, 4), Bytes({0, 9, 0x12, 0x34, 0x56, 0x78, 0x90, 0, 0, 1})));
    // A row 5 wide reaches 8 pixels with its padding, at 8 bits and at 4.
    QTest::newRow("RLE8 run past the row's padding")
        << ToBytes(RunLengthBmpBytes(RunLength(5, 2, 8), Bytes({3, 1, 6, 1, 0, 1})));
    QTest::newRow("RLE8 delta past the row's padding")
        << ToBytes(RunLengthBmpBytes(RunLength(5, 2, 8), Bytes({0, 2, 9, 0, 0, 1})));
    // 9 pixels are one more than the 8 that a padded row holds; the accepted counterpart in
    // readsEachKind_data runs to 8.
    QTest::newRow("RLE4 run past the row's padding")
        << ToBytes(RunLengthBmpBytes(RunLength(5, 2, 4), Bytes({9, 0x12, 0, 1})));
    BmpShape topDown = RunLength(4, 2, 8);
    // Run-length codes are accepted bottom-up only. The end code alone would otherwise be a valid
    // picture, as the row with an immediate end shows.
    topDown.topDown = true;
    QTest::newRow("RLE8 top-down") << ToBytes(RunLengthBmpBytes(topDown, Bytes({0, 1})));
    BmpShape beyond = RunLength(4, 2, 8);
    std::string offset = RunLengthBmpBytes(beyond, Bytes({0, 1}));
    PutLE32(offset, kOffBitsAt, static_cast<uint32_t>(offset.size() + 1));
    QTest::newRow("RLE8 codes begin beyond the end") << ToBytes(offset);
  }
  QTest::newRow("JPEG") << ToBytes(WithField(valid24, kCompressionAt, kBiJpeg));
  QTest::newRow("PNG") << ToBytes(WithField(valid24, kCompressionAt, kBiPng));
  QTest::newRow("compression 99") << ToBytes(WithField(valid24, kCompressionAt, 99));
  QTest::newRow("bitfields at 24 bits") << ToBytes(WithField(valid24, kCompressionAt, kBiBitfields));
  QTest::newRow("bitfields at 8 bits") << ToBytes(WithField(valid8, kCompressionAt, kBiBitfields));

  QTest::newRow("bit count 7") << ToBytes(WithSize(5, 3, 7));
  QTest::newRow("bit count 0") << ToBytes(WithSize(5, 3, 0));
  QTest::newRow("bit count 64") << ToBytes(WithSize(5, 3, 64));
  {
    std::string core = BmpBytes(Shape(5, 3, 24, BmpHeader::Core), [](int, int) { return 0; });
    // Byte 24 is the core header's bit count.
    PutLE16(core, 24, 16);
    QTest::newRow("core header at 16 bits") << ToBytes(core);
  }
  QTest::newRow("header size 20") << ToBytes(WithField(valid24, kHeaderSizeAt, 20));
  QTest::newRow("header size 64") << ToBytes(WithField(valid24, kHeaderSizeAt, 64));
  QTest::newRow("17 colours at 4 bits")
      << ToBytes(WithField(BmpBytes(Shape(5, 3, 4), [](int, int) { return 0; }), kClrUsedAt, 17));
  QTest::newRow("1000 colours at 8 bits") << ToBytes(WithField(valid8, kClrUsedAt, 1000));
  // The two reserved 16-bit fields of the file header, at bytes 6 and 8.
  for (const size_t reserved : {6, 8}) {
    std::string bytes = valid24;
    PutLE16(bytes, reserved, 1);
    QTest::newRow(reserved == 6 ? "bfReserved1 set" : "bfReserved2 set") << ToBytes(bytes);
  }
  // WithField writes 32 bits, so the upper half repeats the bit count of 24 that follows the
  // planes; otherwise the row would fail for a bit count of 0.
  QTest::newRow("2 planes") << ToBytes(WithField(valid24, kPlanesAt, 2 | 24 << 16));
  {
    std::string core = BmpBytes(Shape(5, 3, 24, BmpHeader::Core), [](int, int) { return 0; });
    PutLE16(core, 22, 0);
    QTest::newRow("core header with 0 planes") << ToBytes(core);
  }
  QTest::newRow("8 important colours of 7") << ToBytes(WithField(Valid8(7), kClrImportantAt, 8));
  QTest::newRow("important colours without a table at 24 bits") << ToBytes(WithField(valid24, kClrImportantAt, 1));
  // One entry would occupy bytes 54 to 57, where the pixels already begin.
  QTest::newRow("colour table at 24 bits overlaps the pixels") << ToBytes(WithField(valid24, kClrUsedAt, 1));
  {
    const std::string v4 = BmpBytes(Shape(5, 3, 24, BmpHeader::V4), [](int, int) { return 0; });
    const std::string v5 = BmpBytes(Shape(5, 3, 24, BmpHeader::V5), [](int, int) { return 0; });
    QTest::newRow("unknown colour space") << ToBytes(WithField(v4, kCsTypeAt, 0x41424344));
    QTest::newRow("embedded profile in a V4 header") << ToBytes(WithField(v4, kCsTypeAt, kProfileEmbedded));
    QTest::newRow("rendering intent 3") << ToBytes(WithField(v5, kIntentAt, 3));
    QTest::newRow("V5 reserved field set") << ToBytes(WithField(v5, kV5ReservedAt, 1));
    std::string profile = WithField(v5, kCsTypeAt, kProfileEmbedded);
    // Places the profile exactly at the end of the file, so even its single byte lies outside.
    PutLE32(profile, kProfileDataAt, static_cast<uint32_t>(v5.size() - 14));
    PutLE32(profile, kProfileSizeAt, 1);
    QTest::newRow("profile beyond the end") << ToBytes(profile);
    // 100 bytes into the info header is still inside the V5 header, which is 124 bytes long.
    PutLE32(profile, kProfileDataAt, 100);
    QTest::newRow("profile inside the header") << ToBytes(profile);
  }
  QTest::newRow("red and green masks overlap") << ToBytes(
      BmpBytes(Masked(Shape(5, 3, 16), 0xF800, 0x0FE0, 0x001F), [](int, int) { return 0; }));
  {
    std::string alpha = BmpBytes(Masked(Shape(5, 3, 16, BmpHeader::V4), 0x7C00, 0x03E0, 0x001F), [](int, int) { return 0; });
    // Shares bit 0x4000 with the red mask 0x7C00.
    PutLE32(alpha, kAlphaMaskAt, 0xC000);
    QTest::newRow("alpha mask overlaps red") << ToBytes(alpha);
    // Bit 16 does not exist in a 16-bit pixel. The other bit, 0x8000, is free, so there is no
    // overlap with a colour mask to cause the refusal.
    PutLE32(alpha, kAlphaMaskAt, 0x18000);
    QTest::newRow("alpha mask beyond 16 bits") << ToBytes(alpha);
  }
  QTest::newRow("no colour mask at 16 bits")
      << ToBytes(BmpBytes(Masked(Shape(5, 3, 16), 0, 0, 0), [](int, int) { return 0x1234; }));
  QTest::newRow("no colour mask at 32 bits in a V5 header")
      << ToBytes(BmpBytes(Masked(Shape(5, 3, 32, BmpHeader::V5), 0, 0, 0), [](int, int) { return 0x123456; }));
  // Red is 0xF00F, two separate groups of bits. The three masks do not overlap, so the gap is the
  // only thing wrong with them.
  QTest::newRow("mask with a hole") << ToBytes(
      BmpBytes(Masked(Shape(5, 3, 16), 0xF00F, 0x00F0, 0x0F00), [](int, int) { return 0; }));
  QTest::newRow("mask beyond 16 bits") << ToBytes(
      BmpBytes(Masked(Shape(5, 3, 16), 0x1F0000, 0x07E0, 0x001F), [](int, int) { return 0; }));
}

// ReadBmp has to throw: if it returns, QFAIL reports the size it claims to have read. The message
// is the same for every kind of damage, so the row's name is what tells the cases apart.
void BmpReaderTest::rejectsBrokenFile() {
  QFETCH(QByteArray, bytes);
  QBuffer buffer(&bytes);
  QVERIFY(buffer.open(QIODevice::ReadOnly));
  try {
    const QImage image = ReadBmp(buffer);
    QFAIL(qPrintable(QStringLiteral("read as a %1 x %2 image").arg(image.width()).arg(image.height())));
  } catch (const EInvalidGraphic& error) {
    QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Bitmap ist ungültig"));
  }
}

// RLE8 as another program writes it: a picture of long runs and short ones, some of them across the chunks the
// codes are read in, compared with the colours it was made from.
void BmpReaderTest::readsRunLengthCodesOfImageMagick() {
  const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
  if (convert.isEmpty()) QSKIP("ImageMagick's convert is not installed");
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  constexpr int kWidth = 701;
  constexpr int kHeight = 150;
  const auto colour = [](int x, int y) -> QRgb {
    // The left 300 columns keep one index across the row and change it every 7 rows, which makes
    // long runs. To the right neighbouring pixels always differ: their values modulo 23 are 7 or
    // 16 apart, never a multiple of 11. Indexes go from 0 to 10.
    const uint32_t index = x < 300 ? static_cast<uint32_t>(y / 7 % 5) : static_cast<uint32_t>((x * 7 + y * 13) % 23 % 11);
    return 0xFF000000u | PaletteRgb(index);
  };
  QByteArray ppm = QStringLiteral("P6\n%1 %2\n255\n").arg(kWidth).arg(kHeight).toLatin1();
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const QRgb rgb = colour(x, y);
      ppm.append(static_cast<char>(qRed(rgb))).append(static_cast<char>(qGreen(rgb))).append(static_cast<char>(qBlue(rgb)));
    }
  }
  const QString source = dir.filePath(QStringLiteral("muster.ppm"));
  const QString target = dir.filePath(QStringLiteral("muster.bmp"));
  QFile file(source);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(ppm);
  file.close();
  QProcess process;
  // The bmp3: prefix selects the bitmap variant with the plain info header; a palette image is
  // needed because RLE8 stores indexes.
  process.start(convert, {source, QStringLiteral("-type"), QStringLiteral("Palette"), QStringLiteral("-compress"),
                          QStringLiteral("RLE"), QStringLiteral("bmp3:") + target});
  QVERIFY(process.waitForFinished(60000));
  QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
  QFile written(target);
  QVERIFY(written.open(QIODevice::ReadOnly));
  const QByteArray bytes = written.readAll();
  // Makes sure the codes are long enough to be read in several pieces; a smaller file would pass
  // without testing that.
  QVERIFY(bytes.size() > 0x10000);
  // Confirms that the program really compressed the picture. Comparing the lowest byte is enough
  // to tell RLE8 from the other small compression values.
  QCOMPARE(static_cast<uint32_t>(static_cast<uchar>(bytes[kCompressionAt])), kBiRle8);
  const QImage expected = ExpectedImage(kWidth, kHeight, colour);
  // Colours are compared, not indexes, since the program may order its palette differently.
  ComparePixels(ReadBmpFile(target), expected);
  Trickle pipe(bytes, 7);
  ComparePixels(ReadBmp(pipe), expected);
}

void BmpReaderTest::emptyFileGivesNullImage() {
  // Starts as a real image, so that only the reader's result can make it null.
  QImage image(1, 1, QImage::Format_RGB32);
  ReadFromBuffer(QByteArray(), image);
  QVERIFY(image.isNull());

  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("leer.bmp"));
  QFile empty(path);
  QVERIFY(empty.open(QIODevice::WriteOnly));
  empty.close();
  QVERIFY(ReadBmpFile(path).isNull());
}

void BmpReaderTest::readsFileByPath() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("Standort Pano.bmp"));
  // encodeName turns the path into the bytes the file functions take, so the writer and
  // ReadBmpFile name the same file.
  WriteBmpFile(QFile::encodeName(path).toStdString(), Shape(700, 501, 24), [](int x, int y) { return Rgb24(x, y); });
  ComparePixels(ReadBmpFile(path), ExpectedImage(700, 501, [](int x, int y) { return 0xFF000000u | Rgb24(x, y); }));

  const QString textPath = dir.filePath(QStringLiteral("text.bmp"));
  QFile text(textPath);
  QVERIFY(text.open(QIODevice::WriteOnly));
  text.write("Das ist keine Bitmap.\r\n");
  text.close();
  QVERIFY_THROWS_EXCEPTION(EInvalidGraphic, ReadBmpFile(textPath));
}

void BmpReaderTest::reportsFileThatCannotBeOpened_data() {
  QTest::addColumn<QString>("kind");
  QTest::newRow("no read permission") << "locked";
  QTest::newRow("directory") << "directory";
  QTest::newRow("FIFO without a writer") << "fifo";
  QTest::newRow("/dev/zero") << "/dev/zero";
  QTest::newRow("/dev/stdin on a pipe that stays open") << "/dev/stdin";
  QTest::newRow("NUL inside the name of a bitmap") << "nul";
}

// Paths that name something other than a regular file are refused at once; none of them blocks or reads on.
void BmpReaderTest::reportsFileThatCannotBeOpened() {
  QFETCH(QString, kind);
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  // A kind that begins with a slash is itself the path to open; the others name something created
  // in the temporary directory.
  QString path = kind.startsWith(QLatin1Char('/')) ? kind : dir.filePath(QStringLiteral("pano.bmp"));
  if (kind == QLatin1String("locked")) {
    // Permissions do not stop root from reading, so the expected error would not come.
    if (::geteuid() == 0) QSKIP("root reads every file");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(ToBytes(Valid24()));
    file.close();
    QVERIFY(file.setPermissions(QFileDevice::Permissions()));
  } else if (kind == QLatin1String("directory")) {
    QVERIFY(QDir().mkpath(path));
  } else if (kind == QLatin1String("fifo")) {
    // Opening a FIFO for reading normally waits for a writer, and this one never gets any.
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
  } else if (kind == QLatin1String("nul")) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(ToBytes(Valid24()));
    file.close();
    // The system's file functions end a name at NUL and would open the valid bitmap just written;
    // the reader has to refuse the whole name instead.
    path += QChar(0) + QStringLiteral("x");
  }
  // Standard input becomes a pipe whose writer stays open: reading from it would wait for ever.
  int pipeEnds[2] = {-1, -1};
  // Kept so that standard input can be put back after the read, before the result is checked.
  const int savedStdin = ::dup(0);
  if (kind == QLatin1String("/dev/stdin")) {
    QCOMPARE(::pipe(pipeEnds), 0);
    QVERIFY(::dup2(pipeEnds[0], 0) == 0);
  }
  // A read that blocks ends the test program instead of waiting for ctest's timeout.
  ::alarm(30);
  // Stays empty when nothing is thrown, so the comparison at the end fails in that case too.
  QString message;
  try {
    ReadBmpFile(path);
  } catch (const EFOpenError& error) {
    message = QString::fromUtf8(error.what());
  }
  ::alarm(0);
  ::dup2(savedStdin, 0);
  ::close(savedStdin);
  // The write end must stay open until the read is over: closing it earlier would give the reader
  // an end of file instead of a wait. Ends still at -1 were never opened.
  for (const int end : pipeEnds)
    if (end >= 0) ::close(end);
  const QString reason =
      kind == QLatin1String("nul") ? QStringLiteral("Das System kann die angegebene Datei nicht finden") : QStringLiteral("Zugriff verweigert");
  // A NUL in the path is expected to appear in the message as the visible sign U+2400.
  QCOMPARE(message, QStringLiteral("Datei %1 kann nicht geöffnet werden. %2").arg(path.replace(QChar(0), QChar(0x2400)), reason));
}

// A file that grows while it is read reads as it was when it was opened: the header says how much to read.
void BmpReaderTest::growingFileReadsAsItWas() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("wachsend.bmp"));
  WriteBmpFile(QFile::encodeName(path).toStdString(), Shape(700, 501, 24), [](int x, int y) { return Rgb24(x, y); });
  // Atomic because the writer thread reads it while this thread sets it.
  std::atomic<bool> stop = false;
  std::thread writer([&] {
    QFile file(path);
    if (!file.open(QIODevice::Append)) return;
    const QByteArray block(1 << 16, '\x5A');
    while (!stop) file.write(block), file.flush();
  });
  QImage image;
  // An exception must not leave the function here: destroying a thread that is still joinable ends
  // the program. If the read fails, the image stays null and the comparison below reports it.
  try {
    image = ReadBmpFile(path);
  } catch (...) {
  }
  // Has to come before join(), since the writer's loop ends only when it sees the flag.
  stop = true;
  writer.join();
  ComparePixels(image, ExpectedImage(700, 501, [](int x, int y) { return 0xFF000000u | Rgb24(x, y); }));
}

// Runs without a GUI application, which QImage does not need, so no display is required. The moc
// output is included below because the Q_OBJECT class is defined in a source file and not in a
// header.
QTEST_GUILESS_MAIN(BmpReaderTest)
#include "BmpReader_qtest.moc"
