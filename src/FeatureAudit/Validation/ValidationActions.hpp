#pragma once

// The one place through which the interface changes a sheet's data validation: store a rule over its
// ranges, clear validation from ranges, delete a rule, and write a drop-down pick. Each change is one undo
// step of the session. Main thread.

#include <optional>
#include <string>
#include <vector>

#include "DiduzCore/Model/DataValidation.hpp"
#include "DiduzCore/Model/Value.hpp"
#include "DiduzUI/Session/Providers.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"

namespace FeatureAudit::ValidationActions {

// The rules cut by the ranges: each rule keeps what lies outside them; rules with nothing left are dropped.
std::vector<DiduzCore::DataValidation> carve(std::vector<DiduzCore::DataValidation> rules,
                                             const std::vector<DiduzCore::RangeRef>& removing);
// Carves the rule's ranges out of the others and puts the rule first ("Data Validation"); a rule that
// allows any value and has no input message only clears its ranges.
void apply(const DiduzCore::DataValidation& rule, DiduzUI::WorkbookSession& session);
// "Remove Validation" over the ranges of the active sheet.
void remove(const std::vector<DiduzCore::RangeRef>& ranges, DiduzUI::WorkbookSession& session);
// "Remove Validation" of the rule at that position; a position past the end does nothing.
void deleteAt(std::size_t index, DiduzUI::WorkbookSession& session);

// The value a typed list item stands for: a number, TRUE/FALSE or a yyyy-mm-dd date as written in
// formulas (never by the desktop's locale, never a formula), else the text itself.
DiduzCore::Value canonicalItem(std::string_view item, bool date1904);
// The drop-down of a list cell: typed items shown as typed and valued by their canonical reading, a
// computed list shown by each value's text and valued by the value itself; blank and repeated texts are
// left out (first seen kept). Nothing when the cell has no list rule. The caller holds the engine's read
// section; nothing here recalculates. Any thread.
std::optional<std::vector<DiduzUI::DropdownItem>> listItems(DiduzCore::CalcEngine& engine, std::int64_t sheet,
                                                            DiduzCore::CellRef cell, bool date1904);
// listItems of the active sheet, read through withCurrentValues: nothing while a background pass runs.
std::optional<std::vector<DiduzUI::DropdownItem>> dropdownItems(DiduzUI::WorkbookSession& session, DiduzCore::CellRef cell);
// Stores the picked value in the cell of the active sheet ("Choose Value") through the session's one
// path for picks, which the grid's drop-down uses too: "1.5" stays a number under any locale and "1/2"
// never becomes a date. A protected cell is refused.
void choose(const DiduzCore::Value& item, DiduzCore::CellRef cell, DiduzUI::WorkbookSession& session);

struct Violation {
    DiduzCore::CellRef cell;
    std::string value;   // as the grid shows it
    std::string reason;  // localised
    friend bool operator==(const Violation&, const Violation&) = default;
};
struct Violations {
    std::vector<Violation> items;  // the first `limit`, by row then column
    std::int64_t total = 0;        // every invalid cell found
    friend bool operator==(const Violations&, const Violations&) = default;
};
// The stored cells of the active sheet's used area whose values break their rule. Read through
// withCurrentValues and only over settled values: nothing (not an empty answer) while a pass runs or
// formulas wait for one, so the main thread never recalculates for it.
std::optional<Violations> violations(DiduzUI::WorkbookSession& session, std::size_t limit);

}  // namespace FeatureAudit::ValidationActions

namespace FeatureAudit::ValidationDescriber {

std::string kindTitle(DiduzCore::DataValidation::Kind kind);
// "Whole number: between 1 and 10", "List: a, b", "List from $A$1:$A$9", "Formula: =A1>0", "Any value".
std::string describe(const DiduzCore::DataValidation& rule, bool date1904);

}  // namespace FeatureAudit::ValidationDescriber
