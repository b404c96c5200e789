#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "AutomationHTTP/HTTPTypes.hpp"
#include "AutomationHTTP/JSONValue.hpp"
#include "Platform/Text/UTF8.hpp"

using namespace AutomationHTTP;

TEST(HTTPTypes, MethodsAndStatuses) {
    EXPECT_NE(HTTPMethod("get"), HTTPMethod::get);
    EXPECT_EQ(HTTPMethod::known().size(), 7u);
    EXPECT_EQ(HTTPStatus(203).reasonPhrase(), "Status");
    EXPECT_EQ(HTTPStatus(302).reasonPhrase(), "Status");
    EXPECT_EQ(HTTPStatus(413).reasonPhrase(), "Content Too Large");
    EXPECT_TRUE(HTTPStatus(299).isSuccess());
    EXPECT_FALSE(HTTPStatus(300).isSuccess());
    EXPECT_FALSE(HTTPStatus(199).isSuccess());
    EXPECT_EQ(HTTPStatus(404).description(), "404");
}

TEST(HTTPTypes, HeaderLookupFoldsOnlyASCII) {
    HTTPHeaders h{{"Content-Type", "a"}};
    EXPECT_EQ(h["content-type"], "a");
    EXPECT_EQ(h["CONTENT-TYPE"], "a");
    EXPECT_FALSE(h["Content-Type "]);
    HTTPHeaders u{{"\xc3\xa9", "x"}};
    EXPECT_FALSE(u["\xc3\x89"]);  // É does not fold to é
    EXPECT_FALSE(caseInsensitiveEquals("Host", "Host "));
}

TEST(HTTPTypes, HeaderWritesAndMerges) {
    HTTPHeaders h{{"a", "1"}, {"A", "2"}, {"b", "x"}, {"a", "3"}};
    h.set("A", std::string("new"));
    ASSERT_EQ(h.fields().size(), 2u);
    EXPECT_EQ(h.fields().back(), (HTTPHeaders::Field{"A", "new"}));
    h.set("a", std::nullopt);
    EXPECT_FALSE(h.contains("a"));
    h.add("b", "y");
    EXPECT_EQ(h.all("B"), (std::vector<std::string>{"x", "y"}));

    HTTPHeaders target{{"vary", "x"}, {"Date", "y"}};
    target.merge(HTTPHeaders{{"Vary", "1"}, {"Vary", "2"}});
    EXPECT_EQ(target, (HTTPHeaders{{"Date", "y"}, {"Vary", "1"}, {"Vary", "2"}}));
    EXPECT_NE((HTTPHeaders{{"a", "1"}}), (HTTPHeaders{{"A", "1"}}));

    QueryItems q{{{"Limit", "1"}, {"x", "1"}, {"x", "2"}}};
    EXPECT_FALSE(q["limit"]);
    EXPECT_EQ(q.all("x"), (std::vector<std::string>{"1", "2"}));
}

