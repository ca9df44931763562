/*
 * Encodes changes of the project state as framed binary records and rebuilds the state by
 * replaying them. A writer calls Begin, which leaves room for the frame and puts the kind byte,
 * adds its fields with the Put functions, and ends in Framed, which fills in length and checksum.
 * ReadJournal goes the other way: it checks each frame and hands the body to Apply, which decodes
 * it through TBodyReader. Nothing in a body names its fields, so a writer and its case in Apply
 * must agree on their order. Point records refer to the list as earlier records left it, so the
 * order of records matters.
 */
#include "persistence/Journal.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// These numbers are the first body byte of records on disk: renumbering a kind would make existing
// journals read as something else.
enum class TRecordKind : std::uint8_t {
  Panorama = 1,
  Alignment = 2,
  Window = 3,
  PointsAppended = 4,
  PointInserted = 5,
  PointRemoved = 6,
  PointsReplaced = 7,
};

constexpr std::size_t kFrameBytes = 8;
constexpr std::size_t kPointBytes = 7 * 8;

// The alignment values in the order of their fields.
constexpr Extended TPanoAlignment::*kAlignmentFields[] = {
    &TPanoAlignment::P1v0a, &TPanoAlignment::P1v0e,     &TPanoAlignment::P1v0m, &TPanoAlignment::P2v0a,
    &TPanoAlignment::P2v0e, &TPanoAlignment::P2v0m,     &TPanoAlignment::P0NPHoehe, &TPanoAlignment::P0v1a,
    &TPanoAlignment::P0v1e, &TPanoAlignment::P0v2a,     &TPanoAlignment::P0v2e};

// CRC-32 tables for eight bytes at a time: table k gives the effect of a byte followed by k zero bytes.
using TCrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

// Table 0 comes from shifting each byte value through the reflected polynomial bit by bit. It must
// be complete before the other tables, which are built from it.
constexpr TCrcTables MakeCrcTables() {
  TCrcTables tables{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    tables[0][n] = c;
  }
  // Feeding one more zero byte into the entry of table k - 1 gives the entry of table k.
  for (std::size_t k = 1; k < tables.size(); ++k) {
    for (std::uint32_t n = 0; n < 256; ++n) {
      const std::uint32_t previous = tables[k - 1][n];
      tables[k][n] = (previous >> 8) ^ tables[0][previous & 0xFFu];
    }
  }
  return tables;
}

constexpr TCrcTables kCrcTables = MakeCrcTables();

// The journal's numbers are little-endian, whatever the machine.
template <class Unsigned>
Unsigned GetLittleEndian(const char* bytes) {
  // Starts at the last byte, the most significant one: 01 02 00 00 gives 0x0201, which is 513. The
  // cast to unsigned char keeps bytes from 0x80 up from being sign-extended into the higher bits.
  Unsigned value = 0;
  for (std::size_t i = sizeof(Unsigned); i-- > 0;) {
    value = static_cast<Unsigned>(value << 8) | static_cast<unsigned char>(bytes[i]);
  }
  return value;
}

// A loaded project of 100,000 points makes a record of some 6 MB: eight bytes per step instead of one.
std::uint32_t UpdateCrc(std::uint32_t crc, std::string_view part) {
  // Takes and returns the raw register, without the inversions at start and end, so that one call
  // can carry on where another stopped.
  const char* bytes = part.data();
  std::size_t count = part.size();
  for (; count >= 8; bytes += 8, count -= 8) {
    // The register is folded into the first four bytes. The first byte has seven more behind it in
    // this step and so uses table 7; the last has none and uses table 0.
    const std::uint32_t low = crc ^ GetLittleEndian<std::uint32_t>(bytes);
    const std::uint32_t high = GetLittleEndian<std::uint32_t>(bytes + 4);
    crc = kCrcTables[7][low & 0xFFu] ^ kCrcTables[6][(low >> 8) & 0xFFu] ^ kCrcTables[5][(low >> 16) & 0xFFu] ^
          kCrcTables[4][low >> 24] ^ kCrcTables[3][high & 0xFFu] ^ kCrcTables[2][(high >> 8) & 0xFFu] ^
          kCrcTables[1][(high >> 16) & 0xFFu] ^ kCrcTables[0][high >> 24];
  }
  // The remaining zero to seven bytes go one at a time, with the same result as if the whole part
  // had gone that way.
  for (; count > 0; ++bytes, --count) {
    crc = kCrcTables[0][(crc ^ static_cast<unsigned char>(*bytes)) & 0xFFu] ^ (crc >> 8);
  }
  return crc;
}

