// The editing keys as tables: each case is a text with its selection marked (‸ a caret, «…» a selection) and
// the text and selection after the key, so the replacement and the new selection are checked together.

#include <string>

#include <gtest/gtest.h>

#include "FeaturePython/PythonEditing.hpp"
#include "Platform/Text/Unicode.hpp"

using namespace FeaturePython;
using namespace FeaturePython::PythonEditing;

namespace {

// Runs each editing function on a marked text and compares the marked result. parse() strips the
// marks into plain text and a selection, the function under test returns an edit, and after()
// applies that edit and puts the marks back, so one string comparison covers both text and
// selection. The completion and bracket tests use only the caret position, and the line range test
// passes offsets directly. Positions count UTF-16 units, and each mark is a single unit that no
// test text may contain for itself.
constexpr char16_t caretMark = u'‸', openMark = u'«', closeMark = u'»';

struct Marked {
    std::u16string text;
    TextRange selection;
};

// Offsets are taken from the text collected so far, so the marks themselves never count: "a =
// «bc»" gives location 4 and length 2.
Marked parse(std::u16string_view marked) {
    Marked out;
    std::size_t start = 0;
    for (char16_t c : marked) {
        if (c == caretMark) {
            out.selection = {out.text.size(), 0};
        } else if (c == openMark) {
            start = out.text.size();
        } else if (c == closeMark) {
            out.selection = {start, out.text.size() - start};
        } else {
            out.text.push_back(c);
        }
    }
    return out;
}

std::string mark(std::u16string text, TextRange selection) {
    if (selection.length == 0) {
        text.insert(selection.location, 1, caretMark);
    } else {
        // The closing mark goes in first, since inserting the opening one would shift the end by a
        // unit.
        text.insert(selection.end(), 1, closeMark);
        text.insert(selection.location, 1, openMark);
    }
    return Platform::fromUTF16(text);
}

// The edit's range refers to the text before the change, its selection to the text after it.
std::string after(const Edit& edit, std::u16string text) {
    text.replace(edit.range.location, edit.range.length, edit.replacement);
    return mark(text, edit.selection);
}

// Serves the functions that always return an edit; backspace may return none and has its own loop.
template <typename Op>
void check(Op op, std::initializer_list<std::pair<const char16_t*, const char16_t*>> cases) {
    for (const auto& [before, expected] : cases) {
        const auto in = parse(before);
        EXPECT_EQ(after(op(in.text, in.selection), in.text), Platform::fromUTF16(expected)) << Platform::fromUTF16(before);
    }
}

TEST(Editing, ReturnIndentsByTheCodeBeforeTheCaret) {
    // An opening colon or bracket adds four columns, even after return, and a # inside a string
    // starts no comment. A finished return goes back four, from 4 to 0, but one at indent 2 stays
    // there. A leading tab counts as four columns and comes out as spaces, so the line after "\tif
    // x:" gets eight. With the caret inside the indent, only the spaces before it are copied.
    check(newline, {
        {u"def f(x):  # note‸", u"def f(x):  # note\n    ‸"},
        {u"  x = 'a#b' (‸", u"  x = 'a#b' (\n      ‸"},
        {u"    return x‸", u"    return x\n‸"},
        {u"  return‸", u"  return\n  ‸"},
        {u"    returned = 1‸", u"    returned = 1\n    ‸"},
        {u"\tif x:‸", u"\tif x:\n        ‸"},
        {u"    return (‸", u"    return (\n        ‸"},
        {u"  ‸  x", u"  \n  ‸  x"},
        {u"    a = «bc»", u"    a = \n    ‸"},
    });
}

TEST(Editing, TabAndShiftTabMoveToStopsAndShiftBlocks) {
    // Tab fills up to the next multiple of four: from column 6 it adds two spaces, from column 4 a
    // full four.
    check(tab, {
        {u"abcdef‸", u"abcdef  ‸"},
        {u"‸x", u"    ‸x"},
        {u"abcd‸", u"abcd    ‸"},
        {u"😀‸", u"😀  ‸"},  // two UTF-16 units before the caret
        {u"«a\nb»\n", u"«    a\n    b»\n"},
        {u"«a\n  \nb»", u"«    a\n  \n    b»"},  // blank lines get no trailing spaces
    });
    // Shift-Tab takes away up to four columns rather than stopping at a multiple of four, so six
    // spaces become two. Blank lines in a block lose their spaces as well.
    check(backTab, {
        {u"  \tx‸", u"x‸"},
        {u"      x‸", u"  x‸"},
        {u"«    a\n  \n\tb»", u"«a\n\nb»"},
        {u"  ‸x", u"‸x"},
    });
}

TEST(Editing, BackspaceReturnsToThePreviousStopOnlyInLeadingSpaces) {
    // A null expectation means that no edit is returned. Six spaces go back to four, but at five
    // the previous stop is just one space away, so there is nothing special to do.
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"        ‸", u"    ‸"},
        {u"      ‸", u"    ‸"},
        {u"  x‸", nullptr},
        {u"     ‸", nullptr},
        {u"‸", nullptr},
        {u"«    »", nullptr},
    };
    for (const auto& [before, expected] : cases) {
        const auto in = parse(before);
        const auto edit = backspace(in.text, in.selection);
        if (!expected) {
            EXPECT_FALSE(edit) << Platform::fromUTF16(before);
        } else {
            ASSERT_TRUE(edit) << Platform::fromUTF16(before);
            EXPECT_EQ(after(*edit, in.text), Platform::fromUTF16(expected));
        }
    }
}

