/*
 * Fixes the behaviour of JSONValue on its own, with no workbook or command involved. Text goes in
 * through parse, values are compared, hashed and looked up, and text() writes them out again in
 * one settled form. Lookups that miss give null, while malformed or too deeply nested text throws
 * a JSONDecodingError.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "DiduzCommands/Core/DiduzCommandError.hpp"
#include "DiduzCommands/Core/JSONValue.hpp"

using DiduzCommands::JSONDecodingError;
using DiduzCommands::JSONValue;

TEST(JSONValue, NumbersAreDoublesAndIntegralOnesWriteWithoutFraction) {
    struct Case {
        const char* text;
        const char* typeName;
        std::optional<std::int64_t> intValue;
        const char* written;
    };
    // A whole number is an "integer" at any size, even 1e300. intValue stops at 9007199254740991,
    // which is 2^53 - 1: from 2^53 on, a double can no longer tell neighbouring whole numbers
    // apart. Negative zero is written without its sign.
    const Case cases[] = {
        {"2.0", "integer", 2, "2"},
        {"1.5", "number", std::nullopt, "1.5"},
        {"-0", "integer", 0, "0"},
        {"9007199254740991", "integer", 9007199254740991, "9007199254740991"},
        {"9007199254740992", "integer", std::nullopt, "9007199254740992"},
        {"1e300", "integer", std::nullopt, "1e+300"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const JSONValue v = JSONValue::parse(c.text);
        EXPECT_EQ(v.typeName(), c.typeName);
        EXPECT_EQ(v.intValue(), c.intValue);
        EXPECT_EQ(v.text(), c.written);
    }
}

TEST(JSONValue, EqualityAndHashIgnoreMemberOrderAndNumberSpelling) {
    const JSONValue a = JSONValue::parse(R"({"b": 1, "a": [1.0, "x"]})");
    const JSONValue b = JSONValue::parse(R"({"a": [1, "x"], "b": 1.0})");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_EQ(a.text(), b.text());
    // Members are written sorted by name, so "a" comes first although the first input began with
    // "b".
    EXPECT_EQ(a.text(), R"({"a":[1,"x"],"b":1})");
    // Canonically equivalent strings are equal and hash alike, yet are kept as sent.
    const JSONValue composed("\u00e9"), decomposed("e\u0301");
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(composed.hash(), decomposed.hash());
    // This compares plain strings byte by byte, so it shows that the value was not normalised when
    // stored.
    EXPECT_EQ(*decomposed.stringValue(), "e\u0301");
    EXPECT_FALSE(JSONValue(1.0) == JSONValue("1"));
}

TEST(JSONValue, NonFiniteNumbersBecomeNull) {
    EXPECT_TRUE(JSONValue(std::numeric_limits<double>::infinity()).isNull());
    EXPECT_TRUE(JSONValue(std::nan("")).isNull());
    EXPECT_TRUE(JSONValue::optional(std::optional<double>()).isNull());
    // JSON has no spelling for infinity, so even a raw number is written as null.
    EXPECT_EQ(JSONValue::rawNumber(std::numeric_limits<double>::infinity()).text(), "null");
    // 1e400 is beyond the range of a double. In text that is an error; it does not turn into null.
    EXPECT_THROW(JSONValue::parse("1e400"), JSONDecodingError);
}

TEST(JSONValue, SubscriptsGiveNullOutsideTheirCase) {
    const JSONValue v = JSONValue::parse(R"({"a": [1, 2], "n": null})");
    EXPECT_TRUE(v["missing"].isNull());
    EXPECT_TRUE(v["a"]["x"].isNull());
    // A negative index is outside the array; it does not count from the end.
    EXPECT_TRUE(v["a"][-1].isNull());
    EXPECT_TRUE(v["a"][2].isNull());
    EXPECT_EQ(v["a"][1], JSONValue(2));
    // Both a null member and an absent one read as null, so contains is the way to tell them
    // apart.
    EXPECT_TRUE(v.contains("n"));
    EXPECT_FALSE(v.contains("missing"));
    // Text made of digits is not converted to a number.
    EXPECT_FALSE(JSONValue("12").intValue());
    EXPECT_FALSE(JSONValue("12").doubleValue());
}

TEST(JSONValue, MemberLookupFindsWhatTheMapFinds) {
    // Objects below and above the size searched by walking, with names of equal length, names that are
    // prefixes of others, an empty name and names holding NUL bytes.
    const std::vector<std::string> names = {"", "a", "b", "ab", "ba", "abc", "abd", "range", "rangE", "values",
                                            std::string("a\0b", 3), std::string("a\0c", 3), "workbook", "zz"};
    for (std::size_t size = 0; size <= names.size(); ++size) {
        JSONValue::Object members;
        // The 14 names are picked in steps of 5. As 5 and 14 share no factor, no name repeats, and
        // the object has exactly `size` members, added in mixed order: 0, 5, 10, 1, 6 and so on.
        for (std::size_t i = 0; i < size; ++i) members.emplace(names[(i * 5) % names.size()], static_cast<int>(i));
        const JSONValue object(members);
        for (const auto& name : names) {
            SCOPED_TRACE(testing::Message() << size << " members, name \"" << name << "\"");
            const auto found = members.find(name);
            EXPECT_EQ(object.contains(name), found != members.end());
            EXPECT_EQ(object[name], found == members.end() ? JSONValue() : found->second);
            // The const and the plain overload are both compared with the map's own find,
            // including its end iterator for a missing name.
            EXPECT_TRUE(JSONValue::findMember(std::as_const(members), name) == found);
            EXPECT_TRUE(JSONValue::findMember(members, name) == found);
        }
    }
}

TEST(JSONValue, ObjectLiteralKeepsTheLaterOfARepeatedKey) {
    // A std::map built from such a list would keep the first entry, so the later value winning is
    // a rule of its own.
    EXPECT_EQ(JSONValue::object({{"a", 1}, {"a", 2}})["a"], JSONValue(2));
}

TEST(JSONValue, WritingLeavesSlashesAndEscapesControls) {
    EXPECT_EQ(JSONValue("a/b").text(), R"("a/b")");
    EXPECT_EQ(JSONValue("q\"\n\x01").text(), R"("q\"\n\u0001")");
    // The indented form uses two spaces per level and keeps an empty object on one line.
    EXPECT_EQ(JSONValue::parse(R"({"a":[1,{}]})").text(true), "{\n  \"a\": [\n    1,\n    {}\n  ]\n}");
}

TEST(JSONValue, NestingIsCappedAtParse) {
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // The limit itself is still accepted.
    EXPECT_NO_THROW(JSONValue::parse(nested(JSONValue::maxParseDepth)));
    try {
        // Without a cap, a parser that recurses once per level could run out of stack here, so a
        // catchable error is required.
        JSONValue::parse(nested(100'000));
        FAIL() << "deep nesting was accepted";
    } catch (const JSONDecodingError& e) {
        EXPECT_EQ(e.kind(), JSONDecodingError::Kind::dataCorrupted);
        // Reported as malformed input, not as an internal error.
        EXPECT_EQ(DiduzCommands::DiduzCommandError::wrap(e).code(),
                  DiduzCommands::DiduzCommandError::Code::invalidInput);
    }
}

TEST(JSONValue, MalformedTextFails) {
    // The inputs are empty text, an unclosed object, a trailing comma, a missing colon, a cut-off
    // literal, and a second value after a complete one, which shows that the whole text must be
    // used up.
    for (const char* text : {"", "{", "[1,]", "{\"a\" 1}", "tru", "1 2"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(JSONValue::parse(text), JSONDecodingError);
    }
}
