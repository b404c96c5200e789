#pragma once

// The grounding of the assistant's tasks, built from a snapshot of the workbook so that it can run off
// the main thread: the formula context of the active cell, the profile of the data block around the
// selection, the result table of the statistics task, and the sheet context with its documentation
// preview. Pure functions over a snapshot nobody else changes; any thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzIntelligence/Models.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureIntelligence/AssistantTask.hpp"

namespace FeatureIntelligence::SnapshotContext {

using Table = std::vector<std::vector<std::string>>;

struct Inputs {
    AssistantTask task = AssistantTask::explain;
    DiduzCore::WorkbookPtr snapshot;
    std::int64_t sheet = 0;
    DiduzCore::RangeRef primary;
    DiduzCore::CellRef active;
    DiduzIntelligence::ContextLimits limits;
    bool wantsPreview = false;
    std::shared_ptr<DiduzCore::FunctionRegistry> registry;
};

struct Result {
    std::optional<DiduzIntelligence::FormulaContext> formula;
    std::optional<DiduzIntelligence::TableProfile> profile;
    std::optional<DiduzCore::RangeRef> dataRange;
    std::optional<Table> report;
    std::optional<DiduzIntelligence::SheetContext> sheetContext;
    std::optional<std::string> documentation;
};

// The workbook as it is now, taken in the session's read section: storage is shared copy-on-write, so
// the copy costs little, and a background pass storing results is never seen half way. Main thread.
DiduzCore::WorkbookPtr take(DiduzUI::WorkbookSession& session);

// Whether building the task's context needs the workbook at all (explain, the table tasks, the sheet
// tasks while their preview is open, document also on a sheet of at most `maxDocumented` stored cells).
bool needsSnapshot(AssistantTask task, bool wantsPreview, std::int64_t storedCells, std::int64_t maxDocumented);

// The data block of the selection: the overlap of a multi-cell primary range with the used range, else
// the current region around the active cell; nothing when there is none.
std::optional<DiduzCore::RangeRef> dataBlock(const DiduzCore::Sheet& sheet, DiduzCore::RangeRef primary,
                                             DiduzCore::CellRef active);

// The statistics table: the range's first 60 rows and 12 columns as display texts.
Table resultTable(const DiduzCore::Sheet& sheet, DiduzCore::RangeRef range);

// The context the task needs. Blocks above `maxProfiled` cells get no profile; sheets above
// `maxDocumented` stored cells no documentation preview, and a sheet context only while the shared text
// is shown.
Result build(const Inputs& in, std::int64_t maxProfiled, std::int64_t maxDocumented);

// The sheet context of a task's run.
DiduzIntelligence::SheetContext sheetContext(const Inputs& in);

}  // namespace FeatureIntelligence::SnapshotContext
