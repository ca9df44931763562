/*
 * Beeps through the one static hook when it is set, otherwise through QApplication.
 */
#include "platform/Sound.h"

#include <QApplication>

namespace platform {

std::function<void()>& BeepHook() {
  static std::function<void()> hook;
  return hook;
}

void Beep() {
  if (BeepHook()) return BeepHook()();
  QApplication::beep();
}

}  // namespace platform
