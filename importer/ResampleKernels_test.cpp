/*
 * Checks that the vector forms of the resampling kernels return exactly the integers of the plain
 * form. Each test builds its own TKernelData, draws random input and weight sets from it, runs the
 * plain form as the reference and compares whole output buffers. The SSE2 and AVX2 forms take part
 * only where the build defines them, and AVX2 only if the processor also has it. The row test
 * calls FilterRowsWidest instead, so it checks whichever form that picks.
 */
#include "importer/ResampleKernels.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "importer/ResampleFilter.h"

namespace {

using importer::TTapTable;

// Random pixels and lines, and weights of the tap table at random phases, for every count of taps the table has
// up to a scale of 2 and batches that end in every way the vector forms split them.
struct TKernelData {
  // The seed is fixed, so each run draws the same sequence and a mismatch can be reproduced.
  std::mt19937 Random{20240611};
  TTapTable Table;

  std::vector<std::uint8_t> Bytes(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(Random());
    return bytes;
  }
  // The weights of n windows at the given scale, and their count.
  std::vector<const std::int16_t*> Weights(std::int32_t n, double scale, std::int32_t& count) {
    std::vector<const std::int16_t*> weights(n);
    for (auto& w : weights) {
      const float* unused;
      importer::TTaps taps;
      // Find sets one weight pointer per window, and count ends up as that of the last window. The
      // kernels take a single count for all n windows, so this relies on windows of one scale
      // having equally many taps.
      Table.Find(std::uniform_real_distribution<double>(0, 100)(Random), scale, taps, unused, w);
      count = taps.Count;
    }
    return weights;
  }
};

const double kScales[] = {1.0, 1.2, 1.9};
// 13, for example, leaves 5 over after a group of eight and 1 after groups of four.
const std::int32_t kBatches[] = {1, 3, 4, 5, 8, 9, 13, 16, 31, 64};

// The vector forms give exactly the integers of the plain form.
TEST(ResampleKernels, ColumnsSharingRowsAsPlain) {
  TKernelData data;
  for (const double scale : kScales) {
    for (const std::int32_t n : kBatches) {
      std::int32_t count = 0;
      const auto weights = data.Weights(n, scale, count);
      std::vector<std::vector<std::uint8_t>> pixels;
      std::vector<const std::uint8_t*> rows;
      // The offset of 12 used below skips three pixels of 4 bytes, so the last column ends at byte
      // 12 + 4 n, exactly the end of the row.
      for (std::int32_t k = 0; k < count; ++k) pixels.push_back(data.Bytes(4 * (n + 3)));
      // The loop must bind by reference: pointers into a copied row would dangle.
      for (const auto& row : pixels) rows.push_back(row.data());
      std::vector<std::int16_t> plain(4 * n), sse2(4 * n), avx2(4 * n);
      importer::plain::FilterColumnsSharingRows(plain.data(), rows.data(), 12, weights.data(), n, count);
#ifdef PANOLOT_SSE2
      importer::sse2::FilterColumnsSharingRows(sse2.data(), rows.data(), 12, weights.data(), n, count);
      EXPECT_EQ(sse2, plain) << "scale " << scale << ", " << n << " columns";
#endif
#ifdef PANOLOT_AVX2
      // Compiled in does not mean runnable: on a processor without AVX2 the call would hit an
      // illegal instruction, so the comparison is skipped.
      if (importer::HasAvx2()) {
        importer::avx2::FilterColumnsSharingRows(avx2.data(), rows.data(), 12, weights.data(), n, count);
        EXPECT_EQ(avx2, plain) << "scale " << scale << ", " << n << " columns";
      }
#endif
    }
  }
}

TEST(ResampleKernels, PixelsAlongLineAsPlain) {
  TKernelData data;
  for (const double scale : kScales) {
    for (const std::int32_t n : kBatches) {
      for (const bool room : {false, true}) {
        std::int32_t count = 0;
        const auto weights = data.Weights(n, scale, count);
        // Values as the vertical pass leaves them: a level in 64ths, a third beyond either end.
        std::vector<std::int16_t> line(4 * 200);
        // 255 levels in 64ths are 16320 and a third of that is 5440, which gives about -5400 to
        // 21700.
        for (auto& v : line) v = static_cast<std::int16_t>(std::uniform_int_distribution<int>(-5400, 21700)(data.Random));
        std::vector<std::int32_t> firsts(n);
        // The largest start, 200 - count, puts the last tap on entry 199, the end of the line.
        for (auto& f : firsts) f = std::uniform_int_distribution<std::int32_t>(0, 200 - count)(data.Random);
        // A byte behind the pixels shows whether it was written.
        std::vector<std::uint8_t> plain(3 * n + 1, 7), sse2(3 * n + 1, 7), avx2(3 * n + 1, 7);
        importer::plain::FilterPixelsAlongLine(plain.data(), line.data(), firsts.data(), weights.data(), n, count,
                                               room);
        if (!room) {
          EXPECT_EQ(plain.back(), 7);
        }
        // With room, the byte behind the last pixel may hold anything, so it is reset in each
        // buffer before comparing. Without room the vector buffers stay untouched, and a stray
        // write there fails the comparison.
        plain.back() = 7;
#ifdef PANOLOT_SSE2
        importer::sse2::FilterPixelsAlongLine(sse2.data(), line.data(), firsts.data(), weights.data(), n, count, room);
        if (room) sse2.back() = 7;
        EXPECT_EQ(sse2, plain) << "scale " << scale << ", " << n << " pixels";
#endif
#ifdef PANOLOT_AVX2
        if (importer::HasAvx2()) {
          importer::avx2::FilterPixelsAlongLine(avx2.data(), line.data(), firsts.data(), weights.data(), n, count,
                                                room);
          if (room) avx2.back() = 7;
          EXPECT_EQ(avx2, plain) << "scale " << scale << ", " << n << " pixels";
        }
#endif
      }
    }
  }
}

TEST(ResampleKernels, RowsAsPlain) {
  TKernelData data;
  for (const double scale : kScales) {
    // Lengths are whole pixels of 4 bytes, on and beside multiples of 32: 28 and 36 lie one pixel
    // either side, 1028 is 32 * 32 + 4.
    for (const std::int32_t bytes : {4, 28, 32, 36, 64, 100, 4 * 257}) {
      std::int32_t count = 0;
      const auto weights = data.Weights(1, scale, count);
      std::vector<std::vector<std::uint8_t>> pixels;
      std::vector<const std::uint8_t*> rows;
      for (std::int32_t k = 0; k < count; ++k) pixels.push_back(data.Bytes(bytes));
      for (const auto& row : pixels) rows.push_back(row.data());
      std::vector<std::int16_t> plain(bytes), widest(bytes);
      importer::plain::FilterRows(plain.data(), rows.data(), weights[0], count, bytes);
      importer::FilterRowsWidest(widest.data(), rows.data(), weights[0], count, bytes);
      EXPECT_EQ(widest, plain) << "scale " << scale << ", " << bytes << " bytes";
    }
  }
}

}  // namespace
