/*
 * Splits formulas into coloured spans with FormulaHighlighter and checks the spans, the reference
 * list and the offsets. A helper turns each result into one line of text, so a case is a formula
 * and its expected line. Most inputs are valid, but unfinished ones matter as much, because
 * highlighting has to give spans for text that would not parse. The later tests cover another
 * separator syntax and offsets in UTF-16 units.
 */
#include <gtest/gtest.h>

#include <string>

#include "Audit/Formula/FormulaHighlighter.hpp"

namespace {

using Audit::FormulaHighlighter;
using DiduzCore::FormulaSyntax;

// Spans as "kind text" joined with "; " (the leading "=" operator left out), then " | " and the
// references as "colour sheet! range text".
std::string lexed(std::string_view formula, const FormulaSyntax& syntax = FormulaSyntax::canonical) {
    // Besides building the text, this checks for each formula that spans touch: every span must
    // start where the one before it ended, beginning at 0.
    auto r = FormulaHighlighter::highlight(formula, syntax);
    std::string out;
    std::int64_t covered = 0;
    for (const auto& s : r.spans) {
        EXPECT_EQ(s.location, covered) << formula;
        covered = s.end();
        // The string passed to find_first_not_of is a set of characters, not a word. It lets the
        // "=" be skipped when nothing or only a whitespace span came before it, as in "  =A1"
        // where it sits at offset 2. After a reference, "out" holds an "r", so a comparison "="
        // stays visible.
        if (s.kind == FormulaHighlighter::TokenKind::operator_ && s.text == "=" && s.location <= 2 &&
            out.find_first_not_of("whitespace ;") == std::string::npos)
            continue;
        if (!out.empty()) out += "; ";
        out += std::string(Audit::toString(s.kind)) + " " + s.text;
        if (s.colorIndex) out += " #" + std::to_string(*s.colorIndex);
    }
    out += " |";
    // A "-" stands in for the range when a reference has none, as with table columns or a bare
    // sheet name.
    for (const auto& ref : r.references)
        out += " " + std::to_string(ref.colorIndex) + " " + ref.sheet.value_or("") + "!" +
               (ref.range ? ref.range->a1() : "-") + " " + ref.text;
    return out;
}

TEST(FormulaHighlighter, TokensAndReferences) {
    struct Row {
        const char* formula;
        const char* expected;
    };
    // Spellings of the same cell share one colour and one entry: A1, a1 and $A$1 are all #0, while
    // Sheet1!A1 counts as another reference. The sheet limits decide between cell and name: XFD1
    // is in the last column, XFE1 is past it, and A1048577 is one row too low. A following "("
    // makes LOG10 and True functions. Unclosed strings and brackets run to the end of the text.
    const Row rows[] = {
        {"=SUM(A1:B2, 3)",
         "function SUM; punctuation (; reference A1:B2 #0; punctuation ,; whitespace  ; number 3; punctuation ) | 0 "
         "!A1:B2 A1:B2"},
        {"  =A1", "whitespace   ; reference A1 #0 | 0 !A1 A1"},
        {"A1+1", "reference A1 #0; operator +; number 1 | 0 !A1 A1"},
        {"", " |"},
        {"=A1+a1+$A$1", "reference A1 #0; operator +; reference a1 #0; operator +; reference $A$1 #0 | 0 !A1 A1"},
        {"=A1+Sheet1!A1", "reference A1 #0; operator +; reference Sheet1!A1 #1 | 0 !A1 A1 1 Sheet1!A1 Sheet1!A1"},
        {"=XFD1+XFE1", "reference XFD1 #0; operator +; name XFE1 | 0 !XFD1 XFD1"},
        {"=A1048577", "name A1048577 |"},
        {"=A0", "name A0 |"},
        {"=LOG10(2)", "function LOG10; punctuation (; number 2; punctuation ) |"},
        {"=3:3", "reference 3:3 #0 | 0 !3:3 3:3"},
        {"=A", "name A |"},
        {"=3", "number 3 |"},
        {"=A1:C", "reference A1 #0; operator :; name C | 0 !A1 A1"},
        {"=A1#", "reference A1 #0; operator # | 0 !A1 A1"},
        {"=#n/a", "error #n/a |"},
        {"=#FOO! ", "error #FOO!; whitespace   |"},
        {"=\"a\"\"b\"&C2", "string \"a\"\"b\"; operator &; reference C2 #0 | 0 !C2 C2"},
        {"=\"abc", "string \"abc |"},
        {"='Q1 Plan'!B2", "reference 'Q1 Plan'!B2 #0 | 0 Q1 Plan!B2 'Q1 Plan'!B2"},
        {"='Q1 Plan'", "reference 'Q1 Plan' #0 | 0 Q1 Plan!- 'Q1 Plan'"},
        {"='It''s'!A1", "reference 'It''s'!A1 #0 | 0 It's!A1 'It''s'!A1"},
        {"=Sales[Amount]", "reference Sales[Amount] #0 | 0 !- Sales[Amount]"},
        {"=[@Amount]", "reference [@Amount] #0 | 0 !- [@Amount]"},
        {"=Sales[Amount", "reference Sales[Amount #0 | 0 !- Sales[Amount"},
        {"=1.5E+3", "number 1.5E+3 |"},
        {"=.5", "number .5 |"},
        {"=1.", "number 1. |"},
        {"=2E", "number 2; name E |"},
        {"=TRUE+false", "boolean TRUE; operator +; boolean false |"},
        {"=True(", "function True; punctuation ( |"},
        {"=a\u00A0b", "name a\u00A0b |"},
        {"=$", "unknown $ |"},
        {"=$A", "unknown $; name A |"},
        {"=A1<>B1>=2", "reference A1 #0; operator <>; reference B1 #1; operator >=; number 2 | 0 !A1 A1 1 !B1 B1"},
        {"=x!y", "reference x!y #0 | 0 x!- x!y"},
        {"=1~", "number 1; unknown ~ |"},
        {"=2000000:2000001", "reference 2000000:2000001 #0 | 0 !- 2000000:2000001"},
    };
    for (const auto& row : rows) EXPECT_EQ(lexed(row.formula), row.expected) << row.formula;
}

TEST(FormulaHighlighter, SemicolonSyntax) {
    // Here the comma is the decimal mark: "1,5" is one number, a dot inside braces is punctuation,
    // and a comma with no digit after it is unknown.
    const auto& syn = FormulaSyntax::semicolon;
    EXPECT_EQ(lexed("=AVERAGE(1,5;0)", syn), "function AVERAGE; punctuation (; number 1,5; punctuation ;; number 0; punctuation ) |");
    EXPECT_EQ(lexed("={1.2}", syn), "punctuation {; number 1; punctuation .; number 2; punctuation } |");
    EXPECT_EQ(lexed("=1,;2", syn), "number 1; unknown ,; punctuation ;; number 2 |");
}

TEST(FormulaHighlighter, OffsetsCountUTF16CodeUnits) {
    // The emoji takes two UTF-16 units, so the string covers offsets 1 to 4, "&" is at 5 and A1 at
    // 6. Counting UTF-8 bytes would put A1 at 8.
    auto r = FormulaHighlighter::highlight("=\"\U0001F600\"&A1", FormulaSyntax::canonical);
    ASSERT_EQ(r.spans.size(), 4u);
    EXPECT_EQ(r.spans[1].length, 4);  // the quotes and a surrogate pair
    EXPECT_EQ(r.spans[3].location, 6);
    EXPECT_EQ(r.significant().size(), 4u);

    nlohmann::ordered_json j = r;
    EXPECT_EQ(j["spans"][3].dump(), R"({"kind":"reference","location":6,"length":2,"text":"A1","colorIndex":0})");
    // Spans without a colour leave the key out instead of writing null.
    EXPECT_FALSE(j["spans"][0].contains("colorIndex"));
    EXPECT_EQ(j.get<FormulaHighlighter::Result>(), r);
    // Changed only after the round trip, so the comparison above still sees the valid form.
    j["spans"][0]["kind"] = "keyword";
    EXPECT_THROW(j.get<FormulaHighlighter::Result>(), nlohmann::ordered_json::exception);
}

}  // namespace
