// Scenario records: values from cells, inputs and display values, name matching, upsert and removal, and
// the stored attachment form.

#include <cmath>

#include <gtest/gtest.h>

#include "DiduzCore/Formula/Parser.hpp"
#include "Platform/Json.hpp"
#include "TestSupport/Book.hpp"
#include "WhatIf/Scenario.hpp"

using namespace WhatIf;
using DiduzCore::CellError;
using DiduzCore::Value;

namespace {

// Each call draws a new random id, so two scenarios with the same name are still separate records.
// Everything but id and name keeps its default, and tests add cells where they need them.
Scenario named(std::string name) {
    Scenario s;
    s.id = Platform::Uuid::random();
    s.name = std::move(name);
    return s;
}

}  // namespace

TEST(Scenario, ValuesFromCellsAndBack) {
    // An error is stored as blank, the same kind a truly empty cell gives, so the error code does
    // not survive the conversion.
    EXPECT_EQ(ScenarioValue(Value::error(CellError::div0)).kind(), ScenarioValue::Kind::blank);
    EXPECT_EQ(ScenarioValue(Value::blank()).kind(), ScenarioValue::Kind::blank);
    // Text that looks like a number stays text; nothing is parsed on the way in.
    EXPECT_EQ(ScenarioValue(Value::text("12")), ScenarioValue::text("12"));
    // The formula is held without its equals sign, and displayValue() puts one in front.
    EXPECT_EQ(ScenarioValue::formula("SUM(A1:A3)").displayValue(), Value::text("=SUM(A1:A3)"));
    EXPECT_EQ(ScenarioValue().displayValue(), Value::blank());

    TestSupport::Book b;
    b.formula("A1", "1+2");
    // Writes 4 straight into row 1, column 0, which is A2, with a null formula and the last flag
    // set. The expectation below is blank, so a stored number alone does not make ofCell return a
    // number.
    b.engine->writeCell(0, 1, 0, DiduzCore::Cell(Value::num(4), nullptr, 0, true));
    b.recalc();
    // The formula text is taken, not the computed 3. Z9 was never written, which covers a cell
    // that does not exist.
    EXPECT_EQ(ScenarioValue::ofCell(b.cell("A1")), ScenarioValue::formula("1+2"));
    EXPECT_EQ(ScenarioValue::ofCell(b.cell("A2")).kind(), ScenarioValue::Kind::blank);
    EXPECT_EQ(ScenarioValue::ofCell(b.cell("Z9")).kind(), ScenarioValue::Kind::blank);

    // A leading equals sign in the formula text is accepted when the cell input is built.
    EXPECT_TRUE(ScenarioValue::formula("=A1*2").cellInput().isFormula());
    // An incomplete formula must end in a WhatIfError that quotes its text. Reaching ADD_FAILURE
    // means that nothing was thrown.
    try {
        (void)ScenarioValue::formula("1+").cellInput();
        ADD_FAILURE();
    } catch (const WhatIfError& e) {
        EXPECT_EQ(e.description(), "Invalid formula: 1+");
    }
}

TEST(Scenario, MadeFromValuesOfValidCells) {
    DiduzCore::Workbook wb(std::vector<std::string>{"Sheet1"});
    // Cells are addressed as sheet index, then zero-based row and column, so {0, {2, 1}} is
    // Sheet1!B3. The scenario keeps the sheet's id instead of its index.
    const auto s = Scenario::make("Best", "", wb, {{ModelCell{0, {2, 1}}, Value::num(120)}});
    ASSERT_EQ(s.cells.size(), 1u);
    EXPECT_EQ(s.cells[0].sheetID, wb.sheets[0]->id());
    EXPECT_TRUE(Scenario::make("Empty", "", wb, {}).cells.empty());
    try {
        // Rows count from zero, so 1,048,576 is one past the last valid index, 1,048,575. The
        // message counts from one and therefore says A1048577.
        Scenario::make("Bad", "", wb, {{ModelCell{0, {1'048'576, 0}}, Value::num(1)}});
        ADD_FAILURE();
    } catch (const WhatIfError& e) {
        EXPECT_EQ(e.description(), "Invalid cell: Sheet1!A1048577");
    }
}

TEST(Scenario, NamesMatchIgnoringCaseButNotMarks) {
    ScenarioSet set;
    set.scenarios = {named("Base"), named("Other")};
    EXPECT_TRUE(set.scenario("BASE"));
    EXPECT_FALSE(set.scenario("B\u00e4se"));
    // The first string is "e" plus a combining accent, the second a single precomposed capital.
    // They match once case and composition are levelled, while "a" against "ä" above is a real
    // difference.
    EXPECT_TRUE(ScenarioSet::namesMatch("Cafe\u0301", "CAF\u00c9"));  // canonically equivalent

    // "base" matches "Base", so upsert swaps the whole record at index 0, including the id and the
    // new spelling. "Third" has no match and goes to the end, giving three entries.
    Scenario replacement = named("base");
    set.upsert(replacement);
    set.upsert(named("Third"));
    ASSERT_EQ(set.scenarios.size(), 3u);
    EXPECT_EQ(set.scenarios[0], replacement);
    EXPECT_EQ(set.scenarios[1].name, "Other");
    EXPECT_EQ(set.scenarios[2].name, "Third");

    // Pushing directly goes around upsert and leaves two matching names, "base" and "BASE". One
    // remove() must drop both, taking the set from four entries to two.
    set.scenarios.push_back(named("BASE"));
    set.remove("Base");
    ASSERT_EQ(set.scenarios.size(), 2u);
    EXPECT_EQ(set.scenarios[0].name, "Other");
}

