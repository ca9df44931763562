#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "importer/CameraImport.h"

// The command line of panolot-import.

namespace importer {

// Wrong arguments; what() is one German line that says what is wrong.
class EUsageError : public std::runtime_error {
public:
  explicit EUsageError(const std::string& message) : std::runtime_error(message) {}
};

struct TCommandLine {
  bool Help = false;
  bool Quiet = false;
  TImportSettings Settings;
};

// Reads the arguments that follow the program's name. Raises EUsageError.
TCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The text of --help.
std::string UsageText();

// A number with a point or a comma as decimal separator, such as "-2.5" or "1,75"; nothing else, no blanks.
// Raises EUsageError naming the option.
double ParseAngle(const std::string& text, const std::string& option);

}  // namespace importer
