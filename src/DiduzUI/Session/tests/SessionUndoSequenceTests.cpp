// Random sequences of what a user does in the window (typing, clearing, filling, sorting, inserting and
// deleting rows and columns, cutting and pasting, copying, merging, formatting) over a workbook holding
// stored arrays, a computed dynamic array, legacy array formulas, a table, merges, names, validations and
// notes: Edit ▸ Undo of every step gives back the workbook exactly as it was, and Edit ▸ Redo of every step
// the edited one.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "DiduzIO/Support/WorkbookDiff.hpp"
#include "SessionTestSupport.hpp"
#include "TestSupport/ArrayBook.hpp"

namespace {

using namespace DiduzCore;
using DiduzUI::MoveDirection;

struct ArrayBookSession {
    Platform::MainQueue main;
    std::shared_ptr<DiduzUI::MemoryPasteboard> pasteboard = std::make_shared<DiduzUI::MemoryPasteboard>();
    DiduzUI::Workspace workspace;
    std::shared_ptr<DiduzUI::WorkbookSession> session;

    ArrayBookSession() {
        DiduzUI::SessionServices services;
        services.pasteboard = pasteboard;
        services.mainQueue = &main;
        services.workspace = &workspace;
        session = DiduzUI::WorkbookSession::create(TestSupport::arrayBook(), true, "en_US", services);
        session->recalculateAndWait(true);
    }
};

RangeRef randomRange(std::mt19937& rng, int maxRows, int maxCols) {
    std::uniform_int_distribution<int> row(0, 9), col(0, 10), h(1, maxRows), w(1, maxCols);
    const int r = row(rng), c = col(rng);
    return RangeRef(r, c, std::min(11, r + h(rng) - 1), std::min(11, c + w(rng) - 1));
}

// One random edit made as the user makes it; gives what it did, for the report of a failure.
std::string randomEdit(std::mt19937& rng, DiduzUI::WorkbookSession& s) {
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    if (pick(5) == 0) s.activateSheet(pick(2));
    const std::string where = std::to_string(s.sheetIndex()) + "!";
    const RangeRef r = randomRange(rng, 3, 3);
    s.select(r);
    switch (pick(12)) {
        case 0:
        case 1: {
            const char* typed[] = {"5", "text", "=A1*2", "=SUM(B1#)", "=SEQUENCE(2,2)", "12%", "", "=Top+1"};
            const std::string text = typed[pick(8)];
            s.beginEdit(text, true);
            s.commitEdit(pick(2) ? std::optional(MoveDirection::down) : std::nullopt, pick(4) == 0);
            return "type \"" + text + "\" into " + where + r.a1();
        }
        case 2: {
            const DiduzCore::ClearMode modes[] = {ClearMode::contents, ClearMode::formats, ClearMode::all};
            const int m = pick(3);
            s.clearSelection(modes[m]);
            return "clear " + std::to_string(m) + " " + where + r.a1();
        }
        case 3:
            pick(2) ? s.fillDown() : s.fillRight();
            return "fill " + where + r.a1();
        case 4: {
            const bool ascending = pick(2);
            s.sortSelection(ascending);
            return std::string("sort ") + (ascending ? "up " : "down ") + where + r.a1();
        }
        case 5: {
            const int k = pick(4);
            if (k == 0) s.insertRows();
            if (k == 1) s.deleteRows();
            if (k == 2) s.insertCols();
            if (k == 3) s.deleteCols();
            return "structure " + std::to_string(k) + " " + where + r.a1();
        }
        case 6:
        case 7: {
            const bool cut = pick(3) != 0;
            s.copy(cut);
            const RangeRef to = randomRange(rng, 1, 1);
            s.select(to);
            s.paste();
            return std::string(cut ? "cut " : "copy ") + where + r.a1() + " to " + to.a1();
        }
        case 8:
        case 9:
            s.toggleMerge();
            return "merge " + where + r.a1();
        case 10:
            s.toggleBold();
            return "bold " + where + r.a1();
        default:
            s.setHidden(true, pick(2));
            return "hide rows " + where + r.a1();
    }
}

struct State {
    WorkbookPtr workbook;
    std::map<std::uint64_t, RangeRef> spills;
    std::map<std::uint64_t, RangeRef> blocked;
};

State state(DiduzUI::WorkbookSession& s) {
    s.recalculateAndWait(false);
    State state = s.read([&] {
        return State{s.workbook().clone(), s.engine().spills(), s.engine().blocked()};
    });
    // Which sheet the window shows is not part of the workbook's history.
    state.workbook->activeSheet = 0;
    return state;
}

std::vector<std::string> differences(const State& expected, const State& actual) {
    DiduzIO::WorkbookCompareOptions options = DiduzIO::WorkbookCompareOptions::exact();
    options.exactStyleIDs = false;
    std::vector<std::string> out =
        DiduzIO::WorkbookDiff::differences(*expected.workbook, *actual.workbook, options);
    for (std::string& line : TestSupport::keptArrayDifferences(*expected.workbook, *actual.workbook))
        out.push_back(std::move(line));
    if (expected.spills != actual.spills) out.emplace_back("the spill areas differ");
    if (expected.blocked != actual.blocked) out.emplace_back("the blocked spill areas differ");
    return out;
}

// Fixed seeds, so that a failure comes back on every run.
constexpr unsigned seeds[] = {7, 11, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59, 61, 67, 71, 73, 79, 83, 97};

TEST(SessionUndoSequences, UndoingEveryStepGivesBackTheWorkbookAndRedoingItTheEditedOne) {
    for (const unsigned seed : seeds) {
        ArrayBookSession book;
        DiduzUI::WorkbookSession& s = *book.session;
        const State start = state(s);
        std::mt19937 rng(seed);
        std::string trail = "seed " + std::to_string(seed) + ":";
        for (int i = 0, n = 6 + static_cast<int>(rng() % 10); i < n; ++i)
            trail += "\n  " + randomEdit(rng, s);
        const State edited = state(s);

        while (s.canUndo()) s.undo();
        EXPECT_EQ(differences(start, state(s)), std::vector<std::string>{}) << trail;
        while (s.canRedo()) s.redo();
        EXPECT_EQ(differences(edited, state(s)), std::vector<std::string>{}) << trail;
        EXPECT_TRUE(s.read([&] { return s.engine().graphMatchesRebuild(); })) << trail;
    }
}

// Typing over a stored array's anchor and undoing it gives back the whole array: its area, every stored value
// and what reads it. Rows inserted inside it are refused, and nothing changes.
TEST(SessionUndoSequences, UndoOfTypingOverAStoredArrayGivesBackTheArray) {
    ArrayBookSession book;
    DiduzUI::WorkbookSession& s = *book.session;
    const auto shown = [&](const char* a1) {
        const CellRef at = CellRef::fromA1(a1).value();
        return s.read([&] { return s.workbook().sheets[0]->value(at.row, at.col).description(); });
    };
    const std::vector<std::string> stored = {shown("B1"), shown("B2"), shown("B3"), shown("C1")};
    ASSERT_EQ(stored, (std::vector<std::string>{"1", "2", "3", "6"}));
    s.select(RangeRef::fromA1("B1").value());
    s.beginEdit(std::string("5"), true);
    ASSERT_TRUE(s.commitEdit());
    s.recalculateAndWait(false);
    EXPECT_EQ(shown("B1"), "5");
    EXPECT_EQ(shown("B2"), "");
    EXPECT_EQ(shown("C1"), "#REF!");  // B1 no longer spills
    s.undo();
    s.recalculateAndWait(false);
    EXPECT_EQ((std::vector<std::string>{shown("B1"), shown("B2"), shown("B3"), shown("C1")}), stored);
    EXPECT_EQ(s.read([&] { return s.engine().spillArea(0, CellRef(0, 1)); }), RangeRef::fromA1("B1:B3"));

    s.select(RangeRef::fromA1("A2").value());
    const std::int64_t revision = s.modelRevision();
    s.insertRows();
    EXPECT_EQ(s.modelRevision(), revision);
    EXPECT_EQ(DiduzUI::WorkbookSession::message(EditRuleViolation(
                  0, "Sheet1", EditRuleViolation::SplitsStoredArray{RangeRef::fromA1("B1:B3").value()})),
              "Rows and columns cannot be inserted or deleted inside an array the file stored.");
    s.select(RangeRef::fromA1("A1").value());
    s.insertRows();
    s.recalculateAndWait(false);
    EXPECT_EQ((std::vector<std::string>{shown("B2"), shown("B3"), shown("B4"), shown("C2")}), stored);
}

}  // namespace
