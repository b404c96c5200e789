#pragma once

// The wheel in scrolling panes and inspectors scrolls the pane: a drop-down, spin box or slider inside a
// scroll area takes the wheel only while it has the keyboard focus, and the wheel never gives it the focus.
// Without this, a pane scrolled with the wheel changes whichever control passes under the pointer.
// Installed once on the application; main thread only.

class QApplication;

namespace DiduzUI {

void installWheelPolicy(QApplication& app);

}  // namespace DiduzUI
