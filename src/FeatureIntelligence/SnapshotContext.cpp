/*
 * Prepares the data an assistant task works from. take() clones the workbook under the session's
 * read section, and build() then works on that snapshot alone, filling only the Result fields its
 * task uses and leaving the others empty. needsSnapshot() mirrors the cases of build(), so that a
 * caller can skip the clone when nothing would be read; a change to one switch needs the same
 * change in the other.
 */
#include "FeatureIntelligence/SnapshotContext.hpp"

#include <algorithm>

#include "Audit/Tables/TableOps.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzIntelligence/ContextBuilder.hpp"
#include "DiduzIntelligence/SheetDocumenter.hpp"

namespace FeatureIntelligence::SnapshotContext {

using DiduzCore::CellRef;
using DiduzCore::RangeRef;

DiduzCore::WorkbookPtr take(DiduzUI::WorkbookSession& session) {
    return session.read([&] {
        auto copy = session.workbook().clone();
        // Clears the copy's own list, so the snapshot carries no attachments while the session's
        // workbook keeps them.
        copy->attachments.clear();
        return copy;
    });
}

bool needsSnapshot(AssistantTask task, bool wantsPreview, std::int64_t storedCells, std::int64_t maxDocumented) {
    switch (task) {
    case AssistantTask::explain:
    case AssistantTask::describe:
    case AssistantTask::charts:
    case AssistantTask::plan:
    case AssistantTask::statistics: return true;
    case AssistantTask::suggest:
    case AssistantTask::python: return wantsPreview;
    case AssistantTask::document: return wantsPreview || storedCells <= maxDocumented;
    case AssistantTask::review: return false;
    }
    // Reached only by a value outside the listed tasks.
    return false;
}

std::optional<RangeRef> dataBlock(const DiduzCore::Sheet& sheet, RangeRef primary, CellRef active) {
    // A single cell, an empty sheet or a selection outside the used range falls through to the
    // region around the active cell. With A1:C20 used, selecting all of column A gives A1:A20.
    if (primary.count() > 1)
        if (const auto used = sheet.cells().usedRange(true))
            if (auto overlap = primary.intersection(*used)) return overlap;
    return Audit::TableOps::currentRegion(sheet, active);
}

Table resultTable(const DiduzCore::Sheet& sheet, RangeRef range) {
    Table rows;
    // Both ends are inclusive, hence 59 and 11: a range starting at row 4 stops at row 63 at the
    // latest, which is 60 rows.
    const std::int64_t lastRow = std::min(range.r0 + 59, range.r1), lastCol = std::min(range.c0 + 11, range.c1);
    for (std::int64_t r = range.r0; r <= lastRow; ++r) {
        std::vector<std::string> row;
        for (std::int64_t c = range.c0; c <= lastCol; ++c) row.push_back(sheet.value(r, c).description());
        rows.push_back(std::move(row));
    }
    return rows;
}

// Dereferences the snapshot unchecked, so a caller other than build() must make sure it is set.
DiduzIntelligence::SheetContext sheetContext(const Inputs& in) {
    return DiduzIntelligence::ContextBuilder::sheetContext(*in.snapshot, in.sheet, in.primary, in.active, in.registry,
                                                           in.limits);
}

Result build(const Inputs& in, std::int64_t maxProfiled, std::int64_t maxDocumented) {
    Result out;
    // A missing snapshot or a sheet index out of range gives an empty Result, and the indexing
    // below relies on this check.
    if (!in.snapshot || in.sheet < 0 || in.sheet >= static_cast<std::int64_t>(in.snapshot->sheets.size())) return out;
    const DiduzCore::Sheet& sheet = *in.snapshot->sheets[static_cast<std::size_t>(in.sheet)];
    switch (in.task) {
    case AssistantTask::explain: {
        DiduzCore::CalcEngine engine(in.snapshot, in.registry, true);
        out.formula = DiduzIntelligence::ContextBuilder::formulaContext(engine, in.sheet, in.active, in.limits);
        break;
    }
    case AssistantTask::describe:
    case AssistantTask::charts:
    case AssistantTask::plan:
        // The range is set only together with the profile: with a limit of 10000 cells, a 100 by
        // 100 block gets both and a 101 by 100 block neither.
        if (const auto block = dataBlock(sheet, in.primary, in.active); block && block->count() > 1 && block->count() <= maxProfiled) {
            out.dataRange = *block;
            out.profile = DiduzIntelligence::ContextBuilder::tableProfile(*in.snapshot, in.sheet, *block, std::nullopt, in.limits);
        }
        break;
    case AssistantTask::statistics:
        // Needs no upper limit, since resultTable() cuts the report; dataRange still names the
        // whole block, even where the report shows only part of it.
        if (const auto block = dataBlock(sheet, in.primary, in.active); block && block->count() > 1) {
            out.dataRange = *block;
            out.report = resultTable(sheet, *block);
        }
        break;
    case AssistantTask::suggest:
    case AssistantTask::python:
        if (in.wantsPreview) out.sheetContext = sheetContext(in);
        break;
    case AssistantTask::document:
        // The shared text is what the run sends, on a sheet of any size: the sheet context is bounded by its
        // limits either way. Only the documentation preview stops at `maxDocumented` stored cells.
        if (const bool documented = sheet.cells().count() <= maxDocumented; documented || in.wantsPreview) {
            out.sheetContext = sheetContext(in);
            // Must follow the assignment above, because the documentation is written from the
            // stored sheet context.
            if (documented)
                out.documentation =
                    DiduzIntelligence::SheetDocumenter::markdown(*out.sheetContext, {}, std::nullopt);
        }
        break;
    case AssistantTask::review: break;
    }
    return out;
}

}  // namespace FeatureIntelligence::SnapshotContext
