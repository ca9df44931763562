#include "matching/Parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Every task runs once, call after call on the same threads, also when a task hands out work of its own.
TEST(ForEachParallel, RunsEveryTaskOnceAlsoNested) {
  for (std::size_t count : {0, 1, 2, 7, 1000}) {
    for (int repeat = 0; repeat < 3; ++repeat) {
      std::vector<int> runs(count, 0);
      std::vector<int> inner(count, 0);
      ForEachParallel(count, [&](std::size_t i) {
        ++runs[i];
        std::atomic<int> sum{0};
        ForEachParallel(3, [&](std::size_t k) { sum += static_cast<int>(k) + 1; });
        inner[i] = sum;
      });
      EXPECT_EQ(runs, std::vector<int>(count, 1)) << count;
      EXPECT_EQ(inner, std::vector<int>(count, 6)) << count;
    }
  }
}

// The exception of the lowest task that threw comes out, once every task has run.
TEST(ForEachParallel, ThrowsTheLowestTasksExceptionAfterAll) {
  std::atomic<int> ran{0};
  try {
    ForEachParallel(100, [&](std::size_t i) {
      ++ran;
      if (i == 37 || i == 80) throw std::runtime_error(std::to_string(i));
    });
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "37");
  }
  EXPECT_EQ(ran, 100);
}

}  // namespace
