#include "core/ExportList.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class ExportLineTest : public testing::TestWithParam<char> {};

INSTANTIATE_TEST_SUITE_P(Separators, ExportLineTest, testing::Values(',', '.'),
                         [](const testing::TestParamInfo<char>& info) {
                           return info.param == ',' ? std::string("Comma") : std::string("Point");
                         });

struct TExportCase {
  std::size_t Index;
  TPanoPoint Point;
  const char* Line;
};

// The same line under either separator: values with a decimal point, the index untouched, the
// survey-panorama angles left out.
TEST_P(ExportLineTest, ValuesCarryADecimalPoint) {
  const TExportCase cases[] = {
      {3, {123.456, -5.5, 12, 0, 0, 0, 0}, "3:123.46 -5.50 12.00"},
      {0, {360, 0.001, 5, 171.25, 0.5, 12.75, -1}, "0:360.00 0.00 5.00"},
      {1234567, {1234.567, -89.996, 0.125, 0, 0, 0, 0}, "1234567:1234.60 -90.00 0.13"},
      // Exponent forms keep their form and lose their comma like any other value.
      {12, {123456, -123456, 99999.5, 0, 0, 0, 0}, "12:1.2346E05 -1.2346E05 1E05"},
  };
  for (const TExportCase& c : cases) {
    EXPECT_EQ(FormatExportLine(c.Index, c.Point, GetParam()), c.Line) << c.Line;
  }
}

}  // namespace
