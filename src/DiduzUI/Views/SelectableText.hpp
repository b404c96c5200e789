#pragma once

// Labels that draw their text with zero-width break points (so that a long run, a web address or a
// hash, wraps in a narrow column) but hand the text to the clipboard as it was written.

#include "DiduzUI/Views/BreakPoints.hpp"

class QLabel;

namespace DiduzUI {

// From now on what the user copies from `label`, by key, by its context menu ("Copy", "Copy Link
// Location", "Select All") or by selecting with the mouse or keyboard (the selection a middle-click
// pastes), holds no break points. The label keeps its interaction flags; the menu replaces Qt's own.
void copyAsWritten(QLabel& label);

}  // namespace DiduzUI
