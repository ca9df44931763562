#pragma once

#include <functional>

namespace platform {

// Replacement for the system beep, for tests and scripted runs: when set, it is called instead.
std::function<void()>& BeepHook();

// The system's default beep.
void Beep();

}  // namespace platform
