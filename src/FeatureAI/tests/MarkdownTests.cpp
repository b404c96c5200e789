/*
 * Pins down how Markdown becomes blocks and styled runs, also while the text is still arriving.
 * MarkdownParser works on whole text, and its line helpers are tested on their own as well.
 * MarkdownStream takes the text in pieces and must agree with the parser on the same prefix, so a
 * change to the parser's rules has to hold for the stream too. RefreshThrottle is driven with
 * times passed in, so its test never sleeps.
 */
#include <gtest/gtest.h>

#include "FeatureAI/Markdown.hpp"

using namespace FeatureAI;
using B = MarkdownBlock;
using Item = MarkdownBlock::ListItem;

namespace {

struct BlockCase {
    const char* name;
    std::string text;
    std::vector<B> blocks;
};

}  // namespace

// What a line means depends on what is open before it: "---" is a rule at the start or after a
// blank line, but joins a paragraph that is still open.
TEST(MarkdownParser, Blocks) {
    // A list item ends with its level: two leading spaces give 1, a tab gives 2. The last argument
    // of a code block tells whether its closing fence was seen. The header sets a table's width:
    // with two columns, the row of 1, 2 and 3 loses the 3, and the row with 4 gains an empty cell.
    const std::vector<BlockCase> cases = {
        {"empty", "", {}},
        {"blank lines only", "\n  \n\t\n", {}},
        {"paragraph then dashes joins", "text\n---", {B::paragraph("text\n---")}},
        {"dashes at the start are a rule", "---\ntext", {B::rule(), B::paragraph("text")}},
        {"dashes after a blank line", "text\n\n---", {B::paragraph("text"), B::rule()}},
        {"spaced dashes are a bullet", "- - -", {B::bullet({{"•", "- -", 0}})}},
        {"stars are a rule", "***", {B::rule()}},
        {"spaced stars are a bullet", "* * *", {B::bullet({{"•", "* *", 0}})}},
        {"hash and a word", "#word", {B::paragraph("#word")}},
        {"seven hashes", "####### word", {B::paragraph("####### word")}},
        {"six hashes", "###### word", {B::heading(6, "word")}},
        {"indented heading", "  ## word", {B::heading(2, "word")}},
        {"closing hashes stay", "# Title ##", {B::heading(1, "Title ##")}},
        {"heading flushes a paragraph", "intro\n# Head", {B::paragraph("intro"), B::heading(1, "Head")}},
        {"unclosed fence", "```json\n{", {B::code("json", "{", false)}},
        {"closed fence", "```json\n{\n```", {B::code("json", "{", true)}},
        {"fence without tag, text after", "```\na\n\nb\n```  trailing\nafter",
         {B::code(std::nullopt, "a\n\nb", true), B::paragraph("after")}},
        {"tilde fence keeps backticks", "~~~\n```\n~~~", {B::code(std::nullopt, "```", true)}},
        {"fourth backtick joins the tag", "````py\nx", {B::code("`py", "x", false)}},
        {"table pads and truncates", "| a | b |\n|---|:-:|\n| 1 | 2 | 3 |\n| 4 |\nplain",
         {B::table({"a", "b"}, {{"1", "2"}, {"4", ""}}), B::paragraph("plain")}},
        {"escaped bar in a header cell", "| a \\| b |\n| --- |", {B::table({"a | b"}, {})}},
        {"separator without a bar is no table", "a | b\n---", {B::paragraph("a | b\n---")}},
        {"numbered with parentheses", "1) one\n2) two", {B::numbered({{"1.", "one", 0}, {"2.", "two", 0}})}},
        {"bullets then a numbered list", "- a\n  - b\n1. c",
         {B::bullet({{"•", "a", 0}, {"•", "b", 1}}), B::numbered({{"1.", "c", 0}})}},
        {"indented numbered item stays in a bullet list", "- a\n  1. b", {B::bullet({{"•", "a", 0}, {"1.", "b", 1}})}},
        {"continuation line", "- a\n  more", {B::bullet({{"•", "a more", 0}})}},
        {"margin line ends the list", "- a\nmore", {B::bullet({{"•", "a", 0}}), B::paragraph("more")}},
        {"tab before a bullet", "\t- a", {B::bullet({{"•", "a", 2}})}},
        {"blank line splits lists", "1. a\n\n2. b", {B::numbered({{"1.", "a", 0}}), B::numbered({{"2.", "b", 0}})}},
        {"lone dash is text, dash and space an empty item", "-\n\n- ", {B::paragraph("-"), B::bullet({{"•", "", 0}})}},
        {"number and point is text until a space follows", "1.\n\n1. ", {B::paragraph("1."), B::numbered({{"1.", "", 0}})}},
        {"year is not an item", "2024. was a year", {B::paragraph("2024. was a year")}},
        {"arabic-indic digit", "٣. three", {B::numbered({{"٣.", "three", 0}})}},
        {"indented paragraph keeps spaces", "  indented", {B::paragraph("  indented")}},
        {"quote", "> one\n>two\nplain", {B::quote("one\ntwo"), B::paragraph("plain")}},
        {"nested quote marker stays", ">> deep", {B::quote("> deep")}},
        {"crlf lines", "a\r\nb\r\n\r\n# h", {B::paragraph("a\nb"), B::heading(1, "h")}},
        {"no-break space trims", "\u00a0#\u00a0x\u00a0", {B::paragraph("\u00a0#\u00a0x\u00a0")}},
    };
    for (const auto& c : cases) EXPECT_EQ(MarkdownParser::parse(c.text), c.blocks) << c.name;
}

