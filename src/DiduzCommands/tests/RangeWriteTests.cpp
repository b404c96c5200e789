/*
 * Sends JSON input to the range.write command and checks what comes back, what the cells then hold
 * and what was added to the revision and undo history. Each test builds its own Standard fixture,
 * so no state passes from one test to another. Successful calls go through run, or through result
 * where warnings or revisions matter; refused calls go through error, which hands back the thrown
 * command error. Setup that commands are not used for, such as validation rules and protection, is
 * put in place with edit before the command under test runs.
 */
#include <gtest/gtest.h>

#include "DiduzCore/Model/DataValidation.hpp"
#include "DiduzCore/Model/Style.hpp"
#include "StandardFixture.hpp"

using namespace StandardFixture;
using DiduzCore::Value;
using Code = DiduzCommandError::Code;

// A one-cell range is taken as the top-left corner and the matrix sets the size: 2 rows by 3
// columns at B2 reach D3. The formula in D3 reads B2, which the same call fills with 1, so its
// value of 10 shows that formulas are calculated after the call's values are in place.
TEST(RangeWrite, MatrixAnchoredAtOneCell) {
    Standard s;
    const Trace before = s.trace();
    const JSONValue out = s.run("range.write", json(R"({"range": "B2", "values": [[1, 2, 3], [4, "x", {"formula": "=B2*10"}]]})"));
    EXPECT_EQ(out["range"], JSONValue("Sheet1!B2:D3"));
    EXPECT_EQ(out["cells"], JSONValue(6));
    EXPECT_EQ(out["formulas"], JSONValue(1));
    EXPECT_EQ(out["diduz"], JSONValue("Sheet1"));
    EXPECT_EQ(s.value("D3"), Value::num(10));
    EXPECT_EQ(s.value("C3"), Value::text("x"));
    // Six cells are written, yet the revision and the undo depth both grow by one: a call is one
    // step to undo, however many cells it touches.
    EXPECT_EQ(s.trace().revision, before.revision + 1);
    EXPECT_EQ(s.trace().undoDepth, before.undoDepth + 1);
}

