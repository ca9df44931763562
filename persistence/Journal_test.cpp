#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "persistence/Journal.h"

namespace {

TPanoPoint PointFromBits(std::uint64_t seed) {
  TPanoPoint p;
  double* values[] = {&p.P0a, &p.P0e, &p.P0m, &p.P1a, &p.P1e, &p.P2a, &p.P2e};
  for (int i = 0; i < 7; ++i) *values[i] = std::bit_cast<double>(seed * 0x9E3779B97F4A7C15u + static_cast<unsigned>(i) * 0x1234567u);
  return p;
}

// Values that lose something on any way but bit for bit: thirds, signed zeros, the smallest subnormals, a NaN with
// a payload, extended values beyond the range of double.
TPanoPoint OddPoint() {
  return {-0.0, std::numeric_limits<double>::denorm_min(), 0.1 + 0.2, std::numeric_limits<double>::max(),
          std::bit_cast<double>(std::uint64_t{0x7FF8000000000123u}), 1.0 / 3.0, -359.99999999999994};
}

TPanoAlignment OddAlignment() {
  TPanoAlignment a;
  a.P1v0a = 1.0L / 3.0L;
  a.P1v0e = -0.0L;
  a.P1v0m = 1e4000L;
  a.P2v0a = std::numeric_limits<Extended>::denorm_min();
  a.P2v0e = -5.000000000000000001L;
  a.P2v0m = 23.456L;
  a.P0NPHoehe = 1.6L;
  a.P0v1a = 270.00000000000000001L;
  a.P0v1e = std::numeric_limits<Extended>::quiet_NaN();
  a.P0v2a = std::numeric_limits<Extended>::infinity();
  a.P0v2e = -std::numeric_limits<Extended>::max();
  return a;
}

bool SameBits(const TPanoPoint& a, const TPanoPoint& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool SameBits(Extended a, Extended b) {
  // The 80 bits that hold the value; the rest of the storage is padding.
  return std::memcmp(&a, &b, 10) == 0;
}

void ExpectSameState(const TJournalState& actual, const TJournalState& expected) {
  EXPECT_EQ(actual.PanoFile, expected.PanoFile);
  EXPECT_EQ(actual.ImageFile, expected.ImageFile);
  const Extended TPanoAlignment::*fields[] = {
      &TPanoAlignment::P1v0a, &TPanoAlignment::P1v0e, &TPanoAlignment::P1v0m, &TPanoAlignment::P2v0a,
      &TPanoAlignment::P2v0e, &TPanoAlignment::P2v0m, &TPanoAlignment::P0NPHoehe, &TPanoAlignment::P0v1a,
      &TPanoAlignment::P0v1e, &TPanoAlignment::P0v2a, &TPanoAlignment::P0v2e};
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    EXPECT_TRUE(SameBits(actual.Alignment.*fields[i], expected.Alignment.*fields[i])) << "alignment value " << i;
  }
  EXPECT_EQ(actual.ShownLabels, expected.ShownLabels);
  ASSERT_EQ(actual.Points.size(), expected.Points.size());
  for (std::size_t i = 0; i < actual.Points.size(); ++i) EXPECT_TRUE(SameBits(actual.Points[i], expected.Points[i])) << i;
  EXPECT_EQ(actual.Labels, expected.Labels);
  EXPECT_EQ(actual.Window, expected.Window);
}

// A journal with every kind of record, and the state after each of them.
struct TSampleJournal {
  std::string Bytes;
  std::vector<std::size_t> RecordEnds;
  std::vector<TJournalState> States;
};

TSampleJournal Sample() {
  TSampleJournal sample;
  sample.Bytes = std::string(kJournalHeader);
  TJournalState state;
  auto add = [&](const std::string& record) {
    sample.Bytes += record;
    sample.RecordEnds.push_back(sample.Bytes.size());
    sample.States.push_back(state);
  };
  state.PanoFile[0] = "/home/vermesser/Panos/Standort \xE4\xF6\xFC.bmp";
  state.ImageFile[0] = state.PanoFile[0];
  add(PanoramaRecord(0, state.PanoFile[0], state.ImageFile[0]));
  // A path whose file did not exist: the path changes, the picture stays the one read before.
  state.PanoFile[2] = "C:\\gibt es nicht.bmp";
  add(PanoramaRecord(2, state.PanoFile[2], state.ImageFile[2]));
  state.Alignment = OddAlignment();
  state.ShownLabels = jlP0zu1 | jlP0NP;
  add(AlignmentRecord(state.Alignment, state.ShownLabels));
  state.Window = TJournalWindow{"Farlos Panolot* V1.07 - /tmp/a.txt", "/tmp/a.txt", "/tmp/b.txt", true};
  add(WindowRecord(*state.Window));
  const std::vector<TPanoPoint> first = {OddPoint(), PointFromBits(1), PointFromBits(2)};
  const std::vector<std::string> firstLabels = {".0", ".1", ".2"};
  state.Points = first;
  state.Labels = firstLabels;
  add(PointsAppendedRecord(first, firstLabels));
  state.Points.erase(state.Points.begin() + 1);
  state.Labels.erase(state.Labels.begin() + 1);
  add(PointRemovedRecord(1));
  state.Points.insert(state.Points.begin() + 1, PointFromBits(1));
  state.Labels.insert(state.Labels.begin() + 1, ".1");
  add(PointInsertedRecord(1, PointFromBits(1), ".1"));
  state.Points.push_back(PointFromBits(3));
  state.Labels.push_back(".3");
  add(PointsAppendedRecord(std::vector<TPanoPoint>{PointFromBits(3)}, std::vector<std::string>{".3"}));
  state.Points = {PointFromBits(4)};
  state.Labels = {""};
  add(PointsReplacedRecord(state.Points, state.Labels));
  return sample;
}

// CRC-32 as zip and PNG compute it, one bit at a time.
std::uint32_t BitwiseCrc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char byte : bytes) {
    crc ^= static_cast<unsigned char>(byte);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return crc ^ 0xFFFFFFFFu;
}

