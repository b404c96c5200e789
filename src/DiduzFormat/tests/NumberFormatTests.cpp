/*
 * Exercises NumberFormat from compiling a code to rendering a value, and the table of compiled
 * formats that callers share. Most tests build a fresh format through the small helpers below and
 * compare its text, colour or fill position with a fixed expectation. The cache tests instead go
 * through static functions whose state outlives a single test, so they empty the table first. The
 * last two tests feed in broken and random codes, where the point is that compiling and rendering
 * still give a well-formed result.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "DiduzCore/Model/Value.hpp"
#include "DiduzFormat/NumberFormat.hpp"

using namespace DiduzFormat;
using DiduzCore::ArrayValue;
using DiduzCore::CellError;
using DiduzCore::Value;

namespace {

// Compiles the code anew on each call, so tests using this helper neither fill nor depend on the
// shared cache.
RenderedCell cell(const std::string& code, const Value& v, bool date1904 = false) {
    return NumberFormat(code).render(v, FormatLocale::enUS(), date1904);
}
std::string text(const std::string& code, double x, bool date1904 = false) {
    return cell(code, Value::num(x), date1904).text;
}
// Zero stands for no colour, which cannot be confused with the constants below because their alpha
// byte is 0xFF.
std::uint32_t colour(const RenderedCell& r) {
    return r.color ? r.color->rgba : 0;
}

constexpr std::uint32_t kRed = 0xFF0000FF;
constexpr std::uint32_t kBlue = 0x0000FFFF;

}  // namespace

TEST(NumberFormat, CompilesSectionsAndTextSection) {
    NumberFormat empty("");
    EXPECT_EQ(empty.code(), "");
    EXPECT_EQ(empty.sections(), NumberFormat("General").sections());
    EXPECT_TRUE(empty.isGeneral());

    // The first three sections serve numbers and the fourth serves text. The fifth adds nothing to
    // sections(), hence 3.
    NumberFormat five("0;-0;\"zero\";@\"!\";0.0");
    EXPECT_EQ(five.sections().size(), 3u);
    ASSERT_TRUE(five.textSection());
    EXPECT_EQ(five.render(Value::text("hi")).text, "hi!");

    // A last section holding @ becomes the text section wherever it stands, so this code keeps
    // just one number section, whereas two plain number sections leave the text section unset.
    NumberFormat two("0;@");
    EXPECT_EQ(two.sections().size(), 1u);
    EXPECT_TRUE(two.textSection());
    NumberFormat twoNumbers("0;0.0");
    EXPECT_EQ(twoNumbers.sections().size(), 2u);
    EXPECT_FALSE(twoNumbers.textSection());

    // A lone @ fills both roles: it is the text section and also the one number section. Numbers
    // then appear with their sign and decimals, as -0.5 shows.
    NumberFormat at("@");
    EXPECT_EQ(at.sections().size(), 1u);
    EXPECT_TRUE(at.textSection());
    EXPECT_TRUE(at.isText());
    EXPECT_EQ(at.render(Value::num(5)).text, "5");
    EXPECT_EQ(at.render(Value::num(-0.5)).text, "-0.5");
}

TEST(NumberFormat, Queries) {
    EXPECT_TRUE(NumberFormat("yyyy-mm-dd").isDateTime());
    EXPECT_FALSE(NumberFormat("0.00").isDateTime());
    EXPECT_TRUE(NumberFormat("0.0%").isPercent());
    // The quoted percent sign is literal text, so it does not make the format a percentage.
    EXPECT_FALSE(NumberFormat("0\"%\"").isPercent());
    EXPECT_TRUE(NumberFormat("General").isGeneral());
    // Just the bare token counts as General; an added literal or a second section is enough to
    // make the query false.
    EXPECT_FALSE(NumberFormat("General \"x\"").isGeneral());
    EXPECT_FALSE(NumberFormat("General;0").isGeneral());
    EXPECT_EQ(NumberFormat("#,##0.00").decimalPlaces(), 2);
    EXPECT_EQ(NumberFormat("0.000E+00").decimalPlaces(), 3);
    // Fractions and times have no decimal places to speak of, which is reported as nullopt rather
    // than 0.
    EXPECT_EQ(NumberFormat("# ?/?").decimalPlaces(), std::nullopt);
    EXPECT_EQ(NumberFormat("h:mm").decimalPlaces(), std::nullopt);
}

TEST(NumberFormat, ChoosesSections) {
    struct Case {
        const char* code;
        double x;
        const char* text;
    };
    // Without conditions the second section takes negatives and drops the minus: -5 in 0;(0) gives
    // (5). A single section keeps it. Conditions are tried in order, and a third section catches
    // what is left even if its own condition fails: 25 gives c although [<0] is false. When two
    // conditional sections both fail, the result is eight # characters, but a lone failed
    // condition falls back to plain text, 50 and not 50.0. In the last case the minus is a literal
    // from the section, and 1.25 rounds away from zero to 1.3.
    const Case cases[] = {
        {"0;(0)", -5, "(5)"},
        {"0", -5, "-5"},
        {"0;(0)", 0, "0"},
        {"0;0;\"z\"", 0, "z"},
        {"0;0;\"z\"", -0.0, "z"},
        {"0;0;\"z\"", -3, "3"},
        {"[>100]0.0;[<-100]0", 50, "########"},
        {"[>100]0.0;[<-100]0", 150, "150.0"},
        {"[>100]0.0;[<-100]0", -150, "-150"},
        {"[>100]0.0", 50, "50"},
        {"[>100]0.0", -5, "-5"},
        {"[>=100]0.0;0", -5, "-5"},
        {"[>=100]0.0;0", 5, "5"},
        {"[<-10]0;0;0", -20, "20"},
        {"[<-10]0;0;0", -5, "5"},
        {"[<-10]0;0;0", 5, "5"},
        {"[<-10]0;0;\"z\"", 0, "z"},
        {"[<10]\"a\";[<20]\"b\";\"c\"", 15, "b"},
        {"[<10]\"a\";[<20]\"b\";[<0]\"c\"", 25, "c"},
        {"[<10]\"a\";[<20]\"b\"", 25, "########"},
        {"0;\"neg\";\"zero\";\"text\"", -1, "neg"},
        {"[=1]\"one\";0", 1, "one"},
        {"[<>1]\"other\";0", 2, "other"},
        {"[<>1]\"other\";0", 1, "1"},
        {"0.0;[Red]-0.0", -1.25, "-1.3"},
    };
    for (const auto& c : cases) EXPECT_EQ(text(c.code, c.x), c.text) << c.code << " with " << c.x;

    EXPECT_EQ(colour(cell("[>100]0.0", Value::num(50))), 0u);
    EXPECT_EQ(colour(cell("0;[Red]0", Value::num(-2))), kRed);
    EXPECT_EQ(colour(cell("[Blue]0;[Red]0", Value::num(2))), kBlue);
    EXPECT_EQ(colour(cell("[Blue]0", Value::num(2))), kBlue);  // the fast path keeps the colour
}

TEST(NumberFormat, ValueKinds) {
    EXPECT_EQ(cell("0.00", Value::boolean(true)).text, "TRUE");
    // Booleans bypass the number sections, so the section's colour must not appear either.
    EXPECT_EQ(cell("[Red]0", Value::boolean(false)),
              (RenderedCell{"FALSE", std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(cell("0", Value()).text, "");
    EXPECT_EQ(cell("@\"x\"", Value()).text, "");
    const std::pair<CellError, const char*> errors[] = {
        {CellError::null, "#NULL!"},     {CellError::div0, "#DIV/0!"},  {CellError::value, "#VALUE!"},
        {CellError::ref, "#REF!"},       {CellError::name, "#NAME?"},   {CellError::num, "#NUM!"},
        {CellError::na, "#N/A"},         {CellError::spill, "#SPILL!"}, {CellError::calc, "#CALC!"},
        {CellError::circular, "#CIRC!"},
    };
    for (auto [e, t] : errors) EXPECT_EQ(cell("[Red]0.00", Value::error(e)).text, t);
    // An array renders as its first element: 2.5 under 0.00 gives 2.50, and the text beside it
    // plays no part.
    Value array = Value::array(ArrayValue(1, 2, {Value::num(2.5), Value::text("b")}));
    EXPECT_EQ(cell("0.00", array).text, "2.50");
    EXPECT_EQ(cell("0.00", Value::array(ArrayValue())).text, "");
}

TEST(NumberFormat, NonFiniteNumbersRenderNumError) {
    // Value::num turns NaN and the infinities into the #NUM! error; the text is "#NUM!" either way.
    for (double x :
         {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        // Two of the codes carry colours to show that an error result takes none from the section.
        for (const char* code : {"0", "[Red]0;[Blue]0", "General", "yyyy", "# ?/?"}) {
            RenderedCell r = NumberFormat(code).render(Value::num(x));
            EXPECT_EQ(r.text, "#NUM!") << code;
            EXPECT_FALSE(r.color);
        }
    }
}

TEST(NumberFormat, TextSections) {
    EXPECT_EQ(cell("0;-0;0;", Value::text("abc")).text, "");
    // With no text section in the code, text passes through unchanged.
    EXPECT_EQ(cell("0", Value::text("abc")), (RenderedCell{"abc", std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(cell("\"<\"@\">\"", Value::text("abc")).text, "<abc>");
    RenderedCell coloured = cell("0;0;0;[Red]\"t:\"@", Value::text("x"));
    EXPECT_EQ(coloured.text, "t:x");
    EXPECT_EQ(colour(coloured), kRed);
    // The General token is not the text placeholder.
    EXPECT_EQ(cell("0;0;0;General", Value::text("x")).text, "");
    // Ill-formed UTF-8 in a text value is repaired.
    EXPECT_EQ(cell("@", Value::text(std::string("a\xFF"
                                                "b")))
                  .text,
              "a\xEF\xBF\xBD"
              "b");
}

TEST(NumberFormat, FillPositionsCountCharacters) {
    // The fill character is left out of the text; fillIndex says where it belongs, here after the
    // single digit.
    RenderedCell r = cell("0*-", Value::num(5));
    EXPECT_EQ(r.text, "5");
    EXPECT_EQ(r.fillIndex, 1);
    EXPECT_EQ(r.fillCharacter, "-");

    // Each é takes two bytes in UTF-8, so a byte offset would be 4 where the expected index is 2.
    RenderedCell accented = cell("\"éé\"*x0", Value::num(5));
    EXPECT_EQ(accented.text, "éé5");
    EXPECT_EQ(accented.fillIndex, 2);

    // With two fills in one section the first one wins, at index 0 before the digit.
    RenderedCell first = cell("*a0*b", Value::num(7));
    EXPECT_EQ(first.fillIndex, 0);
    EXPECT_EQ(first.fillCharacter, "a");

    RenderedCell onText = cell("0;0;0;@*.", Value::text("ab"));
    EXPECT_EQ(onText.fillIndex, 2);
    EXPECT_EQ(onText.fillCharacter, ".");

    RenderedCell accounting =
        NumberFormat(R"(_($* #,##0.00_);_($* \(#,##0.00\);_($* "-"??_);_(@_))").render(Value::num(-1234.5));
    EXPECT_EQ(accounting.text, " $(1,234.50)");
    EXPECT_EQ(accounting.fillIndex, 2);
    EXPECT_EQ(accounting.fillCharacter, " ");
    EXPECT_EQ(
        NumberFormat(R"(_($* #,##0.00_);_($* \(#,##0.00\);_($* "-"??_);_(@_))").render(Value::num(0)).text,
        " $-   ");
    EXPECT_FALSE(cell("0", Value::num(5)).fillIndex);
}

TEST(NumberFormat, DatesInBothSystems) {
    EXPECT_EQ(text("yyyy-mm-dd", 45292), "2024-01-01");
    // The two date systems start 1462 days apart, so serial 43830 in the 1904 system is the same
    // day as 45292 in the other.
    EXPECT_EQ(text("yyyy-mm-dd", 45292 - 1462, true), "2024-01-01");
    // The 1904 system allows negative serials: the magnitude is formatted and a minus put in
    // front. 1.5 days are 36 hours, or noon on the day after 1 January 1904.
    EXPECT_EQ(text("[h]:mm", -1.5, true), "-36:00");
    EXPECT_EQ(text("yyyy-mm-dd h:mm", -1.5, true), "-1904-01-02 12:00");

    // A negative date in the 1900 system keeps its section's colour along with the # characters,
    // whereas a 1904 serial out of range, such as -3e6, loses it.
    RenderedCell negative = cell("[Red]yyyy", Value::num(-1));
    EXPECT_EQ(negative.text, "########");
    EXPECT_EQ(colour(negative), kRed);
    RenderedCell negative1904 = cell("[Red]yyyy", Value::num(-3e6), true);
    EXPECT_EQ(negative1904.text, "########");
    EXPECT_FALSE(negative1904.color);
    EXPECT_EQ(colour(cell("[Red]yyyy", Value::num(-1), true)), kRed);
    EXPECT_EQ(text("d-mmm-yy", 3e6), "########");
    // A date section chosen by sign: the absolute flag does not apply to dates.
    EXPECT_EQ(text("0;yyyy", -1), "########");
}

TEST(NumberFormat, GeneralWidthAndLocale) {
    NumberFormat general("General");
    EXPECT_EQ(general.render(Value::num(1234.5678), FormatLocale::enUS(), false, 6).text, "1234.6");
    EXPECT_EQ(general.render(Value::num(1234.5678), FormatLocale::frCA()).text, "1234,5678");
    EXPECT_EQ(NumberFormat::general(0.5, std::nullopt, FormatLocale::frCA()), "0,5");
    EXPECT_EQ(NumberFormat::general()->code(), "General");
    // In a single section the minus belongs to the number and follows the literal. A second
    // section receives the magnitude, so the next case shows (2).
    EXPECT_EQ(NumberFormat("\"x\"General").render(Value::num(-2)).text, "x-2");
    EXPECT_EQ(NumberFormat("General;(General)").render(Value::num(-2)).text, "(2)");
    EXPECT_EQ(NumberFormat("[>5]0;0;0").render(Value::num(1)).text, "1");
}

TEST(NumberFormat, CacheIsBoundedAndEmptiedWholesale) {
    NumberFormat::emptyCache();
    auto a = NumberFormat::cached("0.00");
    // Comparing the pointers shows that the second lookup returned the stored object instead of
    // compiling another.
    EXPECT_EQ(a, NumberFormat::cached("0.00"));
    EXPECT_EQ(a->code(), "0.00");
    // Together with 0.00 these 4096 distinct codes bring the table to 4097 entries. The next new
    // code empties it and is then stored alone, so the count drops to 1.
    for (int i = 1; i < 4097; ++i) NumberFormat::cached("0\"" + std::to_string(i) + "\"");
    EXPECT_EQ(NumberFormat::cacheCount(), 4097u);
    NumberFormat::cached("0\"last\"");
    EXPECT_EQ(NumberFormat::cacheCount(), 1u);
    // A format held by a caller outlives the emptying.
    EXPECT_EQ(a->render(Value::num(1)).text, "1.00");
    // Looked up again after emptying: compiled anew and stored again.
    auto b = NumberFormat::cached("0.00");
    EXPECT_EQ(NumberFormat::cacheCount(), 2u);
    EXPECT_EQ(b->render(Value::num(1)).text, "1.00");
    EXPECT_EQ(NumberFormat::renderCached("0.0", Value::num(2)).text, "2.0");
}

TEST(NumberFormat, ConcurrentRenderingSharesTheCache) {
    NumberFormat::emptyCache();
    const std::vector<std::string> codes{"0.00", "#,##0", "0%", "yyyy-mm-dd", "# ?/?", "General", "@"};
    std::vector<std::string> expected;
    // Expected texts come from uncached formats on one thread, before any sharing begins.
    for (const auto& c : codes) expected.push_back(NumberFormat(c).render(Value::num(45292.375)).text);
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 3000; ++i) {
                // Starting each thread at a different offset makes them work on different codes at
                // the same moment while all codes still get used.
                std::size_t k = static_cast<std::size_t>(i + t) % codes.size();
                if (NumberFormat::renderCached(codes[k], Value::num(45292.375)).text != expected[k])
                    ++mismatches;
                if (NumberFormat::cached(codes[k])->render(Value::num(45292.375)).text != expected[k])
                    ++mismatches;
                // Churn that empties the shared table now and then.
                NumberFormat::cached("0\"" + std::to_string(t * 100000 + i) + "\"");
            }
        });
    }
    // The counter and the cache size are read only after all threads have ended.
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_LE(NumberFormat::cacheCount(), 4097u);
}

TEST(NumberFormat, MalformedCodesRenderSomething) {
    struct Case {
        const char* code;
        double x;
        const char* text;
    };
    // Parts that cannot be understood turn into literals or are ignored. In 0.0.0 the second point
    // is literal between two decimals, so 1.25 gives 1.2.5. The unreadable condition in [<abc]0;0
    // is dropped, and -5 goes to the second section by sign, losing its minus.
    const Case cases[] = {
        {"\"unterminated", 5, "unterminated"},
        {"[", 5, ""},
        {"[<", 5, ""},
        {"0.0.0", 1.25, "1.2.5"},
        {"#,##0.00E", 1234.5, "1,234.50E"},
        {"*", 5, ""},
        {"\\", 5, ""},
        {"0/0/0", 1.5, "3/0/2"},
        {";;;", 5, ""},
        {"[Color99]0", 5, "5"},
        {"[<abc]0;0", -5, "5"},
        {"E+0", 5, "E+5"},
        {"0E+", 5, "5E+"},
    };
    for (const auto& c : cases) EXPECT_EQ(text(c.code, c.x), c.text) << c.code;
}

TEST(NumberFormat, RandomCodesNeverFail) {
    // Codes drawn from the format language's own characters, rendered with values of every kind.
    const std::string alphabet = "0#?.,%Ee+-/@*_\\\"[]<>=;hmsdyAP/ G1$";
    const std::vector<Value> values{Value::num(0),
                                    Value::num(-1.5),
                                    Value::num(12345.678),
                                    Value::num(1e300),
                                    Value::num(45292.75),
                                    Value::num(-1e-300),
                                    Value::text("t\xC3\xA9"),
                                    Value::boolean(true),
                                    Value()};
    // A fixed seed repeats the same codes on each run, so a failure can be reproduced.
    std::uint64_t seed = 42;
    auto next = [&] {
        // Unsigned overflow wraps by definition, which this generator relies on. The shift keeps
        // the high bits because the low bits of such a sequence repeat after short periods.
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::size_t>(seed >> 33);
    };
    for (int i = 0; i < 20000; ++i) {
        std::string code;
        // Lengths run from 0 to 13.
        std::size_t len = next() % 14;
        for (std::size_t k = 0; k < len; ++k) code += alphabet[next() % alphabet.size()];
        NumberFormat f(code);
        // However many semicolons a code contains, it must compile to one to three number
        // sections; a text section is not counted.
        ASSERT_GE(f.sections().size(), 1u) << code;
        ASSERT_LE(f.sections().size(), 3u) << code;
        for (const Value& v : values) {
            for (bool date1904 : {false, true}) {
                RenderedCell r = f.render(v, FormatLocale::frCA(), date1904, 8);
                // The fill position and its character are set together or not at all, so a caller
                // may test either one.
                ASSERT_EQ(r.fillIndex.has_value(), r.fillCharacter.has_value()) << code;
                if (r.fillIndex) {
                    ASSERT_GE(*r.fillIndex, 0) << code;
                }
            }
        }
    }
}
