/*
 * Stacks one Qt override cursor per scope, while a shared depth count limits hook calls to the
 * outermost one.
 */
#include "platform/BusyCursor.h"

#include <QApplication>
#include <QCursor>

namespace platform {

namespace {

int depth = 0;

}  // namespace

std::function<void(bool busy)>& BusyCursorHook() {
  static std::function<void(bool busy)> hook;
  return hook;
}

TBusyCursor::TBusyCursor() {
  QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  // The count comes first in the condition, so depth stays balanced even with no hook set.
  if (depth++ == 0 && BusyCursorHook()) BusyCursorHook()(true);
}

TBusyCursor::~TBusyCursor() {
  QApplication::restoreOverrideCursor();
  if (--depth == 0 && BusyCursorHook()) BusyCursorHook()(false);
}

}  // namespace platform