TEST(Editing, CommentToggleLinesUpAtTheLeastIndentAndRestores) {
    // The # goes in at the smallest indent of the lines that are not blank, here 2, so "    b"
    // becomes "  #   b". Uncommenting removes one space after the # at most, which keeps deeper
    // indents intact. In the blank case the text stays, but the selection is pulled back from the
    // start of the next line.
    check(toggleComment, {
        {u"«  a\n\n    b»", u"«  # a\n\n  #   b»"},
        {u"«  # a\n\n  #   b»", u"«  a\n\n    b»"},
        {u"#a‸", u"a‸"},
        {u"#  a‸", u" a‸"},
        {u"x = 1‸", u"# x = 1‸"},
        {u"«a\n# b»", u"«# a\n# # b»"},  // a mixed block is commented
        {u"«  \n»", u"«  »\n"},           // only blank lines: unchanged
    });
}

TEST(Editing, CompletionsFollowTheDotAndThePrefix) {
    struct Case {
        std::u16string text;
        std::vector<std::u16string> expected;
    };
    // Both lists are in the order in which they must be offered, because the comparison is by
    // position.
    const std::vector<std::u16string> module{u"active_sheet()", u"sheet(",     u"sheets()",
                                             u"selection()",    u"show(",      u"CellError",
                                             u"ZelkError",      u"to_serial(", u"from_serial("},
        object{u"range(",     u"used_range()", u"name",   u"values",         u"value",   u"to_dataframe()",
               u"to_numpy()", u"to_polars()",  u"write(", u"write_formula(", u"address", u"shape"};
    auto then = [](std::vector<std::u16string> first, std::initializer_list<std::u16string> more) {
        first.insert(first.end(), more);
        return first;
    };
    // Supplies active_sheet and bar as attribute names; quiet stands in a comment and must not be
    // offered.
    const std::u16string script = u"import zelk\ns = zelk.active_sheet()\nx = s.bar  # s.quiet\n";
    // The module list needs the exact name zelk before the dot: myzelk, zelk.sheet and the alias z
    // all get the object list. Without a dot, the words come from the script's code and from
    // Python's own, an empty prefix offers nothing, and words in strings or comments are left out.
    const Case cases[] = {
        {u"zelk.‸", module},
        {u"zelk.s‸", {u"sheet(", u"sheets()", u"selection()", u"show("}},
        {u"zelk.active_d‸", {}},  // the older names work but are not offered
        {u"x = zelk.showing\nzelk.sho‸",
         {u"show("}},  // the module's own list only, none of the script's names
        // After any other name: what a sheet or a range has, then the script's attribute names, sorted.
        {script + u"foo.‸", then(object, {u"active_sheet", u"bar"})},
        {script + u"s.‸", then(object, {u"active_sheet", u"bar"})},
        {script + u"s.b‸", {u"bar"}},
        {u"rng = zelk.selection()\nrng.s‸", {u"shape", u"selection"}},
        {u"a.values\nb.va‸", {u"values", u"value"}},  // a name of both lists once, the typed word not at all
        {u"myzelk.s‸", {u"shape"}},
        {u"zelk.sheet.r‸", {u"range("}},
        {u"import zelk as z\nz.to_‸", {u"to_dataframe()", u"to_numpy()", u"to_polars()"}},
        {u"df.head()\nt.he‸", {u"head"}},
        {u"x = 1\n‸", {}},
        {u"# lonely\ns = 'quoted'\nq‸", {}},
        {u"import pandas as pd\npa‸", {u"pandas", u"pass"}},
        {u"Tr‸", {u"True"}},
    };
    for (const auto& c : cases) {
        const auto in = parse(c.text);
        EXPECT_EQ(completions(in.text, partialWord(in.text, in.selection.location)), c.expected)
            << Platform::fromUTF16(c.text);
    }
}

TEST(Editing, BracketPairsSkipStringsAndComments) {
    struct Case {
        const char16_t* text;
        std::optional<BracketPair> pair;
    };
    // Between two brackets the one before the caret wins: in f(a)(b) with the caret at 4, the
    // closing one at 3 pairs with 1. A bracket after the caret counts when none stands before it.
    const Case cases[] = {
        {u"f(a)‸(b)", BracketPair{1, 3}},
        {u"‸(a, [b])", BracketPair{0, 7}},
        {u"(a, ')')‸", BracketPair{0, 7}},
        {u"x = '(‸'", std::nullopt},
        {u"# (‸\n)", std::nullopt},
        {u"f(‸", std::nullopt},
        {u"😀(‸)", BracketPair{2, 3}},
        {u"‸", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto in = parse(c.text);
        EXPECT_EQ(matchingBracket(in.text, in.selection.location), c.pair) << Platform::fromUTF16(c.text);
    }
}

// Lines are numbered from 1, and a number outside the text gives no range. rangeOfLine leaves the
// line break out, whereas lineRange includes it: a caret between CR and LF still belongs to the
// first line, giving 0 to 3.
TEST(Editing, RangeOfLineCountsTheEmptyLastLine) {
    EXPECT_EQ(rangeOfLine(0, u"a"), std::nullopt);
    EXPECT_EQ(rangeOfLine(2, u"a"), std::nullopt);
    EXPECT_EQ(rangeOfLine(2, u"a\n"), (TextRange{2, 0}));
    EXPECT_EQ(rangeOfLine(1, u"a\r\n"), (TextRange{0, 1}));
    EXPECT_EQ(rangeOfLine(3, u"a\nbc\r\nd"), (TextRange{6, 1}));
    EXPECT_EQ(lineRange(u"a\r\nb", {2, 0}), (TextRange{0, 3}));
}

}  // namespace
