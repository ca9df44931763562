#pragma once

#include <stdexcept>
#include <string>

// Every failure the user can see is one of these exceptions. what() is the German message in UTF-8,
// exactly as the message box shows it.

class EPanolotError : public std::runtime_error {
public:
  explicit EPanolotError(const std::string& message) : std::runtime_error(message) {}
};

// A text from a file or the user as it stands in a message. what() ends at the first NUL byte, which would cut the
// message there and hide the rest of it; each NUL shows as the symbol for it, "\u2400".
inline std::string MessageText(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    if (c == '\0') {
      shown += "\xE2\x90\x80";
    } else {
      shown += c;
    }
  }
  return shown;
}

// Floating-point faults.
class EInvalidOp : public EPanolotError {
public:
  EInvalidOp() : EPanolotError("Ungültige Gleitkommaoperation") {}
};

class EZeroDivide : public EPanolotError {
public:
  EZeroDivide() : EPanolotError("Gleitkommadivision durch Null") {}
};

class EOverflow : public EPanolotError {
public:
  EOverflow() : EPanolotError("Gleitkommaüberlauf") {}
};

// A value that does not fit its integer destination.
class ERangeError : public EPanolotError {
public:
  ERangeError() : EPanolotError("Fehler bei Bereichsprüfung") {}
};

class EIntOverflow : public EPanolotError {
public:
  EIntOverflow() : EPanolotError("Integerüberlauf") {}
};

// A text that is not a number under the user's decimal separator.
class EConvertError : public EPanolotError {
public:
  explicit EConvertError(const std::string& text)
      : EPanolotError("'" + MessageText(text) + "' ist kein gültiger Gleitkommawert"), Text(text) {}
  std::string Text;
};

// File errors by operating-system style code (2 not found, 5 access denied, ...).
class EInOutError : public EPanolotError {
public:
  explicit EInOutError(int code) : EPanolotError(MessageFor(code)), ErrorCode(code) {}
  // A code with a message of its own choosing, for system errors that have no platform code:
  // "E/A-Fehler 5" for the system's error 5 must not read as the platform's code 5.
  EInOutError(int code, const std::string& message) : EPanolotError(message), ErrorCode(code) {}
  int ErrorCode;

  static std::string MessageFor(int code) {
    switch (code) {
      case 2: return "Datei nicht gefunden";
      case 3: return "Ungültiger Dateiname";
      case 4: return "Zu viele geöffnete Dateien";
      case 5: return "Dateizugriff verweigert";
      case 100: return "Versuch hinter dem Dateiende zu lesen";
      case 101: return "Zu wenig Speicherplatz";
      case 106: return "Ungültige numerische Eingabe";
      default: return "E/A-Fehler " + std::to_string(code);
    }
  }
};

// A file that exists but cannot be opened for reading (no access, locked).
class EFOpenError : public EPanolotError {
public:
  EFOpenError(const std::string& fileName, const std::string& reason)
      : EPanolotError("Datei " + MessageText(fileName) + " kann nicht geöffnet werden. " + reason) {}
};

class EInvalidGraphic : public EPanolotError {
public:
  EInvalidGraphic() : EPanolotError("Bitmap ist ungültig") {}
};

class EClipboardException : public EPanolotError {
public:
  EClipboardException() : EPanolotError("Zwischenablage kann nicht geöffnet werden") {}
};
