// Every standard command driven as an outside caller would: a valid input run as a preview, a commit, an
// undo and a redo, each compared with a whole copy of the workbook; and, for every command, bad inputs
// derived from its schema, each of which must fail before anything changes.

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "DiduzIO/Support/WorkbookDiff.hpp"
#include "StandardFixture.hpp"
#include "TestSupport/TempDir.hpp"

using namespace StandardFixture;
using Code = DiduzCommandError::Code;
using P = CommandSchema::Property;

namespace {

using WorkbookCopy = std::shared_ptr<DiduzCore::Workbook>;

// A workbook with a little of everything the commands touch, and a folder they may read and write.
struct Book {
    TestSupport::TempDir dir{"zelk-round-trip"};
    Standard s{CommandLimits{}, FileAccessPolicy::folders({dir.path}, {dir.path})};

    Book() {
        s.run("range.write", json(R"j({"range": "Data!A1:B5", "values":
            [["region", "amount"], ["north", 10], ["south", 20], ["north", 30], ["east", 40]]})j"));
        s.run("range.write", json(R"j({"range": "A1:B2", "values": [[1, {"formula": "=A1*2"}], [2, {"formula": "=SUM(Data!B:B)"}]]})j"));
        s.run("name.define", json(R"j({"name": "Amounts", "refersTo": "Data!B2:B5"})j"));
        s.run("range.merge", json(R"j({"range": "D1:E1"})j"));
        TestSupport::writeText(dir / "sales.csv", "region,amount\nwest,5\neast,7\n");
    }
    std::string at(const std::string& name) const { return (dir.path / name).string(); }
    // The text with every "{dir}" replaced by the folder.
    JSONValue input(std::string text) const {
        for (std::size_t i; (i = text.find("{dir}")) != std::string::npos;) text.replace(i, 5, dir.path.string());
        return json(text);
    }
    WorkbookCopy copy() const { return s.book->read([](const WorkbookAccess& a) { return a.workbook.clone(); }); }
};

// The differences between two copies; `exactStyles` also compares the style table entry by entry.
std::vector<std::string> differences(const WorkbookCopy& a, const WorkbookCopy& b, bool exactStyles) {
    DiduzIO::WorkbookCompareOptions options = DiduzIO::WorkbookCompareOptions::exact();
    options.exactStyleIDs = exactStyles;
    options.properties = false;  // a save stamps the modification date
    return DiduzIO::WorkbookDiff::differences(*a, *b, options);
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

enum class Kind { reads, edits };

struct Case {
    const char* command;
    const char* input;
    Kind kind;
};

// One valid input for each command that works on the open workbook. The commands that open, create or
// close workbooks, and the undo and redo commands themselves, have a test of their own below; updating and
// deleting a chart need one to exist first and are tested with the chart commands.
const Case cases[] = {
    {"workbook.list", "{}", Kind::reads},
    {"workbook.inspect", "{}", Kind::reads},
    {"workbook.save", R"j({"path": "{dir}/book.xlsx"})j", Kind::reads},
    {"workbook.recalculate", R"j({"force": true})j", Kind::reads},
    {"workbook.audit", "{}", Kind::reads},
    {"workbook.export", R"j({"path": "{dir}/data.csv", "diduz": "Data"})j", Kind::reads},
    {"diduz.list", "{}", Kind::reads},
    {"diduz.create", R"j({"name": "First", "index": 0})j", Kind::edits},
    {"diduz.rename", R"j({"diduz": "Data", "name": "Sales"})j", Kind::edits},
    {"diduz.delete", R"j({"diduz": "Data"})j", Kind::edits},
    {"diduz.duplicate", R"j({"diduz": "Data"})j", Kind::edits},
    {"diduz.move", R"j({"diduz": "Data", "index": 0})j", Kind::edits},
    {"range.read", R"j({"range": "Data!A1:B5", "formulas": true, "display": true, "styles": true})j", Kind::reads},
    {"range.write", R"j({"changes": [{"cell": "C1", "value": "x"}, {"cell": "Data!C2", "formula": "=B2*2"}]})j", Kind::edits},
    {"range.clear", R"j({"range": "Data!B2:B3"})j", Kind::edits},
    {"range.format", R"j({"range": "Data!A1:B1", "style": {"bold": true, "fill": "FFEE00", "fontSize": 14}})j", Kind::edits},
    {"range.sort", R"j({"range": "Data!A1:B5", "hasHeader": true, "keys": [{"column": "amount", "ascending": false}]})j", Kind::edits},
    {"range.fill", R"j({"source": "A1:A2", "destination": "A1:A6"})j", Kind::edits},
    {"range.insertRows", R"j({"row": 2, "count": 2})j", Kind::edits},
    {"range.deleteRows", R"j({"row": 1, "diduz": "Data"})j", Kind::edits},
    {"range.insertColumns", R"j({"column": "B"})j", Kind::edits},
    {"range.deleteColumns", R"j({"column": 1, "diduz": "Data"})j", Kind::edits},
    {"range.merge", R"j({"range": "A8:C9"})j", Kind::edits},
    {"range.unmerge", R"j({"range": "A1:F9"})j", Kind::edits},
    {"name.list", "{}", Kind::reads},
    {"name.define", R"j({"name": "Top", "refersTo": "A1:B2", "scope": "Data"})j", Kind::edits},
    {"name.delete", R"j({"name": "amounts"})j", Kind::edits},
    {"table.list", "{}", Kind::reads},
    {"table.create", R"j({"range": "Data!A1:B5", "name": "Sales"})j", Kind::edits},
    {"formula.validate", R"j({"formula": "=SUM(Amounts)"})j", Kind::reads},
    {"formula.evaluate", R"j({"formula": "=SUM(Amounts)*2"})j", Kind::reads},
    {"formula.explain", R"j({"cell": "B2"})j", Kind::reads},
    {"chart.list", R"j({"includeSpec": true})j", Kind::reads},
    {"chart.create", R"j({"range": "Data!A1:B5", "targetDiduz": "Sheet1", "anchor": "$D$4"})j", Kind::edits},
    {"data.query", R"j({"sql": "SELECT region, sum(amount) AS total FROM t GROUP BY region ORDER BY region",
        "sources": [{"name": "t", "range": "Data!A1:B5"}], "output": {"diduz": "Totals", "createDiduz": true}})j", Kind::edits},
    {"data.query", R"j({"sql": "SELECT count(*) AS n FROM t", "sources": [{"name": "t", "range": "Data!A:B"}]})j", Kind::reads},
    {"data.profile", R"j({"range": "Data!A1:B5"})j", Kind::reads},
    {"data.import", R"j({"path": "{dir}/sales.csv"})j", Kind::edits},
    {"data.transform", R"j({"source": {"range": "Data!A1:B5"}, "steps": [], "output": {"diduz": "Shaped", "createDiduz": true}})j", Kind::edits},
    {"pivot.create", R"j({"source": {"range": "Data!A1:B5"}, "rows": ["region"], "values": [{"field": "amount"}],
        "output": {"diduz": "Pivot", "createDiduz": true}})j", Kind::edits},
    {"statistics.describe", R"j({"range": "Data!A1:B5", "output": {"diduz": "Stats", "createDiduz": true}})j", Kind::edits},
    {"statistics.regression", R"j({"y": "Data!B1:B5", "x": "Data!B1:B5", "output": {"cell": "H2"}})j", Kind::edits},
    {"statistics.forecast", R"j({"range": "Data!B1:B5", "hasHeader": true, "horizon": 2})j", Kind::reads},
    {"finance.dcf", R"j({"baseRevenue": "Data!B2", "years": 2, "revenueGrowth": [0.1, 0.05], "ebitMargin": 0.2,
        "depreciationPercentOfRevenue": 0.03, "capexPercentOfRevenue": 0.04, "nwcPercentOfRevenue": 0.1, "taxRate": 0.25,
        "discountRate": 0.09, "terminal": {"method": "gordonGrowth", "value": 0.02}, "dilutedShares": 10,
        "layout": "model", "output": {"diduz": "DCF", "createDiduz": true}})j", Kind::edits},
    {"finance.scenario", R"j({"scenarios": [{"name": "Up", "values": [{"cell": "Data!B2", "value": 99}]}], "apply": "Up"})j", Kind::edits},
    {"finance.scenario", R"j({"scenarios": [{"name": "Up", "values": [{"cell": "Data!B2", "value": 99}]}],
        "resultCells": ["Data!B3"]})j", Kind::reads},
    {"finance.sensitivity", R"j({"inputs": ["Data!B2"], "outputCell": "Data!B3", "output": {"cell": "H2"}})j", Kind::edits},
    {"history.list", "{}", Kind::reads},
    // A new sheet inside a transaction, and a write after it that names no sheet.
    {"transaction.run", R"j({"steps": [{"command": "diduz.create", "input": {"name": "Made"}},
        {"command": "range.write", "input": {"range": "H1", "values": [[7]]}}]})j", Kind::edits},
};