std::uint32_t U32At(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

// Journals written by earlier builds must still read: a record's frame holds its body's length and the CRC-32 of
// those four length bytes and the body, both little-endian, for bodies of every length.
TEST(Journal, RecordFramesHoldTheLengthAndTheCrcOfZip) {
  EXPECT_EQ(BitwiseCrc32("123456789"), 0xCBF43926u);
  std::vector<std::string> records = {PointRemovedRecord(7), PanoramaRecord(2, "/tmp/a.bmp", "/tmp/a.bmp"),
                                      AlignmentRecord(OddAlignment(), 5)};
  for (const std::size_t count : {0, 1, 2, 3, 1000}) {
    std::vector<TPanoPoint> points;
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < count; ++i) {
      points.push_back(PointFromBits(i));
      labels.push_back(std::string(i % 11, 'x'));
    }
    records.push_back(PointsAppendedRecord(points, labels));
  }
  for (const std::string& record : records) {
    ASSERT_GE(record.size(), 8u);
    EXPECT_EQ(U32At(record, 0), record.size() - 8);
    const std::string covered = record.substr(0, 4) + record.substr(8);
    EXPECT_EQ(U32At(record, 4), BitwiseCrc32(covered)) << "record of " << record.size() << " bytes";
  }
}

TEST(Journal, RecordsRebuildTheSurveyBitForBit) {
  const TSampleJournal sample = Sample();
  const TJournalReading reading = ReadJournal(sample.Bytes);
  EXPECT_TRUE(reading.Recognised);
  EXPECT_EQ(reading.Records, sample.States.size());
  EXPECT_EQ(reading.ValidBytes, sample.Bytes.size());
  ExpectSameState(reading.State, sample.States.back());

  // A snapshot of that state builds it again on its own.
  const TJournalReading again = ReadJournal(JournalSnapshot(reading.State));
  ExpectSameState(again.State, sample.States.back());
}

