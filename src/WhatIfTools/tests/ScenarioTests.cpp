// The scenario store on a window's session: capture, apply as one undo step, edits, result cells by sheet
// id, the stored attachment, the comparison report, and the example that never replaces stored scenarios
// unasked.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "WhatIf/ScenarioStructure.hpp"
#include "WhatIfTools/ScenarioStore.hpp"
#include "WhatIfTools/Support.hpp"
#include "WhatIfTools/tests/ModelFixture.hpp"

using namespace AnalysisKit;
using namespace WhatIfTest;
namespace Store = WhatIfTools::ScenarioStore;
using WhatIf::ScenarioValue;

namespace {

// Addresses are a sheet index and a zero-based row and column, so these are B4, B5 and B6 on the
// first sheet.
std::vector<CellAddress> inputs() { return {{0, {3, 1}}, {0, {4, 1}}, {0, {5, 1}}}; }

}  // namespace

TEST(ScenarioStore, CapturesAppliesAsOneUndoStepAndSummarises) {
    ModelBook b;
    auto& s = *b.session;
    Store::capture("Base", "Current plan", inputs(), s);
    // Inputs are changed between captures so that the stored sets differ: Base holds 48, 12000,
    // 29, and the last capture leaves 44, 9500, 31 under the second name.
    b.fill({{n(52)}, {n(14000)}, {n(27)}}, 3, 1);
    Store::capture("  Optimistic ", "", inputs(), s);
    b.fill({{n(44)}, {n(9500)}, {n(31)}}, 3, 1);
    const auto replaced = Store::capture("optimistic", "", inputs(), s);  // same name up to case: replaced
    auto set = Store::loadOrEmpty(b.session->workbook());
    ASSERT_EQ(set.scenarios.size(), 2u);
    // The id returned by capture must be the one stored, since a caller may use it to find the
    // scenario again. The name takes the latest spelling.
    EXPECT_EQ(set.scenarios[1].id, replaced.id);
    EXPECT_EQ(set.scenarios[1].name, "optimistic");
    // The attachment holds what was stored, and reads back the same.
    EXPECT_EQ(WhatIf::ScenarioStore::decode(WhatIf::ScenarioStore::encode(set)), set);

    Store::apply(set.scenarios[0], s);
    EXPECT_EQ(b.number(4, 1), 12000);
    // Profit is a formula the scenario does not hold, so 19 · 12000 − 150000 = 78,000 appears
    // through recalculation.
    EXPECT_EQ(b.number(14, 1), 19 * 12000.0 - 150000);
    // One undo returns one label although three cells were written, and it restores the inputs in
    // place before the apply.
    EXPECT_EQ(s.undo(), (std::vector<std::string>{"Apply Scenario"}));
    EXPECT_EQ(b.number(3, 1), 44);
    EXPECT_EQ(b.number(4, 1), 9500);

    Store::setResultCells({{0, {14, 1}}, {0, {16, 1}}}, s);
    set = Store::loadOrEmpty(s.workbook());
    const auto results = Store::resultAddresses(set, s.workbook());
    // The summary writes scenario inputs into the model it is given, so it gets the engine of a
    // snapshot and not the session's.
    auto copy = WhatIfTools::WhatIfSupport::snapshot(s);
    auto& model = copy->engine({});
    const auto summary = Store::summary(set, results, model);
    const auto report = Store::report(summary, set, results, model.workbook());
    const auto* rt = report.table("Result cells");
    ASSERT_TRUE(rt);
    EXPECT_EQ(rt->rows[0][3].textView(), "Base");
    EXPECT_EQ(rt->rows[1][0].textView(), "Profit");
    EXPECT_EQ(rt->rows[1][3].asNumber(), 19 * 12000.0 - 150000);
    // Scenario columns start at index 3 in stored order. The second one gives 13 · 9500 − 150000 =
    // −26,500, which uses the replaced values and not the first Optimistic capture.
    EXPECT_EQ(rt->rows[1][4].asNumber(), (44 - 31) * 9500.0 - 150000);
    EXPECT_EQ(b.number(3, 1), 44);  // the summary ran on the copy

    const auto outcome = Store::writeSummary(s);
    EXPECT_EQ(s.workbook().sheets[static_cast<std::size_t>(outcome.sheet)]->name(), "Scenario Summary");
}

