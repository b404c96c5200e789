#pragma once

// The bars and panes of the desktop window: the workspace bar and the formatting bar above the formula
// bar, the navigator at the side, the sheet tabs below the grid, and the format and functions panes of
// the inspector.

#include <memory>

namespace DiduzUI {
class WorkbookSession;
class WorkbookWindowView;
}  // namespace DiduzUI

namespace ZelkVedur {

// Names the views the inspector builds for its format and functions tabs. Call once, before the first
// window is made.
void registerInspectorPanes();

// Puts the bars into a window made for `session`.
void furnishWindow(DiduzUI::WorkbookWindowView& window, const std::shared_ptr<DiduzUI::WorkbookSession>& session);

}  // namespace ZelkVedur
