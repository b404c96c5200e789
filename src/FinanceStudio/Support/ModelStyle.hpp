#pragma once

// The colour convention of financial models: inputs (assumptions the user types) in blue text on a light
// blue fill, outputs bold, calculations in the default black. Marks ranges, recognises input-styled cells
// and lists a sheet's input cells with the nearest text to their left as label.

#include <cstdint>
#include <string>
#include <vector>

#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/RGBA.hpp"
#include "DiduzCore/Model/Style.hpp"
#include "DiduzCore/Model/Value.hpp"

namespace DiduzCore {
class CalcEngine;
class Workbook;
}  // namespace DiduzCore
namespace DiduzUI {
class WorkbookSession;
}

namespace FinanceStudio::ModelStyle {

inline constexpr DiduzCore::RGBA inputText = DiduzCore::RGBA::hex(0x1F4FD8);
inline constexpr DiduzCore::RGBA inputFill = DiduzCore::RGBA::hex(0xEAF1FF);

void applyInput(DiduzCore::CellStyle& s);
void applyOutput(DiduzCore::CellStyle& s);
// Both colours present and equal to the input colours, alpha included.
bool isInput(const DiduzCore::CellStyle& s);

// Adds the input (or output) style to every range; marking never removes the other role's style.
void mark(DiduzCore::CalcEngine& engine, std::int64_t sheet, const std::vector<DiduzCore::RangeRef>& ranges, bool asInput);
// Marks the active sheet's selection as one edit ("Mark as Input" / "Mark as Output") and says so in the
// status line. Main thread.
void markSelection(DiduzUI::WorkbookSession& session, bool asInput);

struct AssumptionCell {
    DiduzCore::CellRef cell;
    std::string label;  // the nearest non-blank text within twelve columns to the left, as stored
    DiduzCore::Value value;
    std::string numberFormat;
    bool isFormula = false;
    friend bool operator==(const AssumptionCell&, const AssumptionCell&) = default;
};
// The input-styled cells of a sheet that hold a value or a formula, row-major, at most `limit`. Reads the
// workbook as it stands: callers on the main thread hold the engine's value lock around it, since a
// background pass publishes formula values meanwhile.
std::vector<AssumptionCell> assumptionCells(const DiduzCore::Workbook& workbook, std::int64_t sheet, std::int64_t limit);

}  // namespace FinanceStudio::ModelStyle
