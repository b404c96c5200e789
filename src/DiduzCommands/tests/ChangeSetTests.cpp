/*
 * Checks how a ChangeSet is summarised, merged, compared and turned into JSON and back, and what
 * change set a real workbook write yields. The first tests build their sets by hand from small
 * helpers. The builder tests run edits through Writes, which executes them in a command context
 * and takes the result from its execution state. Writes keeps one workbook for the length of a
 * test, so each run starts from the cells and sheets the earlier ones left, and the order of runs
 * matters.
 */
#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "CommandFixture.hpp"
#include "DiduzCore/Formula/Parser.hpp"

using namespace CommandFixture;
using namespace DiduzCore;

namespace {

// A cell going from empty to the number 1, with its content changed, its style unchanged and no
// spill. The members are given by position, so a new member in CellChange shifts this list.
ChangeSet::CellChange cellChange(std::string cell) {
    return {"Sheet1", 1, std::move(cell), {"", JSONValue()}, {"1", JSONValue(1)}, true, false, std::nullopt};
}

// The listed cells and the full count are set apart, so a capped set can be made without making
// all its cells: withCells(500, 2500) holds A1 to A500, counts 2500 and is marked truncated. Equal
// arguments give a complete set.
ChangeSet withCells(std::int64_t listed, std::int64_t counted) {
    ChangeSet c;
    for (std::int64_t i = 0; i < listed; ++i) c.cells.push_back(cellChange("A" + std::to_string(i + 1)));
    c.cellCount = counted;
    c.cellsTruncated = counted > listed;
    return c;
}

// The index goes into both the address and the new value, so an entry can still be told apart
// after two samples are merged.
ChangeSet::DependentChange dependent(int i) { return {"Sheet1", 1, "B" + std::to_string(i), JSONValue(0), JSONValue(i)}; }

// The change set of one write run on a fresh headless workbook, through the command context.
struct Writes {
    std::shared_ptr<HeadlessWorkbookDirectory> directory = std::make_shared<HeadlessWorkbookDirectory>();
    // This initializer uses directory, and members are initialized in order of declaration, so
    // directory must stay declared above it.
    std::shared_ptr<HeadlessWorkbookHandle> book =
        directory->adopt(std::make_shared<Workbook>(std::vector<std::string>{"One", "Two"}), "Book");
    DiduzCommandContext context;
    Writes() {
        context.directory = directory;
        context.actor = CommandActor::cli();
    }
    // A new ExecutionState for each run keeps the returned set to that one write, while the
    // workbook carries over. The state must hold a change set after the write even when nothing
    // changed, since it is dereferenced unchecked. cellLimit bounds the cells listed, not those
    // counted.
    ChangeSet run(const std::function<void(WorkbookScope&)>& body, std::int64_t cellLimit = 500) {
        context.limits.maxChangeCells = cellLimit;
        context.state = std::make_shared<ExecutionState>();
        context.write("Edit", body);
        return *context.state->snapshot().changes;
    }
    // The sheet is a zero-based position, not an id: 0 is One and 1 is Two until a test adds or
    // moves sheets.
    static void set(WorkbookScope& s, std::int64_t sheet, const char* a1, const CellInput& input) { s.engine.set(sheet, a1, input); }
};

CellInput num(double x) { return CellInput::value(Value::num(x)); }
// The text is given without the leading equals sign, which a change set does show: formula("1") is
// reported as "=1".
CellInput formula(const char* text) { return CellInput::formula(FormulaParser::parse(text)); }

}  // namespace

