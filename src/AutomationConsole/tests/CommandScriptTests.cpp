/*
 * Checks the script model without running a command: finding placeholders, filling them in, the
 * JSON forms and line splitting. The central rule is that a substituted value stays inside the one
 * argument it was written in, so the table test parses each filled line again with ConsoleParser.
 * The refusals matter as much as the results, because their messages and codes are compared too.
 */
#include <gtest/gtest.h>

#include "AutomationConsole/CommandScript.hpp"
#include "AutomationConsole/ConsoleParser.hpp"
#include "Platform/Text/Unicode.hpp"

using namespace AutomationConsole;
using Kind = ScriptParameter::Kind;
using Values = std::map<std::string, std::string, std::less<>>;

namespace {

// Gives each script a random id and leaves the mode, summary and date at their defaults, so a test
// sets only what it is about.
CommandScript script(std::string source, std::vector<ScriptParameter> parameters = {}) {
    CommandScript s;
    s.id = Platform::Uuid::random();
    s.name = "Test";
    s.source = std::move(source);
    s.parameters = std::move(parameters);
    return s;
}

TEST(CommandScript, PlaceholdersAndEffectiveParameters) {
    // Names come once each, in order of first use, with blanks and tabs around them dropped.
    // Letters beyond ASCII count, but a name may not be empty, start with a digit, or hold a blank
    // or hyphen, so those four spellings are passed over.
    EXPECT_EQ(CommandScript::placeholders("a {{x}} {{ y }} {{  z  }} {{\tw}} {{x}} {{first name}} {{1st}} {{a-b}} {{}} {{_u}} {{n2}} {{größe}}"),
              (std::vector<std::string>{"x", "y", "z", "w", "_u", "n2", "größe"}));
    EXPECT_TRUE(CommandScript::placeholders("no placeholders {{ here").empty());
    // The declared "unused" has no placeholder and drops out, while "other" has a placeholder but
    // no declaration and gets a plain parameter made from its name.
    const auto s = script("a.b x={{used}} y={{other}}", {ScriptParameter::make("unused", "Unused"),
                                                         ScriptParameter::make("used", "", Kind::number, "5")});
    const auto eff = s.effectiveParameters();
    ASSERT_EQ(eff.size(), 2u);
    EXPECT_EQ(eff[0].name, "used");
    EXPECT_EQ(eff[0].label, "used");  // an empty label becomes the name
    EXPECT_EQ(eff[1], ScriptParameter::make("other"));
}

TEST(CommandScript, SubstitutionKeepsEachValueInsideItsOneArgument) {
    const std::vector<ScriptParameter> params = {ScriptParameter::make("t", "Text"), ScriptParameter::make("n", "Amount", Kind::number),
                                                 ScriptParameter::make("f", "File", Kind::file)};
    struct Case {
        const char* source;
        const char* name;
        const char* value;
        const char* expected;  // null: refused
    };
    // How a value is treated depends on where its placeholder stands: it is escaped inside quotes
    // but must be a single word or number when bare. In the first case the whole of `say "hi"
    // --preview workbook=x` stays text, because its quotes gain backslashes and cannot close the
    // string.
    const Case cases[] = {
        // Inside double quotes: JSON string escapes, control characters included.
        {"a.b x=\"{{t}}\"", "t", "say \"hi\" --preview workbook=x", "a.b x=\"say \\\"hi\\\" --preview workbook=x\""},
        {"a.b x=\"{{t}}\"", "t", "a\\b\nc\td\re\x01", "a.b x=\"a\\\\b\\nc\\td\\re\\u0001\""},
        {"a.b v=[\"{{t}}\"]", "t", "x\" y=\"z", "a.b v=[\"x\\\" y=\\\"z\"]"},
        // Inside single quotes: the quote doubled, line breaks refused.
        {"a.b x='{{t}}'", "t", "It's --preview", "a.b x='It''s --preview'"},
        {"a.b x='{{t}}'", "t", "two\nlines", nullptr},
        // Bare: a number must be a finite number, anything else one plain word.
        {"a.b x={{n}}", "n", "5", "a.b x=5"},
        {"a.b x={{n}}", "n", "-2.5e3", "a.b x=-2.5e3"},
        {"a.b x={{n}}", "n", "5 workbook=other", nullptr},
        {"a.b x={{n}}", "n", "inf", nullptr},
        {"a.b x={{t}}", "t", "Sheet1", "a.b x=Sheet1"},
        {"a.b x={{t}}", "t", "a b", nullptr},
        {"a.b x={{t}}", "t", "--preview", nullptr},
        {"a.b x={{t}}", "t", "$secret", nullptr},
        {"a.b x={{t}}", "t", "x\"y", nullptr},
        {"a.b x={{t}}", "t", "x\ty", nullptr},
        {"a.b v=[{{n}}]", "n", "3", "a.b v=[3]"},
        {"a.b v=[{{n}}]", "n", "3]", nullptr},
        // A file path with blanks becomes one quoted value where it is the whole value.
        {"a.b path={{f}} y=1", "f", "/tmp/My Files/a \"b\".csv", "a.b path=\"/tmp/My Files/a \\\"b\\\".csv\" y=1"},
        {"a.b path=/data/{{f}}", "f", "a b.csv", nullptr},
        // A quote inside a bare word opens no string: the placeholder after it is bare.
        {"a.b w=ab\"c x={{t}}", "t", "p q", nullptr},
        // After "--json" the object's strings are quoted.
        {"a.b --json {\"k\":\"{{t}}\"}", "t", "v\" w", "a.b --json {\"k\":\"v\\\" w\"}"},
    };
    for (const auto& c : cases) {
        const auto s = script(c.source, params);
        try {
            // All three parameters start with a usable value, so a refusal can come only from the
            // value of the case at hand.
            Values values{{"t", "T"}, {"n", "1"}, {"f", "F"}};
            values[c.name] = c.value;
            const std::string out = s.substituted(values, false);
            // Getting here means the value was accepted. The ASSERT leaves the test when a refusal
            // was expected, before the null pointer is compared as text below.
            ASSERT_NE(c.expected, nullptr) << c.source << " with " << c.value << " gave " << out;
            EXPECT_EQ(out, c.expected);
            // And the line still parses with the value inside its one argument.
            const auto line = ConsoleParser::parse(out);
            ASSERT_TRUE(line) << out;
            // Several values contain "--preview"; had one escaped its quotes, the parser would
            // have read it as the flag.
            EXPECT_FALSE(line->preview) << out;
        } catch (const ConsoleError& e) {
            // Reached for refusals, and also for a line the parser rejects, so an expected text
            // here means failure.
            EXPECT_EQ(c.expected, nullptr) << c.source << " with " << c.value << ": " << e.message();
            EXPECT_TRUE(e.message().starts_with("Line 1: the value of “")) << e.message();
            EXPECT_EQ(e.code(), std::optional<std::string>("invalid_input"));
        }
    }
}

TEST(CommandScript, ValuesDefaultsAndLenientFill) {
    const auto s = script("a.b x={{n}} y=\"{{t}}\" z={{ t }} w={{  t  }}\n#{{f}}",
                          {ScriptParameter::make("n", "Amount", Kind::number), ScriptParameter::make("t", "Text", Kind::text, "dflt"),
                           ScriptParameter::make("f", "File", Kind::file)});
    // Lenient filling never stops for a missing value: the number becomes 0, the file its own
    // name, the text its default. Comment lines are filled as well, and the spelling with two
    // blanks on each side stays as written.
    EXPECT_EQ(s.substituted({}, true), "a.b x=0 y=\"dflt\" z=dflt w={{  t  }}\n#f");
    // An empty value counts as none given, so `t` still takes its default "dflt".
    EXPECT_EQ(s.substituted({{"n", "2"}, {"t", ""}, {"f", "in.csv"}}, false), "a.b x=2 y=\"dflt\" z=dflt w={{  t  }}\n#in.csv");
    try {
        // Strict filling refuses `n`, which has neither value nor default. The message uses the
        // label "Amount" rather than the name, and no column is given.
        s.substituted({{"t", "x"}}, false);
        ADD_FAILURE();
    } catch (const ConsoleError& e) {
        EXPECT_EQ(e.message(), "The parameter “Amount” has no value.");
        EXPECT_EQ(e.code(), std::optional<std::string>("missing_parameter"));
        EXPECT_FALSE(e.column());
    }
    // A value for a name the source does not use is ignored.
    EXPECT_EQ(script("a.b").substituted({{"x", "1"}}, false), "a.b");
    // A value that holds a later placeholder is replaced again at its turn.
    EXPECT_EQ(script("a.b x=\"{{p}}\" y={{q}}").substituted({{"p", "{{q}}"}, {"q", "7"}}, false), "a.b x=\"7\" y=7");
}

TEST(CommandScript, JSONFormsRoundTrip) {
    auto s = script("range.write range=A1 values=[[{{n}}]]", {ScriptParameter::make("n", "N", Kind::number, "1")});
    s.summary = "Writes";
    s.mode = CommandScript::RunMode::stepByStep;
    // Cut to whole seconds because the script is compared for full equality after its trip through
    // JSON text.
    s.updatedAt = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    const JSONValue j = s.json();
    EXPECT_EQ(*j["id"].stringValue(), Platform::toUpper(s.id.string()));
    EXPECT_EQ(CommandScript::fromJSON(JSONValue::parse(j.text())), s);
    ScriptStepRecord step{0, 3, "a.b", "a.b", true, "done", std::nullopt, 1.5, JSONValue(1), std::nullopt};
    const auto back = ScriptStepRecord::fromJSON(step.json());
    // An absent error code leaves its key out instead of writing null, and a step's output does
    // not come back from the JSON form.
    EXPECT_FALSE(step.json().contains("errorCode"));
    EXPECT_FALSE(back.output);
    EXPECT_EQ(back.line, 3);
    ScriptRunRecord run;
    run.id = Platform::Uuid::random();
    run.scriptID = s.id;
    run.startedAt = s.updatedAt;
    run.outcome = ScriptRunRecord::Outcome::cancelled;
    run.steps = {step};
    run.parameters = {{"n", "2"}};
    const auto runBack = ScriptRunRecord::fromJSON(run.json());
    EXPECT_EQ(runBack.outcome, ScriptRunRecord::Outcome::cancelled);
    EXPECT_EQ(runBack.parameters, run.parameters);
    // A mode or kind outside the lists, or a missing key, cannot be read.
    for (const char* bad : {R"({"mode":"fast"})", R"({"kind":"colour"})"}) {
        // A fresh copy for each round, so that exactly one field is wrong when the script is read.
        JSONValue broken = j;
        const JSONValue patch = JSONValue::parse(bad);
        // Each patch holds one key: `mode` sits on the script itself, `kind` on its first
        // parameter. There at() throws if the key is absent, so the patch must replace a real
        // field.
        if (patch.contains("mode")) (*broken.mutableObject())["mode"] = patch["mode"];
        else (*(*broken.mutableObject())["parameters"].mutableArray())[0].mutableObject()->at("kind") = patch["kind"];
        EXPECT_THROW(CommandScript::fromJSON(broken), ConsoleError) << bad;
    }
    JSONValue missing = j;
    missing.mutableObject()->erase("source");
    // ScriptStore relies on this throw to tell a damaged document from a readable one.
    EXPECT_THROW(CommandScript::fromJSON(missing), ConsoleError);
}

TEST(CommandScript, SourceLinesEndAtEveryLineBreak) {
    EXPECT_EQ(sourceLines("a\nb\r\nc\rd\n"), (std::vector<std::string_view>{"a", "b", "c", "d", ""}));
    EXPECT_EQ(sourceLines(""), (std::vector<std::string_view>{""}));
}

}  // namespace
