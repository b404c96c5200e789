/*
 * Runs formula.explain on the Standard fixture and checks the JSON it returns: result, outline,
 * precedents, steps, functions and problems. A formula comes either from a cell or from given
 * text, which is then explained as if it stood at the given cell. The helper functions build
 * formulas whose node count, depth or number of cells is known exactly, because the test of the
 * output limits depends on hitting them to the node. Other tests cover refused input, the scopes
 * needed, and that neither commit nor preview leaves a trace.
 */
#include <gtest/gtest.h>

#include "DiduzCommands/Commands/FormulaCommands.hpp"
#include "StandardFixture.hpp"

using namespace StandardFixture;
using Code = DiduzCommandError::Code;

namespace {

// "=SUM(1,…,1)": one outline node per argument and one for the call, in a tree two levels deep.
std::string sumOfOnes(int ones) {
    // The first argument is already in place, so the loop adds ones - 1 more. sumOfOnes(3) gives
    // "=SUM(1,1,1)", which is 4 nodes.
    std::string text = "=SUM(1";
    for (int i = 1; i < ones; ++i) text += ",1";
    return text + ")";
}

// "=1+1+…+1": a left-leaning chain `ones` − 1 operators deep.
std::string chainOfOnes(int ones) {
    std::string text = "=1";
    for (int i = 1; i < ones; ++i) text += "+1";
    return text;
}

// "=A1+A2+…" (or "=SUM(A1,A2,…)") over `cells` distinct cells.
std::string cellsJoined(int cells, bool call) {
    std::string text = call ? "=SUM(A1" : "=A1";
    // Cells run down column A from A1, so cellsJoined(3, false) gives "=A1+A2+A3".
    for (int i = 2; i <= cells; ++i) text += (call ? ",A" : "+A") + std::to_string(i);
    return text + (call ? ")" : "");
}

}  // namespace

TEST(FormulaExplain, ExplainsTheFormulaOfACell) {
    Standard s;
    s.run("range.write",
          json(R"j({"changes": [{"cell": "A1", "value": 4}, {"cell": "B2", "formula": "=A1*2+A1"}]})j"));
    const JSONValue out = s.run("formula.explain", json(R"j({"cell": "B2"})j"));
    EXPECT_EQ(out["diduz"], JSONValue("Sheet1"));
    // Only the presence of a whole number is checked, since the test has no reason to depend on
    // the identifier's value.
    EXPECT_TRUE(out["diduzId"].intValue().has_value());
    EXPECT_EQ(out["cell"], JSONValue("B2"));
    EXPECT_EQ(out["formula"], JSONValue("=A1*2+A1"));
    EXPECT_EQ(out["result"]["type"], JSONValue("number"));
    // 4*2+4 is 12. The value is a number, while the display next to it is text.
    EXPECT_EQ(out["result"]["value"], JSONValue(12));
    EXPECT_EQ(out["result"]["display"], JSONValue("12"));
    EXPECT_EQ(out["ast"]["kind"], JSONValue("binary"));
    EXPECT_FALSE(out["description"].stringValue()->empty());
    // A1 is read twice but listed once.
    ASSERT_EQ(out["precedents"].arrayValue()->size(), 1u);
    EXPECT_EQ(out["precedents"][0]["range"], JSONValue("A1"));
    // A precedent's value is text as well; the number 4 would not compare equal to it.
    EXPECT_EQ(out["precedents"][0]["value"], JSONValue("4"));
    // A subscript also gives null for an absent member, so this holds whether the formula is
    // written as null or left out.
    EXPECT_TRUE(out["precedents"][0]["formula"].isNull());
    const auto& steps = *out["steps"].arrayValue();
    ASSERT_FALSE(steps.empty());
    // The steps end with the whole expression, written without its equals sign, so the last value
    // must agree with the result.
    EXPECT_EQ(steps.back()["expression"], JSONValue("A1*2+A1"));
    EXPECT_EQ(steps.back()["value"], JSONValue("12"));
    EXPECT_EQ(out["problems"], JSONValue::array());
    EXPECT_EQ(out["truncated"], JSONValue(false));
}

TEST(FormulaExplain, GivenTextIsExplainedAtAnEmptyCell) {
    Standard s;
    s.run("range.write", json(R"j({"changes": [{"cell": "Data!A3", "value": 5}]})j"));
    const JSONValue out =
        s.run("formula.explain", json(R"j({"formula": "a3 * 3", "cell": "C3", "diduz": "Data"})j"));
    // The given text is used although C3 holds no formula, and it is brought to canonical form:
    // upper case, no spaces, leading equals sign. A3 is read on Data, where 5*3 is 15.
    EXPECT_EQ(out["diduz"], JSONValue("Data"));
    EXPECT_EQ(out["formula"], JSONValue("=A3*3"));
    EXPECT_EQ(out["result"]["value"], JSONValue(15));

    // An unknown function does not make the command fail. The error shows up as the result's type,
    // and the function list and the problems say why.
    const JSONValue unknown = s.run("formula.explain", json(R"j({"formula": "=NOSUCH(1)"})j"));
    EXPECT_EQ(unknown["result"]["type"], JSONValue("error"));
    EXPECT_EQ(unknown["functions"][0]["known"], JSONValue(false));
    EXPECT_EQ(unknown["problems"][0]["kind"], JSONValue("unknownFunction"));

    // The result has 400 cells, and 5 rows of 20 are kept, so at most 100 cells are written. The
    // rows and columns still give the full size.
    const JSONValue grid = s.run("formula.explain", json(R"j({"formula": "=SEQUENCE(20,20)"})j"));
    EXPECT_EQ(grid["result"]["rows"], JSONValue(20));
    EXPECT_EQ(grid["result"]["columns"], JSONValue(20));
    EXPECT_EQ(grid["result"]["truncated"], JSONValue(true));
    EXPECT_EQ(grid["result"]["value"].arrayValue()->size(), 5u);
}

