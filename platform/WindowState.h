#pragma once

class QSize;
class QWidget;

namespace platform {

// Shows a top-level window maximised. A bare X server without a window manager (as under
// xvfb-run) ignores the request; there the window is given the screen's available area itself,
// while its restored geometry stays as it was.
void ShowMaximized(QWidget& window);

// Sizes a top-level window so that, frame included, it measures outer when it is shown normal, as
// window sizes are given on the platform the program comes from. Call before the window is first
// shown: it asks the window manager what frame it will get. Without a frame the inside is outer.
void SetOuterSize(QWidget& window, const QSize& outer);

}  // namespace platform