TEST(ChangeSet, SummaryNamesEachPartOnce) {
    struct Case {
        const char* name;
        ChangeSet changes;
        std::string summary;
    };
    ChangeSet structural = withCells(1, 1);
    // diduzAdded stands on both sides of names to show that a repeated kind is named once, at its
    // first place.
    structural.structural = {{"diduzAdded", "S", 2, "d", JSONValue()}, {"names", {}, {}, "d", JSONValue()},
                             {"diduzAdded", "T", 3, "d", JSONValue()}};
    structural.objects = {{"added", "S", 2, "ID", "chart", "c"}};
    structural.recalculation.dependentsChanged = 3;
    // A row inserted over a validated column moves its rules with it: the kinds say so, the detail says how.
    ChangeSet insertion;
    // Here the order of the kinds is the order of the list, not alphabetical: merges comes last
    // although it sorts before rules.
    insertion.structural = {{"diduzReshaped", "S", 2, "d", JSONValue::object({{"rowsInserted", 1}})},
                            {"rules", "S", 2, "d", JSONValue()}, {"merges", "S", 2, "d", JSONValue()}};
    ChangeSet onlyDependents;
    onlyDependents.recalculation.dependentsChanged = 3;
    // The parts follow a fixed order of cells, structural kinds, objects and dependents, parted by
    // semicolons, and a part with nothing to say is left out. The count of cells comes from
    // cellCount, so a capped list of 500 still reads "2500 cells".
    const Case cases[] = {
        {"empty", ChangeSet::empty(), "no change"},
        {"one cell", withCells(1, 1), "1 cell"},
        {"two cells", withCells(2, 2), "2 cells"},
        {"uncapped count", withCells(500, 2500), "2500 cells"},
        {"every part", structural, "1 cell; diduzAdded, names; 1 object; 3 dependents recalculated"},
        {"only dependents", onlyDependents, "3 dependents recalculated"},
        {"row insertion", insertion, "diduzReshaped, rules, merges"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.changes.summary(), c.summary);
    }
    EXPECT_TRUE(ChangeSet::empty().isEmpty());
    // Recalculated dependents give the summary some text but don't make the set non-empty: isEmpty
    // asks about the edits themselves, not their effects.
    EXPECT_TRUE(onlyDependents.isEmpty());
}

TEST(ChangeSet, SummaryWritesEveryStructuralKindAsItStands) {
    // Each kind alone, then twice with another kind between: once each, in the order of first occurrence.
    for (const char* kind :
         {"diduzAdded", "diduzRemoved", "diduzRenamed", "diduzReshaped", "sheetsReordered", "names", "merges",
          "tables", "dimensions", "rules", "defaultStyles", "diduzProperties"}) {
        SCOPED_TRACE(kind);
        ChangeSet one;
        one.structural = {{kind, "S", 2, "d", JSONValue::object({{"rowsDeleted", 2}})}};
        EXPECT_EQ(one.summary(), kind);
        // The filler kind must differ from the one under test, or the two would fold into one
        // name. Since names is itself in the list, tables stands in for it there.
        const std::string other = std::string(kind) == "names" ? "tables" : "names";
        ChangeSet repeated = withCells(3, 3);
        repeated.structural = {one.structural[0], {other, {}, {}, "d", JSONValue()}, one.structural[0]};
        EXPECT_EQ(repeated.summary(), "3 cells; " + std::string(kind) + ", " + other);
    }
}

TEST(ChangeSet, MergeKeepsTheCapsAndTheFirstErrorCount) {
    // The list is already at the cap, so the two merged cells are counted but not listed: 500
    // entries stay, the count becomes 502 and the set turns truncated although neither input was.
    ChangeSet full = withCells(500, 500);
    full.recalculation.errorsBefore = 4;
    ChangeSet more = withCells(2, 2);
    more.recalculation.errorsAfter = 9;
    full.merge(more, 500);
    EXPECT_EQ(full.cells.size(), 500u);
    EXPECT_EQ(full.cellCount, 502);
    EXPECT_TRUE(full.cellsTruncated);
    // The merged set spans both writes, so the count before comes from the first (4) and the count
    // after from the second (9).
    EXPECT_EQ(full.recalculation.errorsBefore, 4);
    EXPECT_EQ(full.recalculation.errorsAfter, 9);

    ChangeSet a, b;
    // The sample has its own cap of 20, apart from the cell limit passed in. The 15 entries of the
    // first set are kept and five of the second follow, so index 15 is B100. The totals still add
    // up to 25.
    for (int i = 0; i < 15; ++i) a.recalculation.sample.push_back(dependent(i));
    for (int i = 100; i < 110; ++i) b.recalculation.sample.push_back(dependent(i));
    a.recalculation.dependentsChanged = 15;
    b.recalculation.dependentsChanged = 10;
    a.merge(b, 500);
    ASSERT_EQ(a.recalculation.sample.size(), 20u);
    EXPECT_EQ(a.recalculation.sample[15].cell, "B100");
    EXPECT_EQ(a.recalculation.dependentsChanged, 25);
}

