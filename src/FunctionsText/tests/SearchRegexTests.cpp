/*
 * Exercises the worksheet text functions that find, test, extract and replace, along with the
 * wildcard translation, the regex wrapper and its cache. The function tests evaluate formula
 * strings through a fixture and compare the result with an expected value or cell error, while the
 * plain tests call Wildcard, Regex and RegexCache directly. Two kinds of state outlive a single
 * formula: the process-wide cache, which the cache test empties before counting, and the work
 * budget held by the evaluation context, which carries over from one evaluation to the next until
 * it is reset.
 */
#include "FunctionsText/tests/TextTestSupport.hpp"

#include <atomic>
#include <chrono>
#include <thread>

#include "FunctionsText/Regex.hpp"
#include "FunctionsText/RegexCache.hpp"
#include "FunctionsText/Wildcard.hpp"

namespace FunctionsText::Testing {
namespace {

class Search : public TextFixture {};

// Positions are 1-based and count UTF-16 code units, so the emoji takes two and the x after it is
// at 3. A fractional start is truncated: 2.9 becomes 2 and finds the b there, where rounding to 3
// would give 4. Empty search text is found at the start position itself, up to the last character;
// start 1 is accepted in an empty text too.
TEST_F(Search, FindIsExactAndCountsCodeUnits) {
    EXPECT_CASES({
        {"=FIND(\"\", \"abc\")", num(1)},
        {"=FIND(\"\", \"abc\", 3)", num(3)},
        {"=FIND(\"\", \"abc\", 4)", err(CellError::value)},
        {"=FIND(\"\", \"\", 1)", num(1)},
        {"=FIND(\"B\", \"abc\")", err(CellError::value)},
        {"=FIND(\"b\", \"abcb\", 2.9)", num(2)},
        {"=FIND(\"b\", \"abcb\", 3)", num(4)},
        {"=FIND(\"x\", \"😀x\")", num(3)},
        {"=FIND(\"😀\", \"a😀\")", num(2)},
        {"=FIND(\"abcd\", \"abc\")", err(CellError::value)},
        {"=FIND(\"a\", \"abc\", 0)", err(CellError::value)},
    });
}

// A tilde escapes a wildcard but stays an ordinary character before other letters or at the end,
// which is why "~a" is found at the tilde in "x~ab". Regex metacharacters such as the dot and the
// parenthesis match literally. Case folding may change length: SS matches the single ß at position
// 5 of "straße".
TEST_F(Search, SearchIgnoresCaseAndUnderstandsWildcards) {
    EXPECT_CASES({
        {"=SEARCH(\"B\", \"abc\")", num(2)},
        {"=SEARCH(\"a?c\", \"xxabc\")", num(3)},
        {"=SEARCH(\"a*c\", \"abcabc\")", num(1)},
        {"=SEARCH(\"~*\", \"ab*c\")", num(3)},
        {"=SEARCH(\"~a\", \"x~ab\")", num(2)},
        {"=SEARCH(\"b~\", \"ab~\")", num(2)},
        {"=SEARCH(\"~?\", \"what?\")", num(5)},
        {"=SEARCH(\".\", \"a.b\")", num(2)},
        {"=SEARCH(\"(\", \"a(b\")", num(2)},
        {"=SEARCH(\"É\", \"café\")", num(4)},
        {"=SEARCH(\"SS\", \"straße\")", num(5)},
        {"=SEARCH(\"e\", \"ÀÉe\", 3)", num(3)},
        {"=SEARCH(\"x\", \"😀X\")", num(3)},
        {"=SEARCH(\"a\", \"abc\", 0)", err(CellError::value)},
        {"=SEARCH(\"a\", \"abc\", 2e9)", err(CellError::value)},
        {"=SEARCH(\"a\", \"\")", err(CellError::value)},
        {"=SEARCH(\"q\", \"abc\")", err(CellError::value)},
        {"=SEARCH(\"b*\", \"a\" & CHAR(10) & \"b\" & CHAR(10) & \"c\")", num(3)},
    });
}

// A tilde alone makes the text a pattern, even before a plain letter. The second argument of
// regexSource decides how a star is written: lazy ".*?" when true, greedy ".*" when false.
TEST(WildcardSource, TranslatesEscapesAndLiterals) {
    EXPECT_TRUE(Wildcard::isPattern("a~b"));
    EXPECT_FALSE(Wildcard::isPattern("ab"));
    EXPECT_EQ(Wildcard::regexSource("", true), "");
    EXPECT_EQ(Wildcard::regexSource("a?*", true), "a..*?");
    EXPECT_EQ(Wildcard::regexSource("a*", false), "a.*");
    // Every literal matches only itself.
    auto r = Regex::compile(Wildcard::regexSource("[x]+$^\\", false), 0);
    ASSERT_TRUE(r);
    MatchGuard guard;
    // The subject is nine code units long, hence the end of 9, and the literal begins after the
    // leading "a", at offset 1.
    auto m = r->firstMatch(icu::UnicodeString::fromUTF8("a[x]+$^\\b"), 0, 9, guard);
    ASSERT_TRUE(m && *m);
    EXPECT_EQ((*m)->start(), 1u);
}

// The size is tested before an insertion. Adding p512 finds 512 entries, which is not beyond the
// limit, so the table grows to 513; adding p513 finds 513, drops them all and leaves itself as the
// single entry.
TEST(RegexCacheTable, EmptiedWholesaleBeyond512Entries) {
    RegexCache& cache = RegexCache::shared();
    // The cache is shared by the whole process, so entries left by other tests would upset the
    // counts below.
    cache.removeAll();
    for (int i = 0; i < 513; ++i) ASSERT_TRUE(cache.regex("p" + std::to_string(i), 0));
    EXPECT_EQ(cache.count(), 513u);
    EXPECT_TRUE(cache.contains("p0", 0));
    ASSERT_TRUE(cache.regex("p513", 0));
    EXPECT_EQ(cache.count(), 1u);
    EXPECT_TRUE(cache.contains("p513", 0));
    // A pattern that fails to compile is not stored, so the count stays at 1.
    EXPECT_FALSE(cache.regex("(", 0));
    EXPECT_FALSE(cache.contains("(", 0));
    EXPECT_EQ(cache.count(), 1u);
    // The options are part of the key.
    ASSERT_TRUE(cache.regex("p513", 1));
    EXPECT_EQ(cache.count(), 2u);
}

class RegexFunctions : public TextFixture {};

// Extraction mode 0 gives the first match, mode 1 a column of all matches, and mode 2 a row with
// the groups of the first match. A single result collapses to a plain value, a group that took no
// part becomes empty text, and mode 2 without groups gives #N/A.
TEST_F(RegexFunctions, TestExtractAndReplace) {
    // For replacement, occurrence 0 means all, a positive number counts from the front and a
    // negative one from the back: with two hyphens, 2 and -1 both pick the second, while 3 and -3
    // leave the text as it was. Empty matches advance by whole code points, so "a😀b" receives four
    // hyphens and the surrogate pair is not split.
    EXPECT_CASES({
        {"=REGEXTEST(\"abc\", \"B\")", boolean(false)},
        {"=REGEXTEST(\"abc\", \"B\", 1)", boolean(true)},
        {"=REGEXTEST(\"abc\", \"B\", 2)", err(CellError::value)},
        {"=REGEXTEST(\"abc\", \"(\")", err(CellError::value)},
        {"=REGEXTEST(\"a\" & CHAR(10) & \"b\", \"a.b\")", boolean(false)},
        {"=REGEXTEST(\"a\" & CHAR(10) & \"b\", \"^b\")", boolean(false)},
        {"=REGEXTEST(\"a\" & CHAR(10) & \"b\", \"(?m)^b\")", boolean(true)},
        {"=REGEXTEST(\"x12\", \"(?<=x)\\d{2}\")", boolean(true)},
        {"=REGEXEXTRACT(\"a1b22c333\", \"\\d+\")", txt("1")},
        {"=REGEXEXTRACT(\"a1b22c333\", \"\\d+\", 1)", grid({{txt("1")}, {txt("22")}, {txt("333")}})},
        {"=REGEXEXTRACT(\"a1b\", \"\\d+\", 1)", txt("1")},
        {"=REGEXEXTRACT(\"a1b22c333\", \"\\d+\", 2)", err(CellError::na)},
        {"=REGEXEXTRACT(\"a1b22c333\", \"(\\d)(\\d)\", 2)", grid({{txt("2"), txt("2")}})},
        {"=REGEXEXTRACT(\"a1b22c333\", \"\\d+\", 3)", err(CellError::value)},
        {"=REGEXEXTRACT(\"b\", \"(a)|(b)\", 2)", grid({{txt(""), txt("b")}})},
        {"=REGEXEXTRACT(\"abc\", \"x\")", err(CellError::na)},
        {"=REGEXEXTRACT(\"😀ab\", \"a.\")", txt("ab")},
        {"=REGEXEXTRACT(\"x😀y\", \".(.).\", 2)", txt("😀")},
        {"=REGEXREPLACE(\"a-b-c\", \"-\", \"+\")", txt("a+b+c")},
        {"=REGEXREPLACE(\"a-b-c\", \"-\", \"+\", 2)", txt("a-b+c")},
        {"=REGEXREPLACE(\"a-b-c\", \"-\", \"+\", -1)", txt("a-b+c")},
        {"=REGEXREPLACE(\"a-b-c\", \"-\", \"+\", 3)", txt("a-b-c")},
        {"=REGEXREPLACE(\"a-b-c\", \"-\", \"+\", -3)", txt("a-b-c")},
        {"=REGEXREPLACE(\"john smith\", \"(\\w+) (\\w+)\", \"$2, $1\")", txt("smith, john")},
        {"=REGEXREPLACE(\"a1\", \"\\d\", \"\\$\")", txt("a$")},
        {"=REGEXREPLACE(\"😀a😀\", \"a\", \"b\")", txt("😀b😀")},
        {"=REGEXREPLACE(\"ab\", \"B\", \"x\", 0, 1)", txt("ax")},
        {"=REGEXREPLACE(\"ab\", \"b\", \"x\", 1e16)", err(CellError::num)},
        {"=REGEXREPLACE(\"ab\", \"b\", \"$7\")", err(CellError::value)},
        {"=REGEXREPLACE(\"abc\", \"\", \"-\")", txt("-a-b-c-")},
        {"=REGEXREPLACE(\"a😀b\", \"x*\", \"-\")", txt("-a-😀-b-")},
        {"=REGEXEXTRACT(\"ab\", \"x*\", 1)", grid({{txt("")}, {txt("")}, {txt("")}})},
    });
}

// A result of exactly 32767 characters is accepted and 65534 is refused. The last case would grow
// to 32767 * 32767 = 1,073,676,289 characters if the whole result were built before its length was
// looked at.
TEST_F(RegexFunctions, ReplacementLengthIsCheckedWhileReplacing) {
    EXPECT_CASES({
        {"=LEN(REGEXREPLACE(REPT(\"a\", 32767), \"a\", \"b\"))", num(32767)},
        {"=REGEXREPLACE(REPT(\"a\", 32767), \"a\", \"bb\")", err(CellError::value)},
        {"=REGEXREPLACE(REPT(\"a\",32767), \"a\", REPT(\"b\",32767))", err(CellError::value)},
    });
}

// Catastrophic backtracking from a pattern kept in a workbook ends with an error value instead of a hang.
TEST_F(RegexFunctions, RunawayMatchIsBoundedByTheStepBudget) {
    const auto start = std::chrono::steady_clock::now();
    // A run of 26 letters can be cut into non-empty groups in 2^25 = 33,554,432 ways, and the
    // closing b makes each of them fail at the end anchor.
    EXPECT_TRUE(eval("=REGEXTEST(REPT(\"a\", 26) & \"b\", \"(a+)+$\")") == err(CellError::calc));
    EXPECT_TRUE(eval("=REGEXEXTRACT(REPT(\"a\", 30) & \"b\", \"(a|aa)+$\", 1)") == err(CellError::calc));
    EXPECT_TRUE(eval("=REGEXREPLACE(REPT(\"a\", 30) & \"b\", \"(a+)+$\", \"x\")") == err(CellError::calc));
    EXPECT_TRUE(eval("=SEARCH(\"*a*a*a*a*a*a*a*a*a*a*a*c\", REPT(\"a\", 2000))") == err(CellError::calc));
    // Generous: the budget is a few seconds of work in all.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

// The matches of one formula share one budget: once runaway matches have spent it, every later match of
// that formula fails at once instead of each taking a budget of its own. A harmless match spends nothing.
TEST_F(RegexFunctions, MatchesOfOneFormulaShareOneBudget) {
    // The array constant makes IF yield twelve copies of the text, so one formula starts twelve
    // matches.
    const Value v = eval("=REGEXTEST(IF({1,1,1,1,1,1,1,1,1,1,1,1}, REPT(\"a\", 26) & \"b\"), \"(a+)+$\")");
    ASSERT_TRUE(v.isArray());
    EXPECT_EQ(v.asArray().count(), 12);
    for (const Value& item : v.asArray().items()) EXPECT_TRUE(item == err(CellError::calc));
    EXPECT_LE(ctx->work.regexTicks, 0);
    // The budget belongs to the context, so this separate, harmless formula fails too until the
    // work record is reset.
    EXPECT_TRUE(eval("=REGEXTEST(\"abc\", \"b\")") == err(CellError::calc));
    ctx->work = {};
    EXPECT_TRUE(eval("=REGEXTEST(\"abc\", \"b\")") == Value::boolean(true));
    EXPECT_EQ(ctx->work.regexTicks, DiduzCore::WorkBudget::maxRegexTicks);
}

// The engine's cancellation reaches a running match through the progress callback and unwinds the
// evaluation as a control failure, not as a cell error.
TEST_F(RegexFunctions, InterruptionStopsARunningMatch) {
    int polls = 0;
    ctx->interruption() = [&polls] {
        if (++polls >= 3) throw DiduzCore::EvalCancelled();
    };
    EXPECT_THROW(eval("=REGEXTEST(REPT(\"a\", 26) & \"b\", \"(a+)+$\")"), DiduzCore::EvalCancelled);
    // The third poll throws, and the count stays at 3 because the callback is not called again
    // while the evaluation unwinds.
    EXPECT_EQ(polls, 3);
    // The failure is sticky: a later check fails the same way.
    EXPECT_THROW(ctx->pollInterruption(), DiduzCore::EvalCancelled);
}

// Several evaluation threads share the cache and its compiled expressions while it is being emptied.
TEST_F(RegexFunctions, ConcurrentEvaluationsShareTheCache) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t, &wrong] {
            // A context carries mutable state such as its budget, so each thread evaluates on its
            // own; the workbook and registry are shared.
            std::unique_ptr<EvalContext> own = makeContext();
            for (int i = 0; i < 300; ++i) {
                // Steps of 7 modulo 700 give 100 numbers per thread, visited three times: thread 1
                // goes 1, 8, 15 up to 694 and is back at 1 when i is 100.
                const std::string n = std::to_string((i * 7 + t) % 700);
                const std::string f = "=REGEXEXTRACT(\"id-" + n + "-x\", \"id-(" + n + ")-\", 2)";
                auto r = own->evaluate(FormulaParser::parse(f));
                auto v = r ? own->deref(*r) : Eval<Value>(std::unexpected(r.error()));
                if (!v || !(*v == txt(n))) ++wrong;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    // The table is emptied when an insertion finds it above the threshold, so it may rest at one
    // entry more.
    EXPECT_LE(RegexCache::shared().count(), RegexCache::clearAbove + 1);
}

TEST(RegexEngine, EscapingGroupsAndTemplates) {
    const std::string lit = "a.b*c(d)[e]{f}|g^h$i\\j?k+l m😀";
    auto r = Regex::compile(Regex::escapedPattern(lit), 0);
    ASSERT_TRUE(r);
    MatchGuard guard;
    // Match offsets are in UTF-16 units, so the end is compared with the length of the converted
    // text and not with the UTF-8 size.
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8("xx" + lit);
    auto m = r->firstMatch(text, 0, static_cast<std::size_t>(text.length()), guard);
    ASSERT_TRUE(m && *m);
    EXPECT_EQ((*m)->start(), 2u);
    EXPECT_EQ((*m)->end(), static_cast<std::size_t>(text.length()));
    auto g = Regex::compile("(a)(b)?(c)", 0);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->captureGroupCount(), 3u);
    auto gm = g->firstMatch(icu::UnicodeString::fromUTF8("ac"), 0, 2, guard);
    ASSERT_TRUE(gm && *gm);
    // Groups are numbered from 1, and an optional group that took no part keeps its slot without a
    // range, so (c) is still number 3.
    EXPECT_FALSE((*gm)->ranges[2].has_value());
    EXPECT_TRUE((*gm)->ranges[3].has_value());
}

}  // namespace
}  // namespace FunctionsText::Testing