TEST(EveryCommand, PreviewCommitUndoRedoAgainstTheWholeWorkbook) {
    std::set<std::string> covered;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.input);
        covered.insert(c.command);
        Book b;
        const JSONValue input = b.input(c.input);
        const WorkbookCopy before = b.copy();
        const Trace start = b.s.trace();
        const auto& descriptor = DiduzCommandRegistry::standard()->command(c.command)->descriptor();
        if (descriptor.supportsPreview) {
            b.s.run(c.command, input, ExecutionMode::preview);
            // Exactly nothing: the style table included (a preview's styles do not stay behind for a save).
            EXPECT_EQ(joined(differences(before, b.copy(), true)), "") << "after the preview";
            EXPECT_EQ(b.s.trace(), start);
        }
        b.s.run(c.command, input);
        const WorkbookCopy after = b.copy();
        if (c.kind == Kind::reads) {
            EXPECT_EQ(joined(differences(before, after, true)), "");
            EXPECT_EQ(b.s.trace().revision, start.revision);
            continue;
        }
        EXPECT_NE(joined(differences(before, after, false)), "") << "the commit changed nothing";
        EXPECT_EQ(b.s.trace().undoDepth, start.undoDepth + 1);
        b.s.run("edit.undo", JSONValue::object());
        // Undo keeps the styles that redo needs in the table; every cell shows what it showed before.
        EXPECT_EQ(joined(differences(before, b.copy(), false)), "") << "after the undo";
        b.s.run("edit.redo", JSONValue::object());
        EXPECT_EQ(joined(differences(after, b.copy(), true)), "") << "after the redo";
    }
    std::set<std::string> rest;
    for (const auto& d : DiduzCommandRegistry::standard()->descriptors())
        if (!covered.contains(d.id)) rest.insert(d.id);
    EXPECT_EQ(rest, (std::set<std::string>{"chart.delete", "chart.update", "edit.redo", "edit.undo", "workbook.close",
                                           "workbook.create", "workbook.open"}));
}

