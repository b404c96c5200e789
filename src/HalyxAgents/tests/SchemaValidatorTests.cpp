/*
 * Exercises the check of tool arguments against a JSON schema, at two levels. The issues function
 * returns a list of sentences, compared here in full, so wording, order and count all matter. The
 * validate function turns such a list into one ToolError whose message a model can act on. Limits
 * on depth, on collected issues and on listed issues keep the work and the message bounded, and
 * each is tested at its edge.
 */
#include <gtest/gtest.h>

#include "HalyxAgents/Safety/SchemaValidator.hpp"
#include "HalyxAgents/Tools/ToolRuntime.hpp"

using namespace HalyxAgents;
using HalyxCore::JSONValue;

namespace {

// The text has to be valid JSON, because the parse result is dereferenced without a check.
JSONValue json(std::string_view text) { return *JSONValue::parse(text); }

// An empty string stands for accepted arguments, since a refusal carries text.
std::string refusal(const JSONValue& args, const JSONValue& schema) {
    try {
        SchemaValidator::validate(args, {"t", "", schema});
    } catch (const ToolError& e) {
        return e.message();
    }
    return "";
}

}  // namespace

TEST(SchemaValidator, WordsEachKindOfIssueWithItsPath) {
    // The root value is called "arguments", and deeper ones are quoted by path, such as
    // items[0].name. A missing property is named without quotes. Missing names of a parent come
    // before the issues of its children, and unknown properties are reported in sorted order, y
    // before z.
    struct Case {
        const char* schema;
        const char* value;
        std::vector<std::string> issues;
    };
    // Some rows show less obvious rules. 3.0 passes as an integer, and the 7 in a type list is
    // skipped. A wrong type ends the check of that value, so the enum adds no second issue, yet
    // two broken minimums are both reported. Length limits such as 2.5 or "1" are ignored. An
    // emoji counts as one character, so it fits maxLength 1.
    const Case cases[] = {
        {R"({"type":"integer"})", "3.0", {}},
        {R"({"type":"integer"})", "3.5", {"arguments must be of type integer, got number."}},
        {R"({"type":["string","null",7]})", "true", {"arguments must be of type string or null, got boolean."}},
        {R"({"type":["string","null"]})", "null", {}},
        {R"({"type":"string","enum":["a"]})", "1", {"arguments must be of type string, got integer."}},
        {R"({"enum":[]})", "1", {"arguments must be one of , got 1."}},
        {R"({"minimum":1})", "0.5", {"arguments must be at least 1, got 0.5."}},
        {R"({"exclusiveMinimum":0})", "0", {"arguments must be greater than 0, got 0."}},
        {R"({"maximum":4})", "4", {}},
        {R"({"minimum":1,"exclusiveMinimum":1})", "0",
         {"arguments must be at least 1, got 0.", "arguments must be greater than 1, got 0."}},
        {R"({"minLength":1})", R"("")", {"arguments must not be empty."}},
        {R"({"minLength":2.5,"maxLength":"1"})", R"("abc")", {}},
        {R"({"maxLength":1})", "\"\U0001F600\"", {}},
        {R"({"minLength":3})", R"("ab")", {"arguments must have at least 3 characters, got 2."}},
        {R"({"maxItems":1,"items":{"required":["name"]}})", R"([{},{"name":1}])",
         {"arguments must have at most 1 item(s), got 2.", "[0].name: this required property is missing."}},
        {R"({"properties":{"options":{"required":["mode"]}},"required":["url"]})", R"({"options":{}})",
         {"url: this required property is missing.", "options.mode: this required property is missing."}},
        {R"({"properties":{"b":{},"a":{}},"additionalProperties":false})", R"({"z":1,"y":2})",
         {"\u201Cy\u201D is not a known property (allowed: a, b).",
          "\u201Cz\u201D is not a known property (allowed: a, b)."}},
        {R"({"additionalProperties":false})", R"({"x":1})", {"\u201Cx\u201D is not a known property."}},
        {R"({"additionalProperties":{"type":"string"}})", R"({"x":1})",
         {"\u201Cx\u201D must be of type string, got integer."}},
        {R"({"additionalProperties":true})", R"({"x":1})", {}},
        {R"({"properties":{"items":{"items":{"properties":{"name":{"type":"string"}}}}}})",
         R"({"items":[{"name":2}]})", {"\u201Citems[0].name\u201D must be of type string, got integer."}},
        {"true", "[1]", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SchemaValidator::issues(json(c.value), json(c.schema)), c.issues) << c.schema << " " << c.value;
}

TEST(SchemaValidator, ShortensLongEnumerationEntries) {
    const std::string entry(59, 'e');  // 61 characters with its quotes
    const auto found = SchemaValidator::issues(1, JSONValue::object({{"enum", JSONValue::array({entry})}}));
    ASSERT_EQ(found.size(), 1u);
    // The cut falls after 60 characters: the opening quote and the 59 letters remain, and the
    // closing quote gives way to the ellipsis.
    EXPECT_EQ(found[0], "arguments must be one of \"" + entry + "\u2026, got 1.");
}

TEST(SchemaValidator, StopsAtDepth32) {
    // A chain of n nested arrays around a string, each level with an items schema.
    const auto nested = [](int n) {
        JSONValue value("x"), schema = JSONValue::object({{"type", "integer"}});
        // Value and schema are wrapped together, so the string and its integer type stay at equal
        // depth and meet after n steps.
        for (int i = 0; i < n; ++i) {
            value = JSONValue::array({value});
            schema = JSONValue::object({{"items", schema}});
        }
        return SchemaValidator::issues(value, schema);
    };
    EXPECT_EQ(nested(32), std::vector<std::string>{"arguments are nested too deeply to validate."});
    // With 31 levels the innermost string is still reached and its wrong type reported; one level
    // more gives the depth message instead.
    ASSERT_EQ(nested(31).size(), 1u);
    EXPECT_NE(nested(31)[0].find("must be of type integer"), std::string::npos);
}

TEST(SchemaValidator, RefusesCallsWithAtMostEightListedIssues) {
    EXPECT_EQ(refusal(JSONValue::array({}), JSONValue::object({})),
              "Invalid arguments for t: the arguments must be a JSON object, got array.");
    // A schema that is not an object sets no rules, so the call is accepted.
    EXPECT_EQ(refusal(JSONValue::object({}), JSONValue(1)), "");

    const auto required = [](int n) {
        JSONValue::Array names;
        for (int i = 0; i < n; ++i) names.push_back(JSONValue("k" + std::to_string(i)));
        return JSONValue::object({{"required", JSONValue(names)}});
    };
    // Ten names are missing: k0 to k7 are listed and the other two are summed up as "2 more".
    const std::string ten = refusal(JSONValue::object({}), required(10));
    EXPECT_TRUE(ten.starts_with("Invalid arguments for t:\n- k0: this required property is missing.\n"));
    EXPECT_TRUE(ten.ends_with("- k7: this required property is missing.\n- \u2026 and 2 more\n"
                              "Correct the arguments and call the tool again."));
    // Exactly eight issues fit, so the closing count must not appear.
    const std::string eight = refusal(JSONValue::object({}), required(8));
    EXPECT_EQ(eight.find("more"), std::string::npos);
    EXPECT_NE(eight.find("k7"), std::string::npos);
}

TEST(SchemaValidator, StopsVisitingElementsAfterNineIssues) {
    JSONValue::Array values(50, JSONValue("x"));
    const auto found = SchemaValidator::issues(JSONValue(values),
                                               json(R"({"items":{"type":"integer"}})"));
    // Of 50 wrong elements nine are reported, one above the eight that a refusal lists, so the
    // excess can still be noticed.
    EXPECT_EQ(found.size(), 9u);
    EXPECT_EQ(SchemaValidator::number(2.5), "2.5");
    EXPECT_EQ(SchemaValidator::number(-3), "-3");
}
