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

// A path as the German texts quote it: „path“.
inline std::string Quoted(const std::string& path) {
  return "„" + path + "“";
}

// The text for a camera image whose data a reader found damaged or incomplete.
inline std::string DamagedImageText(const std::string& path) {
  return "Das Kamerabild " + Quoted(path) + " ist beschädigt oder unvollständig und kann nicht gelesen werden.";
}

// The text for a camera image that does not fit into memory.
inline std::string NoMemoryText(const std::string& path) {
  return "Zu wenig Arbeitsspeicher für das Kamerabild " + Quoted(path) + ".";
}

}  // namespace importer