TEST(ChangeSet, JSONFormOmitsAbsentMembersAndReadsBack) {
    ChangeSet c = withCells(1, 1);
    c.cells[0].spill = "A1:A3";
    c.cells.push_back(cellChange("B1"));
    // The cell above was pushed by hand, so the count has to be raised by hand to match the list.
    c.cellCount = 2;
    c.structural.push_back({"names", std::nullopt, std::nullopt, "Defined names changed.", JSONValue()});
    const JSONValue json = c.json();
    EXPECT_EQ(json["cells"][0]["spill"], JSONValue("A1:A3"));
    EXPECT_FALSE(json["cells"][1].contains("spill"));
    // An absent sheet leaves its key out altogether, while a null detail is still written, so a
    // reader can rely on detail being there.
    EXPECT_FALSE(json["structural"][0].contains("diduz"));
    EXPECT_TRUE(json["structural"][0].contains("detail"));
    EXPECT_EQ(ChangeSet::fromJSON(json), c);
    EXPECT_EQ(ChangeSet::fromJSON(ChangeSet::empty().json()), ChangeSet::empty());
    // cellCount is a required member: reading without it throws instead of taking zero or the
    // length of the list.
    JSONValue::Object broken = *json.objectValue();
    broken.erase("cellCount");
    EXPECT_THROW(ChangeSet::fromJSON(JSONValue(broken)), JSONDecodingError);
    ChangeSet reordered = c;
    // Equality depends on the order of the cells, so two sets with the same cells in another order
    // are different.
    std::swap(reordered.cells[0], reordered.cells[1]);
    EXPECT_FALSE(reordered == c);
}

namespace {

// The JSON form built member by member as a tree, for checking the one writer against.
JSONValue referenceJSON(const ChangeSet& c) {
    const auto state = [](const ChangeSet::CellState& s) {
        return JSONValue::object({{"input", s.input}, {"value", s.value}});
    };
    JSONValue::Array cells, structural, objects, sample;
    for (const auto& x : c.cells) {
        JSONValue::Object o{{"diduz", JSONValue(x.sheet)}, {"diduzId", JSONValue(x.sheetId)}, {"cell", JSONValue(x.cell)},
                            {"before", state(x.before)},   {"after", state(x.after)},
                            {"contentChanged", JSONValue(x.contentChanged)}, {"styleChanged", JSONValue(x.styleChanged)}};
        // The spill is the one optional member of a cell. It is added only when set, never as
        // null.
        if (x.spill) o.emplace("spill", JSONValue(*x.spill));
        cells.emplace_back(std::move(o));
    }
    for (const auto& x : c.structural) {
        JSONValue::Object o{{"kind", JSONValue(x.kind)}, {"description", JSONValue(x.description)}, {"detail", x.detail}};
        // The sheet's name and id are each optional on their own, as for a change of the whole
        // workbook such as its defined names.
        if (x.sheet) o.emplace("diduz", JSONValue(*x.sheet));
        if (x.sheetId) o.emplace("diduzId", JSONValue(*x.sheetId));
        structural.emplace_back(std::move(o));
    }
    for (const auto& x : c.objects) {
        objects.push_back(JSONValue::object({{"change", x.change}, {"diduz", x.sheet}, {"diduzId", JSONValue(x.sheetId)},
                                             {"id", x.id}, {"kind", x.kind}, {"name", x.name}}));
    }
    for (const auto& x : c.recalculation.sample) {
        sample.push_back(JSONValue::object({{"diduz", x.sheet}, {"diduzId", JSONValue(x.sheetId)}, {"cell", x.cell},
                                            {"before", x.before}, {"after", x.after}}));
    }
    const auto& r = c.recalculation;
    return JSONValue::object({{"cells", JSONValue(std::move(cells))}, {"cellCount", JSONValue(c.cellCount)},
                              {"cellsTruncated", c.cellsTruncated}, {"structural", JSONValue(std::move(structural))},
                              {"objects", JSONValue(std::move(objects))},
                              {"recalculation", JSONValue::object({{"evaluated", JSONValue(r.evaluated)},
                                                                   {"dependentsChanged", JSONValue(r.dependentsChanged)},
                                                                   {"sample", JSONValue(std::move(sample))},
                                                                   {"errorsBefore", JSONValue(r.errorsBefore)},
                                                                   {"errorsAfter", JSONValue(r.errorsAfter)}})}});
}

// Records every piece a writer gives, to check that members come in ascending order of their keys.
struct KeyOrder final : JSONSink {
    // One list of keys for each container now open, innermost last. Arrays push an empty list as
    // well, so that each end call pops exactly what its begin pushed and the keys of an object
    // inside an array aren't compared with those outside.
    std::vector<std::vector<std::string>> open;
    bool ordered = true;
    void beginObject() override { open.emplace_back(); }
    void endObject() override { open.pop_back(); }
    void beginArray() override { open.emplace_back(); }
    void endArray() override { open.pop_back(); }
    void key(std::string_view k) override {
        // The comparison is strict, so a key written twice in one object also counts as out of
        // order. Nested objects start with an empty list, and their first key is accepted whatever
        // it is.
        if (!open.back().empty() && !(open.back().back() < k)) ordered = false;
        open.back().emplace_back(k);
    }
    void string(std::string_view) override {}
    void integer(std::int64_t) override {}
    void boolean(bool) override {}
    void value(const JSONValue&) override {}
};

}  // namespace

