/*
 * Checks how a WorkbookScope turns the text and JSON of a command's input into sheets, ranges,
 * cells and values, and how it writes grids and reports failures. The tests reach a scope through
 * context.read or context.write, which find the book in the directory that the fixture shares with
 * the context. Sheets appear in two forms that must not be confused: ids, which start at 1 in this
 * workbook and are used in input and output, and zero-based positions, which the scope's methods
 * take and return. The last test needs no workbook and covers the shared input schemas and JSON
 * arrays.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "CommandFixture.hpp"
#include "DiduzCommands/Support/Fields.hpp"

using namespace CommandFixture;
using namespace DiduzCore;
using Code = DiduzCommandError::Code;

namespace {

// Sheets "Data" (id 1), "It's" (id 2), "Other" (id 3); names and a table as the cases need them.
struct Resolving : ::testing::Test {
    std::shared_ptr<HeadlessWorkbookDirectory> directory = std::make_shared<HeadlessWorkbookDirectory>();
    std::shared_ptr<HeadlessWorkbookHandle> book;
    DiduzCommandContext context;

    // Builds names that compete with each other. Rates exists for the whole workbook and again for
    // the sheet with id 3, so the sheet asked for decides which one applies. Fn is a calculation
    // rather than an area, and Lost points to a sheet that does not exist.
    Resolving() {
        auto wb = std::make_shared<Workbook>(std::vector<std::string>{"Data", "It's", "Other"});
        wb->setDefinedName(DefinedName("Rates", "Data!$B$2:$B$5"));
        wb->setDefinedName(DefinedName("Rates", "Other!A1", 3));
        wb->setDefinedName(DefinedName("Fn", "SUM(1,2)"));
        // This name has the same text as the table below but holds no usable reference, so the
        // text Sales has to lead to the table instead.
        wb->setDefinedName(DefinedName("Sales", "((("));
        wb->setDefinedName(DefinedName("Lost", "Gone!A1"));
        // Corners are zero-based and inclusive, given as row, column, row, column: 0, 0, 9, 2 is
        // A1:C10. The table sits on the second sheet, so finding it also proves that the lookup is
        // not confined to the first.
        wb->sheets[1]->data.meta.tables.push_back(TableDef(1, "Sales", RangeRef(0, 0, 9, 2), {}));
        book = directory->adopt(wb, "Book");
        // The context must hold the same directory that adopted the book, or it would have no
        // workbook to open.
        context.directory = directory;
        context.actor = CommandActor::cli();
    }

    template <class F>
    auto read(F&& f) {
        return context.read([&](WorkbookScope& s) { return f(s); });
    }
};

}  // namespace

// Covers how a range may be written: spaces around it, dollar signs, corners in reverse order
// ($C$3:A1 gives A1:C3), whole rows and columns, and lower case. A sheet name is matched without
// regard to case, and an apostrophe inside a quoted one is doubled.
TEST_F(Resolving, RangesByTextPrefixNameAndTable) {
    // The sheet member is the separate designation: null for none, a string for a name, a number
    // for an id. The index is the position expected back, so the id 3 pairs with index 2.
    struct Case {
        std::string text;
        JSONValue sheet;
        std::int64_t index;
        std::string a1;
    };
    const Case cases[] = {
        {"  B2:D9 ", JSONValue(), 0, "B2:D9"},
        {"$C$3:A1", JSONValue(), 0, "A1:C3"},
        {"A:C", JSONValue(), 0, "A:C"},
        {"2:4", JSONValue(), 0, "2:4"},
        {"xfd1048576", JSONValue(), 0, "XFD1048576"},
        {"'It''s'!A1", JSONValue(), 1, "A1"},
        {"'IT''S'!A1", JSONValue(), 1, "A1"},
        {"Other!B2", JSONValue(3), 2, "B2"},
        {"A1", JSONValue("other"), 2, "A1"},
        {"A1", JSONValue(2), 1, "A1"},
        {"Rates", JSONValue(), 0, "B2:B5"},
        {"rates", JSONValue("Other"), 2, "A1"},
        {"Sales", JSONValue(), 1, "A1:C10"},
        // Empty pieces between colons are left out.
        {"A1:", JSONValue(), 0, "A1"},
        {":A1", JSONValue(), 0, "A1"},
        {":A1:", JSONValue(), 0, "A1"},
        {"A1::B2", JSONValue(), 0, "A1:B2"},
        {"$A$1:$:B2", JSONValue(), 0, "A1:B2"},
        {"C::A", JSONValue(), 0, "A:C"},
        {"::2:4:", JSONValue(), 0, "2:4"},
        {"Other!B2:", JSONValue(), 2, "B2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto [index, r] = read([&](WorkbookScope& s) { return s.resolveRange(c.text, c.sheet, "$.range"); });
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(r.a1(), c.a1);
    }
}

// Messages quote the text as it was given, spaces included, so that a user recognises it. XFE1 and
// A1048577 lie one column and one row past the last cell, XFD1048576. A workbook-wide name such as
// Rates cannot be reached through a sheet prefix.
TEST_F(Resolving, RangeFailuresNameWhatWasWrong) {
    struct Case {
        std::string text;
        JSONValue sheet;
        Code code;
        std::string message;
    };
    // The common ending of the messages for text that cannot be read as a range; the cases put the
    // quoted input in front of it.
    const std::string examples = " is not a valid range (examples: A1, B2:D9, A:C, Sheet1!A1:B5).";
    const Case cases[] = {
        {" A0 ", JSONValue(), Code::invalidRange, "\u201C A0 \u201D" + examples},
        {"A01", JSONValue(), Code::invalidRange, "\u201CA01\u201D" + examples},
        {"XFE1", JSONValue(), Code::invalidRange, "\u201CXFE1\u201D" + examples},
        {"A1048577", JSONValue(), Code::invalidRange, "\u201CA1048577\u201D" + examples},
        {"Data!Rates", JSONValue(), Code::invalidRange, "\u201CData!Rates\u201D" + examples},
        {":", JSONValue(), Code::invalidRange, "\u201C:\u201D" + examples},
        {"A1::B2:C3", JSONValue(), Code::invalidRange, "\u201CA1::B2:C3\u201D" + examples},
        {"Data!::", JSONValue(), Code::invalidRange, "\u201CData!::\u201D" + examples},
        {"Nowhere!A1", JSONValue(), Code::sheetNotFound, "There is no sheet named \u201CNowhere\u201D."},
        {"Other!A1", JSONValue(1), Code::invalidInput,
         "The range names sheet \u201COther\u201D but \u201Csheet\u201D designates \u201CData\u201D."},
        {"Fn", JSONValue(), Code::invalidRange,
         "\u201CFn\u201D is not a valid range: the name Fn does not refer to a single area"},
        {"Lost", JSONValue(), Code::sheetNotFound, "There is no sheet named \u201CGone\u201D (used by the name Lost)."},
        {"A1", JSONValue(2.5), Code::sheetNotFound, "There is no sheet with the id 2.5."},
        {"A1", JSONValue(99), Code::sheetNotFound, "There is no sheet with the id 99."},
        {"A1", JSONValue(true), Code::invalidInput, "A sheet is designated by its name or its id."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The error is caught outside the read, so it also has to pass through context.read
        // unchanged.
        const auto error = errorOf([&] { read([&](WorkbookScope& s) { return s.resolveRange(c.text, c.sheet, "$.range"); }); });
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(error.message(), c.message);
        // When a sheet is not found, the details list the existing names in workbook order, which
        // lets the caller correct the input without another call.
        if (c.code == Code::sheetNotFound) {
            EXPECT_EQ((*error.details())["sheets"], JSONValue::array({"Data", "It's", "Other"}));
        }
    }
}

TEST_F(Resolving, CellsMembersAndValues) {
    read([&](WorkbookScope& s) {
        // A range whose corners coincide counts as a cell: C3:C3 gives row 2, column 2, both
        // counted from zero.
        EXPECT_EQ(s.resolveCell("C3:C3", JSONValue(), "$.cell").second, CellRef(2, 2));
        const auto error = errorOf([&] { s.resolveCell("A1:B2", JSONValue(), "$.cell"); });
        EXPECT_EQ(error.message(), "\u201CA1:B2\u201D must be a single cell.");
        EXPECT_EQ(*error.details(), JSONValue::object({{"range", "A1:B2"}, {"path", "$.cell"}}));
        // A member of the wrong type is reported as if it were missing, not as a malformed range.
        EXPECT_EQ(errorOf([&] { s.range(JSONValue::object({{"range", 3}}), "range"); }).message(),
                  "\u201Crange\u201D is required.");
        EXPECT_EQ(s.range(JSONValue::object({{"range", "B1"}, {"diduz", "Other"}}), "range").first, 2);
        EXPECT_EQ(s.describe(1, RangeRef(0, 0, 1, 1)), "'It''s'!A1:B2");
        // The argument is a position and the output an id, so 2 comes back as 3.
        EXPECT_EQ(s.sheetJSON(2), JSONValue::object({{"diduzId", 3}, {"diduz", "Other"}}));
        // The sheet holds no cells. Whole columns A:C are cut down to the used part, which leaves
        // nothing, while the bounded range A1:E5 on the next line comes back as it is although it
        // is just as empty.
        EXPECT_FALSE(s.clipped(RangeRef(0, 0, Limits::maxRows - 1, 2), 0, true));
        EXPECT_EQ(s.clipped(RangeRef(0, 0, 4, 4), 0, true), RangeRef(0, 0, 4, 4));
        EXPECT_THROW(s.outputTarget(JSONValue::object()), DiduzCommandError);
        return 0;
    });
    // Converting a value needs no workbook. Null and the empty string both give a blank, and "12"
    // and "=A1" stay text, because nothing is parsed at this level. Error names are accepted in
    // lower case too.
    EXPECT_TRUE(WorkbookScope::value(JSONValue(""), "$.v").isBlank());
    EXPECT_TRUE(WorkbookScope::value(JSONValue(), "$.v").isBlank());
    EXPECT_TRUE(WorkbookScope::value(JSONValue("12"), "$.v").isText());
    EXPECT_TRUE(WorkbookScope::value(JSONValue("=A1"), "$.v").isText());
    EXPECT_EQ(WorkbookScope::value(JSONValue::object({{"error", "#n/a"}}), "$.v"), Value::error(CellError::na));
    EXPECT_EQ(errorOf([] { WorkbookScope::value(JSONValue::array(), "$.v"); }).message(), "$.v: a cell cannot hold an array.");
    // An error object may have no other member, and an object with a formula is not a plain value,
    // so both are refused.
    for (const auto& bad : {JSONValue::object({{"error", "#N/A"}, {"x", 1}}), JSONValue::object({{"formula", "=1"}})}) {
        EXPECT_EQ(errorOf([&] { WorkbookScope::value(bad, "$.v"); }).code(), Code::invalidInput);
    }
}

TEST_F(Resolving, OutputTargetCanAddASheetInTheCommandsStep) {
    // Names a sheet that does not exist yet and allows it to be created, but gives no cell.
    const JSONValue output = JSONValue::object({{"diduz", "Results"}, {"createDiduz", true}});
    context.write("Output", [&](WorkbookScope& s) {
        const auto target = s.outputTarget(output);
        ASSERT_TRUE(target);
        // The new sheet is appended after the three existing ones, so its position is 3. Without a
        // cell in the input the target is A1, and adding the sheet must not change which one is
        // active.
        EXPECT_EQ(target->first, 3);
        EXPECT_EQ(target->second, CellRef(0, 0));
        EXPECT_EQ(s.workbook.activeSheet, 0);
    });
    // The sheet is added within the command's own step, so a single undo takes the count from 4
    // back to 3. The next case relies on this, since it needs Results to be gone again.
    book->read([](const WorkbookAccess& a) { EXPECT_EQ(a.workbook.sheets.size(), 4u); });
    book->undo();
    book->read([](const WorkbookAccess& a) { EXPECT_EQ(a.workbook.sheets.size(), 3u); });
    const auto error = errorOf([&] {
        context.write("Output", [&](WorkbookScope& s) { s.outputTarget(JSONValue::object({{"diduz", "Results"}})); });
    });
    EXPECT_EQ(error.code(), Code::sheetNotFound);
    const auto invalid = errorOf([&] {
        context.write("Output", [&](WorkbookScope& s) {
            s.outputTarget(JSONValue::object({{"diduz", "a/b"}, {"createDiduz", true}}));
        });
    });
    EXPECT_EQ(invalid.message(), "\u201Ca/b\u201D is not a valid sheet name.");
}

TEST_F(Resolving, GridWritingAndNumericColumns) {
    context.write("Grid", [&](WorkbookScope& s) {
        // The rows have 1, 4 and 2 items. The longest sets the width, so three rows by four
        // columns from B2 cover B2:E4. The second and third rows serve as header and data for the
        // column checks further down.
        const auto r = s.writeGrid({{Value::num(1)}, {Value::text("h"), Value::num(2), Value::num(3), Value::num(4)},
                                    {Value::num(5), Value::blank()}},
                                   0, CellRef(1, 1));
        EXPECT_EQ(r.a1(), "B2:E4");
        EXPECT_EQ(errorOf([&] { s.writeGrid({}, 0, CellRef(0, 0)); }).message(), "There is nothing to write.");
        // Rows without items count as nothing to write, just like a grid without rows.
        EXPECT_EQ(errorOf([&] { s.writeGrid({{}, {}}, 0, CellRef(0, 0)); }).message(), "There is nothing to write.");
        // The anchor is the last row of the sheet, so the first value would fit and the second
        // would not.
        const auto tooLow = errorOf([&] { s.writeGrid({{Value::num(1)}, {Value::num(2)}}, 0, CellRef(Limits::maxRows - 1, 0)); });
        EXPECT_EQ(tooLow.code(), Code::limitExceeded);
        EXPECT_TRUE(tooLow.message().starts_with("2 rows \u00D7 1 columns do not fit in the sheet at A1048576"));
    });
    EXPECT_EQ(number(*book, "B2"), 1);
    EXPECT_EQ(number(*book, "E3"), 4);
    // The first row ended at B2, so C2 received no number and reads as NaN.
    EXPECT_TRUE(std::isnan(number(*book, "C2")));

    // The range is B3:D4 with its first row as header. The names are h, 2 and 3, with numeric
    // headers turned into text, and the data is the single row B4:D4. B4 holds 5; C4 is blank and
    // becomes NaN rather than 0, so a gap cannot pass for a measurement.
    const auto columns = read([&](WorkbookScope& s) { return s.numericColumns(0, RangeRef(2, 1, 3, 3), true); });
    EXPECT_EQ(columns.names, (std::vector<std::string>{"h", "2", "3"}));
    ASSERT_EQ(columns.columns.size(), 3u);
    EXPECT_EQ(columns.columns[0][0], 5);
    EXPECT_TRUE(std::isnan(columns.columns[1][0]));
    EXPECT_EQ(columns.dataRange.a1(), "B4:D4");
    struct Case {
        RangeRef range;
        bool header;
        std::string ending;
    };
    // The first range is the whole columns K:L, where nothing was written. The second is B2:E2, a
    // single row that is used up by the header.
    const Case failures[] = {
        {RangeRef(0, 10, Limits::maxRows - 1, 11), false, " holds no data."},
        {RangeRef(1, 1, 1, 4), true, " has no data rows."},
    };
    for (const auto& c : failures) {
        const auto e = errorOf([&] { read([&](WorkbookScope& s) { return s.numericColumns(0, c.range, c.header); }); });
        EXPECT_TRUE(e.message().ends_with(c.ending)) << e.message();
    }
    // 3000 rows by 1000 columns make 3,000,000 cells. The figure is the size of the range, not the
    // number of filled cells, which is far smaller here.
    const auto big = errorOf([&] { read([&](WorkbookScope& s) { return s.numericColumns(0, RangeRef(0, 0, 2999, 999), false); }); });
    EXPECT_EQ(big.code(), Code::limitExceeded);
    EXPECT_EQ((*big.details())["actual"], JSONValue(3'000'000));
    // Asked from within a read, this check ends in an internal error and not in one about
    // protection.
    EXPECT_EQ(errorOf([&] { read([&](WorkbookScope& s) { s.requireEditable(0, std::nullopt, EditKind::content); return 0; }); })
                  .code(),
              Code::internal);
}

// The code tells the caller what kind of obstacle it met: protection gives protectedSheet, an
// unsuitable area gives invalidRange, and existing data or merges in the way give conflict. A null
// extraKey means that no further detail is checked.
TEST_F(Resolving, EditRuleViolationsBecomeCommandErrors) {
    struct Case {
        EditRuleViolation::Reason reason;
        Code code;
        const char* extraKey;
    };
    const Case cases[] = {
        {EditRuleViolation::LockedCell{CellRef(1, 2)}, Code::protectedSheet, "cell"},
        {EditRuleViolation::LockedRange{RangeRef(0, 0, 1, 1)}, Code::protectedSheet, "range"},
        {EditRuleViolation::ProtectedStructure{}, Code::protectedSheet, nullptr},
        {EditRuleViolation::MergeNeedsTwoCells{RangeRef(0, 0, 0, 0)}, Code::invalidRange, nullptr},
        {EditRuleViolation::InsertPushesDataOffSheet{}, Code::conflict, nullptr},
        {EditRuleViolation::SortContainsMerges{RangeRef(0, 0, 3, 3)}, Code::conflict, nullptr},
    };
    read([&](WorkbookScope& s) {
        for (const auto& c : cases) {
            const auto e = s.commandError(EditRuleViolation(0, "Data", c.reason));
            EXPECT_EQ(e.code(), c.code);
            EXPECT_EQ((*e.details())["diduz"], JSONValue("Data"));
            if (c.extraKey) {
                EXPECT_TRUE(e.details()->contains(c.extraKey));
            }
        }
        // Checks the content of the detail as well as its presence: row 1 and column 2, counted
        // from zero, are written as C2.
        EXPECT_EQ((*s.commandError(EditRuleViolation(0, "Data", EditRuleViolation::LockedCell{CellRef(1, 2)})).details())["cell"],
                  JSONValue("C2"));
        return 0;
    });
}

TEST(Fields, SharedFieldsAndArrays) {
    // Even without fields of its own a command accepts the workbook member, and a member outside
    // the schema is reported as an issue.
    const auto schema = Fields::input({});
    EXPECT_EQ(schema.properties.size(), 1u);
    EXPECT_EQ(schema.properties[0].name, "workbook");
    EXPECT_FALSE(schema.issues(JSONValue::object({{"other", 1}})).empty());
    EXPECT_TRUE(Fields::cellValue().issues(JSONValue::object({{"error", "#N/A"}})).empty());
    EXPECT_TRUE(Fields::cellValue().issues(JSONValue()).empty());
    // Zero is refused as a sheet id, which catches a position passed by mistake.
    EXPECT_FALSE(Fields::sheetSchema().issues(JSONValue(0)).empty());
    EXPECT_EQ(Fields::range("r").examples, std::vector<JSONValue>{JSONValue("A1:C10")});
    // JSON has no way to write NaN or infinity, so both become null. In a grid a blank is null
    // too, an error becomes an object, and rows keep their own lengths.
    EXPECT_EQ(JSONArrays::numbers({1, std::nan(""), INFINITY}), JSONValue::array({1, JSONValue(), JSONValue()}));
    EXPECT_EQ(JSONArrays::grid({{Value::num(1), Value::blank()}, {Value::error(CellError::na)}}),
              JSONValue::parse(R"([[1,null],[{"error":"#N/A"}]])"));
}
