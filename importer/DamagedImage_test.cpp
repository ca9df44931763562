#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "importer/CameraImport.h"
#include "importer/ImportError.h"
#include "importer/JpegDecoder.h"

// Camera images that are damaged or incomplete: a reader that fills in what is missing must not let the
// importer write a panorama from them, and what the libraries say about them stays out of the output.

namespace {

using importer::EImportError;

// A full sphere with detail everywhere, so that a missing part of the file shows.
QImage CameraPicture(int width) {
  QImage image(width, width / 2, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb((x * 7 + y) % 256, (x ^ y) % 256, (x * y / 3) % 256));
  }
  return image;
}

QByteArray Encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.setQuality(90);
  EXPECT_TRUE(writer.write(image)) << format << ": " << writer.errorString().toStdString();
  return bytes;
}

std::uint32_t Crc32(const QByteArray& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void PutBigEndian(QByteArray& bytes, int at, std::uint32_t value, int count) {
  for (int i = 0; i < count; ++i) bytes[at + i] = static_cast<char>(value >> (8 * (count - 1 - i)));
}

// The first frame header (baseline or progressive) gets the size 12288 x 6144.
QByteArray JpegClaimingMorePixels(QByteArray bytes) {
  for (int i = 2; i + 9 < bytes.size(); ++i) {
    if (static_cast<unsigned char>(bytes[i]) == 0xFF &&
        (static_cast<unsigned char>(bytes[i + 1]) == 0xC0 || static_cast<unsigned char>(bytes[i + 1]) == 0xC2)) {
      PutBigEndian(bytes, i + 5, 6144, 2);
      PutBigEndian(bytes, i + 7, 12288, 2);
      return bytes;
    }
  }
  ADD_FAILURE() << "no frame header";
  return bytes;
}

// The header chunk gets the size 12288 x 6144, with a checksum that fits, so that only the data tells.
QByteArray PngClaimingMorePixels(QByteArray bytes) {
  PutBigEndian(bytes, 16, 12288, 4);
  PutBigEndian(bytes, 20, 6144, 4);
  PutBigEndian(bytes, 29, Crc32(bytes.mid(12, 17)), 4);
  return bytes;
}

QByteArray Truncated(const QByteArray& bytes) {
  return bytes.left(bytes.size() * 6 / 10);
}

struct TDamage {
  const char* Name;
  const char* Format;
  // Of the intact picture.
  int Width;
  std::function<QByteArray(const QByteArray&)> Damage;
};

const TDamage kDamages[] = {
    {"truncatedJpeg", "jpeg", 1024, Truncated},
    // A few kilobytes that claim 75 million pixels.
    {"jpegClaimingMorePixels", "jpeg", 128, JpegClaimingMorePixels},
    // A Huffman code that leads nowhere, in the middle of the data.
    {"corruptJpeg", "jpeg", 1024, [](QByteArray b) { return b.replace(b.size() / 2, 16, QByteArray(16, '\xFF')); }},
    {"truncatedPng", "png", 1024, Truncated},
    {"pngClaimingMorePixels", "png", 128, PngClaimingMorePixels},
    {"truncatedTiff", "tiff", 1024, Truncated},
    {"truncatedWebp", "webp", 1024, Truncated},
};

bool Readable(const char* format) {
  return QImageReader::supportedImageFormats().contains(format) &&
         QImageWriter::supportedImageFormats().contains(format);
}

std::string WriteDamaged(const QTemporaryDir& dir, const TDamage& damage) {
  const QString path = dir.filePath(QStringLiteral("kamera.") + damage.Format);
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(damage.Damage(Encoded(CameraPicture(damage.Width), damage.Format)));
  return path.toStdString();
}

// Whatever a reader fills in for a damaged or incomplete file, no panorama comes of it, nor a temporary file.
TEST(DamagedImage, IsRefusedAndNothingIsWritten) {
  for (const TDamage& damage : kDamages) {
    if (!Readable(damage.Format)) continue;
    QTemporaryDir dir;
    importer::TImportSettings settings;
    settings.InputPath = WriteDamaged(dir, damage);
    settings.OutputPath = dir.filePath(QStringLiteral("pano.bmp")).toStdString();
    try {
      importer::ImportCameraImage(settings, [](importer::TImportStage, double) { return true; });
      ADD_FAILURE() << damage.Name << " was converted";
    } catch (const EImportError& error) {
      EXPECT_EQ(error.what(), importer::DamagedImageText(settings.InputPath)) << damage.Name;
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(
                                                                           QString::fromStdString(settings.InputPath))
                                                                           .fileName()})
        << damage.Name;
  }
}

// A JPEG whose header promises 12288 x 6144 pixels in a few kilobytes is refused as soon as the header is read,
// before a picture of that size is made and filled with grey.
TEST(DamagedImage, OversizedJpegHeaderIsRefusedBeforeDecoding) {
  QTemporaryDir dir;
  const std::string path = WriteDamaged(dir, kDamages[1]);
  EXPECT_THROW(importer::TJpegDecoder decoder(path), EImportError);
  const QByteArray intact = Encoded(CameraPicture(1024), "jpeg");
  QFile file(QString::fromStdString(path));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(intact);
  file.close();
  const importer::TJpegDecoder decoder(path);
  EXPECT_EQ(decoder.Width(), 1024);
  EXPECT_EQ(decoder.Height(), 512);
}

// The command's output is its own German lines only, also when a library has something to say about the file.
TEST(DamagedImage, CommandSaysSoInGermanAlone) {
  for (const TDamage& damage : kDamages) {
    if (!Readable(damage.Format)) continue;
    QTemporaryDir dir;
    const std::string input = WriteDamaged(dir, damage);
    const QString output = dir.filePath(QStringLiteral("pano.bmp"));
    QProcess process;
    process.start(QStringLiteral(PANOLOT_IMPORT_EXE), {QString::fromStdString(input), output});
    ASSERT_TRUE(process.waitForFinished(120000)) << damage.Name;
    EXPECT_EQ(process.exitCode(), 1) << damage.Name;
    const QStringList lines = QString::fromUtf8(process.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty()) << damage.Name;
    EXPECT_EQ(lines.back().toStdString(), "panolot-import: " + importer::DamagedImageText(input)) << damage.Name;
    for (const QString& line : lines) {
      // The progress line is rewritten in place on a terminal; here each stage is a line of its own.
      EXPECT_TRUE(line.startsWith(QStringLiteral("panolot-import: "))) << damage.Name << ": " << line.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(output)) << damage.Name;
  }
}

}  // namespace
