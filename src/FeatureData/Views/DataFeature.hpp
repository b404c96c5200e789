#pragma once

// The data feature's entry into the application: its panes ("data" and "transform" in the studio area,
// "pivot" in the inspector, "datasets" in the sidebar), its seven menu actions, the renderer of pivot
// objects, and the observer that keeps pivot anchors in step with inserted rows and columns. The shell
// calls registerFeature once at start-up and closes a window's data workspace when the window closes.

#include <string_view>

typedef struct _cairo cairo_t;

namespace DiduzUI {
class Workspace;
}

namespace FeatureData::DataFeature {

inline constexpr std::string_view dataPane = "data";
inline constexpr std::string_view transformPane = "transform";
inline constexpr std::string_view pivotPane = "pivot";
inline constexpr std::string_view datasetsPane = "datasets";

void registerFeature(DiduzUI::Workspace& workspace);

// The marker of a pivot object: a tint, and for objects larger than 9 points a three-by-three table glyph
// with its header row and column filled.
void drawPivotHandle(cairo_t* cr, double width, double height, bool dark);

}  // namespace FeatureData::DataFeature
