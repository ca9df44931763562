#pragma once

#include <functional>

namespace platform {

// Called with true when the outermost busy scope begins and with false when it ends; for tests
// that check what happens while the pointer is busy.
std::function<void(bool busy)>& BusyCursorHook();

// Shows the busy mouse pointer over all windows of the program from construction until the end of
// the scope, however the scope is left (an error included). Scopes nest: the pointer returns to
// normal when the outermost ends.
class TBusyCursor {
public:
  TBusyCursor();
  ~TBusyCursor();
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};

}  // namespace platform
