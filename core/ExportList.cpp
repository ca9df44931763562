/*
 * Joins the index and three values, each formatted and then freed of commas, into one export line.
 */
#include "core/ExportList.h"

#include <algorithm>

#include "core/NumberText.h"

namespace {

// Commas are replaced after formatting, so "123,46" becomes "123.46" and "123.46" stays.
std::string ExportValue(double value, char decimalSeparator) {
  std::string text = FormatValue(value, decimalSeparator);
  std::replace(text.begin(), text.end(), ',', '.');
  return text;
}

}  // namespace

std::string FormatExportLine(std::size_t index, const TPanoPoint& point, char decimalSeparator) {
  return std::to_string(index) + ":" + ExportValue(point.P0a, decimalSeparator) + " " +
         ExportValue(point.P0e, decimalSeparator) + " " + ExportValue(point.P0m, decimalSeparator);
}
