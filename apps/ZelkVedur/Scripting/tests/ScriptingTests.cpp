// The bus-free logic of system automation: the values a script sends and receives, the inputs the script
// commands and workbook actions build, the texts they answer, and the error numbers.

#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "DiduzCommands/Core/DiduzCommand.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "JSONPrinting.hpp"
#include "Platform/UserDefaults.hpp"
#include "Scripting/BusContract.hpp"
#include "Scripting/Callers.hpp"
#include "Scripting/ScriptCommands.hpp"
#include "Scripting/ScriptValues.hpp"
#include "Scripting/WorkbookIntents.hpp"

namespace {

using namespace ZelkVedur::Scripting;
using DiduzCommands::DiduzCommandRegistry;
using Code = DiduzCommandError::Code;

JSONValue json(std::string_view text) {
    return JSONValue::parse(text);
}

// The function-local static runs the engine bootstrap once, at the first call, and only then asks
// for the standard registry. Holding the handle for the rest of the process keeps the returned
// reference valid in every test that plans a command.
const DiduzCommandRegistry& registry() {
    static const auto r = [] {
        DiduzEngine::bootstrap();
        return DiduzCommandRegistry::standard();
    }();
    return *r;
}

// Wraps JSON text as the result of a command that never ran, so reply and result functions are
// tested without an engine. The fixed command name matters to one check, where the runCommand
// reply must carry it back.
DiduzCommandResult output(std::string_view text) {
    DiduzCommandResult r;
    r.command = "test.result";
    r.output = json(text);
    return r;
}

// Runs the callable and returns the DiduzCommandError it throws, so a test can check both code and
// message. Other exception types pass through and fail the test by themselves. When nothing is
// thrown, the failure is recorded and a placeholder internal error is returned, which lets the
// caller's remaining checks still run.
template <class F>
DiduzCommandError commandError(F&& f) {
    try {
        f();
    } catch (const DiduzCommandError& e) {
        return e;
    }
    ADD_FAILURE() << "no command error";
    return {Code::internal, ""};
}

TEST(ScriptValues, RowsForWritingAndRepliesToScripts) {
    // Any value must become a list of rows before it is written. A scalar turns into one row of
    // one cell, a flat list into one row, and in a mixed list each bare element gets a row of its
    // own, so [[1,2],3] gives [[1,2],[3]]. The empty list still yields one row, with no cells.
    const struct {
        const char* value;
        const char* rows;
    } rows[] = {{"5", "[[5]]"},
                {"[1,2,3]", "[[1,2,3]]"},
                {"[[1,2],[3,4]]", "[[1,2],[3,4]]"},
                {"[[1,2],3]", "[[1,2],[3]]"},
                {"[]", "[[]]"},
                {"null", "[[null]]"}};
    for (const auto& c : rows) EXPECT_EQ(ScriptValues::matrix(json(c.value)), json(c.rows)) << c.value;

    // Inside a grid an error object shrinks to its error text. Other objects reach the script as
    // one string of JSON with sorted keys, and {"error":7} is among them because its error is not
    // a string.
    const struct {
        const char* value;
        const char* reply;
    } replies[] = {{R"([[1,{"error":"#N/A"}],[true,null]])", R"([[1,"#N/A"],[true,null]])"},
                   {R"({"error":7})", R"("{\"error\":7}")"},
                   {R"({"b":1,"a":"x"})", R"("{\"a\":\"x\",\"b\":1}")"},
                   {"3.5", "3.5"},
                   {"\"text\"", "\"text\""}};
    for (const auto& c : replies) EXPECT_EQ(ScriptValues::reply(json(c.value)), json(c.reply)) << c.value;

    // One argument object holds every shape the two readers must tell apart: filled, empty and
    // non-text values for text(), and booleans, numbers and a string for flag().
    const JSONValue args = json(R"({"t":"x","e":"","n":3,"yes":true,"one":1,"zero":0,"s":"true"})");
    EXPECT_EQ(ScriptValues::text(args, "t"), "x");
    // An empty string counts as not given, the same answer as for a value of the wrong type, so
    // callers have a single absent case to handle.
    EXPECT_EQ(ScriptValues::text(args, "e"), std::nullopt);
    EXPECT_EQ(ScriptValues::text(args, "n"), std::nullopt);
    EXPECT_TRUE(ScriptValues::flag(args, "yes"));
    // The number 1 is accepted as true beside the boolean, but the string "true" is not, and a
    // missing key reads as false.
    EXPECT_TRUE(ScriptValues::flag(args, "one"));
    EXPECT_FALSE(ScriptValues::flag(args, "zero"));
    EXPECT_FALSE(ScriptValues::flag(args, "s"));
    EXPECT_FALSE(ScriptValues::flag(args, "missing"));
}

TEST(IntentText, CellsTablesAndBlankParameters) {
    // Booleans come out in upper case, negative zero loses its sign, and null becomes empty text.
    // An error object gives its error text, while other objects and lists fall back to their JSON
    // text.
    const struct {
        const char* value;
        const char* text;
    } cells[] = {{"true", "TRUE"},
                 {"false", "FALSE"},
                 {"42", "42"},
                 {"-0.0", "0"},
                 {"2.5", "2.5"},
                 {"1e15", "1e+15"},
                 {"-3", "-3"},
                 {"0.1", "0.1"},
                 {"\"a b\"", "a b"},
                 {"null", ""},
                 {R"({"error":"#DIV/0!"})", "#DIV/0!"},
                 {R"({"x":1})", R"({"x":1})"},
                 {"[1,2]", "[1,2]"}};
    for (const auto& c : cells) EXPECT_EQ(IntentText::cell(json(c.value)), c.text) << c.value;

    // The 3 by 2 read of 1, 2.5, TRUE, a blank, a text and an error.
    EXPECT_EQ(IntentText::table(json(R"([[1,2.5],[true,null],["text",{"error":"#DIV/0!"}]])")),
              "1\t2.5\nTRUE\t\ntext\t#DIV/0!");
    // Each row becomes one line, joined without a final line feed. An empty row leaves an empty
    // line, and the bare 7 is taken as a row of one cell, which gives "1", "" and "7".
    EXPECT_EQ(IntentText::table(json(R"([[1],[],7])")), "1\n\n7");
    // A value that is not a list has no rows, so the table is empty text; a caller with a possible
    // scalar has to format it with cell() instead.
    EXPECT_EQ(IntentText::table(json("5")), "");

    EXPECT_EQ(IntentText::optional(std::nullopt), std::nullopt);
    EXPECT_EQ(IntentText::optional(""), std::nullopt);
    // The no-break space and the ideographic space count as blank along with the ordinary space
    // and the tab.
    EXPECT_EQ(IntentText::optional(" \t\u00A0\u3000"), std::nullopt);
    // Blankness only decides between absent and present. A text that is kept is passed on
    // untrimmed, spaces included.
    EXPECT_EQ(IntentText::optional(" Sheet2 "), " Sheet2 ");
    EXPECT_EQ(IntentText::optional("\n"), "\n");  // a line break is not white space here
}

TEST(ScriptCommands, FormulaStepsFillDownThenRight) {
    // Converts the step list to one JSON value, so a whole sequence is compared at once, including
    // the order of its steps.
    const auto steps = [](const char* range, std::optional<std::string> sheet = std::nullopt) {
        return JSONValue(formulaSteps(range, "=ROW()", sheet));
    };
    // Builds the expected write of the formula into one cell. The second raw string needs its own
    // delimiter because =ROW() followed by a quote would otherwise end it early.
    const auto write = [](const char* cell, const char* sheet = nullptr) {
        JSONValue::Object input{
            {"changes", json(std::string(R"([{"cell":")") + cell + R"x(","formula":"=ROW()"}])x")}};
        if (sheet) input.emplace("diduz", sheet);
        return JSONValue::object({{"command", "range.write"}, {"input", JSONValue(input)}});
    };
    // Builds the expected fill step. Its destination includes the source cells, as in B2 filled to
    // B2:B5.
    const auto fill = [](const char* source, const char* destination, const char* sheet = nullptr) {
        JSONValue::Object input{{"source", source}, {"destination", destination}};
        if (sheet) input.emplace("diduz", sheet);
        return JSONValue::object({{"command", "range.fill"}, {"input", JSONValue(input)}});
    };
    // The formula is written once, in the top left cell, then filled down the first column, and
    // that column is filled right: B2, then B2:B5, then B2:D5. The dollar signs are dropped, while
    // the sheet prefix is repeated in every address.
    EXPECT_EQ(steps("Sheet2!$B$2:$D$5", "Sheet2"),
              JSONValue::array({write("Sheet2!B2", "Sheet2"), fill("Sheet2!B2", "Sheet2!B2:B5", "Sheet2"),
                                fill("Sheet2!B2:B5", "Sheet2!B2:D5", "Sheet2")}));
    // With a single column there is nothing to fill to the right, so only the downward step
    // follows the write. The quotes around the sheet name must survive.
    EXPECT_EQ(steps("'My Sheet'!B2:B9"),
              JSONValue::array({write("'My Sheet'!B2"), fill("'My Sheet'!B2", "'My Sheet'!B2:B9")}));
    // A single row skips the downward step and fills right straight from the first cell.
    EXPECT_EQ(steps("B2:F2"), JSONValue::array({write("B2"), fill("B2", "B2:F2")}));
    // A single cell, a whole column or row, and text that is no range at all give one write with
    // the address exactly as typed. Judging a bad address is left to the command that receives it.
    for (const char* one : {"C3", "C3:C3", "A:A", "3:3", "not a range"}) {
        EXPECT_EQ(steps(one), JSONValue::array({write(one)})) << one;
    }
}

TEST(ScriptCommands, PlansTheEngineInputOfEachCommand) {
    // Each row pairs script arguments with the engine command and input they must become. For an
    // export the format argument is matched without regard to case, and without one the file
    // extension decides, so Report.PDF goes to document.exportPDF. There a sheet is sent as a list
    // under "sheets". The input of runCommand may be an object or JSON text, and both end up as an
    // object.
    const struct {
        ScriptCommand command;
        const char* direct;
        const char* arguments;
        const char* engineCommand;
        const char* input;
        bool needsWorkbook;
    } cases[] = {
        {ScriptCommand::readRange, "A1:B2", "{}", "range.read",
         R"({"range":"A1:B2","values":true,"formulas":false,"maxCells":10000})", true},
        {ScriptCommand::readRange, "A1", R"({"formulas":true,"diduz":"S"})", "range.read",
         R"({"range":"A1","values":false,"formulas":true,"maxCells":10000,"diduz":"S"})", true},
        {ScriptCommand::writeRange, "B2", R"({"value":[1,2]})", "range.write",
         R"({"range":"B2","values":[[1,2]]})", true},
        {ScriptCommand::recalculate, "", "{}", "workbook.recalculate", R"({"force":false})", true},
        {ScriptCommand::exportFile, "", R"({"file":"/tmp/a.csv","format":"CSV"})", "workbook.export",
         R"({"path":"/tmp/a.csv","format":"csv"})", true},
        {ScriptCommand::exportFile, "", R"({"file":"/tmp/Report.PDF","diduz":"S"})", "document.exportPDF",
         R"({"path":"/tmp/Report.PDF","sheets":["S"]})", true},
        {ScriptCommand::exportFile, "", R"({"file":"/tmp/report","format":"PDF"})", "document.exportPDF",
         R"({"path":"/tmp/report"})", true},
        {ScriptCommand::createChart, "A1:C4", R"({"kind":"line","title":"T"})", "chart.create",
         R"({"range":"A1:C4","kind":"line","title":"T"})", true},
        {ScriptCommand::runCommand, "workbook.inspect", R"({"input":"{\"a\":1}"})", "workbook.inspect",
         R"({"a":1})", true},
        {ScriptCommand::runCommand, "range.read", R"({"input":{"range":"A1"},"preview":true})", "range.read",
         R"({"range":"A1"})", true},
        {ScriptCommand::runCommand, "no.such", "{}", "no.such", "{}", false},
        {ScriptCommand::runCommand, "workbook.list", "{}", "workbook.list", "{}", false},
        {ScriptCommand::undo, "", "{}", "edit.undo", "{}", true},
        {ScriptCommand::redo, "", "{}", "edit.redo", "{}", true},
    };
    for (const auto& c : cases) {
        const ScriptPlan p = plan(c.command, c.direct, json(c.arguments), registry());
        EXPECT_EQ(p.command, c.engineCommand) << c.direct << " " << c.arguments;
        EXPECT_EQ(JSONValue(p.input), json(c.input)) << c.engineCommand;
        // The flag later decides whether request() fills in a workbook. It is false for
        // workbook.list and for a command the registry does not know, so neither depends on an
        // open workbook.
        EXPECT_EQ(p.needsWorkbook, c.needsWorkbook) << c.engineCommand;
    }
    // "preview" changes the execution mode and is not copied into the input, as the earlier
    // range.read case with the same argument shows.
    EXPECT_EQ(plan(ScriptCommand::runCommand, "range.read", json(R"({"preview":true})"), registry()).mode,
              DiduzCommands::ExecutionMode::preview);

    // A formula over more than one cell becomes a labelled batch instead of a plain write. A1:A2
    // needs two steps, the write to A1 and the fill down to A2.
    const JSONValue steps =
        JSONValue(plan(ScriptCommand::writeRange, "A1:A2", json(R"({"formula":"=1"})"), registry()).input);
    EXPECT_EQ(steps["label"], JSONValue("Write cells"));
    EXPECT_EQ(steps["steps"].arrayValue()->size(), 2u);
}

TEST(ScriptCommands, RepliesFromTheResult) {
    // The reply function belongs to the plan because it depends on the original arguments as well
    // as on the result. It is called here on a temporary plan, with a made-up result in place of a
    // run.
    const auto reply = [](ScriptCommand command, const char* direct, const char* arguments,
                          const char* result) {
        return plan(command, direct, json(arguments), registry()).reply(output(result));
    };
    // The result holds both grids, yet the reply takes only the values, since formulas were not
    // asked for.
    EXPECT_EQ(reply(ScriptCommand::readRange, "A1:B1", "{}",
                    R"({"values":[[1,{"error":"#N/A"}]],"formulas":[["=1",""]]})"),
              json(R"([[1,"#N/A"]])"));
    EXPECT_EQ(reply(ScriptCommand::readRange, "A1:B1", R"({"formulas":true})", R"({"formulas":[["=1",""]]})"),
              json(R"([["=1",""]])"));
    // The range named by the result wins over the one typed, so b2 is answered as B2. When the
    // result names none, the typed text is returned unchanged, as the next two checks show.
    EXPECT_EQ(reply(ScriptCommand::writeRange, "b2", R"({"value":1})", R"({"range":"B2"})"), JSONValue("B2"));
    EXPECT_EQ(reply(ScriptCommand::writeRange, "b2", R"({"value":1})", "{}"), JSONValue("b2"));
    EXPECT_EQ(reply(ScriptCommand::writeRange, "b2:b3", R"({"formula":"=1"})", R"({"label":"x"})"),
              JSONValue("b2:b3"));
    EXPECT_EQ(reply(ScriptCommand::recalculate, "", "{}", R"({"evaluated":12})"), JSONValue(12));
    // A count that is not a whole number is not rounded; like a missing count it gives 0.
    EXPECT_EQ(reply(ScriptCommand::recalculate, "", "{}", R"({"evaluated":1.5})"), JSONValue(0));
    EXPECT_EQ(reply(ScriptCommand::recalculate, "", "{}", "{}"), JSONValue(0));
    // The result is empty here, so the path in the reply can only come from the script's own
    // "file" argument.
    EXPECT_EQ(reply(ScriptCommand::exportFile, "", R"({"file":"/t/a.csv"})", "{}"), JSONValue("/t/a.csv"));
    EXPECT_EQ(reply(ScriptCommand::createChart, "A1", "{}", R"({"chart":{"name":"Chart 1"}})"),
              JSONValue("Chart 1"));
    // A missing chart name gives empty text and no error, and a missing undo or redo label does
    // the same.
    EXPECT_EQ(reply(ScriptCommand::createChart, "A1", "{}", "{}"), JSONValue(""));
    EXPECT_EQ(reply(ScriptCommand::undo, "", "{}", R"({"label":"Typing"})"), JSONValue("Typing"));
    EXPECT_EQ(reply(ScriptCommand::redo, "", "{}", "{}"), JSONValue(""));
    // runCommand answers with the whole result as an object, its command name included, where the
    // other commands pick out one value.
    EXPECT_EQ(reply(ScriptCommand::runCommand, "workbook.list", "{}", "[]")["command"],
              JSONValue("test.result"));
}

TEST(ScriptCommands, RefusesBadArgumentsBeforeRunning) {
    // These mistakes are found while planning, before any workbook is looked up. Giving both value
    // and formula is refused with the same message as giving neither, and a list as "input" is
    // refused both as JSON and as text.
    const struct {
        ScriptCommand command;
        const char* direct;
        const char* arguments;
        const char* message;
    } cases[] = {
        {ScriptCommand::readRange, "", "{}", "The command needs its direct parameter (text)."},
        {ScriptCommand::writeRange, "A1", R"({"value":1,"formula":"=1"})",
         "Give either \u201Cvalue\u201D or \u201Cformula\u201D."},
        {ScriptCommand::writeRange, "A1", "{}", "Give either \u201Cvalue\u201D or \u201Cformula\u201D."},
        {ScriptCommand::exportFile, "", R"({"file":7})", "Give the file to write (\u201Cfile\u201D)."},
        {ScriptCommand::runCommand, "range.read", R"({"input":"[1]"})",
         "\u201Cinput\u201D must be a JSON object."},
        {ScriptCommand::runCommand, "range.read", R"({"input":[1]})",
         "\u201Cinput\u201D must be a JSON object."},
    };
    for (const auto& c : cases) {
        const auto e = commandError([&] { plan(c.command, c.direct, json(c.arguments), registry()); });
        EXPECT_EQ(e.code(), Code::invalidInput) << c.arguments;
        EXPECT_EQ(e.message(), c.message) << c.arguments;
    }
    // Only the start of the message is compared, because the parser's own description follows it.
    const auto bad = commandError(
        [] { plan(ScriptCommand::runCommand, "range.read", json(R"({"input":"{oops"})"), registry()); });
    EXPECT_TRUE(bad.message().starts_with("\u201Cinput\u201D is not valid JSON: ")) << bad.message();
    // Arguments must be a JSON object at the top level, so a valid list is refused with the same
    // code as broken JSON. Empty text stands for no arguments and gives an empty object.
    EXPECT_EQ(commandError([] { parseArguments("[1]"); }).code(), Code::invalidInput);
    EXPECT_EQ(commandError([] { parseArguments("{"); }).code(), Code::invalidInput);
    EXPECT_EQ(parseArguments(""), json("{}"));
}

TEST(ScriptCommands, ChoosesTheTargetWorkbook) {
    const auto actor = CommandActor::applescript();
    // The front workbook is passed as a function, so request() can ask for it only when it needs
    // one. The second function plays the part of an application with no workbook open.
    const auto front = [] { return std::optional<std::string>("front"); };
    const auto none = [] { return std::optional<std::string>(); };
    const ScriptPlan read = plan(ScriptCommand::readRange, "A1", json("{}"), registry());
    // The workbook named in the script's arguments comes before the front one, and the front one
    // is used only when no name is given.
    EXPECT_EQ(request(read, json("{}"), front, actor).input["workbook"], JSONValue("front"));
    EXPECT_EQ(request(read, json(R"({"workbook":"named"})"), front, actor).input["workbook"],
              JSONValue("named"));
    const auto e = commandError([&] { request(read, json("{}"), none, actor); });
    EXPECT_EQ(e.code(), Code::workbookNotFound);
    EXPECT_EQ(e.message(), "No workbook is open.");
    // An input that names its workbook is sent unchanged, and no workbook is looked up.
    const ScriptPlan named =
        plan(ScriptCommand::runCommand, "range.read", json(R"({"input":{"workbook":"w"}})"), registry());
    EXPECT_EQ(request(named, json("{}"), none, actor).input, json(R"({"workbook":"w"})"));
    // This plan does not need a workbook, so the request is built without one and does not fail
    // with workbookNotFound.
    const ScriptPlan unknown = plan(ScriptCommand::runCommand, "no.such", json("{}"), registry());
    EXPECT_FALSE(request(unknown, json("{}"), none, actor).input.contains("workbook"));
}

TEST(ScriptCommands, ErrorNumbersAndTexts) {
    // Several codes share one number, so a script cannot recover the exact code from the number
    // alone. The error text carries the code's name for that purpose.
    const struct {
        Code code;
        std::int32_t number;
    } cases[] = {{Code::invalidInput, -1700},      {Code::validationFailed, -1700},
                 {Code::unknownCommand, -1728},    {Code::workbookClosed, -1728},
                 {Code::fileNotFound, -1728},      {Code::approvalDenied, -10004},
                 {Code::fileAccessDenied, -10004}, {Code::cancelled, -128},
                 {Code::nothingToUndo, -10000},    {Code::internal, -10000}};
    for (const auto& c : cases)
        EXPECT_EQ(scriptErrorNumber(c.code), c.number) << DiduzCommandError::rawValue(c.code);
    // Walks the full list of codes, so a code added later without a number of its own is checked
    // here too.
    for (Code code : DiduzCommandError::allCodes()) EXPECT_NE(scriptErrorNumber(code), 0);

    // The error name is a fixed prefix followed by the raw text of the code. A script error
    // repeats that raw text in its message and carries a number; an intent error has the plain
    // message and no number.
    const Bus::Error e = Bus::scriptError(DiduzCommandError(Code::workbookNotFound, "No workbook is open."));
    EXPECT_EQ(e, (Bus::Error{"ai.tarnwick.zelk.Error.workbook_not_found",
                             "workbook_not_found: No workbook is open.", -1728}));
    EXPECT_EQ(Bus::intentError(IntentError(Code::unknownCommand, "Unknown command chart.create.")),
              (Bus::Error{"ai.tarnwick.zelk.Error.unknown_command", "Unknown command chart.create.",
                          std::nullopt}));
}

TEST(WorkbookIntents, WriteRangeBlocks) {
    // Text is split into columns at tabs and into rows at line feeds. A block of several cells is
    // sent to the first cell of the range, so "a", "b" and "c" for B2:D9 are written from B2. A
    // short row is padded with null up to the widest one, and an empty cell becomes null.
    const struct {
        const char* range;
        const char* value;
        const char* target;
        const char* values;
    } cases[] = {
        {"B2", "42", "B2", R"([["42"]])"},
        {"B2:D9", "a\tb\nc", "B2", R"([["a","b"],["c",null]])"},
        {"Sheet2!B2:D9", "a\tb", "Sheet2!B2", R"([["a","b"]])"},
        {"B2:C3", "7", "B2:C3", R"([["7"]])"},  // the command refuses the size mismatch
        {"B2", "", "B2", "[[null]]"},
        {"B2", "x\n\ny\n", "B2", R"([["x"],[null],["y"]])"},  // a final line feed adds no row
    };
    for (const auto& c : cases) {
        const IntentPlan p = WorkbookIntents::writeRange(c.range, c.value, std::nullopt);
        EXPECT_EQ(p.command, "range.write");
        // The cells are sent as text, 42 as "42", and parseInput is set on every write of this
        // kind.
        EXPECT_EQ(JSONValue(p.input),
                  JSONValue::object({{"range", c.target}, {"values", json(c.values)}, {"parseInput", true}}))
            << c.value;
    }
    // A sheet name made of blanks counts as not given, so the key is left out instead of being
    // sent as a blank.
    const IntentPlan p = WorkbookIntents::writeRange("B2", "1", " ");
    EXPECT_FALSE(p.input.contains("diduz"));
    // The result text prefers the range reported by the command and falls back to the one
    // requested.
    EXPECT_EQ(p.result(output("{}")), "B2");
    EXPECT_EQ(p.result(output(R"({"range":"Sheet1!B2"})")), "Sheet1!B2");
}

TEST(WorkbookIntents, ActionInputsAndResults) {
    const IntentPlan read = WorkbookIntents::readRange("A1:B3", " S ");
    EXPECT_EQ(JSONValue(read.input), json(R"({"range":"A1:B3","maxCells":10000,"diduz":" S "})"));
    EXPECT_EQ(read.result(output(R"({"values":[[1,true]]})")), "1\tTRUE");

    const IntentPlan evaluate = WorkbookIntents::evaluateFormula("=1/0", std::nullopt);
    EXPECT_EQ(JSONValue(evaluate.input), json(R"({"formula":"=1/0"})"));
    // A single value is formatted as one cell and a list of rows as a tab-separated table, so one
    // formula action serves both. A result without a value gives empty text.
    EXPECT_EQ(evaluate.result(output(R"({"value":{"error":"#DIV/0!"}})")), "#DIV/0!");
    EXPECT_EQ(evaluate.result(output(R"({"value":[[1,2],[3,4]]})")), "1\t2\n3\t4");
    EXPECT_EQ(evaluate.result(output("{}")), "");

    // A regressors range is passed on purpose: describe ignores it, and C1:C9 must not appear in
    // the input. The output cell is nested in an object of its own.
    const IntentPlan describe =
        WorkbookIntents::runAnalysis(AnalysisKind::describe, "A1:B9", "C1:C9", true, "E1");
    EXPECT_EQ(describe.command, "statistics.describe");
    EXPECT_EQ(JSONValue(describe.input),
              json(R"({"hasHeader":true,"range":"A1:B9","output":{"cell":"E1"}})"));
    // For a regression the first range is sent as y and the second as x. The blank output cell is
    // dropped.
    const IntentPlan regression =
        WorkbookIntents::runAnalysis(AnalysisKind::regression, "A1:A9", "B1:C9", false, " ");
    EXPECT_EQ(regression.command, "statistics.regression");
    EXPECT_EQ(JSONValue(regression.input), json(R"({"hasHeader":false,"y":"A1:A9","x":"B1:C9"})"));
    EXPECT_EQ(regression.result(output(R"({"table":[["a","b"]]})")), "a\tb");
    // Blank regressors count as missing, and the plan is refused before any command input exists.
    try {
        WorkbookIntents::runAnalysis(AnalysisKind::regression, "A1:A9", "  ", true, std::nullopt);
        ADD_FAILURE() << "a regression without regressors ran";
    } catch (const IntentError& e) {
        EXPECT_EQ(e.message(), "A regression needs the regressors range.");
    }

    // The kind is put in lower case and the blank title is left out.
    const IntentPlan chart = WorkbookIntents::createChart("A1:C13", "Line", " ", std::nullopt);
    EXPECT_EQ(JSONValue(chart.input), json(R"({"range":"A1:C13","kind":"line"})"));
    EXPECT_EQ(chart.result(output(R"({"chart":{"name":"Chart 2"}})")), "Chart 2");
    EXPECT_EQ(WorkbookIntents::createChart("A1", " ", "T", "S").input.contains("kind"), false);
    // Kinds whose names are not all lower case are reached whatever the case typed; an unknown kind
    // goes on in lower case for the command to refuse.
    for (const auto& [typed, sent] : std::vector<std::pair<std::string, std::string>>{
             {"boxPlot", "boxPlot"}, {"BOXPLOT", "boxPlot"}, {"surface3d", "surface3D"},
             {"TimeSeries", "timeSeries"}, {"Waterfall", "waterfall"}, {"Sankey", "sankey"}})
        EXPECT_EQ(WorkbookIntents::createChart("A1:C4", typed, std::nullopt, std::nullopt).input.at("kind"),
                  JSONValue(sent))
            << typed;

    // Analysis names must match exactly, case included, unlike the chart kinds above. An unknown
    // name gives no value and does not throw.
    EXPECT_EQ(analysisKindFromString("regression"), AnalysisKind::regression);
    EXPECT_EQ(analysisKindFromString("Describe"), std::nullopt);
}

TEST(WorkbookIntents, TargetWorkbook) {
    const auto front = [] { return std::optional<std::string>("front"); };
    const auto none = [] { return std::optional<std::string>(); };
    // A workbook given by the caller is used even though the lookup finds none, so the lookup
    // matters only when nothing was chosen.
    EXPECT_EQ(WorkbookIntents::targetWorkbook("entity", none), "entity");
    EXPECT_EQ(WorkbookIntents::targetWorkbook(std::nullopt, front), "front");
    try {
        WorkbookIntents::targetWorkbook(std::nullopt, none);
        ADD_FAILURE() << "no workbook was refused";
    } catch (const IntentError& e) {
        EXPECT_EQ(e.code(), Code::workbookNotFound);
        EXPECT_EQ(e.message(), "No workbook is open in Zelk Vedur.");
    }
    const IntentPlan read = WorkbookIntents::readRange("A1", std::nullopt);
    // The plan carries no workbook itself; request() adds the chosen one, together with the actor
    // and the commit mode.
    const CommandRequest r = WorkbookIntents::request(read, "w1", CommandActor::shortcuts());
    EXPECT_EQ(r.input["workbook"], JSONValue("w1"));
    EXPECT_EQ(r.actor.kind, CommandActor::Kind::shortcuts);
    EXPECT_EQ(r.mode, DiduzCommands::ExecutionMode::commit);
}

TEST(Settings, TheServiceIsOnOnlyForTheBooleanTrue) {
    // The process id in the name keeps test programs that run at the same time from sharing one
    // settings file.
    const auto file = std::filesystem::temp_directory_path() /
                      ("zelk-scripting-defaults-" + std::to_string(::getpid()) + ".json");
    {
        // The inner block ends the settings object's life before the files are removed below, so
        // nothing it does on destruction can come after the clean-up.
        Platform::UserDefaults defaults(file, Platform::UserDefaults::WriteMode::onFlush);
        // With nothing stored the service is off.
        EXPECT_FALSE(Bus::isEnabledIn(defaults));
        // Values that merely resemble true, such as the string, the number 1 or a list holding
        // true, leave the service off.
        const struct {
            Platform::UserDefaults::Json value;
            bool on;
        } cases[] = {{true, true},
                     {false, false},
                     {"true", false},
                     {1, false},
                     {Platform::UserDefaults::Json::array({true}), false}};
        for (const auto& c : cases) {
            defaults.setJSON(Bus::settingKey, c.value);
            EXPECT_EQ(Bus::isEnabledIn(defaults), c.on) << c.value.dump();
        }
    }
    std::filesystem::remove(file);
    // The lock file has to be named separately. Removing a file that does not exist is no error,
    // so this holds whether or not anything was written.
    std::filesystem::remove(file.string() + ".lock");
}

TEST(Callers, OnlyOurUserNamedByItsExecutable) {
    const uid_t us = ::geteuid();
    // The user id alone decides. A peer of our user is accepted even without a known process id,
    // while another user is refused with one, and so is a peer without credentials.
    EXPECT_TRUE(mayCall(PeerCredentials{us, std::nullopt}, us));
    EXPECT_FALSE(mayCall(PeerCredentials{us + 1, 42}, us));
    EXPECT_FALSE(mayCall(std::nullopt, us));

    // The test process serves as a caller whose path is known. The assertion stops the test here,
    // since the next line dereferences the optional.
    const auto self = executableOf(::getpid());
    ASSERT_TRUE(self);
    EXPECT_EQ(*self, std::filesystem::read_symlink("/proc/self/exe").string());
    EXPECT_EQ(executableOf(0), std::nullopt);
    EXPECT_EQ(callerActor(CommandActor::Kind::applescript, "/usr/bin/python3", ":1.7").displayName,
              "/usr/bin/python3");
    // Without an executable path the bus name takes its place as the id and also appears in the
    // display name, so an unidentified caller can still be told from others.
    const auto unknown = callerActor(CommandActor::Kind::shortcuts, std::nullopt, ":1.7");
    EXPECT_EQ(unknown.kind, CommandActor::Kind::shortcuts);
    EXPECT_EQ(unknown.id, ":1.7");
    EXPECT_NE(unknown.displayName.find(":1.7"), std::string::npos);
}

}  // namespace
