/*
 * Checks the summary of the selected cells, which is computed at once for a small selection and in
 * pieces on the main queue for a large one. Each test fills column A, selects a range and calls
 * update, as the model is not told of changes in any other way here. While deferred work is open,
 * isPending is true and the queue has to be run by the test. The last test checks the splitting
 * and the cost estimate on their own.
 */
#include <gtest/gtest.h>

#include "DiduzUI/Session/Workspace.hpp"
#include "DiduzUI/Shell/SelectionSummaryModel.hpp"

using namespace DiduzUI;
using namespace DiduzCore;

namespace {

// The queue and the workspace are declared before the session, which is given pointers to them.
// Members are destroyed in reverse order, so both outlive the session.
struct SummaryFixture {
    Platform::MainQueue main;
    Workspace workspace;
    std::shared_ptr<WorkbookSession> session;
    std::shared_ptr<SelectionSummaryModel> model = SelectionSummaryModel::create();
    SummaryFixture() {
        SessionServices services;
        services.mainQueue = &main;
        services.workspace = &workspace;
        session = WorkbookSession::create(std::make_shared<Workbook>(std::vector<std::string>{"S"}), true, "en_US", services);
    }
    // Writes 1 to rows down the first column in a single edit, which makes the expected sum rows *
    // (rows + 1) / 2.
    void fill(std::int64_t rows) {
        session->perform("Typing", MutationOrigin::interface, [&](CalcEngine& e) {
            for (std::int64_t r = 0; r < rows; ++r) e.setInput(0, r, 0, std::to_string(r + 1), session->parser());
        });
    }
};

// Five rows are selected and the last is empty, so four cells count. Only 2 and 4 are numbers, as
// text and TRUE are not: sum 6, smallest 2, largest 4.
TEST(SelectionSummaryTest, SmallSelectionsAtOnce) {
    SummaryFixture f;
    f.session->perform("Typing", MutationOrigin::interface, [&](CalcEngine& e) {
        for (auto [r, t] : std::vector<std::pair<int, const char*>>{{0, "2"}, {1, "x"}, {2, "TRUE"}, {3, "4"}})
            e.setInput(0, r, 0, t, f.session->parser());
    });
    f.session->select(RangeRef(0, 0, 4, 0));
    f.model->update(f.session);
    EXPECT_EQ(f.model->summary.get(), (SelectionSummary{4, 2, 6, 2, 4}));
    EXPECT_FALSE(f.model->isPending.get());
    const auto n = f.model->computations();
    f.model->update(f.session);  // nothing changed
    EXPECT_EQ(f.model->computations(), n);
}

// Right after update the summary is still the default one, and the result arrives only while the
// queue runs.
TEST(SelectionSummaryTest, LargeSelectionsAreDeferredAndSliced) {
    SummaryFixture f;
    f.fill(100'000);
    f.session->select(RangeRef(0, 0, 99'999, 0));
    f.model->update(f.session);
    EXPECT_TRUE(f.model->isPending.get());
    EXPECT_EQ(f.model->summary.get(), SelectionSummary{});
    ASSERT_TRUE(f.main.runUntil([&] { return !f.model->isPending.get(); }, std::chrono::seconds(20)));
    EXPECT_EQ(f.model->summary.get().count, 100'000);
    EXPECT_EQ(f.model->summary.get().sum, 100'000.0 * 100'001 / 2);
    EXPECT_EQ(f.model->summary.get().max, 100'000);
}

TEST(SelectionSummaryTest, ANewSelectionAbandonsTheOldWork) {
    SummaryFixture f;
    f.fill(100'000);
    f.session->select(RangeRef(0, 0, 99'999, 0));
    f.model->update(f.session);
    f.session->select(RangeRef(0, 0, 1, 0));
    f.model->update(f.session);  // small: at once, and the deferred one never publishes
    EXPECT_EQ(f.model->summary.get().count, 2);
    // Running the queue gives leftover slices of the first selection a chance to publish; the
    // count must stay 2.
    f.main.runFor(std::chrono::milliseconds(400));
    EXPECT_EQ(f.model->summary.get().count, 2);
    EXPECT_FALSE(f.model->isPending.get());
}

// A band is a block of whole rows: 200,000 rows in bands of 4,000 make 50. With 100 columns the
// first band is only 256 rows high. The cost of each range is capped by the second argument, so
// 100 cells count as 50 and the single cell adds 1.
TEST(SelectionSummaryTest, Bands) {
    EXPECT_EQ(SelectionSummaryModel::bands(RangeRef(0, 0, 9, 0), 1, 100).size(), 1u);
    const auto b = SelectionSummaryModel::bands(RangeRef(0, 0, 199'999, 2), 3, 600'000);
    EXPECT_EQ(b.front(), RangeRef(0, 0, 3'999, 2));
    EXPECT_EQ(b.size(), 50u);
    EXPECT_EQ(SelectionSummaryModel::bands(RangeRef(0, 0, 199'999, 99), 100, 600'000).front(), RangeRef(0, 0, 255, 99));
    EXPECT_EQ(SelectionSummaryModel::cost({RangeRef(0, 0, 9, 9), RangeRef(0, 0, 0, 0)}, 50), 51);
}

}  // namespace
