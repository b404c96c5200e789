#pragma once

// The starter suggestions of an idle AI sidebar, made from what the user looks at (the active cell, the
// selection, the sheet) and the counts of the workbook's latest audit. Facts are read from the window's
// snapshot and from the engine's cells inside the engine's read section (a background recalculation
// publishing values never races the scan); the scan of the selection is bounded to its top-left 200 rows
// by 50 columns and stops after 4,001 cells, so it stays small enough for the main thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "DiduzAIHost/AppWorkspace.hpp"

namespace DiduzUI {
class WorkbookSession;
}

namespace FeatureAI {

// The counts of the last audit of a workbook, for the revision it was made for.
struct AuditSummary {
    std::int64_t errors = 0;
    std::int64_t warnings = 0;
    std::int64_t revision = 0;
    friend bool operator==(const AuditSummary&, const AuditSummary&) = default;
};

struct Suggestion {
    std::string id;           // "fix-error", "explain-formula", ...
    std::string title;        // localised
    std::string systemImage;  // icon name
    std::string prompt;       // localised, filled in
    bool sendsImmediately = true;  // false: the prompt goes into the composer
    friend bool operator==(const Suggestion&, const Suggestion&) = default;
};

namespace Suggestions {

inline constexpr std::int64_t scanRows = 200, scanColumns = 50, scanCells = 4000;

struct Facts {
    std::string sheet;       // the active sheet's name
    std::string activeCell;  // "C7"
    std::string selection;   // "A1:D20"
    std::int64_t selectionCells = 1;
    bool activeIsFormula = false;
    bool activeIsError = false;
    std::int64_t numericCellsInSelection = 0;
    bool sheetIsEmpty = false;
    friend bool operator==(const Facts&, const Facts&) = default;
};

// Main thread: the facts of the window from its snapshot and its engine (read section).
Facts gather(const DiduzAIHost::AppWorkspaceSnapshot& snapshot, DiduzUI::WorkbookSession& session);
// At most four, in the fixed order fix-error, explain-formula, describe-selection, add-totals,
// review-audit, build-table, summarize-sheet.
std::vector<Suggestion> make(const Facts& facts, const std::optional<AuditSummary>& audit);

}  // namespace Suggestions

}  // namespace FeatureAI