TEST(JSONValue, WritesCompactSortedAndTyped) {
    struct Case {
        JSONValue value;
        std::string text;
    };
    const std::vector<Case> cases{
        {JSONValue(-7), "-7"},
        {JSONValue(1.0), "1.0"},
        {JSONValue(0.5), "0.5"},
        {JSONValue(1e-05), "1e-05"},
        {JSONValue(std::nan("")), "null"},
        {JSONValue(-std::numeric_limits<double>::infinity()), "null"},
        {JSONValue::object({{"b", 1}, {"a", JSONValue::object({{"d", 1}, {"c", 2}})}}), R"({"a":{"c":2,"d":1},"b":1})"},
        {JSONValue(JSONValue::Object{}), "{}"},
        {JSONValue(std::string("\"\\\n\t\r\x01\x7f/\xc3\xa9")), R"("\"\\\n\t\r\u0001\u007f/)" "\xc3\xa9\""},
        {JSONValue::object({{"k", 1}, {"k", 2}}), R"({"k":2})"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.text(), c.text);
}

TEST(JSONValue, StringsAndKeysOfAnyBytesAreEscapedByteForByte) {
    // The writer appends unescaped runs whole; each byte must come out as the one-byte-at-a-time rule says,
    // once ill-formed UTF-8 has been replaced.
    const auto byByte = [](std::string_view text) {
        static constexpr char hex[] = "0123456789abcdef";
        std::string out = "\"";
        for (unsigned char c : Platform::UTF8::decodeLossy(text)) {
            if (c == '"') out += "\\\"";
            else if (c == '\\') out += "\\\\";
            else if (c == '\n') out += "\\n";
            else if (c == '\r') out += "\\r";
            else if (c == '\t') out += "\\t";
            else if (c < 0x20 || c == 0x7F) out += std::string("\\u00") + hex[c >> 4] + hex[c & 0xF];
            else out.push_back(static_cast<char>(c));
        }
        return out + "\"";
    };
    std::vector<std::string> texts{"", "\"", "plain run", "\\at start", "at end\n", "\x01\x02\x1f\x7f\x20", std::string(3, '\0')};
    std::string every;
    for (int c = 0; c < 256; ++c) every.push_back(static_cast<char>(c));
    texts.push_back(every);
    // The writer looks at eight bytes at a time: every byte next to the ones that need an escape (and
    // 0x80 and 0xFF, which do not), at every place of texts across two and three words.
    for (unsigned char c : {0x00, 0x1F, 0x20, 0x21, 0x22, 0x5B, 0x5C, 0x5D, 0x7E, 0x7F, 0x80, 0xFF}) {
        for (std::size_t size : {1, 7, 8, 9, 16, 23}) {
            for (std::size_t at = 0; at < size; ++at) {
                std::string t(size, 'q');
                t[at] = static_cast<char>(c);
                texts.push_back(t);
            }
        }
    }
    std::uint64_t state = 99;
    for (int i = 0; i < 500; ++i) {
        std::string t;
        for (int n = static_cast<int>(state % 40); n > 0; --n) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            const auto r = state >> 56;  // mostly printable, with escapes and high bytes mixed in
            t.push_back(static_cast<char>(r < 160 ? 'a' + r % 26 : r));
        }
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        texts.push_back(t);
    }
    for (const auto& t : texts) {
        std::string out = "prefix";
        JSONValue::writeString(t, out);
        EXPECT_EQ(out, "prefix" + byByte(t));
        for (bool comma : {false, true}) {
            std::string key = "prefix";
            JSONValue::writeKey(t, comma, key);
            EXPECT_EQ(key, "prefix" + std::string(comma ? "," : "") + byByte(t) + ":");
            // only keys with nothing to escape or replace
            if (byByte(t).find('\\') != std::string::npos || !Platform::UTF8::isValid(t)) continue;
            std::string plain = "prefix";
            JSONValue::writePlainKey(t, comma, plain);
            EXPECT_EQ(plain, key);
        }
    }
}

TEST(JSONValue, IllFormedUTF8IsWrittenAsReplacementCharacters) {
    // Texts that reach an answer from outside (a helper's error output, a file's bytes) may hold any bytes;
    // what is written is always valid UTF-8, each ill-formed sequence becoming one U+FFFD.
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string text;
        std::string written;
    };
    const std::vector<Case> cases{
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
         "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},  // well-formed: unchanged
        {"status 503: \xff\xfe", "\"status 503: " + fffd + fffd + "\""},
        {"\x80", "\"" + fffd + "\""},                        // a lone continuation byte
        {"ab\xc3", "\"ab" + fffd + "\""},                    // cut at the end of the text
        {"\xe2\x82\"x", "\"" + fffd + "\\\"x\""},            // cut before a quote, which is still escaped
        {"\xed\xa0\x80", "\"" + fffd + fffd + fffd + "\""},  // an encoded surrogate
        {"\xc0\x80", "\"" + fffd + fffd + "\""},             // an overlong NUL
        {"\xf4\x90\x80\x80", "\"" + fffd + fffd + fffd + fffd + "\""},  // above U+10FFFF
        {"\xf0\x9f\x98", "\"" + fffd + "\""},                           // a truncated four-byte sequence
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JSONValue(c.text).text(), c.written) << c.text;
        EXPECT_TRUE(Platform::UTF8::isValid(JSONValue(c.text).text()));
        // Keys are written by the same rule.
        EXPECT_EQ(JSONValue(JSONValue::Object{{c.text, 1}}).text(), "{" + c.written + ":1}");
    }
    // A whole error answer with such a message is valid UTF-8 that reads back with the replacements.
    const auto answer =
        JSONValue::object({{"error", JSONValue::object({{"message", "helper said \xc3(\xa9"}})}});
    const auto parsed = JSONValue::parse(answer.text());
    ASSERT_TRUE(parsed["error"] && (*parsed["error"])["message"]);
    EXPECT_EQ((*parsed["error"])["message"]->stringValue(), "helper said " + fffd + "(" + fffd);
}