TEST(Scenario, TheStoredFormRoundTrips) {
    DiduzCore::Workbook wb;
    // A workbook without the attachment loads as an empty set, not as an error.
    EXPECT_EQ(ScenarioStore::load(wb), ScenarioSet());
    ScenarioStore::save(ScenarioSet(), wb);
    const auto& empty = wb.attachments.at("scenarios.json");
    // The stored bytes are fixed: keys in alphabetical order and no white space.
    EXPECT_EQ(std::string(empty.begin(), empty.end()), R"({"resultCells":[],"scenarios":[],"version":1})");
    EXPECT_EQ(empty.size(), 45u);

    ScenarioSet set;
    // A version other than 1 must come back as it was saved.
    set.version = 2;
    Scenario s = named("Best case");
    // One value of each kind, with the first cell listed twice: neither the duplicate nor the
    // order may be lost. 0.1 has no exact binary form, so it also checks that numbers are written
    // with enough digits.
    s.cells = {{1, {2, 1}, ScenarioValue::number(120)},
               {1, {2, 1}, ScenarioValue::number(0.1)},
               {3, {0, 0}, ScenarioValue::text("a/b")},
               {3, {0, 1}, ScenarioValue::boolean(true)},
               {3, {0, 2}, ScenarioValue::formula("SUM(A1:A3)")},
               {3, {0, 3}, ScenarioValue()}};
    set.scenarios = {s, named("Worst")};
    set.resultCells = {{1, {9, 9}}};
    ScenarioStore::save(set, wb);
    EXPECT_EQ(ScenarioStore::load(wb), set);

    // The copy is cut to its first cell to keep the expected text short. The number 120 is written
    // as 120.0, its payload sits under "_0", and the row and column appear as separate keys.
    const std::string one = ScenarioStore::encode(ScenarioSet{1, {[&] {
                                                                    Scenario x = s;
                                                                    x.cells.resize(1);
                                                                    return x;
                                                                }()},
                                                              {}});
    EXPECT_EQ(one, R"({"resultCells":[],"scenarios":[{"cells":[{"cell":{"col":1,"row":2},"diduzID":1,"value":{"number":{"_0":120.0}}}],"comment":"","id":")" +
                       s.id.string() + R"(","name":"Best case"}],"version":1})");
}

TEST(Scenario, DecodingIsStrictAboutCasesAndRequiredKeys) {
    // Splices one value object into an otherwise valid document, so a failure can come only from
    // that object.
    const auto withValue = [](const std::string& value) {
        return R"({"resultCells":[],"version":1,"scenarios":[{"cells":[{"cell":{"col":0,"row":0},"diduzID":1,"value":)" +
               value + R"(}],"comment":"","id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","name":"x"}]})";
    };
    // The unknown key "extra" is ignored and does not count as a second case; a whole number is
    // accepted for a number value.
    const auto good = ScenarioStore::decode(withValue(R"({"number":{"_0":3},"extra":1})"));
    EXPECT_EQ(good.scenarios[0].cells[0].value, ScenarioValue::number(3));
    // Two known cases at once and no case at all are both refused, with the same message.
    for (const char* bad : {R"({"number":{"_0":3},"text":{"_0":"x"}})", "{}"}) {
        try {
            ScenarioStore::decode(withValue(bad));
            ADD_FAILURE() << bad;
        } catch (const Platform::JsonDecodeError& e) {
            EXPECT_STREQ(e.message(), "Invalid number of keys found, expected one.");
        }
    }
    // The version is a required key and gets no default. The next two inputs are text that is not
    // JSON and an id that is not a UUID.
    EXPECT_THROW(ScenarioStore::decode(R"({"scenarios":[],"resultCells":[]})"), Platform::JsonDecodeError);
    EXPECT_THROW(ScenarioStore::decode("not json"), Platform::JsonDecodeError);
    EXPECT_THROW(ScenarioStore::decode(R"({"resultCells":[],"version":1,"scenarios":[{"cells":[],"comment":"","id":"nope","name":"x"}]})"),
                 Platform::JsonDecodeError);
}

TEST(Scenario, NonFiniteNumbersAreRefusedBeforeSaving) {
    DiduzCore::Workbook wb;
    ScenarioStore::save(ScenarioSet(), wb);
    // A valid attachment is stored first, so the final comparison shows that a refused save leaves
    // the old bytes in place. JSON has no way to write infinity, hence the check before anything
    // is replaced.
    const auto before = wb.attachments;
    ScenarioSet set;
    Scenario s = named("Bad");
    s.cells = {{1, {0, 0}, ScenarioValue::number(INFINITY)}};
    set.scenarios = {s};
    EXPECT_THROW(ScenarioStore::save(set, wb), WhatIfError);
    EXPECT_EQ(wb.attachments, before);
}
