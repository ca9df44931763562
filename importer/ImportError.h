#pragma once

#include <string>

#include "core/Errors.h"

namespace importer {

// A camera image that cannot be turned into a panorama, or a panorama that cannot be written; what() is the
// German text for the user.
class EImportError : public EPanolotError {
public:
  explicit EImportError(const std::string& message) : EPanolotError(message) {}
};

}  // namespace importer
