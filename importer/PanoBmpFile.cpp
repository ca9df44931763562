#include "importer/PanoBmpFile.h"

#include <QDir>
#include <QFileInfo>

#ifdef __linux__
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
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

#ifdef __linux__
// The commit waits until the whole file is on the disk, and on a disk that caches writes, the flush that ends
// such a wait takes the longer the more is still cached. The rows are sent on their way as they are written,
// and a thread of its own flushes them whenever some megabytes have come together, so that the commit finds
// little left to do. A failed flush fails the commit: the system reports an error to one flush only.
struct TPanoBmpFile::TFlusher {
  static constexpr std::int64_t kBytesPerFlush = std::int64_t{8} << 20;

  explicit TFlusher(int fd) : Fd(fd), Thread([this] { Run(); }) {}
  ~TFlusher() { Stop(); }

  void Written(std::int64_t bytes) {
    {
      const std::lock_guard<std::mutex> lock(Lock);
      Unflushed += bytes;
      if (Unflushed < kBytesPerFlush) return;
    }
    Changed.notify_one();
  }

  // Ends the thread; returns the error of a failed flush, 0 when all went well.
  int Stop() {
    {
      const std::lock_guard<std::mutex> lock(Lock);
      Stopping = true;
    }
    Changed.notify_one();
    if (Thread.joinable()) Thread.join();
    return Error;
  }

  void Run() {
    std::unique_lock<std::mutex> lock(Lock);
    for (;;) {
      Changed.wait(lock, [&] { return Stopping || Unflushed >= kBytesPerFlush; });
      if (Stopping) return;
      Unflushed = 0;
      lock.unlock();
      const int error = ::fdatasync(Fd) == 0 ? 0 : errno;
      lock.lock();
      if (error != 0 && Error == 0) Error = error;
    }
  }

  const int Fd;
  std::mutex Lock;
  std::condition_variable Changed;
  std::int64_t Unflushed = 0;
  bool Stopping = false;
  int Error = 0;
  std::thread Thread;
};
#else
struct TPanoBmpFile::TFlusher {};
#endif

TPanoBmpFile::TPanoBmpFile(const QString& path) : file_(path) {
  if (!file_.open(QIODevice::WriteOnly)) Fail();
  const auto header = PanoBmpHeader();
  if (file_.write(reinterpret_cast<const char*>(header.data()), header.size()) != static_cast<qint64>(header.size()))
    Fail();
#ifdef __linux__
  flusher_ = std::make_unique<TFlusher>(file_.handle());
#endif
}

TPanoBmpFile::~TPanoBmpFile() = default;

void TPanoBmpFile::WriteRowsAt(std::int32_t fileRow, const std::uint8_t* rows, std::int32_t count) {
  const qint64 at = static_cast<qint64>(kPanoBmpHeaderBytes) + kPanoRowBytes * fileRow;
  const qint64 bytes = kPanoRowBytes * count;
  if (!file_.seek(at) || file_.write(reinterpret_cast<const char*>(rows), bytes) != bytes) Fail();
  rowsWritten_ += count;
#ifdef __linux__
  if (file_.flush()) {
    ::sync_file_range(file_.handle(), at, bytes, SYNC_FILE_RANGE_WRITE);
    flusher_->Written(bytes);
  }
#endif
}

void TPanoBmpFile::Commit() {
  if (rowsWritten_ != PanoHeight) {
    file_.cancelWriting();
    throw EImportError("Das Panorama „" + file_.fileName().toStdString() + "“ ist unvollständig und wurde nicht gespeichert.");
  }
#ifdef __linux__
  if (flusher_->Stop() != 0) Fail(QFileDevice::WriteError);
#endif
  if (!file_.commit()) Fail();
}

void TPanoBmpFile::Fail() {
  Fail(file_.error());
}

void TPanoBmpFile::Fail(QFileDevice::FileError error) {
  const QFileInfo info(file_.fileName());
  std::string reason;
  if (!info.absoluteDir().exists()) {
    reason = "Der Ordner existiert nicht.";
  } else if (info.isDir()) {
    reason = "Unter diesem Namen steht ein Ordner.";
  } else {
    switch (error) {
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
