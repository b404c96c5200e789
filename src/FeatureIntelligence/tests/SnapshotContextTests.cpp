// The grounding built from a snapshot at the edges of its size limits: the profile of a data block of at most
// 400,000 cells, and the documentation preview of a sheet of at most 100,000 stored cells.

#include <gtest/gtest.h>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "FeatureIntelligence/AssistantModel.hpp"
#include "FeatureIntelligence/SnapshotContext.hpp"

using namespace FeatureIntelligence;
using DiduzCore::CellRef;
using DiduzCore::RangeRef;
using DiduzCore::Value;

namespace {

// Column A holds "Amount" above `cells - 1` numbers.
DiduzCore::WorkbookPtr column(std::int64_t cells) {
    // The header is one of the stored cells, so the sheet holds exactly `cells` of them: for
    // 400,000 that is "Amount" and 399,999 numbers. The values repeat from 0 to 96 and do not
    // matter to the limits.
    auto wb = std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Data"});
    auto& store = wb->sheets[0]->cells();
    store.set(0, 0, DiduzCore::Cell(Value::text("Amount")));
    for (std::int64_t r = 1; r < cells; ++r) store.set(r, 0, DiduzCore::Cell(Value::num(static_cast<double>(r % 97))));
    return wb;
}

// Takes the limits from AssistantModel, so the tests check the values the assistant works with.
// The active cell is A2, the first number under the header.
SnapshotContext::Result build(AssistantTask task, DiduzCore::WorkbookPtr wb, RangeRef primary) {
    const SnapshotContext::Inputs in{task, std::move(wb), 0, primary, CellRef(1, 0), AssistantModel::limits(true), false,
                                     DiduzCore::FunctionRegistry::standard()};
    return SnapshotContext::build(in, AssistantModel::maxProfiledCells, AssistantModel::maxDocumentedCells);
}

}  // namespace

// The limit is inclusive. One cell more gives neither a profile nor a data range, and no shortened
// profile either.
TEST(SnapshotContext, ProfilesBlocksOfAtMost400000Cells) {
    DiduzEngine::bootstrap();
    for (const auto& [cells, profiled] : {std::pair<std::int64_t, bool>{400'000, true}, {400'001, false}}) {
        // Rows are zero-based and the end is included, so 400,000 cells are rows 0 to 399,999.
        const auto out = build(AssistantTask::describe, column(cells), RangeRef(0, 0, cells - 1, 0));
        EXPECT_EQ(out.profile.has_value(), profiled) << cells;
        EXPECT_EQ(out.dataRange.has_value(), profiled) << cells;
        if (profiled) {
            // The header is not counted as a row: 400,000 cells give 399,999.
            EXPECT_EQ(out.profile->rowCount, cells - 1);
        }
    }
}

TEST(SnapshotContext, DocumentsSheetsOfAtMost100000StoredCells) {
    DiduzEngine::bootstrap();
    for (const auto& [cells, documented] : {std::pair<std::int64_t, bool>{100'000, true}, {100'001, false}}) {
        // The decision whether a snapshot is needed and the build itself have to agree at the
        // limit, so both are checked with the same sizes.
        EXPECT_EQ(SnapshotContext::needsSnapshot(AssistantTask::document, false, cells, AssistantModel::maxDocumentedCells), documented);
        // The range is the single cell A2. What counts for this limit is the number of cells
        // stored in the sheet, not the size of the selection.
        const auto out = build(AssistantTask::document, column(cells), RangeRef(1, 0, 1, 0));
        EXPECT_EQ(out.documentation.has_value(), documented) << cells;
        EXPECT_EQ(out.sheetContext.has_value(), documented) << cells;
    }
}