TEST(JSONValue, DoublesAreWrittenInTheirShortestForm) {
    // As std::to_chars gives the shortest form, with ".0" after a whole number: every thousandth below
    // one thousand and a spread of them up to ten thousand (written without the general conversion),
    // and numbers next to them that are not thousandths.
    const auto general = [](double d) {
        char buffer[64];
        std::string text(buffer, std::to_chars(buffer, buffer + sizeof buffer, d).ptr);
        if (text.find_first_of(".eE") == std::string::npos) text += ".0";
        return text;
    };
    std::vector<double> values{-0.0, -0.001, -1.0, 0.0005, 0.0015, 1e-7, 5e-324, 1.0 / 3, 9999.9995, 9999.999,
                               1e4, 10000.001, 1e5, 123456.789, 1e21, 2.5e-3, 0.1 + 0.2};
    for (std::int64_t k = 0; k < 10'000'000; k += k < 1'000'000 ? 1 : 7) {
        values.push_back(static_cast<double>(k) / 1000.0);
        values.push_back(std::nextafter(static_cast<double>(k) / 1000.0, 1e9));
    }
    for (double d : values) {
        std::string out = "x";
        JSONValue::writeDouble(d, out);
        ASSERT_EQ(out, "x" + general(d)) << d;
    }
}

TEST(JSONValue, AccessorsAndReading) {
    EXPECT_EQ(JSONValue(3.0).intValue(), 3);
    EXPECT_FALSE(JSONValue(3.5).intValue());
    EXPECT_FALSE(JSONValue(9007199254740992.0).intValue());
    EXPECT_EQ(JSONValue(-9007199254740991.0).intValue(), -9007199254740991);
    EXPECT_FALSE(JSONValue("12").intValue());
    EXPECT_EQ(JSONValue(5).doubleValue(), 5.0);
    EXPECT_FALSE(JSONValue(1).boolValue());
    EXPECT_NE(JSONValue(1), JSONValue(1.0));
    auto a = JSONValue::array({1, 2});
    EXPECT_EQ(a[std::size_t(2)], nullptr);
    EXPECT_EQ(a["x"], nullptr);

    EXPECT_EQ(JSONValue::parse("42"), JSONValue(42));
    EXPECT_TRUE(JSONValue::parse("42.0").isDouble());
    EXPECT_EQ(JSONValue::parse("true"), JSONValue(true));
    EXPECT_TRUE(JSONValue::parse("null").isNull());
    EXPECT_THROW(JSONValue::parse("{"), JSONParseError);
}

TEST(JSONValue, NestingIsCappedAtParse) {
    auto nested = [](int depth) { return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']'); };
    EXPECT_NO_THROW(JSONValue::parse(nested(JSONValue::maxParseDepth)));
    EXPECT_THROW(JSONValue::parse(nested(JSONValue::maxParseDepth + 1)), JSONParseError);
    // A deep document of megabytes is refused without exhausting the stack.
    EXPECT_THROW(JSONValue::parse(std::string(4 << 20, '[')), JSONParseError);
}
