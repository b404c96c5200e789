/*
 * Runs the diduz.* commands through the fixture and checks their JSON output, their errors and the
 * state they leave in the workbook. A new Standard starts with two sheets, Sheet1 (active) and
 * Data, and indexes count from 0. Within a test the calls build on each other, so the expected
 * names, positions and bounds depend on the order of the calls before them. Undo depth, taken from
 * trace(), shows whether a call filed a step.
 */
#include <gtest/gtest.h>

#include "StandardFixture.hpp"

using namespace StandardFixture;
using DiduzCore::Value;
using Code = DiduzCommandError::Code;

namespace {

// Returns the sheet names in workbook order, read back through diduz.list. The result is kept in a
// local so that it outlives the loop over its array.
std::vector<std::string> names(const Standard& s) {
    std::vector<std::string> out;
    const JSONValue listed = s.run("diduz.list", JSONValue::object());
    for (const JSONValue& sheet : *listed["sheets"].arrayValue())
        out.push_back(*sheet["diduz"].stringValue());
    return out;
}

}  // namespace

TEST(DiduzCommands, ListReportsUsedRangesAndTheActiveSheet) {
    Standard s;
    // Two filled corners are enough: the used range is the box around them, B2:D5, though the
    // cells between are empty.
    s.run("range.write", json(R"({"changes": [{"cell": "B2", "value": 1}, {"cell": "D5", "value": 2}]})"));
    // Formatting alone does not make a cell used, so Data still reports null below.
    s.run("range.format", json(R"({"range": "Data!A1", "style": {"bold": true}})"));
    const JSONValue sheets = s.run("diduz.list", JSONValue::object())["sheets"];
    ASSERT_EQ(sheets.arrayValue()->size(), 2u);
    EXPECT_EQ(sheets[0]["usedRange"], JSONValue("B2:D5"));
    EXPECT_TRUE(sheets[1]["usedRange"].isNull());
    EXPECT_EQ(sheets[0]["isActive"], JSONValue(true));
    EXPECT_EQ(sheets[1]["isActive"], JSONValue(false));
    EXPECT_EQ(sheets[1]["index"], JSONValue(1));
}

