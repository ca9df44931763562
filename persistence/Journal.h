#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Survey.h"

// The crash journal's contents: a header line, then one record per change of what a save would write (and of what
// the window shows about it), appended as the changes happen. Each record carries its length and a checksum, so
// that a record torn by a crash is recognised and dropped with everything after it. Values are kept bit for bit:
// points as their doubles, alignment values as their 80-bit extended form.
//
// Record: 4 bytes body length, 4 bytes CRC-32 of the length and the body, then the body: one byte record kind and
// its fields. Integers little-endian; texts as 4 bytes length and their bytes.

inline constexpr std::string_view kJournalHeader = "Panolot-Journal 1\n";

// What the window shows about the project: its caption, the file names its open and save dialogs hold, and whether
// a project was loaded (which disables loading another). Texts in UTF-8.
struct TJournalWindow {
  std::string Caption;
  std::string OpenName;
  std::string SaveName;
  bool ProjectLoaded = false;

  bool operator==(const TJournalWindow&) const = default;
};

// Bits of TJournalState::ShownLabels: the alignment labels that show values instead of their start texts.
enum TJournalLabel : std::uint8_t {
  jlP0zu1 = 1,
  jlP0zu2 = 2,
  jlP1zu0 = 4,
  jlP2zu0 = 8,
  jlP0NP = 16,
};

// The state a journal builds up from that of a freshly opened window.
struct TJournalState {
  // Panorama paths as the survey holds them, and the path each shown image was read from (empty: none).
  std::array<std::string, 3> PanoFile;
  std::array<std::string, 3> ImageFile;
  TPanoAlignment Alignment;
  std::uint8_t ShownLabels = 0;
  // The points and the label texts of their table rows (UTF-8), in list order.
  std::vector<TPanoPoint> Points;
  std::vector<std::string> Labels;
  // Unset until a record changes it: the window keeps its start state.
  std::optional<TJournalWindow> Window;
};

// The records, each as the bytes to append.
std::string PanoramaRecord(int index, std::string_view path, std::string_view imageFile);
std::string AlignmentRecord(const TPanoAlignment& alignment, std::uint8_t shownLabels);
std::string WindowRecord(const TJournalWindow& window);
// Points appended at the end of the list; labels holds one text per point.
std::string PointsAppendedRecord(std::span<const TPanoPoint> points, std::span<const std::string> labels);
std::string PointInsertedRecord(std::size_t index, const TPanoPoint& point, std::string_view label);
std::string PointRemovedRecord(std::size_t index);
// The whole list, replacing what was held.
std::string PointsReplacedRecord(std::span<const TPanoPoint> points, std::span<const std::string> labels);

// The header and the records that build the state from that of a fresh window.
std::string JournalSnapshot(const TJournalState& state);

// The 80-bit extended form of a working value, as the journal keeps it, and back.
std::array<unsigned char, 10> ExtendedBytes(Extended value);
Extended ExtendedFromBytes(const std::array<unsigned char, 10>& bytes);

struct TJournalReading {
  // False when the bytes do not begin with the journal's header: nothing of them was read.
  bool Recognised = false;
  TJournalState State;
  // Records applied, and the bytes up to the end of the last of them: what follows is torn or damaged.
  std::size_t Records = 0;
  std::size_t ValidBytes = 0;
};

// Applies the records in order, up to the end or the first record that is torn, fails its checksum or does not fit
// the state built so far (an index beyond the list, an unknown kind).
TJournalReading ReadJournal(std::string_view bytes);