// A stored scenario names its cells by address; rows and columns inserted, deleted or moved afterwards, by
// the window or by a client, must take the addresses along, or applying writes over whatever moved there.
TEST(ScenarioStore, StoredCellsFollowRowsAndColumnsThroughUndoAndRedo) {
    using Edit = std::function<void(ModelBook&)>;
    struct Case {
        const char* what;
        Edit edit;
        std::vector<std::pair<const char*, double>> changing;  // where Base writes, and what
        std::vector<const char*> results;
        std::pair<const char*, const char*> untouched;  // a text cell an outdated address would overwrite
    };
    const auto insertAbove = [](ModelBook& b) { b.engine().insertRows(0, 0, 1); };
    // Row index 4 is row 5, the volume. Base then loses that cell, and unit cost moves from B6 to
    // B5.
    const auto deleteVolume = [](ModelBook& b) { b.engine().deleteRows(0, 4, 1); };
    // A row inserted at the top shifts B4 to B5 and result B15 to B16, while North moves from B3
    // to B4, just where an outdated price address would write. Moving the input block to column D
    // leaves the result cells where they are.
    const std::vector<Case> cases{
        {"row inserted above", insertAbove, {{"B5", 48}, {"B6", 12000}, {"B7", 29}}, {"B16", "B18"}, {"B4", "North"}},
        {"row deleted", deleteVolume, {{"B4", 48}, {"B5", 29}}, {"B14", "B16"}, {"A5", "Unit cost"}},
        {"column inserted", [](ModelBook& b) { b.engine().insertCols(0, 0, 1); },
         {{"C4", 48}, {"C5", 12000}, {"C6", 29}}, {"C15", "C17"}, {"B4", "Price"}},
        {"block moved", [](ModelBook& b) { b.engine().move(0, DiduzCore::RangeRef(3, 1, 5, 1), {3, 3}); },
         {{"D4", 48}, {"D5", 12000}, {"D6", 29}}, {"B15", "B17"}, {"B3", "North"}},
        {"insertion undone", [&](ModelBook& b) { insertAbove(b); b.session->undo(); },
         {{"B4", 48}, {"B5", 12000}, {"B6", 29}}, {"B15", "B17"}, {"B3", "North"}},
        {"deletion undone and redone", [&](ModelBook& b) { deleteVolume(b); b.session->undo(); b.session->redo(); },
         {{"B4", 48}, {"B5", 29}}, {"B14", "B16"}, {"A5", "Unit cost"}},
        // A value typed into the scenario after the edit stays when the edit is undone.
        {"value edited, then the insertion undone",
         [&](ModelBook& b) {
             insertAbove(b);
             // Loaded after the insertion, this copy already has the shifted addresses, so storing
             // it back keeps them in step with the sheet.
             auto base = *Store::loadOrEmpty(b.session->workbook()).scenario("Base");
             base.cells[0].value = ScenarioValue::number(50);
             Store::update(base, *b.session);
             // This single undo must reach the insertion, so the preceding update may not add an
             // undo step of its own.
             b.session->undo();
         },
         {{"B4", 50}, {"B5", 12000}, {"B6", 29}}, {"B15", "B17"}, {"B3", "North"}},
        {"nothing moved", [](ModelBook& b) { b.engine().insertRows(0, 30, 2); },
         {{"B4", 48}, {"B5", 12000}, {"B6", 29}}, {"B15", "B17"}, {"B3", "North"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModelBook b;
        auto& s = *b.session;
        // The edits below go to the engine directly and bypass the store, so the tracking is
        // installed on the engine, before anything is stored or moved.
        WhatIf::ScenarioStructure::install(b.engine());
        b.fill({{t("North")}}, 2, 1);
        Store::capture("Base", "", inputs(), s);
        Store::setResultCells({{0, {14, 1}}, {0, {16, 1}}}, s);
        c.edit(b);

        const auto set = Store::loadOrEmpty(s.workbook());
        std::vector<std::string> cells, results;
        for (const auto& cell : set.scenarios.at(0).cells) cells.push_back(cell.cell.a1());
        for (const auto& a : Store::resultAddresses(set, s.workbook())) results.push_back(a.cell.a1());
        std::vector<std::string> wantCells, wantResults(c.results.begin(), c.results.end());
        for (const auto& [a1, x] : c.changing) wantCells.emplace_back(a1);
        // The whole lists are compared in order, so a deleted cell that lingers or a duplicate
        // fails as well as a wrong address.
        EXPECT_EQ(cells, wantCells);
        EXPECT_EQ(results, wantResults);

        // The inputs already hold the expected numbers after most edits. Setting them to 1 first
        // makes the check below depend on what apply writes.
        for (const auto& [a1, x] : c.changing) b.engine().set(0, a1, DiduzCore::CellInput::value(n(1)));
        Store::apply(set.scenarios.at(0), s);
        for (const auto& [a1, x] : c.changing) {
            const auto at = *DiduzCore::CellRef::fromA1(a1);
            EXPECT_EQ(b.number(at.row, at.col), x) << a1;
        }
        const auto victim = *DiduzCore::CellRef::fromA1(c.untouched.first);
        const auto held = b.at(victim.row, victim.col);
        // If a number has replaced the text, its description is compared instead, so the failure
        // shows what was written there.
        EXPECT_EQ(held.isText() ? std::string(held.textView()) : held.description(), c.untouched.second);
    }
}

TEST(ScenarioStore, RefusalsChangeNothing) {
    ModelBook b;
    auto& s = *b.session;
    EXPECT_EQ(errorOf([&] { Store::capture("  ", "", inputs(), s); }), "Give the scenario a name.");
    EXPECT_EQ(errorOf([&] { Store::capture("A", "", {}, s); }), "Choose the input cells of the scenario.");
    // One more than the limit of 500. The entries are all the same address, so the limit applies
    // to the list as given, before any merging of duplicates.
    std::vector<CellAddress> many(501, CellAddress{0, {3, 1}});
    EXPECT_EQ(errorOf([&] { Store::capture("A", "", many, s); }), "A scenario can hold at most 500 cells.");
    // This refusal also shows that the failed captures above stored no scenario.
    EXPECT_EQ(errorOf([&] { Store::writeSummary(s); }), "Create at least one scenario first.");

    // A scenario whose second cell is on a deleted sheet writes nothing, not even its first cell.
    s.engine().addSheet("Other");
    auto scenario = Store::capture("Mixed", "", {{0, {3, 1}}, {1, {0, 0}}}, s);
    // 99 differs from the live 48, so a first cell written before the missing sheet is noticed
    // would show up in B4.
    scenario.cells[0].value = ScenarioValue::number(99);
    s.engine().removeSheet(1);
    EXPECT_EQ(errorOf([&] { Store::apply(scenario, s); }),
              "The scenario \xE2\x80\x9CMixed\xE2\x80\x9D refers to a sheet that no longer exists. Nothing was changed.");
    EXPECT_EQ(b.number(3, 1), 48);
    // Without its sheet a cell has no text label to borrow, so the bare address is shown. The cell
    // on the surviving sheet gets the label to its left and its full address.
    EXPECT_EQ(Store::label(scenario.cells[1].sheetID, {3, 1}, s.workbook()), "B4 (sheet deleted)");
    EXPECT_EQ(Store::label(scenario.cells[0].sheetID, {3, 1}, s.workbook()), "Price (Model!B4)");

    // A stored set that no longer decodes is never overwritten.
    s.workbook().attachments["scenarios.json"] = {'{', 'x'};
    EXPECT_EQ(errorOf([&] { Store::capture("A", "", inputs(), s); }), "The stored scenarios cannot be read, so they were left unchanged.");
    EXPECT_EQ(s.workbook().attachments["scenarios.json"], (std::vector<std::uint8_t>{'{', 'x'}));
    // Reading gives an empty set for the same bytes, so an empty result does not prove that
    // nothing is stored. Code that writes has to tell the two apart, as capture does above.
    EXPECT_TRUE(Store::loadOrEmpty(s.workbook()).scenarios.empty());
}

TEST(ScenarioStore, ParsesTypedValues) {
    ModelBook b;
    // The formula is kept without its equals sign, a percentage becomes its fraction, blank input
    // gives the default value, and what fits no other form stays text.
    const struct {
        const char* text;
        ScenarioValue value;
    } cases[] = {{"TRUE", ScenarioValue::boolean(true)}, {"=B4*2", ScenarioValue::formula("B4*2")}, {"  ", ScenarioValue()},
                 {"12.5%", ScenarioValue::number(0.125)}, {"abc", ScenarioValue::text("abc")}};
    for (const auto& c : cases) EXPECT_EQ(Store::parse(c.text, *b.session), c.value) << c.text;
    // A leading equals sign commits the input to being a formula: one that does not parse is
    // refused rather than kept as text.
    EXPECT_EQ(errorOf([&] { Store::parse("=B4+", *b.session); }), "\xE2\x80\x9C=B4+\xE2\x80\x9D is not a valid value or formula.");
}

TEST(ScenarioStore, ExampleAsksBeforeReplacingStoredScenarios) {
    ModelBook b;
    auto& s = *b.session;
    // The callback would refuse, so success here means that its answer was not needed.
    EXPECT_TRUE(Store::installDemo(s, [] { return false; }));  // nothing stored: no question
    EXPECT_EQ(Store::loadOrEmpty(s.workbook()).scenarios.size(), 3u);
    Store::capture("Mine", "", inputs(), s);
    int asked = 0;
    // The comma expression counts the question and then answers no, which must leave the three
    // examples and Mine stored.
    EXPECT_FALSE(Store::installDemo(s, [&] { return ++asked, false; }));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Store::loadOrEmpty(s.workbook()).scenarios.size(), 4u);
    EXPECT_TRUE(Store::installDemo(s, [] { return true; }));
    const auto set = Store::loadOrEmpty(s.workbook());
    // Three rather than four: a yes replaces the whole set, including Mine, instead of adding to
    // it.
    ASSERT_EQ(set.scenarios.size(), 3u);
    EXPECT_EQ(set.scenarios[1].name, "Optimistic");
    EXPECT_EQ(set.resultCells.size(), 3u);

    Book noModel;
    // A book without the profit model gets no example even when the answer would be yes.
    EXPECT_FALSE(Store::installDemo(*noModel.session, [] { return true; }));
}
