// The inline Markdown reader: each case is a text and the runs it gives, written compactly as
// "text" with markers for the attributes of each run (E emphasis, S strong, C code, X strikethrough,
// L<url> link).

#include <gtest/gtest.h>

#include "DiduzUI/Markdown/InlineMarkdown.hpp"

using namespace DiduzUI::Markdown;

namespace {

std::string show(const std::vector<InlineRun>& runs) {
    std::string out;
    for (const auto& r : runs) {
        std::string marks;
        if (r.emphasis) marks += "E";
        if (r.strong) marks += "S";
        if (r.code) marks += "C";
        if (r.strikethrough) marks += "X";
        if (r.image) marks += "I";
        if (r.link) marks += "L<" + *r.link + ">";
        out += marks.empty() ? "[" + r.text + "]" : marks + "[" + r.text + "]";
    }
    return out;
}

struct Case {
    const char* text;
    const char* runs;
};

TEST(InlineMarkdown, ReadsCommonMarkInlineSyntax) {
    const Case cases[] = {
        // plain text and whitespace kept as written
        {"plain  text\n second", "[plain  text\n second]"},
        // emphasis and strong, nested both ways
        {"*a* and _b_", "E[a][ and ]E[b]"},
        {"**bold** __too__", "S[bold][ ]S[too]"},
        {"***both***", "ES[both]"},
        {"*outer **inner** outer*", "E[outer ]ES[inner]E[ outer]"},
        {"**outer *inner* outer**", "S[outer ]ES[inner]S[ outer]"},
        // unclosed and unmatched markers stay literal
        {"**open without close", "[**open without close]"},
        {"a * b * c", "[a * b * c]"},
        {"*a **b*", "[*a *]E[b]"},
        // underscores inside words are not emphasis; asterisks are
        {"snake_case_name", "[snake_case_name]"},
        {"in*side*word", "[in]E[side][word]"},
        // the rule of three
        {"*a**b*", "E[a**b]"},
        // strikethrough with one or two tildes, three are text
        {"~~gone~~ ~x~ ~~~no~~~", "X[gone][ ]X[x][ ~~~no~~~]"},
        // code spans: markers inside are literal, longer fences hold backticks, one space stripped
        {"`*not em*`", "C[*not em*]"},
        {"`` a`b ``", "C[a`b]"},
        {"` `` `", "C[``]"},
        {"`unclosed", "[`unclosed]"},
        {"``one` mismatched", "[``one` mismatched]"},
        // escapes
        {"\\*literal\\* \\[x\\]", "[*literal* [x]]"},
        {"back\\slash \\a", "[back\\slash \\a]"},
        // links, with parentheses balanced in the destination and a title
        {"[docs](https://example.com/a_(b))", "L<https://example.com/a_(b)>[docs]"},
        {"[t](https://x.org \"Title\") after", "L<https://x.org>[t][ after]"},
        {"[*em* link](http://e.com)", "EL<http://e.com>[em]L<http://e.com>[ link]"},
        {"[unbalanced](http://e.com/(x)", "[[unbalanced](http://e.com/(x)]"},
        {"[no destination] here", "[[no destination] here]"},
        {"[outer [inner](http://i.com)](http://o.com)", "[[outer ]L<http://i.com>[inner][](http://o.com)]"},
        {"![alt text](pic.png)", "IL<pic.png>[alt text]"},
        // autolinks
        {"see <https://zelk.example/path?q=1>", "[see ]L<https://zelk.example/path?q=1>[https://zelk.example/path?q=1]"},
        {"<me@example.com>", "L<mailto:me@example.com>[me@example.com]"},
        {"a < b > c", "[a < b > c]"},
        // emphasis does not cross a link's brackets
        {"*a [b* c](http://x.com)", "[*a ]L<http://x.com>[b* c]"},
    };
    for (const auto& c : cases) {
        const auto runs = parseInline(c.text);
        ASSERT_TRUE(runs) << c.text;
        EXPECT_EQ(show(*runs), c.runs) << c.text;
    }
}

TEST(InlineMarkdown, MalformedTextFollowsThePolicy) {
    const std::string bad = "caf\xC3 *x*";
    EXPECT_FALSE(parseInline(bad, FailurePolicy::fail));
    const auto plain = parseInline(bad, FailurePolicy::plainText);
    ASSERT_TRUE(plain);
    ASSERT_EQ(plain->size(), 1u);
    EXPECT_EQ(plain->front().text, bad);
    EXPECT_FALSE(plain->front().emphasis);
    EXPECT_TRUE(parseInline("")->empty());
}

}  // namespace