TEST(MarkdownParser, ListMarkersCellsAndSeparators) {
    using M = MarkdownParser::ListMarker;
    // A marker needs a space behind it. Here a letter, a digit and a second star follow instead.
    EXPECT_EQ(MarkdownParser::listMarker("-word"), std::nullopt);
    EXPECT_EQ(MarkdownParser::listMarker("3.5 metres"), std::nullopt);
    EXPECT_EQ(MarkdownParser::listMarker("**bold**"), std::nullopt);
    // The fields are marker, text, level and whether the item is numbered. One space after the
    // marker is consumed and a second stays in the text. Three leading spaces still give level 1,
    // and "12)" is written "12.".
    EXPECT_EQ(MarkdownParser::listMarker("+  two spaces"), (M{"•", " two spaces", 0, false}));
    EXPECT_EQ(MarkdownParser::listMarker("   12) x"), (M{"12.", "x", 1, true}));

    EXPECT_EQ(MarkdownParser::cells("|"), std::vector<std::string>{""});
    // With the C++ escapes undone, the doubled backslash becomes one, and the escaped bar is text
    // in the second cell instead of closing it.
    EXPECT_EQ(MarkdownParser::cells("a \\\\ b | c \\|"), (std::vector<std::string>{"a \\ b", "c |"}));
    EXPECT_EQ(MarkdownParser::cells("x\\"), std::vector<std::string>{"x"});

    // One dash a cell is enough and outer bars are optional, but some bar must be there. The
    // refused lines have no bar, a letter, a tab between bars, or no dash.
    for (const char* yes : {"|---|:--:|", "--- | ---", "|-|"}) EXPECT_TRUE(MarkdownParser::isTableSeparator(yes)) << yes;
    for (const char* no : {"---", "|-a-|", "|---|\t|---|", "| |"}) EXPECT_FALSE(MarkdownParser::isTableSeparator(no)) << no;
}

