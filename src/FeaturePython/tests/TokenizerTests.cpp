// The colouring tokenizer over tables of sources: every token written as kind@location+length over UTF-16
// units, so a wrong span, a missed token or an extra one shows in the failure line.

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "FeaturePython/PythonTokenizer.hpp"
#include "Platform/Text/Unicode.hpp"

using namespace FeaturePython;
using namespace FeaturePython::PythonTokenizer;

namespace {

std::string show(std::u16string_view source) {
    std::string out;
    for (const auto& t : tokenize(source)) {
        if (!out.empty()) out += ' ';
        out += std::string(kindName(t.kind)) + "@" + std::to_string(t.range.location) + "+" + std::to_string(t.range.length);
    }
    return out;
}

struct Case {
    const char16_t* source;
    const char* tokens;
};

TEST(Tokenizer, ClassifiesWordsNumbersCommentsAndDecorators) {
    const Case cases[] = {
        {u"", ""},
        {u" \t\n\r\n", ""},
        {u"print(len(x))", "builtin@0+5 builtin@6+3"},
        {u"obj.print", ""},
        {u"obj . print", ""},
        {u"def f(): pass", "keyword@0+3 definition@4+1 keyword@9+4"},
        {u"class C:", "keyword@0+5 definition@6+1"},
        {u"async def run", "keyword@0+5 keyword@6+3 definition@10+3"},
        {u"def\n  name", "keyword@0+3 definition@6+4"},
        {u"match x:", "keyword@0+5"},
        {u"a; match x:", "keyword@3+5"},
        {u"x = match(y)", ""},
        {u"  case 1:", "keyword@2+4 number@7+1"},
        {u"True None self __name__ true", "constant@0+4 constant@5+4 constant@10+4 constant@15+8"},
        {u"@app.route('/')", "decorator@0+10 string@11+3"},
        {u"a @ b", ""},
        {u"x = 1  # note\ny", "number@4+1 comment@7+6"},
        {u"# note\rprint(1)", "comment@0+6 builtin@7+5 number@13+1"},  // Python ends the line at a lone CR
        {u"s = 'a#b'", "string@4+5"},
        {u"0x1F 0o17 0b1010 1_000 3.14 .5 1e-5 2E+10 1.5j 1.",
         "number@0+4 number@5+4 number@10+6 number@17+5 number@23+4 number@28+2 number@31+4 number@36+5 number@42+4 "
         "number@47+2"},
        {u"1e", "number@0+1"},
        {u"1.x", "number@0+2"},
        {u"größe = 1", "number@8+1"},
        {u"x😀y if", "keyword@5+2"},
        {u"😀 if", "keyword@3+2"},
    };
    for (const auto& c : cases) EXPECT_EQ(show(c.source), c.tokens) << Platform::fromUTF16(c.source);
}

TEST(Tokenizer, StringsWithPrefixesEscapesAndMissingEnds) {
    const Case cases[] = {
        {u"'ab\ncd'", "string@0+3 string@6+1"},
        {u"'''a\nb''' x", "string@0+9"},
        {u"\"open to the end", "string@0+16"},
        {u"'a\\'b'", "string@0+6"},
        {u"r'a\\'b'", "string@0+7"},
        {u"rb'x' Rb'x' u'x' t'x'", "string@0+5 string@6+5 string@12+4 string@17+4"},
        {u"abc'x'", "string@3+3"},
        {u"if'x'", "keyword@0+2 string@2+3"},
        {u"'''a''b'''", "string@0+10"},
    };
    for (const auto& c : cases) EXPECT_EQ(show(c.source), c.tokens) << Platform::fromUTF16(c.source);
}

TEST(Tokenizer, FormattedStringsNestedEscapedAndUnterminated) {
    const Case cases[] = {
        {u"f'a{b}c'", "string@0+3 interpolation@3+3 string@6+2"},
        {u"f'{a}{{b}}'", "string@0+2 interpolation@2+3 string@5+6"},
        {u"f'{a[{b}]}'", "string@0+2 interpolation@2+8 string@10+1"},
        // A line break inside the braces of a one-line string: no field, and the string ends at the break.
        {u"f'{a\n}'", "string@0+4 string@6+1"},
        // In a long string the field may span lines.
        {u"f'''{a\n}'''", "string@0+4 interpolation@4+4 string@8+3"},
        // An opening brace without a match is body; the braces after it still pair up.
        {u"f'{ {x}'", "string@0+4 interpolation@4+3 string@7+1"},
        {u"f\"\"\"{ { {", "string@0+9"},
        // Quotes are not considered while counting, as in a field that holds a string.
        {u"f'{d[\"k\"]}'", "string@0+2 interpolation@2+8 string@10+1"},
        // An escaped brace never opens a field; a plain string has none.
        {u"f'\\{a}'", "string@0+7"},
        {u"'{a}'", "string@0+5"},
        {u"F'😀{x}'", "string@0+4 interpolation@4+3 string@7+1"},
    };
    for (const auto& c : cases) EXPECT_EQ(show(c.source), c.tokens) << Platform::fromUTF16(c.source);
}

TEST(Tokenizer, WordSetsAreSortedAndComplete) {
    for (auto set : {keywords(), constants(), builtins()}) EXPECT_TRUE(std::ranges::is_sorted(set));
    EXPECT_EQ(keywords().size(), 34u);
    EXPECT_EQ(constants().size(), 8u);
    EXPECT_EQ(builtins().size(), 64u);
}

TEST(Tokenizer, AdversarialBracesStayLinear) {
    // 100,000 unmatched braces in a long formatted string: one pass, one string token (a quadratic search
    // from each brace would not finish within the test's time).
    std::u16string source = u"f\"\"\"";
    for (int i = 0; i < 100000; ++i) source += u"{ ";
    const auto tokens = tokenize(source);
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].range.length, source.size());
}

}  // namespace