// The commands that work on the directory rather than on one workbook leave the open one as it was.
TEST(EveryCommand, DirectoryCommandsLeaveTheOpenWorkbookAlone) {
    Book b;
    const WorkbookCopy before = b.copy();
    b.s.run("workbook.save", b.input(R"j({"path": "{dir}/copy.xlsx"})j"));
    const JSONValue made = b.s.run("workbook.create", json(R"j({"sheets": ["One", "Two"]})j"));
    const JSONValue opened = b.s.run("workbook.open", b.input(R"j({"path": "{dir}/copy.xlsx"})j"));
    EXPECT_EQ(opened["format"], JSONValue("xlsx"));
    EXPECT_EQ(b.s.run("range.read", JSONValue::object({{"workbook", opened["workbook"]}, {"range", "Data!B5"}}))["values"],
              json("[[40]]"));
    for (const JSONValue* id : {&made, &opened})
        b.s.run("workbook.close", JSONValue::object({{"workbook", (*id)["workbook"]}, {"discardChanges", true}}));
    EXPECT_EQ(joined(differences(before, b.copy(), true)), "");
}

// A wrong value for each declared member of each command's input, by the member's schema: the wrong JSON
// kind, a number that is not finite, text that is not UTF-8, and a member the schema does not know.
std::vector<std::pair<std::string, JSONValue>> badMembers(const CommandSchema& schema) {
    using K = CommandSchema::Kind;
    std::vector<std::pair<std::string, JSONValue>> out;
    for (const P& p : schema.properties) {
        switch (p.schema.kind) {
            case K::object: out.emplace_back(p.name, JSONValue::array({1})); break;
            case K::array: out.emplace_back(p.name, JSONValue(7)); break;
            case K::string: out.emplace_back(p.name, JSONValue(7)); out.emplace_back(p.name, JSONValue("bad \xC3\x28 text")); break;
            case K::number:
            case K::integer:
                out.emplace_back(p.name, JSONValue("7"));
                out.emplace_back(p.name, JSONValue::rawNumber(std::nan("")));
                out.emplace_back(p.name, JSONValue::rawNumber(-INFINITY));
                if (p.schema.kind == K::integer) out.emplace_back(p.name, JSONValue(1.5));
                break;
            case K::boolean: out.emplace_back(p.name, JSONValue("yes")); break;
            case K::oneOf:
                // No alternative of any command takes a number that is not finite or text that is not UTF-8.
                out.emplace_back(p.name, JSONValue::rawNumber(INFINITY));
                out.emplace_back(p.name, JSONValue("\xFF"));
                break;
            case K::null:
            case K::any: break;
        }
    }
    if (!schema.additionalProperties) out.emplace_back("unknownMember", JSONValue(1));
    return out;
}

