/*
 * Checks the formula analysis helpers directly on parsed expressions, then the formula.validate
 * and formula.evaluate commands through the Standard fixture. The direct tests hand in the
 * registry, workbook, node budget or cell cap themselves, so each limit can be set to a small or
 * exact number. The command tests each build a fresh fixture, send JSON input, and compare the
 * JSON output or the code of the error. The fixture's trace serves as the witness that evaluating
 * changes nothing.
 */
#include <gtest/gtest.h>

#include "DiduzCommands/Commands/FormulaCommands.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "StandardFixture.hpp"

using namespace StandardFixture;
using DiduzCore::Value;
using Code = DiduzCommandError::Code;
namespace FC = DiduzCommands::FormulaCommands;

namespace {

DiduzCore::Expr parse(std::string_view text) { return DiduzCore::FormulaParser::parse(text); }

}  // namespace

TEST(FormulaAnalysis, FunctionUsesAndReferences) {
    // SUM occurs three times, with 2, 1 and 3 arguments, and once inside MAX. The uses are merged
    // by function, and the counts come out ascending, not in the order of the text.
    const auto uses = FC::functionUses(parse("=SUM(A1,1)+SUM(B2)-MAX(SUM(C3,4,5))"));
    ASSERT_EQ(uses.size(), 2u);
    EXPECT_EQ(uses[0], (FC::FunctionUse{"SUM", {1, 2, 3}}));
    EXPECT_EQ(uses[1], (FC::FunctionUse{"MAX", {1}}));
    // The second A1 is dropped but $A$1 stays, so references are told apart as written, not by the
    // cell they reach. A bare name such as Rate is listed too.
    EXPECT_EQ(FC::references(parse("=A1+$A$1+A1+Sheet2!B1:B3+Rate")), json(R"j(["A1", "$A$1", "Sheet2!B1:B3", "Rate"])j"));
}

TEST(FormulaAnalysis, ProblemsOfFunctionsNamesAndSheets) {
    DiduzEngine::bootstrap();
    const auto& registry = *DiduzCore::FunctionRegistry::standard();
    // ABS is called with 3, 1 and 2 arguments. Its problem names 2, the smaller of the two wrong
    // counts, although the call with 3 comes first in the text. The null workbook means there are
    // no sheets or names to check against.
    auto [functions, problems] = FC::analyse(parse("=ABS(1,2,3)+ABS(1)+ABS(1,2)+IF(1)+FOO(1)"), registry, nullptr);
    ASSERT_EQ(functions.arrayValue()->size(), 3u);
    EXPECT_EQ(functions[1]["signature"], JSONValue("IF(condition, value_if_true, [value_if_false])"));
    EXPECT_EQ(functions[1]["summary"],
              JSONValue("Returns one value when the condition is true and another when it is false."));
    EXPECT_EQ(functions[2]["known"], JSONValue(false));
    ASSERT_EQ(problems.arrayValue()->size(), 3u);
    EXPECT_EQ(problems[0]["kind"], JSONValue("argumentCount"));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the rest of the message is left open.
    EXPECT_EQ(problems[0]["message"].stringValue()->rfind("ABS takes 1 argument; 2 given.", 0), 0u);
    EXPECT_EQ(problems[2]["kind"], JSONValue("unknownFunction"));

    DiduzCore::Workbook wb(std::vector<std::string>{"Sheet1"});
    // Because the name holds a LAMBDA, Twice(2) is a call of a defined name and not an unknown
    // function.
    wb.setDefinedName(DiduzCore::DefinedName("Twice", "LAMBDA(x,x*2)"));
    // Sheet9 and SHEET9 count as one sheet, and Rate, Rate and rate as one name. Each is reported
    // once, under its first spelling, which leaves two problems.
    auto [f2, p2] = FC::analyse(parse("=Sheet9!A1+SHEET9!B2+Rate+Rate+rate+Twice(2)+Tab[Col]"), registry, &wb);
    EXPECT_EQ(f2[0]["category"], JSONValue("Defined name"));
    ASSERT_EQ(p2.arrayValue()->size(), 2u);
    EXPECT_EQ(p2[0]["kind"], JSONValue("unknownDiduz"));
    EXPECT_EQ(p2[0]["name"], JSONValue("Sheet9"));
    EXPECT_EQ(p2[1]["kind"], JSONValue("unknownName"));
    EXPECT_EQ(p2[1]["message"], JSONValue("\u201CRate\u201D is not a defined name or a table; the formula would evaluate to #NAME?."));
}

TEST(FormulaAnalysis, OutlinesAreBounded) {
    std::int64_t budget = 400;
    const JSONValue tree = FC::outline(parse("=SUM(1,-A1%)"), 0, budget);
    EXPECT_EQ(tree["kind"], JSONValue("call"));
    EXPECT_EQ(tree["arguments"][1]["kind"], JSONValue("unary"));
    EXPECT_EQ(tree["arguments"][1]["operands"][0]["kind"], JSONValue("percent"));
    // Thirty nested parentheses, each a node of its own, go deeper than an outline may. The root
    // is level 0, so after 24 steps down the walk stands on level 24, the first one replaced by a
    // truncated node.
    std::string deep = "1";
    for (int i = 0; i < 30; ++i) deep = "(" + deep + ")";
    budget = 400;
    JSONValue node = FC::outline(parse(deep), 0, budget);
    for (int d = 0; d < 24; ++d) {
        JSONValue child = node["operands"][0];  // a copy: the member lives inside `node`
        node = std::move(child);
    }
    EXPECT_EQ(node["kind"], JSONValue("truncated"));
    // The addition takes one node of the budget and its left operand the other, so nothing is left
    // for the right operand.
    budget = 2;
    EXPECT_EQ(FC::outline(parse("=1+2"), 0, budget)["operands"][1]["kind"], JSONValue("truncated"));
}