TEST(FormulaExplain, RefusedInputs) {
    Standard s;
    // B2 gets a constant so that it can serve below as a cell that is not empty and yet holds no
    // formula.
    s.run("range.write", json(R"j({"changes": [{"cell": "B2", "value": 5}]})j"));
    struct Case {
        const char* input;
        Code code;
        const char* path;  // the details' path, when the schema refused it
    };
    // The maxSteps values 0 and 501 lie just outside the accepted range of 1 to 500, and 2.5 is
    // not whole. The member "steps" is not part of the input at all and is refused under its own
    // path. The last three inputs pass the schema and fail later, so no path is expected for them.
    const Case cases[] = {
        {R"j({"maxSteps": 0})j", Code::invalidInput, "$.maxSteps"},
        {R"j({"maxSteps": 501})j", Code::invalidInput, "$.maxSteps"},
        {R"j({"maxSteps": 2.5})j", Code::invalidInput, "$.maxSteps"},
        {R"j({"formula": ""})j", Code::invalidInput, "$.formula"},
        {R"j({"cell": 7})j", Code::invalidInput, "$.cell"},
        {R"j({"diduz": 0})j", Code::invalidInput, "$.diduz"},
        {R"j({"steps": 3})j", Code::invalidInput, "$.steps"},
        {R"j({"cell": "B2:C3"})j", Code::invalidRange, nullptr},
        {R"j({"cell": "B2", "diduz": "Nowhere"})j", Code::sheetNotFound, nullptr},
        {R"j({"formula": "=SUM(1", "cell": "D4"})j", Code::formulaParseError, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const DiduzCommandError e = s.error("formula.explain", json(c.input));
        EXPECT_EQ(e.code(), c.code);
        // The path is compared only for inputs the schema refused; the other rows hold a null
        // pointer here.
        if (c.path) {
            EXPECT_EQ(e.details().value()["path"], JSONValue(c.path));
        }
    }
    EXPECT_EQ(s.error("formula.explain", json(R"j({"formula": "=SUM(1", "cell": "D4"})j"))
                  .message()
                  .rfind("D4: ", 0),
              0u);

    // The message names the sheet as well as the cell, while the details repeat the cell alone. An
    // empty cell is refused with the same wording as one holding a constant.
    const DiduzCommandError constant = s.error("formula.explain", json(R"j({"cell": "B2"})j"));
    EXPECT_EQ(constant.code(), Code::notFound);
    EXPECT_EQ(constant.message(), "Sheet1!B2 holds no formula.");
    EXPECT_EQ(constant.details().value(), json(R"j({"cell": "B2"})j"));
    EXPECT_EQ(s.error("formula.explain", json(R"j({"cell": "Z9"})j")).message(),
              "Sheet1!Z9 holds no formula.");
}

TEST(FormulaExplain, ScopesAndNoTrace) {
    const auto& d = FormulaCommands::explain()->descriptor();
    // Evaluating needs formulaExecute on top of workbookRead, even though the command is
    // read-only.
    EXPECT_EQ(d.requiredScopes, (ScopeSet{CommandScope::workbookRead, CommandScope::formulaExecute}));
    EXPECT_EQ(d.sideEffect, CommandSideEffect::readOnly);
    EXPECT_TRUE(d.supportsTransaction);

    auto directory = std::make_shared<HeadlessWorkbookDirectory>();
    directory->adopt(std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Sheet1"}), "Book");
    // This policy grants just one of the two scopes, so the refusal must list the other one alone.
    const auto readOnly = DiduzCommandExecutor::make(
        DiduzCommandRegistry::standard(), directory,
        DiduzPermissionPolicy::scopes({CommandScope::workbookRead}), FileAccessPolicy::denyAll());
    try {
        readOnly->run("formula.explain", json(R"j({"formula": "=1"})j"), CommandActor::cli(),
                      ExecutionMode::commit);
        // Reached only if the command was allowed to run.
        ADD_FAILURE();
    } catch (const DiduzCommandError& e) {
        EXPECT_EQ(e.code(), Code::permissionDenied);
        EXPECT_EQ(e.details().value()["missingScopes"], json(R"j(["formula:execute"])j"));
    }

    Standard s;
    s.run("range.write",
          json(R"j({"changes": [{"cell": "A1", "value": 2}, {"cell": "B1", "formula": "=A1*RAND()"}]})j"));
    const Trace before = s.trace();
    const JSONValue committed = s.run("formula.explain", json(R"j({"cell": "B1"})j"));
    const JSONValue previewed = s.run("formula.explain", json(R"j({"cell": "B1"})j"), ExecutionMode::preview);
    // Only the formula is compared, because the result depends on RAND() and may differ between
    // the two runs.
    EXPECT_EQ(previewed["formula"], committed["formula"]);
    EXPECT_EQ(s.trace(), before);

    // As a step of a transaction it sees the steps before it.
    const JSONValue steps = s.run("transaction.run", json(R"j({"steps": [
        {"command": "range.write", "input": {"range": "A1", "values": [[5]]}},
        {"command": "formula.explain", "input": {"formula": "=A1*3"}}]})j"));
    // A1 held 2 before the transaction, which would give 6. The 15 comes from the 5 written by the
    // first step.
    EXPECT_EQ(steps["results"][1]["output"]["result"]["value"], JSONValue(15));
}

TEST(FormulaExplain, OutputIsBounded) {
    Standard s;
    struct Case {
        const char* name;
        std::string formula;
        int maxSteps;
        // Left empty for the outline cases, where the number of steps is not checked.
        std::optional<std::size_t> steps;  // in the output
        std::size_t precedents;            // in the output
        bool truncated;
    };
    // For a chain of additions, n cells take 2n - 1 steps: n reads and n - 1 sums, so three cells
    // take 5. At 250 steps the explainer has finished 125 cells (249 steps) and read A126, hence
    // 126 precedents. A SUM over 230 cells takes 230 reads and one call, 231 steps. Cutting its
    // precedents to 200 does not set the truncated flag. With maxSteps 1, all three precedents are
    // still listed. An outline of 400 nodes is already flagged, so 399 is the largest that counts
    // as complete.
    const Case cases[] = {
        {"one step asked", "=A1+A2+A3", 1, 1, 3, true},
        {"every step fits", "=A1+A2+A3", 100, 5, 3, false},
        {"explainer stops at 250", cellsJoined(300, false), 500, 250, 126, true},
        {"200 precedents at most", cellsJoined(230, true), 500, 231, 200, false},
        {"outline of 399 nodes", sumOfOnes(398), 500, {}, 0, false},
        {"outline of 400 nodes", sumOfOnes(399), 500, {}, 0, true},
        // A deep chain is cut by depth, not by budget: the outline is complete as far as it goes.
        {"deep but small outline", chainOfOnes(30), 500, {}, 0, false},
    };
    // The formulas are explained at K1, outside column A, so none of them refers to its own cell.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const JSONValue out =
            s.run("formula.explain",
                  JSONValue::object({{"formula", c.formula}, {"cell", "K1"}, {"maxSteps", c.maxSteps}}));
        if (c.steps) {
            EXPECT_EQ(out["steps"].arrayValue()->size(), *c.steps);
        }
        EXPECT_EQ(out["precedents"].arrayValue()->size(), c.precedents);
        EXPECT_EQ(out["truncated"], JSONValue(c.truncated));
    }
}

// Each special form is listed with the signature and summary the description quotes; an unknown name has
// empty texts.
TEST(FormulaExplain, SpecialFormsCarryTheirOwnSignatureAndSummary) {
    Standard s;
    const struct {
        const char* formula;
        const char* signature;
        const char* summary;
    } cases[] = {
        {"=IF(1>0,2,3)", "IF(condition, value_if_true, [value_if_false])",
         "Returns one value when the condition is true and another when it is false."},
        {"=IFERROR(1/0,0)", "IFERROR(value, value_if_error)",
         "Returns the value, or the fallback when the value is an error."},
        {"=IFS(TRUE,1)", "IFS(condition1, value1, [condition2, value2], \u2026)",
         "Returns the value of the first condition that is true."},
        {"=SWITCH(1,1,\"a\")", "SWITCH(expression, value1, result1, \u2026, [default])",
         "Compares an expression with a list of values and returns the matching result."},
        {"=CHOOSE(1,\"a\")", "CHOOSE(index, value1, [value2], \u2026)",
         "Returns the value at the given position in the list."},
        {"=LET(x,1,x)", "LET(name1, value1, \u2026, calculation)",
         "Names intermediate values and uses them in a calculation."},
        {"=FOO(1)", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formula);
        JSONValue input = JSONValue::object({{"formula", c.formula}});
        const JSONValue out = s.run("formula.explain", input);
        // Each formula calls a single function, so the first entry is the one under test.
        const JSONValue& fn = out["functions"][0];
        EXPECT_EQ(fn["signature"], JSONValue(c.signature));
        EXPECT_EQ(fn["summary"], JSONValue(c.summary));
        // Searching for an empty text succeeds in any description, so the check would prove
        // nothing for the unknown function.
        if (*c.summary) {
            EXPECT_NE(out["description"].stringValue()->find(c.summary), std::string::npos);
        }
    }
}