// CRC-32 (the polynomial of zip and PNG) of a record's length bytes followed by its body.
std::uint32_t RecordCrc(std::string_view length, std::string_view body) {
  // The inner call's register feeds the outer one, which gives the checksum of both parts joined
  // without copying them together. With the length included, a damaged length fails the check too.
  return UpdateCrc(UpdateCrc(0xFFFFFFFFu, length), body) ^ 0xFFFFFFFFu;
}

void PutU8(std::string& out, std::uint8_t value) { out += static_cast<char>(value); }

// Little-endian, appended in one piece.
template <class Unsigned>
void PutLittleEndian(std::string& out, Unsigned value) {
  char bytes[sizeof(Unsigned)];
  for (std::size_t i = 0; i < sizeof(Unsigned); ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFFu);
  out.append(bytes, sizeof(Unsigned));
}

void PutU32(std::string& out, std::uint32_t value) { PutLittleEndian(out, value); }

void PutU64(std::string& out, std::uint64_t value) { PutLittleEndian(out, value); }

void PutText(std::string& out, std::string_view text) {
  PutU32(out, static_cast<std::uint32_t>(text.size()));
  out += text;
}

// TBodyReader::Point reads the seven values in this same order; a change here needs the same
// change there.
void PutPoint(std::string& out, const TPanoPoint& p) {
  for (const double value : {p.P0a, p.P0e, p.P0m, p.P1a, p.P1e, p.P2a, p.P2e}) {
    PutU64(out, std::bit_cast<std::uint64_t>(value));
  }
}

// A record with room for its frame, filled in by Framed once the body is complete.
std::string Begin(TRecordKind kind, std::size_t bodyBytes = 0) {
  // bodyBytes leaves out the kind byte and only sizes the reservation: a wrong or missing figure
  // costs a reallocation, not correctness.
  std::string record;
  record.reserve(kFrameBytes + 1 + bodyBytes);
  record.append(kFrameBytes, '\0');
  PutU8(record, static_cast<std::uint8_t>(kind));
  return record;
}

// Expects a record from Begin, whose first eight bytes are placeholders. The length counts the
// kind byte but not the frame: a PointRemoved record has a body of 1 + 4 = 5 bytes and takes 13 in
// all.
std::string Framed(std::string record) {
  std::string frame;
  PutU32(frame, static_cast<std::uint32_t>(record.size() - kFrameBytes));
  // The checksum is computed before it is appended, so at that moment frame holds just the four
  // length bytes, which are what the checksum has to cover.
  PutU32(frame, RecordCrc(frame, std::string_view(record).substr(kFrameBytes)));
  std::memcpy(record.data(), frame.data(), kFrameBytes);
  return record;
}

std::string PointsRecord(TRecordKind kind, std::span<const TPanoPoint> points, std::span<const std::string> labels) {
  // Four bytes for the count, then for each point 56 bytes of values and 4 of label length, plus
  // the label texts.
  std::size_t bytes = 4 + points.size() * (kPointBytes + 4);
  for (const std::string& label : labels) bytes += label.size();
  std::string record = Begin(kind, bytes);
  PutU32(record, static_cast<std::uint32_t>(points.size()));
  for (std::size_t i = 0; i < points.size(); ++i) {
    PutPoint(record, points[i]);
    // A point without a label gets an empty text, and labels beyond the last point are not
    // written, so the reader finds exactly one label for each point.
    PutText(record, i < labels.size() ? std::string_view(labels[i]) : std::string_view());
  }
  return Framed(std::move(record));
}

// Reads the fields of one record's body; any read past its end marks the body as damaged.
class TBodyReader {
public:
  // Holds a view, not a copy: the bytes must outlive the reader.
  explicit TBodyReader(std::string_view body) : FBody(body) {}

  bool Ok() const { return FOk; }
  // Also false when bytes are left over, so a body longer than its fields is refused like one that
  // is too short.
  bool AtEnd() const { return FOk && FPosition == FBody.size(); }

  std::uint8_t U8() { return static_cast<std::uint8_t>(Take(1)[0]); }

  std::uint32_t U32() { return GetLittleEndian<std::uint32_t>(Take(4).data()); }