TEST(Journal, ExtendedValuesKeepAllEightyBits) {
  const TPanoAlignment a = OddAlignment();
  for (const Extended value : {a.P1v0a, a.P1v0e, a.P1v0m, a.P2v0a, a.P2v0e, a.P0v1a, a.P0v1e, a.P0v2a, a.P0v2e}) {
    EXPECT_TRUE(SameBits(ExtendedFromBytes(ExtendedBytes(value)), value));
  }
}

// Cut anywhere, the journal reads as the records that lie wholly before the cut: a crash in the middle of an
// append loses that change and nothing before it.
TEST(Journal, ACutJournalReadsAsTheWholeRecordsBeforeTheCut) {
  const TSampleJournal sample = Sample();
  for (std::size_t cut = kJournalHeader.size(); cut <= sample.Bytes.size(); ++cut) {
    const TJournalReading reading = ReadJournal(std::string_view(sample.Bytes).substr(0, cut));
    std::size_t whole = 0;
    while (whole < sample.RecordEnds.size() && sample.RecordEnds[whole] <= cut) ++whole;
    ASSERT_EQ(reading.Records, whole) << "cut at " << cut;
    EXPECT_EQ(reading.ValidBytes, whole == 0 ? kJournalHeader.size() : sample.RecordEnds[whole - 1]);
    if (whole > 0) ExpectSameState(reading.State, sample.States[whole - 1]);
  }
}

// A damaged byte anywhere in a record, its length and checksum included, ends the reading before that record.
TEST(Journal, ADamagedRecordEndsTheReadingBeforeIt) {
  const TSampleJournal sample = Sample();
  std::size_t start = kJournalHeader.size();
  for (std::size_t record = 0; record < sample.RecordEnds.size(); ++record) {
    for (std::size_t at = start; at < sample.RecordEnds[record]; ++at) {
      std::string damaged = sample.Bytes;
      damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
      const TJournalReading reading = ReadJournal(damaged);
      ASSERT_EQ(reading.Records, record) << "byte " << at;
      EXPECT_EQ(reading.ValidBytes, start);
    }
    start = sample.RecordEnds[record];
  }
}

TEST(Journal, RecordsThatDoNotFitTheSurveyEndTheReading) {
  const std::string header(kJournalHeader);
  const std::string one = PointsAppendedRecord(std::vector<TPanoPoint>{PointFromBits(7)}, std::vector<std::string>{".0"});
  const struct {
    const char* Name;
    std::string Record;
  } cases[] = {
      {"removing a point beyond the list", PointRemovedRecord(1)},
      {"inserting beyond the end of the list", PointInsertedRecord(2, PointFromBits(8), ".9")},
      {"a fourth panorama", PanoramaRecord(3, "x.bmp", "")},
  };
  for (const auto& c : cases) {
    const TJournalReading reading = ReadJournal(header + one + c.Record + one);
    EXPECT_EQ(reading.Records, 1u) << c.Name;
    EXPECT_EQ(reading.State.Points.size(), 1u) << c.Name;
    EXPECT_EQ(reading.ValidBytes, header.size() + one.size()) << c.Name;
  }
}

TEST(Journal, OtherFilesAreNotReadAsJournals) {
  for (const std::string& bytes : {std::string(), std::string("Panolot-Journal 2\n"), std::string("ply\n")}) {
    const TJournalReading reading = ReadJournal(bytes);
    EXPECT_FALSE(reading.Recognised);
    EXPECT_EQ(reading.Records, 0u);
  }
  const TJournalReading empty = ReadJournal(kJournalHeader);
  EXPECT_TRUE(empty.Recognised);
  EXPECT_EQ(empty.Records, 0u);
}

}  // namespace