TEST(EveryCommand, BadInputsFromTheSchemaChangeNothing) {
    Book b;
    const WorkbookCopy before = b.copy();
    const Trace start = b.s.trace();
    std::size_t tried = 0;
    for (const auto& command : StandardCommands::all()) {
        const CommandDescriptor& d = command->descriptor();
        const auto valid = std::find_if(std::begin(cases), std::end(cases), [&](const Case& c) { return d.id == c.command; });
        JSONValue base = valid == std::end(cases) ? JSONValue::object() : b.input(valid->input);
        if (d.id == "workbook.open") base = b.input(R"j({"path": "{dir}/sales.csv"})j");
        if (d.id == "workbook.close") base = JSONValue::object({{"workbook", b.s.book->id().rawValue}});
        for (const auto& [member, value] : badMembers(d.inputSchema)) {
            JSONValue input = base;
            input.mutableObject()->insert_or_assign(member, value);
            SCOPED_TRACE(d.id + " " + member + " = " + value.text());
            for (ExecutionMode mode : {ExecutionMode::preview, ExecutionMode::commit}) {
                const DiduzCommandError e = b.s.error(d.id, input, mode);
                EXPECT_EQ(e.code(), Code::invalidInput) << e.message();
                EXPECT_TRUE(e.message().starts_with("$." + member)) << e.message();
            }
            ++tried;
        }
    }
    EXPECT_GT(tried, 200u);
    EXPECT_EQ(joined(differences(before, b.copy(), true)), "");
    EXPECT_EQ(b.s.trace(), start);
}

// Inputs an outside caller can build that no schema member describes: addresses past the grid, sheet
// names that are paths, text that is not UTF-8 deep inside a cell matrix or a key, nesting deeper than any
// parser allows. Each fails with a command error and leaves nothing.
TEST(EveryCommand, HostileInputsFailCleanly) {
    Book b;
    const WorkbookCopy before = b.copy();
    const Trace start = b.s.trace();
    JSONValue deep = JSONValue::array({1});
    for (int i = 0; i < 10'000; ++i) {
        JSONValue::Array wrapper;
        wrapper.push_back(std::move(deep));
        deep = JSONValue(std::move(wrapper));
    }
    JSONValue::Object badKey{{"cell", JSONValue("A1")}, {"value", JSONValue(1)}, {"\xC3", JSONValue(1)}};
    const struct {
        const char* command;
        JSONValue input;
        Code code;
    } hostile[] = {
        {"range.write", json(R"j({"range": "XFE1", "values": [[1]]})j"), Code::invalidRange},
        {"range.write", json(R"j({"range": "A1048577", "values": [[1]]})j"), Code::invalidRange},
        {"range.write", json(R"j({"range": "XFD1", "values": [[1, 2]]})j"), Code::invalidRange},
        {"range.read", json(R"j({"range": "'..'!A1"})j"), Code::sheetNotFound},
        {"range.write", json(R"j({"diduz": "..", "range": "A1", "values": [[1]]})j"), Code::sheetNotFound},
        {"diduz.rename", json(R"j({"diduz": "Data", "name": "../x"})j"), Code::invalidInput},
        {"range.write", JSONValue::object({{"range", "A1"}, {"values", JSONValue::array({JSONValue::array({1, "ok", "\xE2\x82"})})}}),
         Code::invalidInput},
        {"range.write", JSONValue::object({{"changes", JSONValue::array({JSONValue(badKey)})}}), Code::invalidInput},
        {"range.write", JSONValue::object({{"range", "A1"}, {"values", JSONValue::array({JSONValue::array({JSONValue::rawNumber(std::nan(""))})})}}),
         Code::invalidInput},
        {"range.write", JSONValue::object({{"range", "A1"}, {"values", JSONValue::array({deep})}}), Code::invalidInput},
        {"transaction.run", JSONValue::object({{"steps", JSONValue::array({JSONValue::object(
             {{"command", "range.format"}, {"input", JSONValue::object({{"range", "A1"}, {"style", JSONValue::object(
                 {{"fontSize", JSONValue::rawNumber(INFINITY)}})}})}})})}}),
         Code::invalidInput},
        {"formula.evaluate", JSONValue::object({{"formula", "=\"\xF0\x9F\""}}), Code::invalidInput},
    };
    for (const auto& c : hostile) {
        SCOPED_TRACE(std::string(c.command) + " " + c.input.text().substr(0, 80));
        const DiduzCommandError e = b.s.error(c.command, c.input);
        EXPECT_EQ(e.code(), c.code) << e.message();
    }
    EXPECT_EQ(joined(differences(before, b.copy(), true)), "");
    EXPECT_EQ(b.s.trace(), start);
}

}  // namespace