  std::uint64_t U64() { return GetLittleEndian<std::uint64_t>(Take(8).data()); }

  std::string Text() {
    // If the length itself cannot be read it comes back as 0, and the text is empty.
    const std::uint32_t length = U32();
    return std::string(Take(length));
  }

  TPanoPoint Point() {
    TPanoPoint p;
    for (double* value : {&p.P0a, &p.P0e, &p.P0m, &p.P1a, &p.P1e, &p.P2a, &p.P2e}) {
      *value = std::bit_cast<double>(U64());
    }
    return p;
  }

  Extended ExtendedValue() {
    // Ten bytes is the longest fixed-size read, and kZeros in Take is just as long, so indexing
    // the result stays in range even after a failed read.
    const std::string_view bytes = Take(10);
    std::array<unsigned char, 10> raw{};
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<unsigned char>(bytes[i]);
    return ExtendedFromBytes(raw);
  }

private:
  // After a failure each further read fails too, so callers can read all their fields and check
  // once at the end. Fixed-size reads then get zeros of the full length, while longer texts get an
  // empty view. Comparing with the bytes that remain, instead of adding count to the position,
  // cannot overflow.
  std::string_view Take(std::size_t count) {
    static constexpr char kZeros[10] = {};
    if (!FOk || FBody.size() - FPosition < count) {
      FOk = false;
      return count <= sizeof kZeros ? std::string_view(kZeros, count) : std::string_view();
    }
    const std::string_view bytes = FBody.substr(FPosition, count);
    FPosition += count;
    return bytes;
  }

  std::string_view FBody;
  std::size_t FPosition = 0;
  bool FOk = true;
};

// Applies one record's body; false when it does not fit the state (and then nothing of it is applied).
bool Apply(TJournalState& state, std::string_view body) {
  // Each case reads into locals, checks the reader and the ranges, and only then changes the
  // state; this order is what keeps a refused record from leaving half a change.
  TBodyReader in(body);
  const auto kind = static_cast<TRecordKind>(in.U8());
  switch (kind) {
    case TRecordKind::Panorama: {
      const std::uint8_t index = in.U8();
      std::string path = in.Text();
      std::string image = in.Text();
      if (!in.AtEnd() || index >= 3) return false;
      state.PanoFile[index] = std::move(path);
      state.ImageFile[index] = std::move(image);
      return true;
    }
    case TRecordKind::Alignment: {
      TPanoAlignment alignment;
      for (const auto field : kAlignmentFields) alignment.*field = in.ExtendedValue();
      const std::uint8_t labels = in.U8();
      if (!in.AtEnd()) return false;
      state.Alignment = alignment;
      state.ShownLabels = labels;
      return true;
    }
    case TRecordKind::Window: {
      TJournalWindow window;
      window.Caption = in.Text();
      window.OpenName = in.Text();
      window.SaveName = in.Text();
      const std::uint8_t loaded = in.U8();
      // Only 0 and 1 are ever written for this flag, so another value refuses the record.
      if (!in.AtEnd() || loaded > 1) return false;
      window.ProjectLoaded = loaded != 0;
      state.Window = std::move(window);
      return true;
    }
    case TRecordKind::PointsAppended:
    case TRecordKind::PointsReplaced: {
      const std::uint32_t count = in.U32();
      // Each point takes at least its values and a label length: a count the body cannot hold is damage, and
      // must not reserve memory for it.
      if (!in.Ok() || count > body.size() / (kPointBytes + 4)) return false;
      std::vector<TPanoPoint> points;
      std::vector<std::string> labels;
      points.reserve(count);
      labels.reserve(count);
      // The count check bounds the fixed parts alone: a body of 125 bytes admits 125 / 60 = 2
      // points. Labels may still run past the end, so the loop stops at the first failed read.
      for (std::uint32_t i = 0; i < count && in.Ok(); ++i) {
        points.push_back(in.Point());
        labels.push_back(in.Text());
      }
      if (!in.AtEnd()) return false;
      // In both branches points and labels change by the same number, which keeps a point and its
      // label at the same index.
      if (kind == TRecordKind::PointsReplaced) {
        state.Points = std::move(points);
        state.Labels = std::move(labels);
      } else {
        state.Points.insert(state.Points.end(), points.begin(), points.end());
        state.Labels.insert(state.Labels.end(), std::make_move_iterator(labels.begin()),
                            std::make_move_iterator(labels.end()));
      }
      return true;
    }
    case TRecordKind::PointInserted: {
      const std::uint32_t index = in.U32();
      const TPanoPoint point = in.Point();
      std::string label = in.Text();
      // An index equal to the size inserts at the end: with three points, 3 is accepted and 4
      // refused. Removal below needs an existing point and so refuses 3 as well.
      if (!in.AtEnd() || index > state.Points.size()) return false;
      state.Points.insert(state.Points.begin() + index, point);
      state.Labels.insert(state.Labels.begin() + index, std::move(label));
      return true;
    }
    case TRecordKind::PointRemoved: {
      const std::uint32_t index = in.U32();
      if (!in.AtEnd() || index >= state.Points.size()) return false;
      state.Points.erase(state.Points.begin() + index);
      state.Labels.erase(state.Labels.begin() + index);
      return true;
    }
  }
  // Reached by a kind byte that matches no case.
  return false;
}

}  // namespace

