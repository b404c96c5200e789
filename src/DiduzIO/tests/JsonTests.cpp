/*
 * Covers the JSON parser and the value type it produces. Input goes through small helpers that
 * return either the parsed value or the error text, so most cases are plain pairs of input and
 * result. The parser is lenient about numbers and strings but strict about structure, and its
 * errors carry byte offsets. The last test covers the way back, from values to compact text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/JSON/JSONParser.hpp"
#include "DiduzIO/JSON/JSONValue.hpp"

using namespace DiduzIO;

namespace {

JSONValue parse(std::string_view s) {
    return JSONParser(s).parseDocument();
}

// Gives the message without the sentence around it, or "no error" when parsing succeeds.
std::string parseError(std::string_view s) {
    try {
        parse(s);
    } catch (const DiduzIOError& e) {
        EXPECT_EQ(e.part(), "JSON");
        return e.text();
    }
    return "no error";
}

}  // namespace

TEST(JSONParser, ErrorsWithByteOffsets) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "unexpected end of JSON at byte 0"},
        {"  ", "unexpected end of JSON at byte 2"},
        {"\xEF\xBB\xBF", "unexpected end of JSON at byte 3"},
        {"1 2", "unexpected content after the JSON value at byte 2"},
        {"truex", "unexpected content after the JSON value at byte 4"},
        {"tru", "invalid literal at byte 0"},
        {"[1,]", "invalid value at byte 3"},
        {"[1 2]", "expected ',' or ']' at byte 3"},
        {"[1", "unterminated array at byte 2"},
        {"{\"a\":1,}", "expected a string key at byte 7"},
        {"{\"a\" 1}", "expected ':' at byte 5"},
        {"{\"a\":1", "unterminated object at byte 6"},
        {"{\"a\"", "expected ':' at byte 4"},
        {"{", "expected a string key at byte 1"},
        {"{\"a\":1 2}", "expected ',' or '}' at byte 7"},
        {"\"abc", "unterminated string at byte 4"},
        {"\"ab\\", "unterminated string at byte 4"},
        {"\"\\u12\"", "invalid \\u escape at byte 3"},
        {"\"\\uZZZZ\"", "invalid \\u escape at byte 3"},
        {"1e", "invalid value at byte 2"},
        {"-", "invalid value at byte 1"},
        {"e5", "invalid value at byte 2"},
        {"1-2", "invalid value at byte 3"},
        {"1.2.3", "invalid value at byte 5"},
        {"+-1", "invalid value at byte 3"},
        {"x", "invalid value at byte 0"},
    };
    for (const auto& [input, message] : cases) EXPECT_EQ(parseError(input), message) << input;

    // Offsets count from the start of the whole buffer when parsing a slice.
    const std::string buffer = "[1]\n[1,]\n";
    try {
        // The slice runs from byte 4 up to but not including 8, which is "[1,]". Its closing
        // bracket is byte 3 of the slice and byte 7 of the buffer.
        JSONParser(buffer, 4, 8).parseDocument();
        ADD_FAILURE();
    } catch (const DiduzIOError& e) {
        EXPECT_EQ(e.text(), "invalid value at byte 7");
    }
}

TEST(JSONParser, LenientNumbersStringsAndEscapes) {
    const std::pair<std::string, double> numbers[] = {{"+1", 1}, {"007", 7},        {".5", 0.5},
                                                      {"1.", 1}, {"-2.5e3", -2500}, {"1E-2", 0.01}};
    for (const auto& [input, value] : numbers) EXPECT_EQ(parse(input), JSONValue::number(value)) << input;
    // Numbers out of range are accepted: too large gives infinity, too small gives zero.
    EXPECT_TRUE(std::isinf(parse("1e999").asNumber()));
    EXPECT_TRUE(std::isinf(parse("-1e999").asNumber()));
    EXPECT_EQ(parse("1e-999").asNumber(), 0.0);

    EXPECT_EQ(parse("\"a\tb\nc\"").asString(), "a\tb\nc");
    // An unknown escape such as \q stands for the character itself.
    EXPECT_EQ(parse("\"\\q\\/\\\"\\\\\\b\\f\"").asString(), "q/\"\\\b\f");
    EXPECT_EQ(parse("\"\\ud83d\\ude00\"").asString(), "\xF0\x9F\x98\x80");
    // Half of a surrogate pair has no UTF-8 form and becomes U+FFFD.
    EXPECT_EQ(parse("\"\\ud800\"").asString(), "\xEF\xBF\xBD");
    EXPECT_EQ(parse("\"\\udc00\"").asString(), "\xEF\xBF\xBD");
    // The second escape is consumed along with the unpaired first, so a single U+FFFD results and
    // no "A".
    EXPECT_EQ(parse("\"\\ud800\\u0041\"").asString(), "\xEF\xBF\xBD");
    EXPECT_EQ(parse("\"\\u00e9x\"").asString(), "\xC3\xA9x");
    // The literal is split because "b" would otherwise be read as another digit of the hex escape.
    EXPECT_EQ(parse("\"a\xFF"
                    "b\"")
                  .asString(),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(parse("\xEF\xBB\xBF true "), JSONValue::boolean(true));

    // Repeated keys are both kept in order; choosing between them is left to the caller. Order
    // also counts when objects are compared.
    const JSONValue dup = parse("{\"k\":1,\"k\":2}");
    ASSERT_EQ(dup.asObject().size(), 2u);
    EXPECT_EQ(dup.asObject()[1].second, JSONValue::number(2));
    EXPECT_NE(parse("{\"a\":1,\"b\":2}"), parse("{\"b\":2,\"a\":1}"));
}

TEST(JSONParser, DepthLimit) {
    const auto nested = [](int n) {
        return std::string(static_cast<size_t>(n), '[') + std::string(static_cast<size_t>(n), ']');
    };
    EXPECT_NO_THROW(parse(nested(64)));
    EXPECT_EQ(parseError(nested(65)), "JSON is nested too deeply at byte 64");
    // A number inside 64 arrays counts as a level of its own, while 64 arrays with nothing in the
    // innermost still pass.
    EXPECT_EQ(parseError(std::string(64, '[') + "1" + std::string(64, ']')),
              "JSON is nested too deeply at byte 64");
    // The limit must stop the parser long before so many brackets could exhaust the stack. The
    // first 25 characters are the message without its offset.
    EXPECT_EQ(parseError(std::string(100000, '[')).substr(0, 25), "JSON is nested too deeply");
}

TEST(JSONValue, CompactTextAndEscaping) {
    EXPECT_EQ(JSONValue::number(1.0).text(), "1");
    EXPECT_EQ(JSONValue::number(-0.0).text(), "-0");
    EXPECT_EQ(JSONValue::number(3.5).text(), "3.5");
    // Enough digits are written for the text to read back as the same double.
    EXPECT_EQ(JSONValue::number(0.1 + 0.2).text(), "0.30000000000000004");
    EXPECT_EQ(JSONValue::number(1e-5).text(), "1e-05");
    EXPECT_EQ(JSONValue::number(1e19).text(), "1e+19");
    EXPECT_EQ(JSONValue::number(-123456789012.0).text(), "-123456789012");
    // JSON has no form for NaN or infinity, so null is written.
    EXPECT_EQ(JSONValue::number(std::nan("")).text(), "null");
    EXPECT_EQ(JSONValue::number(std::numeric_limits<double>::infinity()).text(), "null");
    const std::string doc = "{\"b\":1,\"a\":[true,null],\"c\":\"x\\\"y\"}";
    EXPECT_EQ(parse(doc).text(), doc);
    EXPECT_EQ(JSONValue::escape("a\x01/\x7F\xC3\xA9\t\n\r\b\f"),
              "\"a\\u0001/\x7F\xC3\xA9\\t\\n\\r\\u0008\\u000c\"");
    EXPECT_EQ(parse(JSONValue::escape("\x01\x1f\"\\")).asString(), "\x01\x1f\"\\");
}
