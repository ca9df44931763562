#pragma once

class QWidget;

namespace platform {

// Shows a top-level window maximised. A bare X server without a window manager (as under
// xvfb-run) ignores the request; there the window is given the screen's available area itself,
// while its restored geometry stays as it was.
void ShowMaximized(QWidget& window);

}  // namespace platform
