/*
 * Checks how a criterion value is turned into a test on cell values, both for whole-text matching
 * and for the prefix matching of database criteria. Tables of values that must and must not match
 * go through one helper, which builds a Criteria per row in the chosen mode. Further tests cover
 * date parsing, the blank flag and the compiled wildcard tokens. The word scan test uses the
 * single-value match as its reference, so the tables vouch for the bulk path too.
 */
#include <vector>

#include "DiduzCore/Model/DateSerial.hpp"
#include "FunctionsNumeric/Criteria.hpp"
#include "FunctionsNumeric/tests/NumericTestSupport.hpp"

namespace FunctionsNumeric::Testing {
namespace {

using E = CellError;

// Either list may be empty: a criterion such as ">" has no operand and matches none of the values
// listed for it.
struct MatchCase {
    Value criterion;
    std::vector<Value> trueFor;
    std::vector<Value> falseFor;
};

// The prefix flag applies to the whole table, so the two modes need separate tables.
void check(const std::vector<MatchCase>& cases, bool prefix) {
    for (const MatchCase& c : cases) {
        // One Criteria serves all values of its row, so a match must not depend on the values
        // tested before it.
        Criteria crit(c.criterion, prefix);
        for (const Value& v : c.trueFor)
            EXPECT_TRUE(crit.matches(v)) << "criterion " << show(c.criterion) << " should match " << show(v);
        for (const Value& v : c.falseFor)
            EXPECT_FALSE(crit.matches(v))
                << "criterion " << show(c.criterion) << " should not match " << show(v);
    }
}

TEST(CriteriaTest, TextGrammarOperatorsAndKinds) {
    const Value blank;
    // Blank and empty text are told apart: "=" takes only the blank, "" takes both, and "<>" takes
    // empty text but not the blank. Plain "10" also matches numeric text, while an ordering such
    // as ">5" skips the text "6". A tilde makes the next wildcard literal, and a trailing tilde
    // stands for itself. An impossible date stays text: 2/30/2024 must not roll over to March 1,
    // which is serial 45352.
    std::vector<MatchCase> cases = {
        {txt("="), {blank}, {txt(""), num(0), txt("a")}},
        {txt(""), {blank, txt("")}, {num(0), txt("a"), boolean(false)}},
        {txt("<>"), {num(1), txt(""), txt("a"), err(E::na)}, {blank}},
        {txt(">"), {}, {blank, num(1), txt("a"), txt("")}},
        {txt("<="), {}, {blank, num(-1), txt("a")}},
        {txt("<>apple"),
         {blank, num(3), boolean(true), err(E::na), txt("pear")},
         {txt("Apple"), txt("APPLE")}},
        {txt("a*"), {txt("Apple"), txt("a")}, {txt("banana"), txt(""), num(1)}},
        {txt("a?c"), {txt("ABC"), txt("a1c")}, {txt("AC"), txt("abcd")}},
        {txt("*"), {txt("x"), txt("")}, {num(1), blank}},
        {txt("~*"), {txt("*")}, {txt("ab")}},
        {txt("~?x"), {txt("?x")}, {txt("ax")}},
        {txt("a~"), {txt("a~")}, {txt("a")}},
        {txt("**a"), {txt("ba"), txt("a")}, {txt("ab")}},
        {txt("*PP*"), {txt("Apple"), txt("pp")}, {txt("ape"), txt("p")}},
        {txt("a*c"), {txt("ac"), txt("AbbC")}, {txt("acb"), txt("ca")}},
        {txt("?*"), {txt("x"), txt("xyz")}, {txt("")}},
        {txt("*é"), {txt("café"), txt("CAFÉ")}, {txt("cafe")}},
        {txt("10"), {num(10), txt("10"), txt(" 10 ")}, {boolean(true), num(11)}},
        {txt(">5"), {num(6)}, {txt("6"), num(5)}},
        {txt("true"), {boolean(true)}, {txt("TRUE"), num(1)}},
        {txt("<TRUE"), {boolean(false)}, {boolean(true), num(0), txt("a")}},
        {txt("#n/a"), {err(E::na)}, {err(E::div0), txt("#N/A")}},
        {txt(">#N/A"), {}, {err(E::na), err(E::div0), num(1)}},
        {txt("<>#N/A"), {err(E::div0), num(1), blank}, {err(E::na)}},
        {txt(">=b"), {txt("B"), txt("b"), txt("c")}, {txt("apple"), num(5)}},
        {txt("<10"), {num(9)}, {txt("a"), txt("5")}},
        {txt("2/30/2024"), {txt("2/30/2024")}, {num(45352)}},
        {txt("straße"), {txt("Straße")}, {txt("strasse")}},
        {txt("é*"), {txt("École")}, {txt("ecole")}},
        {blank, {num(0), txt("0")}, {blank}},
        {num(3), {num(3), txt("3")}, {boolean(true)}},
        {boolean(false), {boolean(false)}, {num(0)}},
        {err(E::div0), {err(E::div0)}, {err(E::na)}},
        {col({txt(">1"), num(0)}), {num(2)}, {num(0)}},  // an array criterion is its first item
    };
    check(cases, false);
}

TEST(CriteriaTest, DatesInCriterionTextAreSerialsOfThe1900System) {
    // March 5, 2024 is serial 45356, and each spelling below must parse to it.
    const double serial = DiduzCore::DateSerial::serial(2024, 3, 5, false);
    for (const char* text : {"2024-03-05", "2024/3/5", "3/5/2024", "3/5/24"}) {
        auto n = Criteria::parseNumeric(text);
        // Stops the test before an empty optional is dereferenced.
        ASSERT_TRUE(n.has_value()) << text;
        EXPECT_EQ(*n, serial) << text;
    }
    // Two-digit years split between centuries: 24 above reads as 2024, 30 as 1930.
    EXPECT_EQ(Criteria::parseNumeric("3/5/30"), DiduzCore::DateSerial::serial(1930, 3, 5, false));
    // Slash dates that end in the year are month first with no day-first fallback, so month 31
    // fails. A dashed date must start with the year.
    EXPECT_FALSE(Criteria::parseNumeric("5-3-2024").has_value());
    EXPECT_FALSE(Criteria::parseNumeric("31/12/2024").has_value());
    EXPECT_FALSE(Criteria::parseNumeric("2/30/2024").has_value());
    EXPECT_FALSE(Criteria::parseNumeric("1/2/3/4").has_value());
}

TEST(CriteriaTest, PrefixModeForDatabaseCriteria) {
    // Bare text matches the start of a value, and a leading "=" asks for the whole text again.
    // Wildcards work on prefixes too: "ap*e" accepts "apex" because the star takes nothing, e
    // follows, and the x is left over.
    std::vector<MatchCase> cases = {
        {txt("ap"), {txt("Apple"), txt("apricot"), txt("ap")}, {txt("grape")}},
        {txt("=ap"), {txt("AP"), txt("ap")}, {txt("apple")}},
        {txt("a?p"), {txt("appendix")}, {txt("ap")}},
        {txt("APPLES"), {txt("applesauce"), txt("Apples")}, {txt("apple"), txt("äpples"), num(1)}},
        {txt("ap*e"), {txt("apex"), txt("APE"), txt("apple")}, {txt("ap")}},
        {txt("kiwi f*"), {txt("KIWI FRUIT"), txt("kiwi f")}, {txt("kiwi")}},
    };
    check(cases, true);
}

TEST(CriteriaTest, WordScansAgreeWithSingleMatches) {
    // Three words of values side by side, every kind of value among them, tested in full words, in
    // partial words and one value at a time; in both matching modes.
    const std::vector<Value> kinds = {
        txt("apple"),     txt("APPLESAUCE"), txt("Apples"), txt("ap"), txt("kiwi fruit"), txt("KIWI"),
        txt("\u212Aiwi"), txt("äpfel"),      txt(""),       num(3),    boolean(true),     err(E::na),
        Value(),          txt("sauce"),      txt("a"),      txt("*x")};
    std::vector<Value> values;
    // The step 7 shares no factor with the 16 kinds, so each run of 16 values holds every kind
    // once. Adding i / 16 shifts the next run by one kind, so a kind does not stay at the same bit
    // positions: value 0 is kind 0, value 16 is kind 1.
    for (int i = 0; i < 192; ++i)
        values.push_back(kinds[static_cast<std::size_t>(i * 7 + i / 16) % kinds.size()]);
    // The k* criterion meets a value that starts with the Kelvin sign, whose Unicode lower case is
    // a plain k. Bulk and single matching must agree on it.
    const char* criteria[] = {"a*",      "<>ap*", "APPLES*", "applesauce*", "*E",  "<>*uce", "*Fruit",
                              "kiwi f*", "k*",    "*",       "?pple",       "a*e", "<>a?*",  "apple"};
    for (bool prefix : {false, true}) {
        for (const char* text : criteria) {
            const Criteria c(txt(text), prefix);
            // A set bit marks a value to test. The third mask has gaps and an empty top byte, so
            // values 184 to 191 are not selected.
            std::uint64_t full[3] = {~std::uint64_t{0}, ~std::uint64_t{0}, 0x00F0F0F0F0F0F0F1};
            std::uint64_t out[3] = {};
            c.matchWords(values.data(), full, 3, out);
            for (int i = 0; i < 192; ++i) {
                // i >> 6 picks the word and i & 63 the bit. Value 130 is bit 2 of word 2, which
                // the mask leaves clear, so its result must be 0 even if the value matches.
                const bool want =
                    ((full[i >> 6] >> (i & 63)) & 1) && c.matches(values[static_cast<std::size_t>(i)]);
                EXPECT_EQ(((out[i >> 6] >> (i & 63)) & 1) != 0, want)
                    << text << (prefix ? " (prefix)" : "") << " at " << i << ": "
                    << show(values[static_cast<std::size_t>(i)]);
            }
            // Only values 64 and 127, the two ends of the second word, are selected here.
            // Comparing with out[1] works because that word was scanned with a full mask.
            EXPECT_EQ(c.matchWord(values.data() + 64, 0x8000000000000001), out[1] & 0x8000000000000001)
                << text;
        }
    }
}

// The flag has to agree with matches() on a blank. A blank criterion is the odd one: it acts like
// 0 and so does not match blanks.
TEST(CriteriaTest, MatchesBlankFlag) {
    EXPECT_TRUE(Criteria(txt("")).matchesBlank());
    EXPECT_TRUE(Criteria(txt("=")).matchesBlank());
    EXPECT_TRUE(Criteria(txt("<>x")).matchesBlank());
    EXPECT_FALSE(Criteria(txt("<>")).matchesBlank());
    EXPECT_FALSE(Criteria(txt("x")).matchesBlank());
    EXPECT_FALSE(Criteria(Value()).matchesBlank());
}

TEST(WildcardPatternTest, CompilesTokensAndPlainText) {
    // The tilde and the star after it compile to one literal token, so five characters give four
    // tokens, while source keeps the original spelling.
    WildcardPattern p("A~*b?");
    EXPECT_EQ(p.source, "A~*b?");
    EXPECT_FALSE(p.plain.has_value());
    ASSERT_EQ(p.tokens.size(), 4u);
    EXPECT_EQ(p.tokens[1].character, "*");
    EXPECT_EQ(p.tokens[3].kind, WildcardPattern::TokenKind::one);
    // With its only star escaped, the pattern has no live wildcard, so plain holds the lower-cased
    // text without the tilde.
    WildcardPattern q("Ab~*");
    ASSERT_TRUE(q.plain.has_value());
    EXPECT_EQ(*q.plain, "ab*");
    EXPECT_TRUE(WildcardPattern("*").matches(""));
    EXPECT_FALSE(WildcardPattern("?").matches(""));
}

}  // namespace
}  // namespace FunctionsNumeric::Testing
