#include "importer/JpegDecoder.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <vector>

// jpeglib.h needs the standard C declarations before it.
#include <jpeglib.h>
#include <jerror.h>

#include "importer/ImportError.h"

namespace importer {

namespace {

constexpr std::size_t kInputBufferBytes = 1 << 16;

// Qt's RGB32 in memory: blue, green, red and 255 on a little-endian machine.
constexpr J_COLOR_SPACE kRgb32Space = std::endian::native == std::endian::little ? JCS_EXT_BGRX : JCS_EXT_XRGB;

struct TErrorManager {
  jpeg_error_mgr Public;
  std::jmp_buf Jump;
};

struct TSourceManager {
  jpeg_source_mgr Public;
  QFile* File = nullptr;
  std::vector<JOCTET> Buffer;
};

[[noreturn]] void ErrorExit(j_common_ptr info) {
  std::longjmp(reinterpret_cast<TErrorManager*>(info->err)->Jump, 1);
}

// A warning means damaged data, which libjpeg would paper over with grey: it ends the decoding like an error.
// Trace messages are not wanted.
void EmitMessage(j_common_ptr info, int level) {
  if (level < 0) {
    ++info->err->num_warnings;
    ErrorExit(info);
  }
}

void InitSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr info) {
  auto* source = reinterpret_cast<TSourceManager*>(info->src);
  const qint64 got = source->File->read(reinterpret_cast<char*>(source->Buffer.data()),
                                        static_cast<qint64>(source->Buffer.size()));
  if (got <= 0) {
    // The file ends (or cannot be read on) before its end marker: incomplete.
    WARNMS(info, JWRN_JPEG_EOF);
    source->Buffer[0] = 0xFF;
    source->Buffer[1] = JPEG_EOI;
    source->Public.bytes_in_buffer = 2;
  } else {
    source->Public.bytes_in_buffer = static_cast<std::size_t>(got);
  }
  source->Public.next_input_byte = source->Buffer.data();
  return TRUE;
}

void SkipInputData(j_decompress_ptr info, long count) {
  auto* source = reinterpret_cast<TSourceManager*>(info->src);
  while (count > 0) {
    if (static_cast<std::size_t>(count) <= source->Public.bytes_in_buffer) {
      source->Public.next_input_byte += count;
      source->Public.bytes_in_buffer -= static_cast<std::size_t>(count);
      return;
    }
    count -= static_cast<long>(source->Public.bytes_in_buffer);
    FillInputBuffer(info);
  }
}

void TermSource(j_decompress_ptr) {}

// The least number of bytes a Huffman-coded image of this frame can have: every block of every component
// appears in one scan that codes its DC value, with at least one bit.
std::int64_t LeastHuffmanBytes(const jpeg_decompress_struct& info) {
  std::int64_t blocks = 0;
  for (int c = 0; c < info.num_components; ++c)
    blocks += std::int64_t{info.comp_info[c].width_in_blocks} * info.comp_info[c].height_in_blocks;
  return blocks / 8;
}

}  // namespace

struct TJpegDecoder::TState {
  std::string Path;
  QFile File;
  TErrorManager Errors;
  TSourceManager Source;
  jpeg_decompress_struct Info;
  bool Created = false;
  bool Started = false;
  // The rows asked of jpeg_read_scanlines and how many it gave.
  static constexpr std::int32_t kRowsPerCall = 16;
  JSAMPROW Rows[kRowsPerCall];
  JDIMENSION Wanted = 0;
  JDIMENSION Got = 0;

  // Runs one step of libjpeg; false when libjpeg gave up on it. The steps hold nothing that needs destroying,
  // so that the jump out of them skips no destructor.
  bool Run(void (*step)(TState&)) {
    if (setjmp(Errors.Jump) != 0) return false;
    step(*this);
    return true;
  }

  [[noreturn]] void Fail() {
    const int code = Errors.Public.msg_code;
    if (code == JERR_OUT_OF_MEMORY) throw EImportError(NoMemoryText(Path));
    throw EImportError(DamagedImageText(Path));
  }

