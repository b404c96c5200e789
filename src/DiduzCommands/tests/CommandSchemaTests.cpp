/*
 * Checks how a command input schema judges a value, fills in defaults and renders itself as JSON
 * Schema. Schemas are built in place with the static factories, given a JSON value, and the answer
 * is compared exactly, message text included. Issue lists are flattened to strings first, so their
 * order and count are tested along with their wording. The larger tests are tables whose rows
 * build their own schemas and do not depend on one another.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "DiduzCommands/Core/CommandSchema.hpp"
#include "DiduzCommands/Core/DiduzCommandError.hpp"

using DiduzCommands::CommandSchema;
using DiduzCommands::DiduzCommandError;
using DiduzCommands::JSONValue;
using P = CommandSchema::Property;

namespace {

// Joins each issue's path and message as "path: message", keeping the order, so one comparison
// against a list of strings covers path, wording, order and number of issues.
std::vector<std::string> texts(const std::vector<CommandSchema::Issue>& issues) {
    std::vector<std::string> out;
    for (const auto& i : issues) out.push_back(i.path + ": " + i.message);
    return out;
}

}  // namespace

TEST(CommandSchema, IssuesAtOneNode) {
    // Two rows share this schema. For [1] the array alternative fits the kind of value, so its
    // inner issue at $[0] is reported; for true no alternative fits, so one summary at $ names the
    // accepted forms.
    const auto stringOrStrings =
        CommandSchema::oneOf({CommandSchema::string(), CommandSchema::array(CommandSchema::string())});
    struct Case {
        const char* name;
        CommandSchema schema;
        JSONValue value;
        // An empty list means the value is accepted.
        std::vector<std::string> expected;
    };
    // Pairs of rows mark the edges. 2.0 counts as an integer and 2.5 does not; 2^53 is refused
    // because from there a double no longer tells neighbouring integers apart. Too many items
    // reports only the count, though [1, 2, 3] also holds no strings, while too few items still
    // reports the elements. Length counts characters as read: "e", U+0301 and "x" are three code
    // points but satisfy a minimum and maximum of 2.
    const Case cases[] = {
        {"null against nullable", CommandSchema::string().orNull(), JSONValue(), {}},
        {"null against string", CommandSchema::string(), JSONValue(), {"$: must be a string; got null"}},
        {"2.0 is an integer", CommandSchema::integer(), JSONValue(2.0), {}},
        {"2.5 is not", CommandSchema::integer(), JSONValue(2.5), {"$: must be an integer; got 2.5"}},
        {"2^53 is not", CommandSchema::integer(), JSONValue(9007199254740992.0),
         {"$: must be an integer; got 9007199254740992"}},
        {"minimum", CommandSchema::integer({}, 0), JSONValue(-1), {"$: must be \u2265 0; got -1"}},
        // Bounds do not hold a number that is not one: an in-process caller can hand over any double.
        {"NaN is no number", CommandSchema::number({}, 0, 100), JSONValue::rawNumber(std::nan("")),
         {"$: must be a finite number; got NaN"}},
        {"nor an infinity", CommandSchema::integer(), JSONValue::rawNumber(-INFINITY), {"$: must be a finite number; got -Infinity"}},
        {"maximum", CommandSchema::number({}, {}, 0.5), JSONValue(1), {"$: must be \u2264 0.5; got 1"}},
        {"maxItems", CommandSchema::array(CommandSchema::string(), {}, {}, 1), JSONValue::array({1, 2, 3}),
         {"$: must have at most 1 items (has 3)"}},
        {"minItems 1", CommandSchema::array(std::nullopt, {}, 1), JSONValue::array(),
         {"$: must have at least 1 item (has 0)"}},
        {"minItems 2 still walks", CommandSchema::array(CommandSchema::string(), {}, 2), JSONValue::array({1}),
         {"$: must have at least 2 items (has 1)", "$[0]: must be a string; got integer"}},
        {"empty string", CommandSchema::string({}, 1), JSONValue(""), {"$: must not be empty"}},
        {"minLength 3", CommandSchema::string({}, 3), JSONValue("ab"), {"$: must have at least 3 characters"}},
        {"maxLength", CommandSchema::string({}, {}, 5), JSONValue("abcdefg"),
         {"$: must have at most 5 characters (has 7)"}},
        {"combining accent is one character", CommandSchema::string({}, 2, 2), JSONValue("e\u0301x"), {}},
        {"unknown members in key order",
         CommandSchema::object({P::optional("a", CommandSchema::any()), P::optional("b", CommandSchema::any())}),
         JSONValue::object({{"z", 1}, {"c", 1}}),
         {"$.c: is not a known property (known: a, b)", "$.z: is not a known property (known: a, b)"}},
        {"unknown member beside declared ones",
         CommandSchema::object({P::optional("a", CommandSchema::any()), P::optional("b", CommandSchema::any())}),
         JSONValue::object({{"a", 1}, {"x", 1}}), {"$.x: is not a known property (known: a, b)"}},
        {"a name declared twice",
         CommandSchema::object({P::optional("a", CommandSchema::any()), P::optional("a", CommandSchema::any())}),
         JSONValue::object({{"a", 1}, {"x", 1}}), {"$.x: is not a known property (known: a)"}},
        {"no declared properties", CommandSchema::object({}), JSONValue::object({{"x", 1}}),
         {"$.x: is not a known property"}},
        {"required with default",
         CommandSchema::object({P::required("n", CommandSchema::integer().withDefault(3))}), JSONValue::object(),
         {"$.n: is required"}},
        {"enumeration", CommandSchema::enumeration({"a", "b"}), JSONValue("c"), {"$: must be one of \"a\", \"b\"; got \"c\""}},
        {"oneOf inside", stringOrStrings, JSONValue::array({1}), {"$[0]: must be a string; got integer"}},
        {"oneOf none", stringOrStrings, JSONValue(true),
         {"$: matches none of the accepted forms (string | array); got true"}},
        {"oneOf both accept", CommandSchema::oneOf({CommandSchema::any(), CommandSchema::number()}), JSONValue(1), {}},
        {"nested paths", CommandSchema::object({P::required("rows", CommandSchema::array(CommandSchema::array(CommandSchema::number())))}),
         JSONValue::object({{"rows", JSONValue::array({JSONValue::array({1}), JSONValue::array({2}),
                                                       JSONValue::array({"x"})})}}),
         {"$.rows[2][0]: must be a number; got string"}},
    };
    for (const auto& c : cases) {
        // The comparison below is one line shared by all rows, so the trace is what tells a
        // failing row apart.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(texts(c.schema.issues(c.value)), c.expected);
    }
}

TEST(CommandSchema, LongValuesAreCutInMessages) {
    // The closing quote counts toward the length, so the rendered value is 1 + 78 + 1 = 80
    // characters.
    const std::string long80(78, 'x');  // 80 characters with its quotes
    const auto issues = CommandSchema::enumeration({"a"}).issues(JSONValue(long80));
    ASSERT_EQ(issues.size(), 1u);
    // The cut keeps 57 characters, the opening quote and 56 of the x's, then adds an ellipsis. The
    // closing quote is lost with the tail.
    EXPECT_EQ(issues[0].message, "must be one of \"a\"; got \"" + std::string(56, 'x') + "\u2026");
}

TEST(CommandSchema, ValidateCollectsAtMostTwentyIssues) {
    JSONValue::Object members;
    // The bound is exclusive, so this adds the 25 members "a" to "y", each of them unknown to a
    // schema without properties.
    for (char c = 'a'; c < 'a' + 25; ++c) members.emplace(std::string(1, c), 1);
    try {
        // validate must throw here; reaching FAIL() means that it accepted the members.
        CommandSchema::object({}).validate(JSONValue(members));
        FAIL();
    } catch (const DiduzCommandError& e) {
        EXPECT_EQ(e.code(), DiduzCommandError::Code::invalidInput);
        // The error speaks for the first issue in key order, $.a, in both its message and its
        // "path" detail. The "issues" detail holds the list, which stops at 20 of the 25.
        EXPECT_EQ(e.message(), "$.a: is not a known property");
        EXPECT_EQ((*e.details())["path"], JSONValue("$.a"));
        EXPECT_EQ((*e.details())["issues"].arrayValue()->size(), 20u);
    }
    // The last argument caps the number of issues collected. With 0 the list is empty although the
    // value is invalid, so an empty answer means "accepted" only when the cap is above 0.
    EXPECT_TRUE(CommandSchema::object({}).issues(JSONValue(members), "$", 0).empty());
    EXPECT_EQ(CommandSchema::object({}).issues(JSONValue(members), "$", 1).size(), 1u);
}

TEST(CommandSchema, DefaultsFillAbsentMembersOnly) {
    // "n" and "m" both have defaults but differ in the input: one is absent, the other an explicit
    // null. "list" puts a default inside the elements of an array, two levels down.
    const auto schema = CommandSchema::object(
        {P::optional("n", CommandSchema::integer().withDefault(3)),
         P::optional("m", CommandSchema::integer().orNull().withDefault(4)),
         P::optional("list", CommandSchema::array(CommandSchema::object({P::optional("k", CommandSchema::boolean().withDefault(false))})))},
        {}, true);
    const JSONValue input = JSONValue::object({{"m", JSONValue()}, {"extra", "x"},
                                               {"list", JSONValue::array({JSONValue::object()})}});
    // The absent "n" becomes 3. "m" is present, so its null stays and does not turn into 4. The
    // undeclared "extra" is carried over, and the empty object in "list" gains k = false.
    const JSONValue filled = schema.applyingDefaults(input);
    EXPECT_EQ(filled["n"], JSONValue(3));
    EXPECT_TRUE(filled["m"].isNull());
    EXPECT_EQ(filled["extra"], JSONValue("x"));
    EXPECT_EQ(filled["list"][0]["k"], JSONValue(false));
    // A value of another kind than the schema describes comes back unchanged; refusing it is left
    // to validation.
    EXPECT_EQ(schema.applyingDefaults(JSONValue(5)), JSONValue(5));
    // An empty object fits both alternatives, so the default of the first is not applied and the
    // object stays empty. Where just one alternative fits, its defaults are filled, as the
    // "alternative" row of the next test shows.
    const auto ambiguous = CommandSchema::oneOf(
        {CommandSchema::object({P::optional("a", CommandSchema::integer().withDefault(1))}, {}, true),
         CommandSchema::openObject()});
    EXPECT_EQ(ambiguous.applyingDefaults(JSONValue::object()), JSONValue::object());
}

// Whether a schema declares a default is kept as it is built: each way of building a schema from another
// must carry a default added below, and one replaced or absent must not be remembered.
TEST(CommandSchema, DefaultsDeclaredBelowAreFoundHoweverTheSchemaIsBuilt) {
    // The two differ only in the default of "k", so a difference in the answers below comes from
    // the default.
    const auto plain = CommandSchema::object({P::optional("k", CommandSchema::boolean())});
    const auto defaulted = CommandSchema::object({P::optional("k", CommandSchema::boolean().withDefault(true))});
    const JSONValue filled = JSONValue::object({{"k", true}});
    struct Case {
        const char* name;
        CommandSchema schema;
        JSONValue input;
        JSONValue expected;
    };
    // One array starts with a default in its items and loses it, the other gains one. A flag
    // computed only at construction would be wrong for both.
    auto replaced = CommandSchema::array(defaulted);
    replaced.setItems(plain);
    auto added = CommandSchema::array(plain);
    added.setItems(defaulted);
    const std::vector<Case> cases{
        {"member", CommandSchema::object({P::optional("o", defaulted)}), JSONValue::object({{"o", JSONValue::object()}}),
         JSONValue::object({{"o", filled}})},
        {"items", CommandSchema::array(defaulted), JSONValue::array({JSONValue::object()}), JSONValue::array({filled})},
        {"items of items", CommandSchema::array(CommandSchema::array(defaulted)),
         JSONValue::array({JSONValue::array({JSONValue::object()})}), JSONValue::array({JSONValue::array({filled})})},
        {"alternative", CommandSchema::oneOf({CommandSchema::number(), defaulted}), JSONValue::object(), filled},
        {"modified copies", defaulted.orNull().described("d").example(JSONValue::object()), JSONValue::object(), filled},
        {"items set later", added, JSONValue::array({JSONValue::object()}), JSONValue::array({filled})},
        {"items replaced", replaced, JSONValue::array({JSONValue::object()}), JSONValue::array({JSONValue::object()})},
        {"none", CommandSchema::array(CommandSchema::oneOf({CommandSchema::number(), plain})),
         JSONValue::array({JSONValue::object()}), JSONValue::array({JSONValue::object()})},
    };
    for (const auto& c : cases) {
        // The expected flag is derived from the row: where filling changes the input, a default
        // must be declared. "items replaced" and "none" leave [{}] as it is, so they must answer
        // false.
        EXPECT_EQ(c.schema.declaresDefaults(), !(c.expected == c.input)) << c.name;
        EXPECT_EQ(c.schema.applyingDefaults(c.input), c.expected) << c.name;
    }
    EXPECT_FALSE(plain.declaresDefaults());
    // A default on the schema itself counts too, not just one below it.
    EXPECT_TRUE(plain.withDefault(JSONValue::object()).declaresDefaults());
}

TEST(CommandSchema, RendersAsJSONSchema) {
    // A nullable schema turns "type" into a list with "null" at its end.
    EXPECT_EQ(CommandSchema::integer({}, 1).orNull().jsonSchema(),
              JSONValue::object({{"type", JSONValue::array({"integer", "null"})}, {"minimum", 1}}));
    // For an enumeration null must also join the listed values, since JSON Schema checks "enum"
    // separately from "type".
    EXPECT_EQ(CommandSchema::enumeration({"a"}).orNull().jsonSchema()["enum"], JSONValue::array({"a", JSONValue()}));
    EXPECT_EQ(CommandSchema::any("d").jsonSchema(), JSONValue::object({{"description", "d"}}));
    const auto object = CommandSchema::object({P::required("a", CommandSchema::string()),
                                               P::optional("b", CommandSchema::boolean().withDefault(true))});
    // Comparing the text fixes the key order as well: members come out alphabetically. Only "a"
    // appears under "required".
    EXPECT_EQ(object.jsonSchema().text(),
              R"({"additionalProperties":false,"properties":{"a":{"type":"string"},"b":{"default":true,"type":"boolean"}},"required":["a"],"type":"object"})");
    // A nullable oneOf gains a further alternative of type null, here at index 1 after the single
    // string form.
    EXPECT_EQ(CommandSchema::oneOf({CommandSchema::string()}).orNull().jsonSchema()["oneOf"][1],
              JSONValue::object({{"type", "null"}}));
}
