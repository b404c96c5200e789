#pragma once

// The one place through which the interface changes a sheet's conditional formats. Every change is one
// undoable step of the session (origin interface) around one meta edit of the sheet, under a fixed,
// localised label. Two addresses of a rule are never mixed: its list position in the sheet's
// `conditionalFormats` (replace, delete, stop-if-true) and its place in the priority order (the number the
// user sees, and the move operation). Main thread; no state of its own.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "DiduzCore/Model/ConditionalFormat.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureAudit/Rules/RuleEditorModel.hpp"

namespace FeatureAudit::RuleActions {

// List positions by ascending priority, equal priorities by list position.
std::vector<std::size_t> order(const std::vector<DiduzCore::ConditionalFormat>& rules);
// The active sheet's rules (a copy).
std::vector<DiduzCore::ConditionalFormat> rules(DiduzUI::WorkbookSession& session);

// The ranges a new rule covers: the current region around a single selected cell, else each selected range
// clipped to the used extent of the active sheet.
std::vector<DiduzCore::RangeRef> targetRanges(DiduzUI::WorkbookSession& session);
// The preset over the target ranges, first in priority; sets the status "%@ applied to %@".
void applyPreset(RulePresets::Preset preset, DiduzUI::WorkbookSession& session);
// Appends the rule with priority 1 and renumbers the others 2...n+1; label "Add Conditional Format" unless
// one (already localised) is given.
void add(const DiduzCore::ConditionalFormat& rule, DiduzUI::WorkbookSession& session,
         std::optional<std::string> label = std::nullopt);

// Where an edited rule came from: its sheet's identity and the rule as it was when the editor loaded it.
// Positions and the active sheet may change while an editor is open (commands, scripts, undo), so a save
// finds the rule again by equality instead of trusting an index.
struct RuleOrigin {
    std::int64_t sheetID = 0;
    DiduzCore::ConditionalFormat rule;
};
// Replaces the first rule equal to the original (priority aside) on its sheet, keeping that rule's priority. False, and
// nothing changed, when the sheet or the rule is gone.
bool replace(const RuleOrigin& origin, const DiduzCore::ConditionalFormat& rule, DiduzUI::WorkbookSession& session);
// Removes the rule at the list position and renumbers 1...n−1; a position past the end does nothing.
void remove(std::size_t position, DiduzUI::WorkbookSession& session);
// Moves between two places of the priority order; equal or out-of-range places do nothing.
void move(std::size_t from, std::size_t to, DiduzUI::WorkbookSession& session);
void setStopIfTrue(bool stop, std::size_t position, DiduzUI::WorkbookSession& session);

// Switching rules off and on: the rule at the list position leaves the sheet ("Disable Conditional
// Format") and is kept in the workbook's disabled rules; enabling puts a kept rule back first in priority
// ("Enable Conditional Format"); deleting one forgets it (not an undo step: the store is outside undo).
void disable(std::size_t position, DiduzUI::WorkbookSession& session);
// The active sheet's disabled rules that are not active on it.
std::vector<DiduzCore::ConditionalFormat> disabled(DiduzUI::WorkbookSession& session);
// False when the rule is not among the disabled ones (or its ranges leave the grid).
bool enable(const DiduzCore::ConditionalFormat& rule, DiduzUI::WorkbookSession& session);
void forget(const DiduzCore::ConditionalFormat& rule, DiduzUI::WorkbookSession& session);

}  // namespace FeatureAudit::RuleActions