TEST(ChangeSet, TheWrittenFormIsTheTreeOfEveryMemberInKeyOrder) {
    // The set of 3 listed and 900 counted puts a true cellsTruncated and a count unlike the list's
    // length through the writer.
    std::vector<ChangeSet> cases{ChangeSet::empty(), withCells(1, 1), withCells(3, 900)};
    ChangeSet full = withCells(2, 2);
    full.cells[0].spill = "A1:A3";
    // Quotes, a line break, an error object, accented letters and a character outside the basic
    // plane all have to come through the writer unchanged.
    full.cells[1].before = {"=\"q\"\n", JSONValue::object({{"error", "#DIV/0!"}})};
    full.cells[1].after = {"caf\u00E9 \U0001F600", JSONValue("caf\u00E9")};
    full.cells[1].styleChanged = true;
    full.cells[1].sheetId = (std::int64_t{1} << 53) + 1;  // past the exact doubles
    full.structural.push_back({"names", std::nullopt, std::nullopt, "Defined names changed.", JSONValue()});
    full.structural.push_back({"diduzAdded", "Two", -7, "Sheet added.", JSONValue::object({{"at", 2}, {"names", JSONValue::array({"a", true})}})});
    full.objects.push_back({"added", "Sheet1", 1, "chart-1", "chart", "Sales \"Q1\""});
    // Empty strings and a zero id are values, not absent members, so each of them must still be
    // written.
    full.objects.push_back({"removed", "", 0, "", "", ""});
    full.recalculation = {12, 2, {dependent(1), {"Sheet1", 1, "C1", JSONValue(2.5), JSONValue()}}, 3, -1};
    cases.push_back(full);
    for (const auto& c : cases) {
        // The tree built by hand is the expected form; the texts are compared as well, so the
        // printed result must agree too.
        EXPECT_EQ(c.json(), referenceJSON(c)) << referenceJSON(c).text();
        EXPECT_EQ(c.json().text(), referenceJSON(c).text());
        KeyOrder order;
        // The writer is driven straight into the recording sink, since a tree read back could no
        // longer show in which order the keys were written.
        c.write(order);
        EXPECT_TRUE(order.ordered) << referenceJSON(c).text();
    }
}

