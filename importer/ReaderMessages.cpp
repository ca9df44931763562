/*
 * Diverts what Qt, and libtiff where it is compiled in, report into the innermost TReaderMessages
 * on the current thread, or passes it to the handlers that were there before when the thread has
 * none. The handlers are installed once for the whole process, by the first constructor, and stay;
 * after that only the thread-local pointer changes. Each handler decides whether a message is
 * serious and hands text and verdict to Add.
 */
#include "importer/ReaderMessages.h"

#include "importer/PngDecoder.h"

#include <QtGlobal>
#include <QString>

#include <cstdarg>
#include <cstdio>
#include <mutex>

#ifdef PANOLOT_HAVE_LIBTIFF
#include <tiffio.h>
#endif

namespace importer {

namespace {

thread_local TReaderMessages* gActive = nullptr;
QtMessageHandler gQtBefore = nullptr;

void QtHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  TReaderMessages* active = gActive;
  if (active == nullptr) {
    if (gQtBefore != nullptr) gQtBefore(type, context, message);
    return;
  }
  const std::string text = message.toStdString();
  bool serious = type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg;
  // Qt passes libpng's warnings on as information.
  if (type == QtInfoMsg && text.rfind("libpng warning: ", 0) == 0) serious = !IsAncillaryPngWarning(text);
  if (type == QtDebugMsg) serious = false;
  active->Add(text, serious);
}

#ifdef PANOLOT_HAVE_LIBTIFF
TIFFErrorHandler gTiffWarningBefore = nullptr;
TIFFErrorHandler gTiffErrorBefore = nullptr;

std::string Formatted(const char* module, const char* format, va_list arguments) {
  // Longer messages are cut to 1023 characters and the terminating zero.
  char buffer[1024];
  std::vsnprintf(buffer, sizeof buffer, format, arguments);
  return module != nullptr ? std::string(module) + ": " + buffer : std::string(buffer);
}

extern "C" void TiffWarning(const char* module, const char* format, va_list arguments) {
  TReaderMessages* active = gActive;
  if (active == nullptr) {
    if (gTiffWarningBefore != nullptr) gTiffWarningBefore(module, format, arguments);
    return;
  }
  const std::string text = Formatted(module, format, arguments);
  // Cameras and stitchers write private tags; libtiff skips them and says so.
  active->Add(text, text.find("Unknown field with tag") == std::string::npos);
}

extern "C" void TiffError(const char* module, const char* format, va_list arguments) {
  TReaderMessages* active = gActive;
  if (active == nullptr) {
    if (gTiffErrorBefore != nullptr) gTiffErrorBefore(module, format, arguments);
    return;
  }
  active->Add(Formatted(module, format, arguments), true);
}
#endif

// A second installation would get these same handlers back as the previous ones, and passing a
// message on would then call itself without end.
void InstallHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    gQtBefore = qInstallMessageHandler(QtHandler);
#ifdef PANOLOT_HAVE_LIBTIFF
    gTiffWarningBefore = TIFFSetWarningHandler(TiffWarning);
    gTiffErrorBefore = TIFFSetErrorHandler(TiffError);
#endif
  });
}

}  // namespace

// Objects nest per thread: outer_ keeps the one active before, which gets no messages until the
// destructor puts it back. They must therefore be destroyed on their own thread, in reverse order
// of creation.
TReaderMessages::TReaderMessages() : outer_(gActive) {
  InstallHandlers();
  gActive = this;
}

TReaderMessages::~TReaderMessages() {
  gActive = outer_;
}

void TReaderMessages::Add(const std::string& text, bool serious) {
  texts_.push_back(text);
  damaged_ = damaged_ || serious;
}

}  // namespace importer