TEST(DiduzCommands, CreateNamesIndexesAndKeepsTheActiveSheet) {
    Standard s;
    // The default name is Sheet3 although Sheet2 is free: two sheets exist already and the new one
    // is the third.
    EXPECT_EQ(s.run("diduz.create", JSONValue::object())["diduz"]["diduz"], JSONValue("Sheet3"));
    s.run("diduz.create", json(R"({"name": "sheet5"})"));
    const JSONValue first = s.run("diduz.create", json(R"({"name": "First", "index": 0})"))["diduz"];
    EXPECT_EQ(first["index"], JSONValue(0));
    EXPECT_EQ(first["isActive"], JSONValue(false));
    const JSONValue sheets = s.run("diduz.list", JSONValue::object())["sheets"];
    EXPECT_EQ(sheets[1]["isActive"], JSONValue(true));  // Sheet1, now second, stays active
    // Five sheets exist by now, and an index equal to the count is allowed because it appends; 5
    // would pass, 9 does not.
    EXPECT_EQ(s.error("diduz.create", json(R"({"index": 9})")).message(), "$.index: must be \u2264 5");
    // Names clash regardless of case. The message quotes the existing spelling, First, while the
    // details carry the requested one, first.
    const auto dup = s.error("diduz.create", json(R"({"name": "first"})"));
    EXPECT_EQ(dup.code(), Code::conflict);
    EXPECT_EQ(dup.message(), "A sheet named \u201CFirst\u201D already exists.");
    EXPECT_EQ(dup.details().value()["diduz"], JSONValue("first"));
    const auto bad = s.error("diduz.create", json(R"({"name": "a/b"})"));
    EXPECT_EQ(bad.code(), Code::invalidInput);
    EXPECT_EQ(bad.details().value()["path"], JSONValue("$.name"));
    EXPECT_EQ(s.error("diduz.create", json(R"({"name": "'quoted"})")).code(), Code::invalidInput);
    EXPECT_EQ(s.error("diduz.create", JSONValue::object({{"name", std::string(32, 'x')}})).code(), Code::invalidInput);
}

TEST(DiduzCommands, RenameFollowsReferences) {
    Standard s;
    s.run("range.write", json(R"({"changes": [{"cell": "Sheet1!A1", "value": 4}, {"cell": "Data!A1", "formula": "=Sheet1!A1*2"}]})"));
    const JSONValue out = s.run("diduz.rename", json(R"({"diduz": "Sheet1", "name": "Sales"})"));
    EXPECT_EQ(out["previousName"], JSONValue("Sheet1"));
    const JSONValue formula = s.run("range.read", json(R"({"range": "Data!A1", "formulas": true})"))["formulas"];
    EXPECT_EQ(formula, json(R"([["=Sales!A1*2"]])"));
    // A change of case alone must not be taken for a clash with the sheet's own name.
    EXPECT_EQ(s.run("diduz.rename", json(R"({"diduz": "Sales", "name": "SALES"})"))["diduz"]["diduz"], JSONValue("SALES"));
    const Trace before = s.trace();
    // Renaming to the identical name succeeds but files no undo step.
    s.run("diduz.rename", json(R"({"diduz": "SALES", "name": "SALES"})"));
    EXPECT_EQ(s.trace().undoDepth, before.undoDepth);
    EXPECT_EQ(s.error("diduz.rename", json(R"({"diduz": "SALES", "name": "data"})")).code(), Code::conflict);
    EXPECT_EQ(s.error("diduz.rename", json(R"({"diduz": "Nope", "name": "X"})")).code(), Code::sheetNotFound);
}

TEST(DiduzCommands, DeleteKeepsOneSheet) {
    Standard s;
    s.run("range.write", json(R"({"changes": [{"cell": "Sheet1!A1", "formula": "=Data!A1+1"}]})"));
    const JSONValue out = s.run("diduz.delete", json(R"({"diduz": "Data"})"));
    EXPECT_EQ(out["deleted"]["diduz"], JSONValue("Data"));
    EXPECT_EQ(out["remaining"], JSONValue(1));
    // The formula outlives the sheet it pointed to and now evaluates to a reference error.
    EXPECT_EQ(s.value("A1"), Value::error(DiduzCore::CellError::ref));
    const auto last = s.error("diduz.delete", json(R"({"diduz": "Sheet1"})"));
    EXPECT_EQ(last.code(), Code::conflict);
    EXPECT_EQ(last.message(), "\u201CSheet1\u201D is the only sheet; a workbook needs at least one.");
}

TEST(DiduzCommands, DuplicateAndMove) {
    Standard s;
    s.run("range.write", json(R"({"range": "A1", "values": [[3]]})"));
    const JSONValue copy = s.run("diduz.duplicate", json(R"({"diduz": "Sheet1"})"));
    EXPECT_EQ(copy["diduz"]["diduz"], JSONValue("Sheet1 2"));
    EXPECT_EQ(copy["diduz"]["index"], JSONValue(1));
    EXPECT_EQ(copy["diduz"]["isActive"], JSONValue(false));
    EXPECT_EQ(copy["source"]["diduz"], JSONValue("Sheet1"));
    // "Sheet1 2" is taken, so the number moves on to 3. A copy goes directly behind its source,
    // which puts the newest copy first in the order checked below.
    EXPECT_EQ(s.run("diduz.duplicate", json(R"({"diduz": "Sheet1"})"))["diduz"]["diduz"], JSONValue("Sheet1 3"));
    const Trace before = s.trace();
    EXPECT_EQ(s.run("diduz.duplicate", json(R"({"diduz": "Sheet1", "name": "Copy"})"))["diduz"]["diduz"], JSONValue("Copy"));
    // Copying and naming the copy must be undone together, so they count as one step.
    EXPECT_EQ(s.trace().undoDepth, before.undoDepth + 1);
    EXPECT_EQ(names(s), (std::vector<std::string>{"Sheet1", "Copy", "Sheet1 3", "Sheet1 2", "Data"}));

    const JSONValue moved = s.run("diduz.move", json(R"({"diduz": "Sheet1", "index": 4})"));
    EXPECT_EQ(moved["previousIndex"], JSONValue(0));
    EXPECT_EQ(moved["diduz"]["index"], JSONValue(4));
    EXPECT_EQ(moved["diduz"]["isActive"], JSONValue(true));  // the active sheet moved and stays active
    EXPECT_EQ(names(s).back(), "Sheet1");
    // A move adds no sheet, so with five sheets the last valid index is 4; create also accepts the
    // count itself.
    EXPECT_EQ(s.error("diduz.move", json(R"({"diduz": "Data", "index": 5})")).message(), "$.index: must be < 5");
    const Trace still = s.trace();
    // Once Sheet1 has gone to the end, Data already stands at index 3, so this move changes
    // nothing and files no step.
    s.run("diduz.move", json(R"({"diduz": "Data", "index": 3})"));
    EXPECT_EQ(s.trace().undoDepth, still.undoDepth);
}

TEST(DiduzCommands, PreviewsLeaveNoTrace) {
    Standard s;
    const Trace before = s.trace();
    const struct {
        const char* command;
        const char* input;
    } cases[] = {
        {"diduz.create", "{}"},
        {"diduz.rename", R"({"diduz": "Data", "name": "Other"})"},
        {"diduz.delete", R"({"diduz": "Data"})"},
        {"diduz.duplicate", R"({"diduz": "Data"})"},
        {"diduz.move", R"({"diduz": "Data", "index": 0})"},
    };
    // The cases share one workbook, so a preview that changed it would also upset the cases after
    // it. Each must still return a non-empty output.
    for (const auto& c : cases) {
        const JSONValue out = s.run(c.command, json(c.input), ExecutionMode::preview);
        EXPECT_FALSE(out.objectValue()->empty()) << c.command;
        EXPECT_EQ(s.trace(), before) << c.command;
        EXPECT_EQ(names(s), (std::vector<std::string>{"Sheet1", "Data"})) << c.command;
    }
}