std::array<unsigned char, 10> ExtendedBytes(Extended value) {
  std::array<unsigned char, 10> bytes{};
  if constexpr (std::numeric_limits<Extended>::digits == 64 && std::endian::native == std::endian::little) {
    // The x87 format itself: every value, signed zeros and NaN payloads included, passes unchanged.
    std::memcpy(bytes.data(), &value, bytes.size());
  } else {
    // Where Extended is narrower, its value in the x87 format: sign and 15-bit biased exponent, then the
    // 64-bit significand with its leading one.
    std::uint16_t signExponent = std::signbit(value) ? 0x8000u : 0u;
    std::uint64_t significand = 0;
    // On this path a NaN keeps its sign but not its payload.
    if (std::isnan(value)) {
      signExponent |= 0x7FFFu;
      significand = 0xC000000000000000u;
    } else if (std::isinf(value)) {
      signExponent |= 0x7FFFu;
      significand = 0x8000000000000000u;
    } else if (value != 0) {
      // frexp gives a fraction from 0.5 up to below 1, so scaling by 64 bits sets the top bit. For
      // 1.0 it gives 0.5 and exponent 1: the significand is 0x8000000000000000 and the biased
      // exponent 1 - 1 + 16383 = 0x3FFF. Zero skips this and keeps only its sign.
      int exponent = 0;
      const Extended fraction = std::frexp(std::fabs(value), &exponent);
      significand = static_cast<std::uint64_t>(std::ldexp(fraction, 64));
      signExponent |= static_cast<std::uint16_t>(exponent - 1 + 16383);
    }
    for (int i = 0; i < 8; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<unsigned char>(significand >> (8 * i));
    bytes[8] = static_cast<unsigned char>(signExponent & 0xFFu);
    bytes[9] = static_cast<unsigned char>(signExponent >> 8);
  }
  return bytes;
}

Extended ExtendedFromBytes(const std::array<unsigned char, 10>& bytes) {
  if constexpr (std::numeric_limits<Extended>::digits == 64 && std::endian::native == std::endian::little) {
    Extended value = 0;
    std::memcpy(&value, bytes.data(), bytes.size());
    return value;
  } else {
    std::uint64_t significand = 0;
    for (int i = 7; i >= 0; --i) significand = (significand << 8) | bytes[static_cast<std::size_t>(i)];
    const int signExponent = bytes[8] | (bytes[9] << 8);
    const bool negative = (signExponent & 0x8000) != 0;
    const int exponent = signExponent & 0x7FFF;
    Extended value = 0;
    if (exponent == 0x7FFF) {
      // The shift drops the leading one, which infinity has as well; any bit left over means NaN.
      value = (significand << 1) != 0 ? std::numeric_limits<Extended>::quiet_NaN()
                                      : std::numeric_limits<Extended>::infinity();
    } else if (significand != 0) {
      // The significand is taken as a whole number, hence the further 63. For 1.0 it is 2 to the
      // 63rd and the exponent 16383 - 16383 - 63 = -63, giving 1 again. An Extended with fewer
      // than 64 digits rounds the excess bits here.
      value = std::ldexp(static_cast<Extended>(significand), exponent - 16383 - 63);
    }
    return negative ? -value : value;
  }
}

std::string PanoramaRecord(int index, std::string_view path, std::string_view imageFile) {
  // The 9 bytes are the index and two text lengths of 4 bytes each.
  std::string record = Begin(TRecordKind::Panorama, 9 + path.size() + imageFile.size());
  PutU8(record, static_cast<std::uint8_t>(index));
  PutText(record, path);
  PutText(record, imageFile);
  return Framed(std::move(record));
}

std::string AlignmentRecord(const TPanoAlignment& alignment, std::uint8_t shownLabels) {
  // Eleven alignment values of 10 bytes each and one byte of label bits make 111.
  std::string record = Begin(TRecordKind::Alignment, 111);
  for (const auto field : kAlignmentFields) {
    const std::array<unsigned char, 10> bytes = ExtendedBytes(alignment.*field);
    record.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  PutU8(record, shownLabels);
  return Framed(std::move(record));
}

std::string WindowRecord(const TJournalWindow& window) {
  std::string record = Begin(TRecordKind::Window);
  PutText(record, window.Caption);
  PutText(record, window.OpenName);
  PutText(record, window.SaveName);
  PutU8(record, window.ProjectLoaded ? 1 : 0);
  return Framed(std::move(record));
}

std::string PointsAppendedRecord(std::span<const TPanoPoint> points, std::span<const std::string> labels) {
  return PointsRecord(TRecordKind::PointsAppended, points, labels);
}

std::string PointsReplacedRecord(std::span<const TPanoPoint> points, std::span<const std::string> labels) {
  return PointsRecord(TRecordKind::PointsReplaced, points, labels);
}

std::string PointInsertedRecord(std::size_t index, const TPanoPoint& point, std::string_view label) {
  std::string record = Begin(TRecordKind::PointInserted, 8 + kPointBytes + label.size());
  PutU32(record, static_cast<std::uint32_t>(index));
  PutPoint(record, point);
  PutText(record, label);
  return Framed(std::move(record));
}

std::string PointRemovedRecord(std::size_t index) {
  std::string record = Begin(TRecordKind::PointRemoved, 4);
  PutU32(record, static_cast<std::uint32_t>(index));
  return Framed(std::move(record));
}

std::string JournalSnapshot(const TJournalState& state) {
  // Starting with the header makes the result a whole journal; appended to one that has its header
  // already, the second header would be read as a frame.
  std::string bytes(kJournalHeader);
  for (int i = 0; i < 3; ++i) bytes += PanoramaRecord(i, state.PanoFile[i], state.ImageFile[i]);
  bytes += AlignmentRecord(state.Alignment, state.ShownLabels);
  // An unset window writes no record, so it is still unset after reading back.
  if (state.Window) bytes += WindowRecord(*state.Window);
  // Written even for an empty list, as a record with count 0.
  bytes += PointsReplacedRecord(state.Points, state.Labels);
  return bytes;
}

TJournalReading ReadJournal(std::string_view bytes) {
  TJournalReading reading;
  // Input shorter than the header gives a shorter view, which compares unequal, so empty input
  // also ends here with ValidBytes at 0.
  if (bytes.substr(0, kJournalHeader.size()) != kJournalHeader) return reading;
  reading.Recognised = true;
  std::size_t position = kJournalHeader.size();
  reading.ValidBytes = position;
  // position never passes the end, so the subtraction cannot wrap; fewer than eight bytes left
  // cannot hold a frame and end the reading.
  while (bytes.size() - position >= kFrameBytes) {
    TBodyReader frame(bytes.substr(position, kFrameBytes));
    const std::uint32_t length = frame.U32();
    const std::uint32_t crc = frame.U32();
    // A body has at least its kind byte, so length 0 is damage; a tail of zero bytes stops here.
    if (length == 0 || bytes.size() - position - kFrameBytes < length) break;
    const std::string_view body = bytes.substr(position + kFrameBytes, length);
    if (RecordCrc(bytes.substr(position, 4), body) != crc) break;
    // A record can pass its checksum and still not fit the state. Reading ends there, since later
    // records may build on the change it would have made.
    if (!Apply(reading.State, body)) break;
    // Moves on only after the record has been applied, so ValidBytes stays on a record boundary:
    // after the 18-byte header and one PointInserted record with an empty label, 8 + 1 + 64 = 73
    // bytes, it is 91.
    position += kFrameBytes + length;
    reading.ValidBytes = position;
    ++reading.Records;
  }
  return reading;
}
