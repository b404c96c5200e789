#pragma once

// Stored scenarios follow the rows and columns of their sheets as formulas do: an engine with the observer
// installed moves the changing cells and result cells of the workbook's "scenarios.json" with every row or
// column inserted, deleted or moved, drops the cells whose row or column is deleted (or that a moved block
// lands on), and gives them back with undo and redo of that edit. Without it, a scenario applied after
// such an edit would write its values over whatever cell moved under its old addresses.

#include <string_view>

namespace DiduzCore {
class CalcEngine;
class RefTransform;
class Workbook;
}  // namespace DiduzCore

namespace WhatIf {
struct ScenarioSet;
}

namespace WhatIf::ScenarioStructure {

inline constexpr std::string_view observerKey = "whatif.scenarios";

// The set's cells where the transform puts them, in `workbook` as it stands before the edit (the transform
// names the sheet it changes by name). Returns whether anything moved or went.
bool remap(ScenarioSet& set, const DiduzCore::RefTransform& transform, const DiduzCore::Workbook& workbook);

// Keeps the stored scenarios of the engine's workbook in step with its structural edits, undo and redo
// included. Installing twice is the same as once.
void install(DiduzCore::CalcEngine& engine);

}  // namespace WhatIf::ScenarioStructure
