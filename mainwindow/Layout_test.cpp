#include "mainwindow/Layout.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

constexpr int kTopStrip = 145;

struct TLayoutCase {
  const char* Name;
  int W;
  int H;
  TViewLayout Expected;
};

std::ostream& operator<<(std::ostream& out, const TLayoutCase& c) {
  return out << c.Name;
}

class ViewLayoutTest : public testing::TestWithParam<TLayoutCase> {};

TEST_P(ViewLayoutTest, GivesTheNineValuesOfTheRule) {
  const TLayoutCase& c = GetParam();
  const TViewLayout got = ComputeViewLayout(c.W, c.H, kTopStrip);
  EXPECT_EQ(got.ScrollBox1Width, c.Expected.ScrollBox1Width);
  EXPECT_EQ(got.ScrollBox1Height, c.Expected.ScrollBox1Height);
  EXPECT_EQ(got.ScrollBox2Left, c.Expected.ScrollBox2Left);
  EXPECT_EQ(got.ScrollBox2Width, c.Expected.ScrollBox2Width);
  EXPECT_EQ(got.ScrollBox2Height, c.Expected.ScrollBox2Height);
  EXPECT_EQ(got.ScrollBox3Top, c.Expected.ScrollBox3Top);
  EXPECT_EQ(got.ScrollBox3Left, c.Expected.ScrollBox3Left);
  EXPECT_EQ(got.ScrollBox3Width, c.Expected.ScrollBox3Width);
  EXPECT_EQ(got.ScrollBox3Height, c.Expected.ScrollBox3Height);
}

// Fields in the order of TViewLayout: box 1 width, height; box 2 left, width, height; box 3 top,
// left, width, height.
INSTANTIATE_TEST_SUITE_P(
    ClientAreas, ViewLayoutTest,
    testing::Values(
        // Station view 8,144 836x796; survey view 1 850,143 421x394; survey view 2 850,543 421x398.
        TLayoutCase{"Full", 1272, 949, {836, 796, 850, 421, 394, 543, 850, 421, 398}},
        // Negative sizes truncate toward zero: (0 - 8) div 3 = -2, (100 - 161) div 2 = -30 (not -31).
        TLayoutCase{"Tiny", 0, 100, {-10, -53, 4, -2, -30, 119, 4, -2, -26}}),
    [](const testing::TestParamInfo<TLayoutCase>& info) { return std::string(info.param.Name); });

}  // namespace
