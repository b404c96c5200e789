/*
 * Checks how one console line is turned into a ConsoleLine, and which message and column a
 * malformed line produces. Parsing has three outcomes: a filled line, an empty optional when the
 * text holds no command, and a thrown ConsoleError. Values leave the parser as bare words, JSON,
 * references to captured values or @ variables, with no schema involved. Columns count from zero
 * in visible characters, and the expectations depend on the exact spacing of the test lines.
 */
#include <gtest/gtest.h>

#include "AutomationConsole/ConsoleParser.hpp"

using namespace AutomationConsole;

namespace {

// Reports an empty result without ending the test and hands back a default line, so later checks
// still run. Code that indexes the arguments afterwards needs its own size assertion. A
// ConsoleError is not caught here and fails the calling test.
ConsoleLine parsed(std::string_view text) {
    auto line = ConsoleParser::parse(text);
    EXPECT_TRUE(line) << text;
    return line.value_or(ConsoleLine{});
}

TEST(ConsoleParser, LinesOfTheLanguage) {
    {
        const auto l = parsed("range.read range=A1:B3");
        EXPECT_EQ(l.command, "range.read");
        ASSERT_EQ(l.arguments.size(), 1u);
        EXPECT_EQ(l.arguments[0].keyText(), "range");
        // An unquoted word stays bare, because the parser does not know whether the parameter
        // wants a string, a number or something else.
        EXPECT_EQ(l.arguments[0].value, ConsoleValue::bare("A1:B3"));
        EXPECT_EQ(l.arguments[0].column, 11);
    }
    {
        const auto l = parsed("$wb = workbook.create name=\"Plan\" sheets=[\"Assumptions\",\"Model\"]");
        EXPECT_EQ(l.assign, std::optional<std::string>("wb"));
        ASSERT_EQ(l.arguments.size(), 2u);
        EXPECT_EQ(l.arguments[0].value, ConsoleValue::ofJSON(JSONValue("Plan")));
        EXPECT_EQ(l.arguments[0].column, 22);
        EXPECT_EQ(l.arguments[1].value, ConsoleValue::ofJSON(JSONValue::array({"Assumptions", "Model"})));
        // The first argument starts at 22 and name="Plan" takes 11 characters; with the space
        // after it the second starts at 34.
        EXPECT_EQ(l.arguments[1].column, 34);
    }
    {
        const auto l = parsed("for $w in $open.workbooks: workbook.audit workbook=$w.workbook minimumSeverity=error");
        ASSERT_TRUE(l.loop);
        EXPECT_EQ(l.loop->binding, "w");
        // The source is kept as a binding name plus path steps and is not looked up, so the line
        // parses although nothing named open exists.
        EXPECT_EQ(l.loop->source, ConsoleValue::reference("open", {ConsolePathStep::member("workbooks")}));
        EXPECT_EQ(l.arguments[0].value, ConsoleValue::reference("w", {ConsolePathStep::member("workbook")}));
        EXPECT_EQ(l.arguments[0].column, 42);
        EXPECT_EQ(l.arguments[1].column, 63);
        EXPECT_TRUE(l.usesBindings());
    }
    {
        const auto l = parsed("range.format range=Model!B2:F7 style.numberFormat='#,##0' --preview --expect=12");
        // A dotted key is split into its parts, which later address a member inside an object
        // parameter.
        EXPECT_EQ(l.arguments[1].key, (std::vector<std::string>{"style", "numberFormat"}));
        // Quotes make the value a JSON string at once, unlike the bare range before it.
        EXPECT_EQ(l.arguments[1].value, ConsoleValue::ofJSON(JSONValue("#,##0")));
        EXPECT_EQ(l.arguments[1].column, 31);
        EXPECT_TRUE(l.preview);
        EXPECT_EQ(l.expectedRevision, std::optional<std::int64_t>(12));
        EXPECT_FALSE(l.usesBindings());
    }
    {
        const auto l = parsed("range.write range=A1 --json {\"values\":[[1,2]]}");
        ASSERT_TRUE(l.rawJSON);
        EXPECT_TRUE(l.rawJSON->contains("values"));
        // The object may follow --json after a space or directly after an equals sign. The
        // assertion above guarantees that l.rawJSON is set, so the conditional yields the object
        // {"a":1} here.
        EXPECT_EQ(parsed("range.write range=A1 --json={\"a\":1}").rawJSON, l.rawJSON ? std::optional(JSONValue::object({{"a", 1}})) : std::nullopt);
    }
    EXPECT_EQ(parsed("range.read range=$rows[0].address").arguments[0].value,
              ConsoleValue::reference("rows", {ConsolePathStep::index(0), ConsolePathStep::member("address")}));
    // Inside single quotes a doubled quote stands for one quote and does not end the string.
    EXPECT_EQ(parsed("range.write range=A1 values='It''s'").arguments[1].value, ConsoleValue::ofJSON(JSONValue("It's")));
    // The brace inside the JSON string must not be counted as the closing one, or the value would
    // end after {"a":"}.
    EXPECT_EQ(parsed("range.read v={\"a\":\"}\"}").arguments[0].value, ConsoleValue::ofJSON(JSONValue::object({{"a", "}"}})));
    // A space inside brackets belongs to the value and does not separate arguments.
    EXPECT_EQ(parsed("range.read v=[1, 2]").arguments[0].value, ConsoleValue::ofJSON(JSONValue::array({1, 2})));
    // The first equals sign splits name from value and the second stays in the value, which is how
    // a formula can be written without quotes.
    EXPECT_EQ(parsed("range.write formula==SUM(A1:A3)").arguments[0].value, ConsoleValue::bare("=SUM(A1:A3)"));
    EXPECT_EQ(parsed("range.read range=@selection").arguments[0].value, ConsoleValue::variable("selection"));
    EXPECT_EQ(parsed("$x=workbook.list").assign, std::optional<std::string>("x"));
    // A plus sign is accepted before the revision, while the fault table below refuses a minus
    // sign.
    EXPECT_EQ(parsed("a.b --expect +7").expectedRevision, std::optional<std::int64_t>(7));
    EXPECT_EQ(parsed("a.b x.y=1 x=2").arguments.size(), 2u);  // only equal keys clash
    // A combining accent makes one column with its letter.
    EXPECT_EQ(parsed("range.read name=e\u0301 x=1").arguments[1].column, 18);
    // Blank lines and comment lines give an empty optional instead of an error.
    for (const char* none : {"", "   \t ", "   # note"}) EXPECT_FALSE(ConsoleParser::parse(none)) << none;
}

TEST(ConsoleParser, FaultsAndTheirColumns) {
    // An empty message marks a row whose wording comes from the JSON reader; for such a row the
    // fixed prefix is compared instead of the whole text.
    struct Case {
        const char* line;
        const char* message;
        std::int64_t column;
    };
    // The column points at the spot of the fault, which may be the end of the line: "range.read
    // range=" is 17 characters long and reports 17. A bad index points just behind its bracket, so
    // $x[ starting at 17 reports 20. The index of twenty nines exceeds 64 bits and must be
    // refused, not wrapped. A repeated argument is reported at its second occurrence.
    const Case cases[] = {
        {"range.read # note", "expected name=value; got “#”", 11},
        {"range.read A1", "expected name=value; got “A1”", 11},
        {"range.read range = A1", "expected name=value; got “range”", 11},
        {"Range.read", "“Range.read” is not a command identifier (lowercase dotted words, e.g. range.write)", 0},
        {"for", "“for” is not a command identifier (lowercase dotted words, e.g. range.write)", 0},
        {"range.read range=", "expected a value after “=”", 17},
        {"range.read range= A1", "expected a value after “=”", 17},
        {"range.read values=[1,2", "this JSON value is not closed (missing ] or })", 18},
        {"range.read name=\"abc", "this string is not closed (missing \")", 16},
        {"range.read name='abc", "this string is not closed (missing ')", 16},
        {"range.read name=\"a\"b", "unexpected “b” after the value (separate arguments with a space)", 19},
        {"range.read name='a'b", "unexpected “b” after the value (separate arguments with a space)", 19},
        {"for $w of $list: x.y", "expected “in” after $w", 7},
        {"for x in $l: a.b", "expected a $name", 4},
        {"for $1 in $l: a.b", "expected a name after $", 4},
        {"for $w in @diduz: x.y", "a loop runs over a captured list, e.g. for $w in $list.workbooks: …", 10},
        {"for $w in $l a.b", "expected “:” after the list of the loop", 13},
        {"for $w in $l:", "expected a command, e.g. range.read", 13},
        {"$x workbook.list", "expected “=” after $x (a capture is written $name = command …)", 3},
        {"$ = a.b", "expected a name after $", 0},
        {"range.read range=$wb.", "expected a member name after “.” in $wb.", 21},
        {"range.read range=$x[", "expected [index] in $x[", 20},
        {"range.read range=$x[1", "expected [index] in $x[1", 20},
        {"range.read range=$x[]", "expected [index] in $x[]", 20},
        {"range.read range=$x[a]", "expected [index] in $x[a]", 20},
        {"range.read range=$x[99999999999999999999]", "expected [index] in $x[99999999999999999999]", 20},
        {"range.read range=$x,y", "unexpected “,” in $x,y", 19},
        {"range.read range=@foo.bar", "expected a variable name after @ (@active, @sheet, @selection, @cell)", 17},
        {"range.read --verbose", "unknown option --verbose (options: --preview, --json {…}, --expect <revision>)", 11},
        {"range.read --json [1]", "--json takes a JSON object, e.g. --json {\"range\":\"A1\"}", 18},
        {"range.read --json= {}", "--json takes a JSON object, e.g. --json {\"range\":\"A1\"}", 18},
        {"range.read --json {} --json {\"a\":1}", "--json is given twice", 21},
        {"range.read --expect x", "--expect takes a revision number", 20},
        {"range.read --expect -1", "--expect takes a revision number", 20},
        {"range.read --expect", "--expect takes a revision number", 19},
        {"range.read --preview=true", "“” is not a parameter name", 20},
        {"range.read a.1b=2", "“a.1b” is not a parameter name", 11},
        {"range.read =5", "“” is not a parameter name", 11},
        {"range.read a=1 a=2", "a is given twice", 15},
        {"range.read v={\"a\":01}", "", 13},  // the JSON reader's words follow "this is not valid JSON: "
    };
    for (const auto& c : cases) {
        try {
            ConsoleParser::parse(c.line);
            // Reached when parse returns without throwing, so a row that is wrongly accepted fails
            // the test.
            ADD_FAILURE() << "parsed: " << c.line;
        } catch (const ConsoleError& e) {
            if (*c.message) EXPECT_EQ(e.message(), c.message) << c.line;
            else EXPECT_TRUE(e.message().starts_with("this is not valid JSON: ")) << e.message();
            EXPECT_EQ(e.column(), std::optional<std::int64_t>(c.column)) << c.line;
            // Parse errors carry a column but neither path nor code; those two appear in the
            // resolver's errors, where schema and bindings are known.
            EXPECT_FALSE(e.path());
            EXPECT_FALSE(e.code());
        }
    }
}

TEST(ConsoleParser, DeepJSONIsRefusedWithoutRecursion) {
    // The brackets balance, so the check for an unclosed value does not apply and the nesting
    // depth itself must lead to the error. One stack frame per level could exhaust the stack at
    // 100,000 levels. The value starts at column 6, after "a.b v=".
    const std::string deep = "a.b v=" + std::string(100'000, '[') + std::string(100'000, ']');
    try {
        ConsoleParser::parse(deep);
        ADD_FAILURE();
    } catch (const ConsoleError& e) {
        EXPECT_TRUE(e.message().starts_with("this is not valid JSON: ")) << e.message();
        EXPECT_EQ(e.column(), std::optional<std::int64_t>(6));
    }
}

TEST(ConsoleParser, IdentifiersFollowUnicodeClasses) {
    // Letters and digits outside ASCII count as well. The Arabic digit in these lists may follow a
    // letter but may not begin a name, the same rule as for 1x.
    for (const char* yes : {"_x1", "größe", "x٣", "é"}) EXPECT_TRUE(ConsoleParser::isIdentifier(yes)) << yes;
    for (const char* no : {"1x", "a-b", "", "a.b", "٣x"}) EXPECT_FALSE(ConsoleParser::isIdentifier(no)) << no;
}

}  // namespace
