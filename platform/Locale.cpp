#include "platform/Locale.h"

#include <QLocale>

namespace platform {

char DecimalSeparator() {
  // QLocale() is the system locale unless the program (or a test) has set another default.
  const QString point = QLocale().decimalPoint();
  if (point.size() == 1 && point.at(0).unicode() < 0x80) return static_cast<char>(point.at(0).unicode());
  // Separators outside ASCII cannot appear in the single-byte files the program writes.
  return '.';
}

}  // namespace platform
