#pragma once

#include <functional>
#include <optional>

#include "alignment/AutoAlign.h"

// The work of "Panoramen automatisch ausrichten...": AlignPanoramas unless tests set the hook, which then answers
// in its place (on the worker thread, as the real work runs).
using TAutoAlignWork = std::function<std::optional<alignment::TAlignmentFindings>(const alignment::TAlignmentInput&,
                                                                                  const alignment::TAlignProgress&)>;
TAutoAlignWork& AutoAlignHook();
