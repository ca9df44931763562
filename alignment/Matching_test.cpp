#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "alignment/Matching.h"

namespace alignment {
namespace {

// Mutual best matches with the ratio test, the plain way: every pair of descriptors looked at for each direction.
std::vector<std::pair<int, int>> PlainMatches(const std::vector<TFeature>& a, const std::vector<TFeature>& b,
                                              double ratio) {
  auto nearest = [](const std::vector<TFeature>& from, const std::vector<TFeature>& to, std::size_t i, int& first,
                    int& second) {
    int best = -1;
    first = second = std::numeric_limits<int>::max();
    for (std::size_t j = 0; j < to.size(); ++j) {
      const int d = HammingDistance(from[i].Descriptor, to[j].Descriptor);
      if (d < first) {
        second = first;
        first = d;
        best = static_cast<int>(j);
      } else if (d < second) {
        second = d;
      }
    }
    return best;
  };
  std::vector<std::pair<int, int>> matches;
  for (std::size_t i = 0; i < a.size(); ++i) {
    int first = 0, second = 0, backFirst = 0, backSecond = 0;
    const int j = nearest(a, b, i, first, second);
    if (j < 0 || nearest(b, a, static_cast<std::size_t>(j), backFirst, backSecond) != static_cast<int>(i)) continue;
    if (first < ratio * second) matches.emplace_back(static_cast<int>(i), j);
  }
  return matches;
}

TEST(MatchDescriptors, MutualBestMatchesPassingTheRatioTest) {
  // Half of b are a's descriptors with a few bits flipped, in another order; the rest, and ties, are random.
  std::mt19937_64 random(12);
  std::vector<TFeature> a(300);
  std::vector<TFeature> b(260);
  for (TFeature& f : a) {
    for (std::uint64_t& word : f.Descriptor) word = random();
  }
  for (std::size_t j = 0; j < b.size(); ++j) {
    if (j % 2 == 0) {
      b[j].Descriptor = a[(j * 7) % a.size()].Descriptor;
      for (int flip = 0; flip < static_cast<int>(j % 40); ++flip) b[j].Descriptor[random() % 4] ^= 1ull << (random() % 64);
    } else {
      for (std::uint64_t& word : b[j].Descriptor) word = random();
    }
  }
  b[5].Descriptor = b[4].Descriptor;
  const auto matches = MatchDescriptors(a, b, 1000, 0.8);
  EXPECT_EQ(matches, PlainMatches(a, b, 0.8));
  EXPECT_GT(matches.size(), 60u);
  // Only the strongest `count` features of each take part.
  const auto strongest = MatchDescriptors(a, b, 100, 0.8);
  EXPECT_EQ(strongest, PlainMatches(std::vector<TFeature>(a.begin(), a.begin() + 100),
                                    std::vector<TFeature>(b.begin(), b.begin() + 100), 0.8));
}

}  // namespace
}  // namespace alignment
