/*
 * Checks text functions over UTF-8 strings: offsets in bytes and UTF-16 units, grapheme clusters,
 * case, normalisation, number text and collation. Most expectations are exact values worked out by
 * hand. The two quick grapheme counters are held against the full segmentation instead, and
 * formatDouble against the C library's printf, first or also on random input. The generators have
 * fixed seeds, so a failing input comes back on the next run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

#include "Platform/Text/Collator.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Platform/Text/StandaloneClusters.hpp"
#include "Platform/Text/Unicode.hpp"

using namespace Platform;

TEST(Unicode, LengthsAndOffsets) {
    // "aé😀" : 1 + 2 + 4 bytes, 1 + 1 + 2 UTF-16 units, 3 code points.
    const std::string s = "a\u00E9\U0001F600";
    EXPECT_TRUE(isASCII("plain text 123"));
    EXPECT_FALSE(isASCII(s));
    EXPECT_EQ(utf16Length("abc"), 3u);
    EXPECT_EQ(utf16Length(s), 4u);
    EXPECT_EQ(codePointCount(s), 3u);
    // Byte 3 is where the emoji begins, after 1 + 2 bytes, and 1 + 1 = 2 units lie before it. An
    // offset past the end, such as 100, is clamped to the whole length in either direction.
    EXPECT_EQ(utf16OffsetOfByte(s, 3), 2u);
    EXPECT_EQ(utf16OffsetOfByte(s, 7), 4u);
    EXPECT_EQ(utf16OffsetOfByte(s, 100), 4u);
    EXPECT_EQ(byteOffsetOfUTF16(s, 2), 3u);
    EXPECT_EQ(byteOffsetOfUTF16(s, 3), 3u);  // inside the surrogate pair: start of the character
    EXPECT_EQ(byteOffsetOfUTF16(s, 4), 7u);
    EXPECT_EQ(byteOffsetOfUTF16(s, 99), 7u);
    EXPECT_EQ(fromUTF16(toUTF16(s)), s);
    EXPECT_EQ(toUTF16(s).size(), 4u);
}

TEST(Unicode, Graphemes) {
    EXPECT_EQ(graphemeCount(""), 0u);
    EXPECT_EQ(graphemeCount("abc"), 3u);
    EXPECT_EQ(graphemeCount("a\r\nb"), 3u);
    EXPECT_EQ(graphemeCount("e\u0301"), 1u);
    EXPECT_EQ(graphemeCount("\U0001F468\u200D\U0001F469\u200D\U0001F467"), 1u);  // family emoji
    EXPECT_EQ(graphemeCount("\U0001F1E9\U0001F1EA"), 1u);                        // flag
    // The boundaries include both the start and the end of the text, so n clusters give n + 1 of
    // them, and the empty text still gives one.
    EXPECT_EQ(graphemeBoundaries(""), (std::vector<std::size_t>{0}));
    EXPECT_EQ(graphemeBoundaries("a\r\nb"), (std::vector<std::size_t>{0, 1, 3, 4}));
    // The bytes are e (1), the accent (2), x (1) and é (2): clusters begin at 0, 3 and 4, and the
    // text ends at 6.
    EXPECT_EQ(graphemeBoundaries("e\u0301x\u00E9"), (std::vector<std::size_t>{0, 3, 4, 6}));
    // A prefix of whole clusters: a combining mark stays with its letter, a short text is taken whole.
    EXPECT_EQ(graphemePrefixLength("e\u0301x\u00E9", 1), 3u);
    EXPECT_EQ(graphemePrefixLength("e\u0301x\u00E9", 2), 4u);
    EXPECT_EQ(graphemePrefixLength("e\u0301x\u00E9", 9), 6u);
    // The limit counts clusters and the result counts bytes: a and the CR LF pair are two clusters
    // in 1 + 2 = 3 bytes.
    EXPECT_EQ(graphemePrefixLength("a\r\nbcdef", 2), 3u);
    EXPECT_EQ(graphemePrefixLength("abc", 0), 0u);
    EXPECT_EQ(firstGrapheme("e\u0301x"), "e\u0301");
    EXPECT_EQ(firstGrapheme("ab"), "a");
    EXPECT_EQ(firstGrapheme("\r\n"), "\r\n");
    EXPECT_EQ(firstGrapheme("\U0001F1E9\U0001F1EA!"), "\U0001F1E9\U0001F1EA");
    EXPECT_EQ(firstGrapheme(""), "");
}

// The count of mixed text segments only the stretches around non-ASCII characters: it must agree with the
// full segmentation where ASCII meets a combining mark, a prepended mark, CR LF, an emoji sequence, flags,
// Hangul and ill-formed bytes, near and far apart, and on random texts made of such pieces.
TEST(Unicode, GraphemeCountOfMixedTextAgreesWithFullSegmentation) {
    // One less than the number of boundaries; the empty text has the boundary 0 alone, so this
    // cannot wrap below zero.
    const auto full = [](const std::string& text) { return graphemeBoundaries(text).size() - 1; };
    const std::vector<std::string> cases = {
        "abc e\u0301 def",           "\u0600abc",         "\u0600\r\n",    "ab\r\n\u0301x",
        "x\r\n\u00E9\r\ny",           "\u00E9\r",          "\r\u00E9\n",    "ka\u0903x",
        "\U0001F468\u200D\U0001F469 x", "\U0001F1E9\U0001F1EA\U0001F1EB!", "\u1100\u1161\u11A8a",
        std::string("a\xFF\xE2\x82" "b\xC3"), "\u201Cquoted\u201D and " + std::string(40, 'z') + "\u00E9\u0301\r\n",
    };
    for (const auto& c : cases) EXPECT_EQ(graphemeCount(c), full(c)) << c;

    // Many pieces join with a neighbour, as "\r" does with "\n" or the three Hangul parts with one
    // another, and "\xE2\x82" is a sequence cut short. The run of twenty letters sets such
    // stretches far apart.
    const std::vector<std::string> pieces = {"a", "Z", " ", "\r", "\n", "\r\n", "\u0301", "\u200D", "\U0001F468",
                                             "\U0001F1E9", "\u1100", "\u1161", "\u11A8", "\u0600", "\u0903",
                                             "\u00E9", "\xFF", "\xE2\x82", std::string(20, 'q'), "\u201C"};
    std::mt19937 random(7);
    for (int t = 0; t < 3000; ++t) {
        std::string text;
        const int count = 1 + static_cast<int>(random() % 40);
        for (int k = 0; k < count; ++k) text += pieces[random() % pieces.size()];
        // Stops at the first text that differs, printed with escapes because it may hold control
        // characters and ill-formed bytes.
        ASSERT_EQ(graphemeCount(text), full(text)) << testing::PrintToString(text);
    }
}

// The shortcut count must agree with the full segmentation wherever it answers: on every code point it
// takes as standing alone, next to ASCII, itself and a line feed, and on random texts cut at random bytes.
TEST(Unicode, StandaloneClustersAgreeWithFullSegmentation) {
    auto agrees = [](const std::string& text) {
        const auto shortcut = standaloneGraphemeClusters(text);
        // Declining to answer counts as agreement, so this lambda alone would accept a shortcut
        // that never answers; the count of standalone characters below guards against that.
        if (!shortcut) return true;
        const auto full = graphemeBoundaries(text);
        // The last boundary is the end of the text, so the last cluster begins at the one before
        // it: {0, 1, 2, 4} gives 2. The empty text gives 0.
        const std::size_t lastStart = full.size() > 1 ? full[full.size() - 2] : 0;
        return shortcut->count == full.size() - 1 && shortcut->lastStart == lastStart;
    };
    std::size_t standalone = 0;
    for (char32_t cp = 0x80; cp <= 0x10FFFF; ++cp) {
        // Surrogates are not characters of their own and have no valid UTF-8 form.
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        std::string c;
        appendUTF8(c, cp);
        if (!standaloneGraphemeClusters(c)) continue;
        ++standalone;
        const std::string text = "a" + c + "b" + c + c + "\n" + c;
        ASSERT_TRUE(agrees(text)) << std::hex << static_cast<std::uint32_t>(cp);
    }
    EXPECT_GT(standalone, 100'000u);
    // A declined text gives an empty result, not a count of zero, and the caller must then use the
    // full segmentation.
    EXPECT_FALSE(standaloneGraphemeClusters("e\u0301"));
    EXPECT_FALSE(standaloneGraphemeClusters("\U0001F600"));
    EXPECT_FALSE(standaloneGraphemeClusters("a\xFF"));

    const std::vector<std::string> pool = {"a", "Z", " ", "\r", "\n", "\t", "\x01", "\u00E9", "\u2014", "\u00A0",
                                           "\u0085", "\uFFFD", "\u4E2D", "\u0416", "\u0301", "\u200D", "\u0600",
                                           "\uAC00", "\u1100", "\U0001F1E9", "\U0001F468", "\u00A9", "\u0915\u094D"};
    std::mt19937 rng(7);
    for (int i = 0; i < 20'000; ++i) {
        std::string text;
        const int n = static_cast<int>(rng() % 12);
        for (int k = 0; k < n; ++k) text += pool[rng() % pool.size()];
        // About half of the texts lose their end. The new length is between 0 and size - 1, so at
        // least one byte goes and the cut can fall inside a multi-byte sequence.
        if (!text.empty() && rng() % 2) text.resize(rng() % text.size());
        ASSERT_TRUE(agrees(text)) << testing::PrintToString(text);
    }
    // A lead byte cut off at the end is answered, while the "\xFF" above is declined. The clusters
    // are a, b, CR LF and the lone byte, which begins at 1 + 1 + 2 = 4.
    auto clusters = standaloneGraphemeClusters("ab\r\n\xC3");
    ASSERT_TRUE(clusters);
    EXPECT_EQ(clusters->count, 4u);
    EXPECT_EQ(clusters->lastStart, 4u);
}

TEST(Unicode, CaseMappingAndFolding) {
    // Upper case can lengthen a text: six characters become seven here, so a result must not be
    // assumed to fit its source character for character.
    EXPECT_EQ(toUpper("stra\u00DFe"), "STRASSE");
    EXPECT_EQ(toLower("\u00C4BC"), "\u00E4bc");
    EXPECT_EQ(toUpper("i"), "I");  // root locale, not Turkish
    EXPECT_EQ(caseFold("Stra\u00DFe"), "strasse");
    // The capital and the final sigma fold to the same letter, which lower-casing alone would not
    // give for the final form.
    EXPECT_EQ(caseFold("\u03A3\u03C2"), "\u03C3\u03C3");
    EXPECT_EQ(caseFold("ABC"), "abc");
}

TEST(Unicode, Normalisation) {
    EXPECT_EQ(toNFC("e\u0301"), "\u00E9");
    EXPECT_EQ(toNFD("\u00E9"), "e\u0301");
    EXPECT_TRUE(canonicallyEquivalent("caf\u00E9", "cafe\u0301"));
    EXPECT_TRUE(canonicallyEquivalent("\u212B", "\u00C5"));  // Angstrom sign
    EXPECT_FALSE(canonicallyEquivalent("\uFB01", "fi"));     // compatibility only
    EXPECT_FALSE(canonicallyEquivalent("a", "A"));
}

TEST(Unicode, MalformedInputIsReplacement) {
    // The literal is in two parts because a hex escape takes in all hex digits that follow:
    // "\xFFb" would be read as one escape, with b as its last digit.
    const std::string bad =
        "a\xFF"
        "b";
    EXPECT_EQ(codePointCount(bad), 3u);
    EXPECT_EQ(toUpper(bad), "A\uFFFDB");
}

TEST(NumberText, MatchesPrintf) {
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> mant(-10, 10);
    // The range reaches past both ends of double: low exponents give subnormal numbers or zero,
    // and a product such as 9 * 10^308 is infinite and skipped.
    std::uniform_int_distribution<int> expo(-320, 308);
    const char convs[] = {'f', 'e', 'E', 'g', 'G'};
    for (int i = 0; i < 3000; ++i) {
        double x = mant(rng) * std::pow(10.0, expo(rng));
        if (!std::isfinite(x)) continue;
        for (char conv : convs) {
            for (int prec : {0, 1, 6, 14, 15, 17}) {
                // The f conversion writes out the whole integer part; this bound keeps it to 31
                // digits.
                if (conv == 'f' && std::fabs(x) > 1e30) continue;
                char fmt[16];
                // Builds the format itself, for example "%.14g" for precision 14 and conversion g.
                std::snprintf(fmt, sizeof fmt, "%%.%d%c", prec, conv);
                char buf[512];
                std::snprintf(buf, sizeof buf, fmt, x);
                ASSERT_EQ(formatDouble(x, conv, prec), buf) << fmt << " " << x;
            }
        }
    }
    // The case of the conversion letter decides the case of the word, and the sign of infinity and
    // of zero is kept.
    EXPECT_EQ(formatDouble(INFINITY, 'G', 15), "INF");
    EXPECT_EQ(formatDouble(-INFINITY, 'f', 2), "-inf");
    EXPECT_EQ(formatDouble(0.5, 'f', 0), "0");  // ties to even, as printf
    EXPECT_EQ(formatDouble(1.5, 'f', 0), "2");
    EXPECT_EQ(formatDouble(-0.0, 'G', 15), "-0");
}

// The whole text must be a number: at most one sign, at least one digit, and digits after an
// exponent mark. Blanks, commas, hex and the words inf and nan are refused. Overflow gives
// nothing, but underflow gives zero.
TEST(NumberText, ParseDouble) {
    struct Case {
        const char* text;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {"1", 1},    {"+1", 1},       {"-1.5", -1.5},    {".5", 0.5},
        {"5.", 5},   {"1e3", 1000},   {"1E+3", 1000},    {"1e-3", 0.001},
        {"", {}},    {"+", {}},       {"-", {}},         {".", {}},
        {"e5", {}},  {"1e", {}},      {"1e+", {}},       {"+-1", {}},
        {"--1", {}}, {" 1", {}},      {"1 ", {}},        {"inf", {}},
        {"nan", {}}, {"0x1p3", {}},   {"1e999", {}},     {"-1e999", {}},
        {"1,5", {}}, {"1e-400", 0.0}, {"0e999999", 0.0}, {"000.000e-99999", 0.0},
    };
    for (const auto& c : cases) EXPECT_EQ(parseDouble(c.text), c.expected) << "'" << c.text << "'";
    EXPECT_EQ(parseDouble("4.9406564584124654e-324"), std::numeric_limits<double>::denorm_min());
    EXPECT_EQ(parseDouble("1.7976931348623157e308"), std::numeric_limits<double>::max());
    // Zero and minus zero compare equal, so only the sign bit can show that underflow kept the
    // sign.
    EXPECT_TRUE(std::signbit(*parseDouble("-1e-400")));
    EXPECT_EQ(parseDouble("0.1"), 0.1);
}

TEST(NumberText, Integers) {
    EXPECT_EQ(formatInt(-42), "-42");
    EXPECT_EQ(parseInt64("+42"), 42);
    // The smallest value has a magnitude one above the largest, so the same digits parse with the
    // minus and are refused without it.
    EXPECT_EQ(parseInt64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(parseInt64("9223372036854775808"), std::nullopt);
    EXPECT_EQ(parseInt64("+-1"), std::nullopt);
    EXPECT_EQ(parseInt64(""), std::nullopt);
    EXPECT_EQ(parseInt64("12a"), std::nullopt);
    EXPECT_EQ(shortestDouble(0.1), "0.1");
}

TEST(Collator, CompareAndRules) {
    Collator en("en", "", Collator::Strength::tertiary);
    EXPECT_EQ(en.compare("a", "b"), -1);
    EXPECT_EQ(en.compare("b", "a"), 1);
    EXPECT_EQ(en.compare("a", "a"), 0);
    EXPECT_EQ(en.compare("e\u0301", "\u00E9"), 0);  // normalisation on
    Collator primary("en", "", Collator::Strength::primary);
    // Primary strength compares base letters only, so both the accent and the case are ignored.
    EXPECT_EQ(primary.compare("a", "\u00C1"), 0);
    Collator tailored("en", "&z<'_'", Collator::Strength::tertiary);
    // The rule puts the underscore directly after z; a rule that resets to nothing, as below,
    // makes the constructor throw.
    EXPECT_EQ(tailored.compare("_", "z"), 1);
    EXPECT_THROW(Collator("en", "&", Collator::Strength::tertiary), std::runtime_error);
}