  ~TState() {
    if (Created) jpeg_destroy_decompress(&Info);
  }
};

TJpegDecoder::TJpegDecoder(const std::string& path) : state_(std::make_unique<TState>()) {
  TState& s = *state_;
  s.Path = path;
  s.File.setFileName(QString::fromStdString(path));
  if (!s.File.open(QIODevice::ReadOnly)) {
    throw EImportError("Das Kamerabild " + Quoted(path) + " kann nicht geöffnet werden. " +
                       (s.File.error() == QFileDevice::PermissionsError ? "Dateizugriff verweigert."
                                                                         : "Die Datei lässt sich nicht öffnen."));
  }
  s.Info.err = jpeg_std_error(&s.Errors.Public);
  s.Errors.Public.error_exit = ErrorExit;
  s.Errors.Public.emit_message = EmitMessage;
  s.Source.File = &s.File;
  s.Source.Buffer.resize(kInputBufferBytes);
  s.Source.Public.init_source = InitSource;
  s.Source.Public.fill_input_buffer = FillInputBuffer;
  s.Source.Public.skip_input_data = SkipInputData;
  s.Source.Public.resync_to_restart = jpeg_resync_to_restart;
  s.Source.Public.term_source = TermSource;
  s.Source.Public.bytes_in_buffer = 0;
  s.Source.Public.next_input_byte = nullptr;

  if (!s.Run([](TState& t) {
        jpeg_create_decompress(&t.Info);
        t.Created = true;
        t.Info.src = &t.Source.Public;
        jpeg_read_header(&t.Info, TRUE);
      })) {
    s.Fail();
  }
  // A header that promises more than the file holds would have the decoder fill a picture of that size with
  // grey; it is refused before the picture is made. Arithmetic coding has no such least size.
  if (!s.Info.arith_code && s.File.size() < LeastHuffmanBytes(s.Info)) throw EImportError(DamagedImageText(path));
  s.Info.out_color_space = kRgb32Space;
  s.Info.dct_method = JDCT_ISLOW;
}

TJpegDecoder::~TJpegDecoder() = default;

std::int32_t TJpegDecoder::Width() const {
  return static_cast<std::int32_t>(state_->Info.image_width);
}

std::int32_t TJpegDecoder::Height() const {
  return static_cast<std::int32_t>(state_->Info.image_height);
}

bool TJpegDecoder::GivesRgb() const {
  const J_COLOR_SPACE space = state_->Info.jpeg_color_space;
  return space == JCS_YCbCr || space == JCS_GRAYSCALE || space == JCS_RGB;
}

std::int32_t TJpegDecoder::ReadRows(std::uint8_t* bits, std::int64_t bytesPerLine, std::int32_t count) {
  TState& s = *state_;
  if (!s.Started) {
    if (!s.Run([](TState& t) { jpeg_start_decompress(&t.Info); })) s.Fail();
    s.Started = true;
  }
  // libjpeg hands out a few rows per call.
  std::int32_t left = count;
  while (left > 0 && s.Info.output_scanline < s.Info.output_height) {
    const auto first = static_cast<std::int32_t>(s.Info.output_scanline);
    const std::int32_t n = std::min({left, TState::kRowsPerCall, Height() - first});
    for (std::int32_t k = 0; k < n; ++k) s.Rows[k] = bits + (first + k) * bytesPerLine;
    s.Wanted = static_cast<JDIMENSION>(n);
    if (!s.Run([](TState& t) { t.Got = jpeg_read_scanlines(&t.Info, t.Rows, t.Wanted); })) s.Fail();
    if (s.Got == 0) s.Fail();
    left -= static_cast<std::int32_t>(s.Got);
  }
  return static_cast<std::int32_t>(s.Info.output_scanline);
}

void TJpegDecoder::Finish() {
  TState& s = *state_;
  if (!s.Run([](TState& t) { jpeg_finish_decompress(&t.Info); })) s.Fail();
}

}  // namespace importer
