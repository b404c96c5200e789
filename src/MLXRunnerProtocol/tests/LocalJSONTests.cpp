/*
 * Checks the JSON value type from text to tree and back: which texts parse, how numbers are
 * written and read as integers, when two values are equal, and what lookup and deep nesting yield.
 * Most tests go through parse or the constructors and then compare serialized text, so a change in
 * number formatting or key order shows up here first.
 */
#include "MLXRunnerProtocol/LocalJSON.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using MLXRunnerProtocol::LocalJSON;

namespace {

// The innermost pair encloses `inner`: depth 2 with "[" and "]" gives [[]]. The object form needs
// an inner value, because {"a":} is not JSON.
std::string nested(int depth, const char* open, const char* close, const char* inner = "") {
    std::string s;
    for (int i = 0; i < depth; ++i) s += open;
    s += inner;
    for (int i = 0; i < depth; ++i) s += close;
    return s;
}

}  // namespace

TEST(LocalJSON, ParseKeepsKindsApartAndWritesIntegralNumbersAsIntegers) {
    struct Case {
        const char* text;
        bool parses;
        LocalJSON::Kind kind;
        const char* serialized;
    };
    const Case cases[] = {
        {"true", true, LocalJSON::Kind::boolean, "true"},
        {"1", true, LocalJSON::Kind::number, "1"},
        {"1.0", true, LocalJSON::Kind::number, "1"},
        {"-0.0", true, LocalJSON::Kind::number, "0"},
        {"2.5", true, LocalJSON::Kind::number, "2.5"},
        {"\"a/b\"", true, LocalJSON::Kind::string, "\"a/b\""},
        {" null ", true, LocalJSON::Kind::null, "null"},
        {"{\"b\":[1,{\"d\":2,\"c\":3}],\"a\":\"x\"}", true, LocalJSON::Kind::object,
         "{\"a\":\"x\",\"b\":[1,{\"c\":3,\"d\":2}]}"},
        {"", false, {}, nullptr},
        {"[1,", false, {}, nullptr},
        {"\"\xFF\"", false, {}, nullptr},  // not UTF-8
        {"1 2", false, {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto v = LocalJSON::parse(c.text);
        ASSERT_EQ(v.has_value(), c.parses);
        // A refused text has no value to dereference, and its row holds only placeholders for kind
        // and serialized text.
        if (!v) continue;
        EXPECT_EQ(v->kind(), c.kind);
        EXPECT_EQ(v->serialized(), c.serialized);
    }
    EXPECT_EQ(LocalJSON::parse("1")->doubleValue(), 1.0);
    // A boolean must not turn into 1.0, or true and 1 could no longer be told apart.
    EXPECT_FALSE(LocalJSON::parse("true")->doubleValue());
}

// Writing and reading have different limits. 9007199254740991 (2^53 - 1) is written in digits
// alone, while 2^53 gets a point or an exponent and must still parse back to the same double.
// intValue already yields nothing at 9e15, one above the last value accepted here.
TEST(LocalJSON, IntegersStopAt2To53WhenWrittenAnd9e15WhenRead) {
    EXPECT_EQ(LocalJSON(9007199254740991.0).serialized(), "9007199254740991");
    const std::string big = LocalJSON(9007199254740992.0).serialized();
    EXPECT_NE(big.find_first_of(".e"), std::string::npos) << big;
    EXPECT_EQ(LocalJSON::parse(big)->doubleValue(), 9007199254740992.0);

    EXPECT_EQ(LocalJSON(8999999999999999.0).intValue(), 8999999999999999);
    EXPECT_EQ(LocalJSON(-42).intValue(), -42);
    EXPECT_FALSE(LocalJSON(9e15).intValue());
    EXPECT_FALSE(LocalJSON(2.5).intValue());
    EXPECT_FALSE(LocalJSON(std::numeric_limits<double>::infinity()).intValue());
    EXPECT_FALSE(LocalJSON("12").intValue());
}

TEST(LocalJSON, NonFiniteNumbersCannotBeEncoded) {
    const LocalJSON tree = LocalJSON::object({{"a", LocalJSON::array({1, std::nan("")})}});
    // One NaN deep inside turns the whole serialized text into null, not just its own element;
    // toJSON reports the same tree by throwing.
    EXPECT_EQ(tree.serialized(), "null");
    EXPECT_THROW(tree.toJSON(), MLXRunnerProtocol::LocalJSONEncodeError);
}

TEST(LocalJSON, EqualityIsStructuralAndHashingAgrees) {
    const LocalJSON a = LocalJSON::object({{"b", 1}, {"a", LocalJSON::array({true, "x"})}});
    // The same members in another order, with 1.0 for 1: neither difference may affect equality or
    // the hash.
    const LocalJSON b = LocalJSON::object({{"a", LocalJSON::array({true, "x"})}, {"b", 1.0}});
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_EQ(LocalJSON(0.0), LocalJSON(-0.0));
    // The two zeros compare equal but differ in their bits, so a hash taken over the raw bytes
    // would break this.
    EXPECT_EQ(LocalJSON(0.0).hash(), LocalJSON(-0.0).hash());
    const LocalJSON nan(std::nan(""));
    EXPECT_FALSE(nan == nan);
    EXPECT_FALSE(LocalJSON(true) == LocalJSON(1));
    EXPECT_FALSE(LocalJSON::array({1, 2}) == LocalJSON::array({2, 1}));
}

TEST(LocalJSON, LookupYieldsNothingOutsideObjectsAndForMissingKeys) {
    const LocalJSON o = LocalJSON::object({{"k", "v"}});
    ASSERT_NE(o["k"], nullptr);
    EXPECT_EQ(o["k"]->stringValue(), "v");
    EXPECT_EQ(o["missing"], nullptr);
    // Lookup does not descend into an array, even when an element is an object that has the key.
    EXPECT_EQ(LocalJSON::array({o})["k"], nullptr);
    EXPECT_EQ(LocalJSON("k")["k"], nullptr);
}

// Lines of up to 64 MiB arrive from outside; nesting is capped so that nothing recursing over the value
// can run off the stack.
TEST(LocalJSON, NestingDeeperThanTheCapIsRefused) {
    EXPECT_TRUE(LocalJSON::parse(nested(LocalJSON::maxDepth, "[", "]")));
    EXPECT_TRUE(LocalJSON::parse(nested(LocalJSON::maxDepth, "{\"a\":", "}", "1")));
    EXPECT_FALSE(LocalJSON::parse(nested(LocalJSON::maxDepth + 1, "[", "]")));
    // Five million levels would exhaust the stack of a parser that recursed once per level, so the
    // refusal has to come before any such recursion.
    EXPECT_FALSE(LocalJSON::parse(nested(5'000'000, "[", "]")));
    // Brackets inside strings do not count.
    EXPECT_TRUE(LocalJSON::parse("\"" + std::string(10'000, '[') + "\""));
}