TEST(MarkdownInline, LinksAndStyles) {
    using R = MarkdownInline::Run;
    auto link = [](std::string text, std::string to) {
        R r = R::plain(std::move(text));
        r.link = std::move(to);
        return r;
    };
    auto suffix = [](std::string to) {
        R r = R::plain(" (" + to + ")");
        r.addressSuffix = true;
        return r;
    };
    EXPECT_EQ(MarkdownInline::styled("see [docs](https://x.org/a)"),
              (std::vector<R>{R::plain("see "), link("docs", "https://x.org/a"), suffix("https://x.org/a")}));
    // No suffix follows when the text already shows the address, in full or without its scheme.
    EXPECT_EQ(MarkdownInline::styled("<https://x.org>"), (std::vector<R>{link("https://x.org", "https://x.org")}));
    EXPECT_EQ(MarkdownInline::styled("[x.org/a](https://x.org/a)"), (std::vector<R>{link("x.org/a", "https://x.org/a")}));
    // An address that is not a web link is dropped and its text stays, merged with its plain
    // neighbours into a single run.
    EXPECT_EQ(MarkdownInline::styled("[mail](mailto:a@b.c) [rel](docs/a)"), (std::vector<R>{R::plain("mail rel")}));
    EXPECT_EQ(MarkdownInline::styled("[file](FILE:///etc/passwd)"), (std::vector<R>{R::plain("file")}));

    // A link whose text is partly bold gets a suffix after each part.
    auto parts = MarkdownInline::styled("[**a** b](https://h.io)");
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_TRUE(parts[0].strong);
    EXPECT_TRUE(parts[1].addressSuffix);
    EXPECT_EQ(parts[2].text, " b");
    EXPECT_TRUE(parts[3].addressSuffix);

    // Unclosed strong emphasis stays literal until its closing pair arrives.
    EXPECT_EQ(MarkdownInline::styled("**bold"), (std::vector<R>{R::plain("**bold")}));
    auto closed = MarkdownInline::styled("**bold** and `code` ~~gone~~ *it*");
    // The text between the styles counts too: " and " and two single spaces are runs 1, 3 and 5,
    // which puts the styled ones at 0, 2, 4 and 6.
    ASSERT_EQ(closed.size(), 7u);
    EXPECT_TRUE(closed[0].strong);
    EXPECT_TRUE(closed[2].code);
    EXPECT_TRUE(closed[4].strikethrough);
    EXPECT_TRUE(closed[6].emphasis);

    EXPECT_TRUE(MarkdownInline::isWebLink("HTTPS://a"));
    EXPECT_FALSE(MarkdownInline::isWebLink("javascript:alert(1)"));
    EXPECT_FALSE(MarkdownInline::isWebLink("//a"));
}

// Whatever the fragment size, the streamed blocks after every fragment equal a fresh parse of the text so
// far: the stream never keeps a block that later text changes.
TEST(MarkdownStream, EveryPrefixMatchesAFreshParse) {
    // Several lines change meaning as the text grows: a row with bars becomes a table header only
    // once its separator arrives. The first CRLF sits at bytes 9 and 10, so steps 1, 2 and 10 cut
    // it in half.
    const std::string answer =
        "# Squares\r\nHere is the plan:\n1. read A2:A5\n2) write\n   the squares\n\n"
        "| a | b |\n|--|--|\n| 1 | 1 |\n| 2 | 4 \\| x |\nafter the table\n---\n"
        "```python\nfor x in range(4):\n\n    print(x * x)\n```\n> quoted\n> more\n- a\n  - b\n"
        "text [link](https://example.com) **bold\n~~~\n```\n~~~\n#no heading\n";
    for (std::size_t step : {1u, 2u, 3u, 10u, 37u}) {
        MarkdownStream stream;
        for (std::size_t at = 0; at < answer.size(); at += step) {
            stream.append(std::string_view(answer).substr(at, step));
            const std::string prefix = answer.substr(0, std::min(answer.size(), at + step));
            // Checked after every fragment, since later text could hide a block that was wrong for
            // a while.
            ASSERT_EQ(stream.blocks(), MarkdownParser::parse(prefix)) << "step " << step << " at " << at;
        }
    }
    MarkdownStream stream;
    // update() takes the whole text, not an addition. Reading blocks() before the next update
    // makes the stream parse this text first, so there is an earlier result to throw away.
    stream.update("abc\n\n- x");
    (void)stream.blocks();
    stream.update("different");  // not an extension: parsed afresh
    EXPECT_EQ(stream.blocks(), std::vector<B>{B::paragraph("different")});
}

TEST(RefreshThrottle, AtMostOnePerInterval) {
    RefreshThrottle throttle(std::chrono::milliseconds(50));
    const auto t0 = RefreshThrottle::Clock::time_point{} + std::chrono::seconds(10);
    EXPECT_TRUE(throttle.admit(t0));
    EXPECT_FALSE(throttle.admit(t0 + std::chrono::milliseconds(49)));
    // The refusal at 49 ms does not push the limit back: it counts from the last admitted call,
    // and exactly 50 ms is already enough.
    EXPECT_EQ(throttle.nextAllowed(), t0 + std::chrono::milliseconds(50));
    EXPECT_TRUE(throttle.admit(t0 + std::chrono::milliseconds(50)));
}
