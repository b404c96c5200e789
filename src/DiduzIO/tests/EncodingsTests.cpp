/*
 * Checks how bytes become UTF-8 text and how text becomes bytes again. CSVReader::decode takes the
 * bytes and an optional forced encoding, and reports the text, the encoding used and whether bytes
 * were replaced; TextEncodings::fromUTF8 goes the other way. Inputs with zero bytes are built with
 * an explicit length, since a plain literal would stop at the first one.
 */
#include <gtest/gtest.h>

#include "DiduzIO/CSV/CSVReader.hpp"
#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/TextEncoding.hpp"

using namespace DiduzIO;
using E = TextEncoding;

namespace {
// Puts a zero high byte after each character, which is right for ASCII only. No byte order mark is
// added, so cases that need one prepend it.
std::string utf16le(std::string_view ascii) {
    std::string out;
    for (char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}
}  // namespace

TEST(TextEncodingTest, RawValues) {
    for (E e : TextEncodings::allCases) EXPECT_EQ(TextEncodings::fromRawValue(TextEncodings::rawValue(e)), e);
    EXPECT_EQ(TextEncodings::rawValue(E::windows1252), "windows1252");
    // Names are matched with their case: "UTF8" is not taken for utf8.
    EXPECT_FALSE(TextEncodings::fromRawValue("UTF8"));
}

TEST(TextEncodingTest, DetectionTable) {
    struct Case {
        std::string bytes;
        std::optional<E> forced;
        std::string text;
        E used;
    };
    // With nothing forced, a byte order mark decides; without one, the zero bytes of "Name,Age"
    // give UTF-16 away, valid UTF-8 is read as such, and other bytes as Windows-1252. With UTF-8
    // forced, invalid bytes are replaced one by one: the three of an encoded surrogate give three
    // U+FFFD.
    const Case cases[] = {
        {"", std::nullopt, "", E::utf8},
        {"a", std::nullopt, "a", E::utf8},
        {"\xEF\xBB\xBF"
         "a",
         std::nullopt, "a", E::utf8},
        {"\xFF\xFE" + utf16le("hi"), std::nullopt, "hi", E::utf16LE},
        {std::string("\xFE\xFF\0h\0i", 6), std::nullopt, "hi", E::utf16BE},
        {utf16le("Name,Age"), std::nullopt, "Name,Age", E::utf16LE},
        {std::string("\0N\0a\0m\0e\0,\0A\0g\0e", 16), std::nullopt, "Name,Age", E::utf16BE},
        {"Caf\xE9", std::nullopt, "Caf\xC3\xA9", E::windows1252},
        {"\x80", std::nullopt, "\xE2\x82\xAC", E::windows1252},  // the euro sign of code page 1252
        {"a\x81z", std::nullopt, "a\xC2\x81z", E::windows1252},  // refused by 1252, read as Latin-1
        {"\xED\xA0\x80", E::utf8, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", E::utf8},
        {"\xC0\x80", E::utf8, "\xEF\xBF\xBD\xEF\xBF\xBD", E::utf8},
        {"\xEF\xBB\xBF"
         "a",
         E::utf8BOM, "a", E::utf8},
        {"\xE9", E::latin1, "\xC3\xA9", E::latin1},
        {"\xFF\xFE" + utf16le("x"), E::utf16LE, "x", E::utf16LE},
        // UTF-32 after its mark (its little-endian mark begins like UTF-16's), written back as UTF-8.
        {std::string("\xFF\xFE\0\0a\0\0\0,\0\0\0\xE9\0\0\0\x00\xF6\x01\0", 20), std::nullopt, "a,\xC3\xA9\xF0\x9F\x98\x80", E::utf8},
        {std::string("\0\0\xFE\xFF\0\0\0a\0\0\0b", 12), std::nullopt, "ab", E::utf8},
    };
    for (const auto& c : cases) {
        auto d = CSVReader::decode(c.bytes, c.forced);
        EXPECT_EQ(d.text, c.text) << c.bytes;
        EXPECT_EQ(d.encoding, c.used) << c.bytes;
        // Replaced bytes are said; they are what a save cannot give back.
        EXPECT_EQ(d.replaced, d.text.find("\xEF\xBF\xBD") != std::string::npos) << c.bytes;
    }
    // Thirteen bytes: the mark, the letter a and the surrogate D800 take four each, and a single
    // byte is left over. The last two become one U+FFFD each.
    const auto cut = CSVReader::decode(std::string("\xFF\xFE\0\0a\0\0\0\0\xD8\0\0b", 13), std::nullopt);
    EXPECT_EQ(cut.text, "a\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate, then a unit cut short
    EXPECT_TRUE(cut.replaced && cut.utf32);
    // a mark is not dropped when another encoding is forced
    auto forced = CSVReader::decode(
        "\xEF\xBB\xBF"
        "a",
        E::utf16LE);
    EXPECT_EQ(forced.encoding, E::utf16LE);
    // The mark is decoded as data: its three bytes and the a form two UTF-16 units, 0xBBEF and
    // 0x61BF, so the text cannot be "a".
    EXPECT_NE(forced.text, "a");
    // seven UTF-16 bytes are too few for the heuristic
    EXPECT_EQ(CSVReader::decode(std::string("a\0b\0c\0d", 7), std::nullopt).encoding, E::utf8);
}

TEST(TextEncodingTest, TranscodingFailureIsCorrupted) {
    // a lone high surrogate
    try {
        // The unit D800 needs a low surrogate after it, but 0041 follows. Unlike invalid UTF-8 or
        // UTF-32, which is replaced, broken UTF-16 makes decode throw.
        CSVReader::decode(std::string("\xD8\x00\x00\x41", 4), E::utf16BE);
        FAIL() << "expected an error";
    } catch (const DiduzIOError& e) {
        EXPECT_EQ(e, DiduzIOError::corrupted("text", "the file cannot be decoded as utf16BE"));
    }
    EXPECT_THROW(CSVReader::decode(std::string("abc", 3), E::utf16LE), DiduzIOError);  // odd length
}

TEST(TextEncodingTest, ValidityIsRFC3629) {
    // The invalid cases are a lone continuation byte, an overlong form, a surrogate, a code point
    // above U+10FFFF, a lead byte that UTF-8 does not use and a sequence cut short.
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"plain ascii text", true},
        {"\xC3\xA9", true},
        {"\xF0\x9F\x98\x80", true},
        {"\x80", false},
        {"\xC0\x80", false},
        {"\xED\xA0\x80", false},
        {"\xF4\x90\x80\x80", false},
        {"\xF8\x88", false},
        {"\xE2\x82", false},
        {"12345678\xE2\x82\xAC", true},
    };
    for (const auto& [bytes, valid] : cases) EXPECT_EQ(CSVReader::isValidUTF8(bytes), valid) << bytes;
}

TEST(TextEncodingTest, EncodingStrictAndLossy) {
    EXPECT_EQ(TextEncodings::fromUTF8("Caf\xC3\xA9", E::latin1, false), "Caf\xE9");
    // With the last argument false, one character that does not fit makes the whole result empty;
    // with true, it becomes a question mark.
    EXPECT_FALSE(TextEncodings::fromUTF8("\xE2\x82\xAC", E::latin1, false));
    EXPECT_EQ(TextEncodings::fromUTF8("\xE2\x82\xAC", E::latin1, true), "?");
    EXPECT_EQ(TextEncodings::fromUTF8("\xE2\x82\xAC", E::windows1252, false), "\x80");
    // No mark comes with the bytes here, whereas a UTF-16 export by CSVWriter begins with one.
    EXPECT_EQ(TextEncodings::fromUTF8("hi", E::utf16BE, false), std::string("\0h\0i", 4));
    EXPECT_TRUE(TextEncodings::canEncode("abc", E::latin1));
    EXPECT_FALSE(TextEncodings::canEncode("\xE4\xB8\xAD", E::windows1252));
}