// Covers shape mismatches, bad ranges, conflicting or absent members, formula errors and an
// unknown sheet. A null message means that just the code is checked. The last case matters most
// for atomicity: its first change to A1 is valid and its second names a sheet that does not exist,
// so A1 must still be blank afterwards.
TEST(RangeWrite, RefusalsWriteNothing) {
    const struct {
        const char* input;
        Code code;
        const char* message;
    } cases[] = {
        {R"({"range": "B2:D4", "values": [[1, 2, 3], [4, 5, 6]]})", Code::invalidInput,
         "The range B2:D4 is 3 \u00D7 3 but \u201Cvalues\u201D is 2 \u00D7 3."},
        {R"({"range": "B:D", "values": [[1]]})", Code::invalidRange,
         "\u201CB:D\u201D is not a valid range: give the top-left cell or an exact range, not whole rows or columns"},
        {R"({"range": "2:3", "values": [[1]]})", Code::invalidRange, nullptr},
        {R"({"range": "XFD1", "values": [[1, 2]]})", Code::invalidRange,
         "1 rows \u00D7 2 columns do not fit in the sheet at XFD1."},
        {R"({"range": "A1", "values": [[1]], "changes": [{"cell": "A1", "value": 1}]})", Code::invalidInput,
         "$: give exactly one of \u201Cvalues\u201D and \u201Cchanges\u201D"},
        {R"({})", Code::invalidInput, "$: give exactly one of \u201Cvalues\u201D and \u201Cchanges\u201D"},
        {R"({"values": [[1]]})", Code::invalidInput, "$.range: is required with \u201Cvalues\u201D"},
        {R"({"range": "A1", "values": [[1, 2], [1, 2, 3]]})", Code::invalidInput,
         "$.values[1]: every row must have 2 items (has 3)"},
        {R"({"changes": [{"cell": "A1", "value": 1, "formula": "=1"}]})", Code::invalidInput,
         "$.changes[0]: give exactly one of \u201Cvalue\u201D and \u201Cformula\u201D"},
        {R"({"range": "A1", "values": [[1, {"formula": "=SUM(A1:A3"}]]})", Code::formulaParseError, nullptr},
        {R"({"range": "A1", "values": [[{"formula": "=1", "value": 2}]]})", Code::invalidInput,
         "$.values[0][0]: give either \u201Cformula\u201D or a value, not both"},
        {R"({"range": "A1", "values": [[1, {"formula": "=1", "error": "#N/A"}]]})", Code::invalidInput,
         "$.values[0][1]: give either \u201Cformula\u201D or a value, not both"},
        {R"({"values": null, "changes": null})", Code::invalidInput,
         "$: give exactly one of \u201Cvalues\u201D and \u201Cchanges\u201D"},
        {R"({"changes": [{"cell": "A1", "value": 1}, {"cell": "Nowhere!A1", "value": 2}]})", Code::sheetNotFound, nullptr},
    };
    // A new workbook per case keeps a case that did write something from upsetting the cases after
    // it.
    for (const auto& c : cases) {
        Standard s;
        const Trace before = s.trace();
        const auto e = s.error("range.write", json(c.input));
        EXPECT_EQ(e.code(), c.code) << c.input << ": " << e.message();
        if (c.message) {
            EXPECT_EQ(e.message(), c.message) << c.input;
        }
        EXPECT_EQ(s.value("A1"), Value::blank()) << c.input;
        // Equal traces mean the same revision, change count, undo depth and redo depth, so a
        // refused call may not even leave an empty step behind.
        EXPECT_EQ(s.trace(), before) << c.input;
    }
}

// An error carries two positions: the path points into the input, the cell into the sheet. Item
// [0][1] of a matrix anchored at B2 is one column to the right, hence C2.
TEST(RangeWrite, FormulaErrorsNameTheCellAndThePath) {
    Standard s;
    const auto e = s.error("range.write", json(R"({"range": "B2", "values": [[1, {"formula": "=SUM(A1:A3"}]]})"));
    EXPECT_EQ(e.details().value()["path"], JSONValue("$.values[0][1].formula"));
    EXPECT_EQ(e.details().value()["cell"], JSONValue("C2"));
    EXPECT_EQ(e.details().value()["formula"], JSONValue("=SUM(A1:A3"));
    // Searching backwards from position 0 can match at the very start and nowhere else, so this is
    // a test for the prefix.
    EXPECT_EQ(e.message().rfind("C2: ", 0), 0u);
    // The raw string needs its own delimiter because the formula ends in a parenthesis followed by
    // a quote, which would close a plain raw string early. The formula itself is refused because a
    // semicolon does not separate arguments here.
    const auto semicolon = s.error("range.write", json(R"j({"changes": [{"cell": "A1", "formula": "=SUM(A1;A3)"}]})j"));
    EXPECT_EQ(semicolon.code(), Code::formulaParseError);
    EXPECT_EQ(semicolon.details().value()["path"], JSONValue("$.changes[0].formula"));
}

// The limit is inclusive: with a maximum of 4, five cells are refused and four go through. The
// second call uses the same workbook, so the refusal does not block later writes.
TEST(RangeWrite, WriteLimit) {
    CommandLimits limits;
    limits.maxWriteCells = 4;
    Standard s(limits);
    const auto e = s.error("range.write", json(R"({"range": "A1", "values": [[1, 2, 3, 4, 5]]})"));
    EXPECT_EQ(e.code(), Code::limitExceeded);
    EXPECT_EQ(e.message(), "One call writes at most 4 cells (5 given).");
    EXPECT_EQ(e.details().value()["actual"], JSONValue(5));
    EXPECT_EQ(s.run("range.write", json(R"({"range": "A1", "values": [[1, 2, 3, 4]]})"))["cells"], JSONValue(4));
}

// Without parseInput a string is stored as it stands, even when it looks like a formula. Both
// "=A2" and "=" end up as text, but the warning counts 1 string, so a lone equals sign is not
// taken for a mistyped formula.
TEST(RangeWrite, TextsFormulasAndTypedInput) {
    Standard s;
    auto r = s.result("range.write", json(R"({"range": "A1", "values": [["=A2", "=", null, ""]]})"));
    EXPECT_EQ(s.value("A1"), Value::text("=A2"));
    EXPECT_EQ(s.value("B1"), Value::text("="));
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(r.warnings[0], "1 string starting with \u201C=\u201D was stored as text. Use {\"formula\": \u2026} or "
                             "parseInput: true to write formulas.");
    // With parseInput the strings are read as if typed into a cell: "=1+1" becomes a formula worth
    // 2, "12.5%" the number 0.125 and "TRUE" a boolean. One of the three is a formula, which is
    // the count reported.
    const JSONValue typed = s.run("range.write", json(R"({"range": "A2", "values": [["=1+1", "12.5%", "TRUE"]], "parseInput": true})"));
    EXPECT_EQ(typed["formulas"], JSONValue(1));
    EXPECT_EQ(s.value("A2"), Value::num(2));
    EXPECT_EQ(s.value("B2"), Value::num(0.125));
    EXPECT_EQ(s.value("C2"), Value::boolean(true));
    // Typing a percentage also gives the cell a number format. The read covers B2 alone, so its
    // style sits at [0][0].
    const JSONValue format = s.run("range.read", json(R"({"range": "B2", "styles": true})"));
    EXPECT_EQ(format["styles"][0][0]["numberFormat"].isString(), true);
    // A2 and B2 hold values from the call before, so this shows null emptying a filled cell and an
    // error object replacing a number.
    s.run("range.write", json(R"({"range": "A2", "values": [[null, {"error": "#DIV/0!"}]]})"));
    EXPECT_EQ(s.value("A2"), Value::blank());
    EXPECT_EQ(s.value("B2"), Value::error(DiduzCore::CellError::div0));
}

// Tried in both directions: a null member beside a real one does not break the rule that exactly
// one of the two is given. When both are null, the call is refused as if neither were there.
TEST(RangeWrite, NullMemberCountsAsNotGiven) {
    Standard s;
    const JSONValue out = s.run("range.write", json(R"({"values": null, "changes": [{"cell": "A1", "value": 3}]})"));
    EXPECT_EQ(out["cells"], JSONValue(1));
    EXPECT_EQ(s.value("A1"), Value::num(3));
    s.run("range.write", json(R"({"range": "B1", "values": [[4]], "changes": null})"));
    EXPECT_EQ(s.value("B1"), Value::num(4));
}

// The reported range joins the changes per sheet: A1, B2 and A1 again give Sheet1!A1:B2, followed
// by Data!C3. The cell count is 4 because it counts the changes, though they touch three different
// cells. B2 is worth 6, not 2, since it is calculated from the final 5 in A1.
TEST(RangeWrite, SparseChangesAcrossSheets) {
    Standard s;
    const JSONValue out = s.run("range.write", json(R"({"changes": [{"cell": "A1", "value": 1}, {"cell": "Data!C3", "value": 2},
        {"cell": "B2", "formula": "=A1+1"}, {"cell": "A1", "value": 5}]})"));
    EXPECT_EQ(out["range"], JSONValue("Sheet1!A1:B2,Data!C3"));
    EXPECT_EQ(out["cells"], JSONValue(4));
    EXPECT_EQ(s.value("A1"), Value::num(5));  // the later write to the same cell stays
    EXPECT_EQ(s.value("B2"), Value::num(6));
    EXPECT_EQ(s.value("C3", 1), Value::num(2));
}

TEST(RangeWrite, PreviewLeavesNoTraceAndUndoRestores) {
    Standard s;
    s.run("range.write", json(R"({"range": "A1", "values": [[1]]})"));
    const Trace before = s.trace();
    // A preview reports the same revision before and after, and the old value 1 must still be
    // there when it returns.
    const auto preview = s.result("range.write", json(R"({"range": "A1", "values": [[7]]})"), ExecutionMode::preview);
    EXPECT_EQ(preview.revisionBefore, preview.revisionAfter);
    EXPECT_EQ(s.value("A1"), Value::num(1));
    EXPECT_EQ(s.trace(), before);
    s.run("range.write", json(R"({"range": "A1", "values": [[7]]})"));
    s.book->undo();
    EXPECT_EQ(s.value("A1"), Value::num(1));
    s.book->redo();
    EXPECT_EQ(s.value("A1"), Value::num(7));
    // Turns the outcome into a code that can be compared. If nothing is thrown the lambda gives
    // internal, which cannot be mistaken for the expected conflict. Revision 1 is out of date by
    // now, after the writes, the undo and the redo above.
    const auto conflict = [&] {
        try {
            s.result("range.write", json(R"({"range": "A1", "values": [[9]]})"), ExecutionMode::commit, 1);
        } catch (const DiduzCommandError& e) {
            return e.code();
        }
        return Code::internal;
    }();
    EXPECT_EQ(conflict, Code::revisionConflict);
    EXPECT_EQ(s.value("A1"), Value::num(7));
}

TEST(RangeWrite, ProtectionAndValidation) {
    Standard s;
    // Three rules with the same condition, less than 10, that differ in what a bad value leads to:
    // A1:A30 refuses it, B1 lets it in with a warning, and C1 has its alert switched off.
    s.edit([](DiduzCore::Workbook& wb, DiduzCore::CalcEngine&) {
        wb.sheets[0]->meta().validations.emplace_back(std::vector{*DiduzCore::RangeRef::fromA1("A1:A30")},
                                                      DiduzCore::DataValidation::Kind::whole, "lessThan", "10");
        DiduzCore::DataValidation warn({*DiduzCore::RangeRef::fromA1("B1")}, DiduzCore::DataValidation::Kind::whole,
                                       "lessThan", "10");
        warn.errorStyle = "warning";
        wb.sheets[0]->meta().validations.push_back(warn);
        // A rule without an alert takes any value.
        DiduzCore::DataValidation quiet({*DiduzCore::RangeRef::fromA1("C1")},
                                        DiduzCore::DataValidation::Kind::whole, "lessThan", "10");
        quiet.showErrorMessage = false;
        wb.sheets[0]->meta().validations.push_back(quiet);
    });
    const auto quiet = s.result("range.write", json(R"({"changes": [{"cell": "C1", "value": 50}]})"));
    EXPECT_EQ(s.value("C1"), Value::num(50));
    EXPECT_TRUE(quiet.warnings.empty());
    // The 5 for A1 satisfies the rule and the 50 for A2 does not. One bad value refuses the whole
    // call, so A1 stays blank as well.
    const auto e = s.error("range.write", json(R"({"changes": [{"cell": "A1", "value": 5}, {"cell": "A2", "value": 50}]})"));
    EXPECT_EQ(e.code(), Code::validationFailed);
    EXPECT_EQ(e.message(), "1 value rejected by data validation: Sheet1!A2 \u2014 Enter a whole number less than 10.");
    EXPECT_EQ(s.value("A1"), Value::blank());
    const auto f = s.error("range.write", json(R"({"changes": [{"cell": "A3", "formula": "=5*5"}]})"));
    EXPECT_EQ(f.code(), Code::validationFailed);  // judged by the value the formula gives there

    // The literal already holds the first row, so the loop adds the other 24 to fill A1:A25. All
    // 25 values break the rule: the count reports them in full, while the list of cells stops at
    // 20.
    std::string many = R"({"range": "A1:A25", "values": [[100])";
    for (int i = 1; i < 25; ++i) many += ",[100]";
    const auto g = s.error("range.write", json(many + "]}"));
    EXPECT_EQ(g.details().value()["count"], JSONValue(25));
    EXPECT_EQ(g.details().value()["cells"].arrayValue()->size(), 20u);

    // The same value in the same cell was refused above; with enforcement off it is written.
    s.run("range.write", json(R"({"changes": [{"cell": "A2", "value": 50}], "enforceValidation": false})"));
    EXPECT_EQ(s.value("A2"), Value::num(50));
    const auto warned = s.result("range.write", json(R"({"changes": [{"cell": "B1", "value": 50}]})"));
    EXPECT_EQ(s.value("B1"), Value::num(50));
    ASSERT_EQ(warned.warnings.size(), 1u);
    EXPECT_EQ(warned.warnings[0], "Sheet1!B1: Enter a whole number less than 10. (warning rule, the value was written)");

    // Protection is set on the second sheet, Data, and the write is addressed there by its prefix.
    // None of the three validation rules lies on that sheet, so the refusal comes from the
    // protection.
    s.edit([](DiduzCore::Workbook& wb, DiduzCore::CalcEngine&) { wb.sheets[1]->meta().isProtected = true; });
    const auto p = s.error("range.write", json(R"({"changes": [{"cell": "Data!A1", "value": 1}]})"));
    EXPECT_EQ(p.code(), Code::protectedSheet);
}