TEST(ChangeSetBuilder, CellDecisions) {
    Writes w;
    // This first write lays down the state that the cases below change: the constant 1 in A1, a
    // text in A2 and a formula on A1 in A3.
    w.run([](WorkbookScope& s) {
        Writes::set(s, 0, "A1", num(1));
        Writes::set(s, 0, "A2", CellInput::value(Value::text("x")));
        Writes::set(s, 0, "A3", formula("A1*2"));
    });
    struct Case {
        const char* name;
        std::function<void(WorkbookScope&)> body;
        std::int64_t count;
        std::vector<std::string> listed;
    };
    // Entering the same constant or formula again is no change. Cells are listed by row, then
    // column, whatever the order of the edits, so B1 comes before A4 although A4 was set first. A
    // constant replaced by a formula of equal value still counts, since what the cell holds is
    // different.
    const Case cases[] = {
        {"same constant", [](WorkbookScope& s) { Writes::set(s, 0, "A1", num(1)); }, 0, {}},
        {"formula re-entered", [](WorkbookScope& s) { Writes::set(s, 0, "A3", formula("A1*2")); }, 0, {}},
        {"row before column", [](WorkbookScope& s) {
             Writes::set(s, 0, "A4", num(5));
             Writes::set(s, 0, "B1", num(6));
         }, 2, {"B1", "A4"}},
        {"constant to equal formula", [](WorkbookScope& s) { Writes::set(s, 0, "A1", formula("1")); }, 1, {"A1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ChangeSet changes = w.run(c.body);
        EXPECT_EQ(changes.cellCount, c.count);
        std::vector<std::string> listed;
        for (const auto& cell : changes.cells) listed.push_back(cell.cell);
        EXPECT_EQ(listed, c.listed);
    }
    const ChangeSet cleared = w.run([](WorkbookScope& s) { Writes::set(s, 0, "A2", CellInput::blank()); });
    // The comparison covers both what is typed and what is shown, so clearing a text takes the
    // cell from "x" and its value to an empty input and a null value.
    ASSERT_EQ(cleared.cells.size(), 1u);
    EXPECT_EQ(cleared.cells[0].before, (ChangeSet::CellState{"x", JSONValue("x")}));
    EXPECT_EQ(cleared.cells[0].after, (ChangeSet::CellState{"", JSONValue()}));
    EXPECT_TRUE(cleared.cells[0].contentChanged);
    w.run([](WorkbookScope& s) { Writes::set(s, 0, "A5", num(1)); });
    // The value is 1 before and after, so only the input tells the two states apart.
    const ChangeSet toFormula = w.run([](WorkbookScope& s) { Writes::set(s, 0, "A5", formula("1")); });
    ASSERT_EQ(toFormula.cells.size(), 1u);
    EXPECT_EQ(toFormula.cells[0].before.input, "1");
    EXPECT_EQ(toFormula.cells[0].after.input, "=1");
    // A text reads as a user would type it: with the text marker where it would otherwise be taken for a
    // formula or lose its own leading apostrophe.
    const struct {
        const char* text;
        const char* input;
    } texts[] = {{"=B2*2", "'=B2*2"}, {"'x", "''x"}, {"x", "x"}, {"a=b", "a=b"}};
    // Each text differs from the one before it in A6, so each write must list exactly one cell.
    // The marker goes into the input alone; the value stays the plain text.
    for (const auto& t : texts) {
        const ChangeSet written =
            w.run([&](WorkbookScope& s) { Writes::set(s, 0, "A6", CellInput::value(Value::text(t.text))); });
        ASSERT_EQ(written.cells.size(), 1u) << t.text;
        EXPECT_EQ(written.cells[0].after, (ChangeSet::CellState{t.input, JSONValue(t.text)})) << t.text;
    }
}

TEST(ChangeSetBuilder, CellLimitAndDependents) {
    Writes w;
    // Puts 1 to n in column A of the first sheet, so A1 is 1, which the dependents' values below
    // start from.
    const auto fill = [](std::int64_t n) {
        return [n](WorkbookScope& s) {
            for (std::int64_t i = 0; i < n; ++i) s.engine.set(0, i, 0, num(static_cast<double>(i + 1)));
        };
    };
    // One cell past the default limit of 500: the last is counted but not listed.
    const ChangeSet at501 = w.run(fill(501));
    EXPECT_EQ(at501.cells.size(), 500u);
    EXPECT_EQ(at501.cellCount, 501);
    EXPECT_TRUE(at501.cellsTruncated);
    // A limit of zero lists nothing, yet the set must still say that it was cut short.
    const ChangeSet none = w.run([](WorkbookScope& s) { Writes::set(s, 0, "B1", num(1)); }, 0);
    EXPECT_TRUE(none.cells.empty());
    EXPECT_TRUE(none.cellsTruncated);

    // 25 formulas on the second sheet read A1 of the first; a change of A1 reports them as dependents.
    w.run([](WorkbookScope& s) {
        for (std::int64_t i = 0; i < 25; ++i) s.engine.set(1, i, 0, formula("One!A1+1"));
        // The division by zero in D1 doesn't depend on A1, so it stays as the one error counted
        // before and after the next write.
        s.engine.set(0, 0, 3, formula("1/0"));
    });
    const ChangeSet changed = w.run([](WorkbookScope& s) { Writes::set(s, 0, "A1", num(100)); });
    EXPECT_EQ(changed.recalculation.dependentsChanged, 25);
    // The sample stops at 20 of the 25 dependents and runs in row order, so its last entry is A20.
    // With A1 going from 1 to 100, each formula goes from 2 to 101.
    ASSERT_EQ(changed.recalculation.sample.size(), 20u);
    EXPECT_EQ(changed.recalculation.sample[0].sheet, "Two");
    EXPECT_EQ(changed.recalculation.sample[0].cell, "A1");
    EXPECT_EQ(changed.recalculation.sample[19].cell, "A20");
    EXPECT_EQ(changed.recalculation.sample[0].before, JSONValue(2));
    EXPECT_EQ(changed.recalculation.sample[0].after, JSONValue(101));
    // Only a lower bound is checked, since the engine may evaluate more cells than those whose
    // value changes.
    EXPECT_GE(changed.recalculation.evaluated, 25);
    EXPECT_EQ(changed.recalculation.errorsBefore, 1);
    EXPECT_EQ(changed.recalculation.errorsAfter, 1);
    const ChangeSet back = w.run([](WorkbookScope& s) {
        Writes::set(s, 0, "A1", num(5));
        // Settling between the edits lets the dependents take the passing value 6 before they
        // return to 101. They are compared with their values before the write, so none counts as
        // changed.
        s.settle();
        Writes::set(s, 0, "A1", num(100));
    });
    EXPECT_EQ(back.recalculation.dependentsChanged, 0) << "a dependent that changed and changed back";
}

TEST(ChangeSetBuilder, StructureLayoutAndObjects) {
    Writes w;
    w.run([](WorkbookScope& s) { Writes::set(s, 0, "B2", num(1)); });
    // The description counts positions from one and the detail's index from zero, so Mid, placed
    // between One and Two, is at position 2 with index 1.
    const ChangeSet added = w.run([](WorkbookScope& s) { s.engine.addSheet(std::string("Mid"), 1); });
    ASSERT_EQ(added.structural.size(), 1u);
    EXPECT_EQ(added.structural[0].kind, "diduzAdded");
    EXPECT_EQ(added.structural[0].description, "Sheet Mid added at position 2.");
    EXPECT_EQ(added.structural[0].detail["index"], JSONValue(1));

    // Two goes from the end to the front, which leaves One at position 1; the later edits in this
    // test use that position. Other entries may come before the reordering, so only the last is
    // examined.
    const ChangeSet moved = w.run([](WorkbookScope& s) { s.engine.moveSheet(2, 0); });
    ASSERT_FALSE(moved.structural.empty());
    EXPECT_EQ(moved.structural.back().kind, "sheetsReordered");
    EXPECT_EQ(moved.structural.back().detail["after"], JSONValue::array({"Two", "One", "Mid"}));

    // A row inserted at the top moves the single value from B2 to B3, where the shifts below pick
    // it up.
    const ChangeSet inserted = w.run([](WorkbookScope& s) { s.engine.insertRows(1, 0, 1); });
    bool reshaped = false;
    for (const auto& s : inserted.structural) reshaped = reshaped || s.kind == "diduzReshaped";
    EXPECT_TRUE(reshaped);

    // Rows and columns inserted or deleted that move cells say how many in the reshaping's detail, and the
    // summary names the kind; those below or right of all data move nothing and reshape nothing. One holds
    // a single value here, in B3 after the insertion above, which moves with the edits above or left of it.
    struct Shift {
        // The engine takes the sheet's position, the first row or column counted from zero, and
        // how many.
        std::function<void(CalcEngine&)> change;
        const char* key;  // the detail's member; empty: no reshaping
        std::int64_t count;
    };
    // The shifts share one workbook and must run in this order. After the first four the value
    // rests in B4, so row index 4 (row 5) and column index 2 (column C) lie just past the data and
    // move nothing.
    const Shift shifts[] = {
        {[](CalcEngine& e) { e.insertRows(1, 1, 3); }, "rowsInserted", 3},    // B3 to B6
        {[](CalcEngine& e) { e.deleteRows(1, 1, 2); }, "rowsDeleted", 2},     // B4
        {[](CalcEngine& e) { e.insertCols(1, 0, 1); }, "columnsInserted", 1},  // C4
        {[](CalcEngine& e) { e.deleteCols(1, 0, 1); }, "columnsDeleted", 1},   // B4
        {[](CalcEngine& e) { e.insertRows(1, 49, 1); }, "", 0},
        {[](CalcEngine& e) { e.deleteRows(1, 4, 1); }, "", 0},
        {[](CalcEngine& e) { e.insertCols(1, 5, 2); }, "", 0},
        {[](CalcEngine& e) { e.deleteCols(1, 2, 2); }, "", 0},
    };
    for (const Shift& c : shifts) {
        SCOPED_TRACE(c.key);
        const ChangeSet shifted = w.run([&](WorkbookScope& s) { c.change(s.engine); });
        const auto reshaping = std::ranges::find(shifted.structural, std::string("diduzReshaped"),
                                                 &ChangeSet::StructuralChange::kind);
        if (*c.key == 0) {
            EXPECT_TRUE(reshaping == shifted.structural.end()) << shifted.summary();
            continue;
        }
        // The whole summary is the kind alone, so a value that merely moved isn't also reported as
        // a changed cell.
        EXPECT_EQ(shifted.summary(), "diduzReshaped");
        ASSERT_NE(reshaping, shifted.structural.end());
        EXPECT_EQ(reshaping->detail[c.key].intValue(), c.count);
        EXPECT_EQ(reshaping->description, "Cells of One moved, were inserted or deleted.");
    }

    const ChangeSet hidden = w.run([](WorkbookScope& s) {
        s.engine.editMeta(1, [](SheetMeta& m) {
            // Both ends of a span are included, so rows 2 to 4 give three and rows 8 to 9 give
            // two. Hidden and filtered rows are added together in the detail, which makes the 5
            // expected below.
            m.hiddenRows.insert(2, 4);
            m.filteredRows.insert(8, 9);
        });
    });
    ASSERT_EQ(hidden.structural.size(), 1u);
    EXPECT_EQ(hidden.structural[0].kind, "dimensions");
    EXPECT_EQ(hidden.structural[0].detail["hiddenRows"], JSONValue(5));
    // Showing the headings is not a structural change, so editing it reports no entry.
    const ChangeSet headings = w.run([](WorkbookScope& s) { s.engine.editMeta(1, [](SheetMeta& m) { m.showHeadings = false; }); });
    EXPECT_TRUE(headings.structural.empty());

    const SheetObject chart(Platform::Uuid::random(), "chart", "Sales", 0, 0, 100, 50, {});
    const ChangeSet placed = w.run([&](WorkbookScope& s) { s.engine.editMeta(1, [&](SheetMeta& m) { m.objects.push_back(chart); }); });
    ASSERT_EQ(placed.objects.size(), 1u);
    EXPECT_EQ(placed.objects[0].change, "added");
    EXPECT_EQ(placed.objects[0].id, chart.id.string());
    // Moving the object keeps its identity, so it is reported as one modification and not as a
    // removal and an addition.
    const ChangeSet shifted = w.run([](WorkbookScope& s) { s.engine.editMeta(1, [](SheetMeta& m) { m.objects[0].x = 10; }); });
    ASSERT_EQ(shifted.objects.size(), 1u);
    EXPECT_EQ(shifted.objects[0].change, "modified");

    const ChangeSet merged = w.run([](WorkbookScope& s) {
        s.engine.editMeta(1, [](SheetMeta& m) {
            // Sixty merges on every other row, so that none overlaps another, are ten more than
            // the 50 that the detail lists.
            for (int i = 0; i < 60; ++i) m.merges.push_back(RangeRef(i * 2, 5, i * 2, 6));
        });
    });
    ASSERT_EQ(merged.structural.size(), 1u);
    EXPECT_EQ(merged.structural[0].detail["after"].arrayValue()->size(), 50u);
}

// The error counts of successive writes, worked out from the cells each write touched, match a full count
// of the workbook, also across previews, undo and edits made outside commands.
TEST(ChangeSetBuilder, ErrorCountsFollowTheWorkbook) {
    Writes w;
    // Counts the errors in the whole workbook anew, as a measure independent of the running count
    // kept from write to write.
    const auto full = [&] { return w.book->read([](const WorkbookAccess& a) { return RecalcTracker::errorCount(a.workbook); }); };
    struct Step {
        const char* name;
        std::function<void(WorkbookScope&)> body;
        ExecutionMode mode = ExecutionMode::commit;
    };
    // Each step builds on the last. With B1 empty, A1 divides by zero and the error passes through
    // A2 to the second sheet: three errors. Setting B1 to 4 clears them, the preview changes
    // nothing, setting B1 to 0 brings back three, and clearing the second sheet's cell leaves two.
    const Step steps[] = {
        {"error formulas", [](WorkbookScope& s) {
             Writes::set(s, 0, "A1", formula("1/B1"));
             Writes::set(s, 0, "A2", formula("A1+1"));
             Writes::set(s, 1, "A1", formula("One!A2*2"));
         }},
        {"fixing the source", [](WorkbookScope& s) { Writes::set(s, 0, "B1", num(4)); }},
        {"breaking it again in preview", [](WorkbookScope& s) { Writes::set(s, 0, "B1", num(0)); }, ExecutionMode::preview},
        {"breaking it again", [](WorkbookScope& s) { Writes::set(s, 0, "B1", num(0)); }},
        {"clearing an error cell", [](WorkbookScope& s) { Writes::set(s, 1, "A1", CellInput::blank()); }},
        {"replacing a formula", [](WorkbookScope& s) { Writes::set(s, 0, "A2", formula("NA()")); }},
        {"a sheet less", [](WorkbookScope& s) { s.engine.removeSheet(1); }},
        {"a constant error", [](WorkbookScope& s) { Writes::set(s, 0, "C1", CellInput::value(Value::error(CellError::na))); }},
    };
    // Each step's count before must equal the full count taken after the previous one, so this
    // value is carried through the loop.
    std::int64_t expectedBefore = full();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        w.context.mode = step.mode;
        const ChangeSet changes = w.run(step.body);
        EXPECT_EQ(changes.recalculation.errorsBefore, expectedBefore);
        const std::int64_t now = full();
        // A preview leaves the workbook as it was, so its count after the edit can't be compared
        // with a count of the workbook. Its count before still can, and is checked above.
        if (step.mode == ExecutionMode::commit) {
            EXPECT_EQ(changes.recalculation.errorsAfter, now);
        }
        expectedBefore = now;
        if (std::string(step.name) == "fixing the source") {
            // An undo outside the command path, then a redo: the next write must not trust the old count.
            w.book->undo();
            w.book->redo();
            expectedBefore = full();
        }
    }
    w.context.mode = ExecutionMode::commit;
}
