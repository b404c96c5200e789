/*
 * Checks how a parsed line becomes an invocation: words converted by the command's input schema,
 * captured values and @ variables filled in, and the execution mode chosen. Text goes through
 * ConsoleParser first, then ConsoleResolver combines the line with a shared registry and an
 * environment that describes the front window. The second half pins the faults with message,
 * column, schema path and code, since callers can tell them apart by these. resolve throws a
 * ConsoleError at a fault, while issues returns a list.
 */
#include <gtest/gtest.h>

#include "AutomationConsole/ConsoleParser.hpp"
#include "AutomationConsole/ConsoleResolver.hpp"
#include "DiduzCommands/Core/CommandDescriptor.hpp"

using namespace AutomationConsole;
using DiduzCommands::CommandDescriptor;
using DiduzCommands::CommandSchema;
using DiduzCommands::CommandSideEffect;
using Property = CommandSchema::Property;

namespace {

// A registry of two commands whose schemas hold every kind the typed conversion handles.
std::shared_ptr<DiduzCommands::DiduzCommandRegistry> registry() {
    // Initialised once and shared by the tests of this file, so the schemas must not be changed by
    // a test.
    static auto r = [] {
        auto reg = std::make_shared<DiduzCommands::DiduzCommandRegistry>();
        auto nullableString = CommandSchema::string();
        // Makes the word null mean JSON null for note; the plain string member name keeps the same
        // word as text.
        nullableString.nullable = true;
        CommandDescriptor d;
        d.id = "test.set";
        d.title = "Set";
        d.sideEffect = CommandSideEffect::mutatesWorkbook;
        d.inputSchema = CommandSchema::object({
            Property::optional("workbook", CommandSchema::string()),
            Property::optional("count", CommandSchema::integer()),
            Property::optional("ratio", CommandSchema::number()),
            Property::optional("flag", CommandSchema::boolean()),
            Property::optional("name", CommandSchema::string()),
            Property::optional("note", nullableString),
            Property::optional("either", CommandSchema::oneOf({CommandSchema::number(), CommandSchema::string(), CommandSchema(CommandSchema::Kind::null)})),
            Property::optional("rows", CommandSchema::array(CommandSchema::any())),
            Property::optional("options", CommandSchema::object({Property::optional("width", CommandSchema::number())})),
            Property::optional("a", CommandSchema::any()),
            Property::optional("loose", CommandSchema::any()),
        });
        auto body = [](const JSONValue& in, const DiduzCommands::DiduzCommandContext&) { return in; };
        reg->add(std::make_shared<DiduzCommands::AsyncCommand>(d, body));
        // Copies test.set and replaces id, side effect and schema. Preview support is left as it
        // was, so test.read can be previewed because it is read-only, while test.set is refused.
        CommandDescriptor r2 = d;
        r2.id = "test.read";
        r2.sideEffect = CommandSideEffect::readOnly;
        r2.inputSchema = CommandSchema::object({Property::required("range", CommandSchema::string())});
        reg->add(std::make_shared<DiduzCommands::AsyncCommand>(r2, body));
        return reg;
    }();
    return r;
}

ConsoleEnvironment frontWindow() {
    ConsoleEnvironment env("wb_1", "Sheet1", "Sheet1!B2:C9", "Sheet1!B7");
    // Three items, so index 5 in the fault table lies past the end.
    env.bindings["rows"] = JSONValue::array({1, 2, 3});
    env.bindings["wb"] = JSONValue::object({{"workbook", "wb_2"}, {"title", "Plan"}});
    return env;
}

// The text must hold a command: parse gives an empty optional for a blank or comment line, and it
// is dereferenced here without a check. The default environment is built anew for each call that
// omits it.
ConsoleInvocation resolved(std::string_view text, const ConsoleEnvironment& env = frontWindow()) {
    return ConsoleResolver::resolve(*ConsoleParser::parse(text), *registry(), env);
}

TEST(ConsoleResolver, ArgumentsBecomeTypedInput) {
    const auto inv = resolved("test.set count=3 ratio=1e3 flag=false name=12 note=null either=2 options.width=3 loose=true a=x");
    EXPECT_EQ(inv.command, "test.set");
    EXPECT_EQ(inv.mode, DiduzCommands::ExecutionMode::commit);
    const JSONValue& in = inv.input;
    EXPECT_EQ(in["count"], JSONValue(3));
    // The exponent form is read as a number, so 1e3 compares equal to 1000.
    EXPECT_EQ(in["ratio"], JSONValue(1000));
    EXPECT_EQ(in["flag"], JSONValue(false));
    EXPECT_EQ(in["name"], JSONValue("12"));  // a string member keeps the word
    // contains is tested too, so that a member missing from the input cannot pass for one set to
    // null.
    EXPECT_TRUE(in["note"].isNull() && in.contains("note"));
    // The word 2 fits both the number and the string alternative, and the number is chosen.
    EXPECT_EQ(in["either"], JSONValue(2));
    EXPECT_EQ(in["options"], JSONValue::object({{"width", 3}}));
    // A member of any type takes the word as JSON where it reads as such, here true; the x given
    // to a stays a string.
    EXPECT_EQ(in["loose"], JSONValue(true));
    EXPECT_EQ(in["a"], JSONValue("x"));
    EXPECT_EQ(in["workbook"], JSONValue("wb_1"));  // filled in from the front window
    // "null" is a string for a plain string member and for a oneOf with a string alternative.
    EXPECT_EQ(resolved("test.set name=null").input["name"], JSONValue("null"));
    EXPECT_EQ(resolved("test.set either=null").input["either"], JSONValue("null"));
    // A workbook the line names stays; JSON and --json are used as written, arguments win over --json.
    EXPECT_EQ(resolved("test.set workbook=wb_9").input["workbook"], JSONValue("wb_9"));
    // name is replaced by the argument, count survives from the JSON, and workbook is added from
    // the environment because neither source names it.
    EXPECT_EQ(resolved("test.set --json {\"name\":\"a\",\"count\":1} name=b").input,
              JSONValue::object({{"name", "b"}, {"count", 1}, {"workbook", "wb_1"}}));
    // A null member is replaced by an object when a member of it is set.
    EXPECT_EQ(resolved("test.set --json {\"options\":null} options.width=3").input["options"], JSONValue::object({{"width", 3}}));
    // Captured values and @ variables.
    EXPECT_EQ(resolved("test.set rows=$rows name=$wb.title loose=@selection").input["rows"], JSONValue::array({1, 2, 3}));
    EXPECT_EQ(resolved("test.set name=$wb.title").input["name"], JSONValue("Plan"));
    EXPECT_EQ(resolved("test.set loose=@cell").input["loose"], JSONValue("Sheet1!B7"));
    // @sheet, and @diduz of lines written before it had that name.
    EXPECT_EQ(resolved("test.set name=@sheet").input["name"], JSONValue("Sheet1"));
    EXPECT_EQ(resolved("test.set name=@diduz").input["name"], JSONValue("Sheet1"));
    // Previews: read-only commands always, others only when they support it.
    EXPECT_EQ(resolved("test.read range=A1 --preview --expect 4").mode, DiduzCommands::ExecutionMode::preview);
    EXPECT_EQ(resolved("test.read range=A1 --expect 4").expectedRevision, std::optional<std::int64_t>(4));
}

TEST(ConsoleResolver, FaultsWithMessageColumnPathAndCode) {
    // An empty column, path or code is an expectation as well: the fault must then leave that
    // field unset.
    struct Case {
        const char* line;
        const char* message;
        std::optional<std::int64_t> column;
        std::optional<std::string> path, code;
    };
    const std::optional<std::string> none;
    // Arguments start at column 9, after "test.set ". The C number functions accept inf and 0x10,
    // so a conversion that relied on them alone would break the ratio rows. The text yes is quoted
    // in its message because it stayed a word, whereas 2.5 was converted to a number before the
    // integer check and appears without quotes. In a=1 a.b=2 the second argument is at fault, so
    // the column is 9 + 4 = 13.
    const Case cases[] = {
        {"test.seT", "There is no command named “test.seT”.", {}, none, "unknown_command"},
        {"test.set flag=yes", "$.flag: must be true or false; got “yes”", 9, "$.flag", "invalid_input"},
        {"test.set ratio=inf", "$.ratio: must be a number; got “inf”", 9, "$.ratio", "invalid_input"},
        {"test.set ratio=-inf", "$.ratio: must be a number; got “-inf”", 9, "$.ratio", "invalid_input"},
        {"test.set ratio=0x10", "$.ratio: must be a number; got “0x10”", 9, "$.ratio", "invalid_input"},
        {"test.set rows=1", "$.rows: takes a JSON array, e.g. rows=[…]", 9, "$.rows", "invalid_input"},
        {"test.set options=1", "$.options: takes a JSON object, e.g. options={…} (or set its members: options.name=value)", 9,
         "$.options", "invalid_input"},
        {"test.set a=1 a.b=2", "a.b cannot be set: “a” is not an object", 13, "$.a.b", none},
        {"test.set rows=$rows[5]", "$rows has no item [5]", 9, none, "undefined_reference"},
        {"test.set name=$wb.title.x", "$wb.title has no member “x”", 9, none, "undefined_reference"},
        {"test.set name=$nobody", "$nobody is not defined: capture it first with $nobody = command …", 9, none, "undefined_reference"},
        {"test.set name=@book", "@book is not a variable (known: @active, @sheet, @selection, @cell)", 9, none, none},
        {"test.set --preview", "test.set cannot be previewed.", {}, none, "unsupported"},
        {"test.read", "$.range: is required", {}, "$.range", "invalid_input"},  // no argument to point at
        {"test.set count=2.5", "$.count: must be an integer; got 2.5", 9, "$.count", "invalid_input"},
    };
    for (const auto& c : cases) {
        try {
            resolved(c.line);
            // Reached when no error was thrown, so a row that resolves by mistake is reported with
            // its line.
            ADD_FAILURE() << "resolved: " << c.line;
        } catch (const ConsoleError& e) {
            EXPECT_EQ(e.message(), c.message) << c.line;
            EXPECT_EQ(e.column(), c.column) << c.line;
            EXPECT_EQ(e.path(), c.path) << c.line;
            EXPECT_EQ(e.code(), c.code) << c.line;
        }
    }
    // Without a window in front.
    try {
        // A default environment has no front window, so @sheet is a known variable without a
        // value. That has its own message and code, distinct from the unknown @book above.
        resolved("test.set name=@sheet", ConsoleEnvironment{});
        ADD_FAILURE();
    } catch (const ConsoleError& e) {
        EXPECT_EQ(e.message(), "@sheet has no value: no workbook window is in front.");
        EXPECT_EQ(e.code(), std::optional<std::string>("no_active_workbook"));
    }
    // A member the schema does not list points at its argument.
    const auto found = ConsoleResolver::issues(*ConsoleParser::parse("test.read range=A1 extra=1"), *registry(), frontWindow());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].column(), std::optional<std::int64_t>(19));
    // The schema of test.read has no workbook member, and a line without one gives no issue,
    // although the environment names a workbook.
    EXPECT_TRUE(ConsoleResolver::issues(*ConsoleParser::parse("test.read range=A1"), *registry(), frontWindow()).empty());
}

}  // namespace
