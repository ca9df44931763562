#include "importer/PanoBmpFile.h"

#include <QDir>
#include <QFileInfo>

#ifdef __linux__
#include <fcntl.h>
#endif

#include "importer/ImportError.h"
#include "importer/PanoResampler.h"

namespace importer {

namespace {

void PutLE(std::uint8_t* at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// 72 dots per inch, as most programs write.
constexpr std::uint32_t kPixelsPerMetre = 2835;

}  // namespace

std::array<std::uint8_t, kPanoBmpHeaderBytes> PanoBmpHeader() {
  const auto imageBytes = static_cast<std::uint32_t>(kPanoRowBytes * PanoHeight);
  std::array<std::uint8_t, kPanoBmpHeaderBytes> header{};
  header[0] = 'B';
  header[1] = 'M';
  PutLE(&header[2], static_cast<std::uint32_t>(kPanoBmpHeaderBytes) + imageBytes, 4);
  PutLE(&header[10], kPanoBmpHeaderBytes, 4);
  PutLE(&header[14], 40, 4);
  PutLE(&header[18], PanoWidth, 4);
  PutLE(&header[22], PanoHeight, 4);
  PutLE(&header[26], 1, 2);
  PutLE(&header[28], 24, 2);
  PutLE(&header[30], 0, 4);
  PutLE(&header[34], imageBytes, 4);
  PutLE(&header[38], kPixelsPerMetre, 4);
  PutLE(&header[42], kPixelsPerMetre, 4);
  return header;
}

static_assert(kPanoRowBytes % 4 == 0, "panorama rows need no padding");

TPanoBmpFile::TPanoBmpFile(const QString& path) : file_(path) {
  if (!file_.open(QIODevice::WriteOnly)) Fail();
  const auto header = PanoBmpHeader();
  if (file_.write(reinterpret_cast<const char*>(header.data()), header.size()) != static_cast<qint64>(header.size()))
    Fail();
}

void TPanoBmpFile::WriteRowsAt(std::int32_t fileRow, const std::uint8_t* rows, std::int32_t count) {
  const qint64 at = static_cast<qint64>(kPanoBmpHeaderBytes) + kPanoRowBytes * fileRow;
  const qint64 bytes = kPanoRowBytes * count;
  if (!file_.seek(at) || file_.write(reinterpret_cast<const char*>(rows), bytes) != bytes) Fail();
  rowsWritten_ += count;
#ifdef __linux__
  // The commit waits until the file is on the disk: the rows start their way there now, while the next ones
  // are computed, instead of all at the end.
  if (file_.flush()) ::sync_file_range(file_.handle(), at, bytes, SYNC_FILE_RANGE_WRITE);
#endif
}

void TPanoBmpFile::Commit() {
  if (rowsWritten_ != PanoHeight) {
    file_.cancelWriting();
    throw EImportError("Das Panorama „" + file_.fileName().toStdString() + "“ ist unvollständig und wurde nicht gespeichert.");
  }
  if (!file_.commit()) Fail();
}

void TPanoBmpFile::Fail() {
  const QFileInfo info(file_.fileName());
  std::string reason;
  if (!info.absoluteDir().exists()) {
    reason = "Der Ordner existiert nicht.";
  } else if (info.isDir()) {
    reason = "Unter diesem Namen steht ein Ordner.";
  } else {
    switch (file_.error()) {
      case QFileDevice::PermissionsError:
        reason = "Dateizugriff verweigert.";
        break;
      case QFileDevice::ResourceError:
        reason = "Zu wenig Speicherplatz.";
        break;
      case QFileDevice::WriteError:
        reason = "Schreibfehler, vielleicht ist der Datenträger voll.";
        break;
      case QFileDevice::RenameError:
        reason = "Die fertige Datei konnte nicht an ihren Platz gelegt werden.";
        break;
      default:
        reason = "Die Datei kann nicht angelegt werden.";
        break;
    }
  }
  file_.cancelWriting();
  throw EImportError("Das Panorama „" + file_.fileName().toStdString() + "“ kann nicht gespeichert werden. " + reason);
}

}  // namespace importer
