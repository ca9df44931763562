#include <QTemporaryDir>
#include <QtTest>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "demo/DemoFiles.h"
#include "mainwindow/BmpReader.h"

// The demo's bitmaps are read by the program's own reader, pixel for pixel.
class DemoFilesTest : public QObject {
  Q_OBJECT

private slots:
  void bitmapReadsBackThroughTheProgramsReader() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // 7 pixels of 3 bytes need one byte of padding per row.
    const std::int32_t width = 7;
    const std::int32_t height = 3;
    const std::size_t stride = 24;
    std::vector<std::uint8_t> pixels(stride * height, 0xEE);
    auto colour = [](int x, int y) { return QColor(10 * x, 50 + 60 * y, 200 - x - y).rgb(); };
    for (int y = 0; y < height; ++y) {
      // Bottom-up: the file's first row is the picture's last.
      std::uint8_t* row = pixels.data() + (height - 1 - y) * stride;
      for (int x = 0; x < width; ++x) {
        const QColor c(colour(x, y));
        row[x * 3] = static_cast<std::uint8_t>(c.blue());
        row[x * 3 + 1] = static_cast<std::uint8_t>(c.green());
        row[x * 3 + 2] = static_cast<std::uint8_t>(c.red());
      }
    }
    const QString path = dir.filePath(QStringLiteral("pano.bmp"));
    demo::WriteBitmap(path.toStdString(), width, height, pixels);
    const QImage image = ReadBmpFile(path);
    QCOMPARE(image.size(), QSize(width, height));
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) QCOMPARE(image.pixel(x, y) & 0xFFFFFFu, colour(x, y) & 0xFFFFFFu);
    }
  }

  // Pixel data that does not fit the size writes nothing, not even a half file.
  void wrongPixelDataWritesNothing() {
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("pano.bmp")).toStdString();
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, demo::WriteBitmap(path, 7, 3, std::vector<std::uint8_t>(63)));
    QVERIFY(QDir(dir.path()).isEmpty());
  }
};

QTEST_MAIN(DemoFilesTest)
#include "DemoFiles_qtest.moc"