TEST(FormulaAnalysis, ValueJSONCapsArrays) {
    auto grid = [](std::int64_t r, std::int64_t c) {
        return Value::array(DiduzCore::ArrayValue::repeating(r, c, Value::num(1)));
    };
    // Arrays are cut to whole rows where possible: 100 cells at 20 per row leave 5 of the 10 rows.
    const JSONValue a = FC::valueJSON(grid(10, 20), 100);
    EXPECT_EQ(a["value"].arrayValue()->size(), 5u);
    EXPECT_EQ(a["truncated"], JSONValue(true));
    // A single row wider than the cap cannot be cut by rows, so it is cut to 400 columns instead.
    const JSONValue b = FC::valueJSON(grid(1, 500), 400);
    EXPECT_EQ(b["value"][0].arrayValue()->size(), 400u);
    EXPECT_EQ(FC::valueJSON(grid(3, 3), 400)["truncated"], JSONValue(false));
    // The cap of 1 does not touch a scalar, which carries no truncated member. An error is wrapped
    // in an object, which keeps it apart from text reading "#N/A".
    EXPECT_EQ(FC::valueJSON(Value::error(DiduzCore::CellError::na), 1), json(R"j({"type": "error", "value": {"error": "#N/A"}})j"));
}

TEST(FormulaCommands, Validate) {
    Standard s;
    // Leading spaces and a missing equals sign are accepted; the canonical text supplies the sign.
    const JSONValue ok = s.run("formula.validate", json(R"j({"formula": "  SUM(1,2)"})j"));
    EXPECT_EQ(ok["valid"], JSONValue(true));
    EXPECT_EQ(ok["canonical"], JSONValue("=SUM(1,2)"));
    // The syntax problem is reported although no workbook wb_none exists. The same identifier with
    // a formula that parses gives workbookNotFound, as the last check shows.
    const JSONValue bad = s.run("formula.validate", json(R"j({"formula": "=SUM(1,2", "workbook": "wb_none"})j"));
    EXPECT_EQ(bad["parses"], JSONValue(false));
    EXPECT_EQ(bad["problems"][0]["kind"], JSONValue("syntax"));
    EXPECT_EQ(bad["error"]["position"], bad["problems"][0]["position"]);
    // Without a workbook in the input the sheet name is not checked, even though the fixture has a
    // book. Naming that book turns the same formula into a problem.
    EXPECT_EQ(s.run("formula.validate", json(R"j({"formula": "=Other!A1"})j"))["valid"], JSONValue(true));
    const std::string id = s.book->id().rawValue;
    const JSONValue sheet = s.run("formula.validate", JSONValue::object({{"formula", "=Other!A1"}, {"workbook", id}}));
    EXPECT_EQ(sheet["problems"][0]["kind"], JSONValue("unknownDiduz"));
    EXPECT_EQ(s.error("formula.validate", json(R"j({"formula": "=1", "workbook": "wb_none"})j")).code(), Code::workbookNotFound);
}

TEST(FormulaCommands, Evaluate) {
    Standard s;
    // The two A1 cells hold different numbers, so the result tells which sheet an unqualified A1
    // was read from: 2*3 is 6 on the default sheet, 5*3 is 15 on Data.
    s.run("range.write", json(R"j({"changes": [{"cell": "A1", "value": 2}, {"cell": "Data!A1", "value": 5}]})j"));
    EXPECT_EQ(s.run("formula.evaluate", json(R"j({"formula": "A1*3"})j")),
              json(R"j({"type": "number", "value": 6, "canonical": "=A1*3"})j"));
    EXPECT_EQ(s.run("formula.evaluate", json(R"j({"formula": "A1*3", "diduz": "Data"})j"))["value"], JSONValue(15));
    EXPECT_EQ(s.run("formula.evaluate", json(R"j({"formula": "=1/0"})j"))["value"], json(R"j({"error": "#DIV/0!"})j"));
    // The row count describes the full result of 500, while the value holds only the first 400.
    const JSONValue tall = s.run("formula.evaluate", json(R"j({"formula": "=SEQUENCE(500)"})j"));
    EXPECT_EQ(tall["rows"], JSONValue(500));
    EXPECT_EQ(tall["value"].arrayValue()->size(), 400u);
    EXPECT_EQ(s.error("formula.evaluate", json(R"j({"formula": "=1", "cell": "B2:C3"})j")).code(), Code::invalidRange);
    // The text "null" is looked up as a sheet name like any other; it does not mean that the
    // member was left out.
    EXPECT_EQ(s.error("formula.evaluate", json(R"j({"formula": "=1+1", "diduz": "null"})j")).code(), Code::sheetNotFound);
    const auto e = s.error("formula.evaluate", json(R"j({"formula": "=SUM(1", "cell": "B2"})j"));
    EXPECT_EQ(e.code(), Code::formulaParseError);
    EXPECT_EQ(e.message().rfind("B2: ", 0), 0u);
    // Taken after the write above, so that a difference could come only from the evaluation that
    // follows.
    const Trace before = s.trace();
    s.run("formula.evaluate", json(R"j({"formula": "=A1+1"})j"));
    EXPECT_EQ(s.trace(), before);
}
