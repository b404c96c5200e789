/*
 * Checks how report numbers become text and cell formats, and how results are assembled from
 * blocks. Fmt turns single values into localized text, CellFormat picks a number format code for a
 * value, and ResolvedFormats settles the format of a cell from its row and column. The later tests
 * cover block lookup in a ToolResult, the wording of decisions and the blocks built for a
 * hypothesis test. Most expectations are exact strings, so a change in rounding, grouping or sign
 * characters shows up here.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "AnalysisKit/Model/Formatting.hpp"
#include "AnalysisKit/Model/Interpretation.hpp"
#include "AnalysisKit/Model/Report.hpp"

using namespace AnalysisKit;
using DiduzCore::Value;

namespace {
constexpr double inf = std::numeric_limits<double>::infinity();
}

TEST(Fmt, NumbersInTheGeneralReportRule) {
    // Whole numbers are grouped without decimals, while the decimals of a fraction shrink with its
    // size: 2.5 gets four and 1234.5 gets two. 0.0001 is still written out, but 0.00009 would lose
    // its digits in four decimals and turns exponential. The minus of −∞ is the typographic sign,
    // not a hyphen.
    const struct {
        double x;
        const char* locale;
        const char* text;
    } cases[] = {{0, "en_US", "0"},
                 {3, "en_US", "3"},
                 {1234567, "en_US", "1,234,567"},
                 {2.5, "en_US", "2.5000"},
                 {1234.5, "en_US", "1,234.50"},
                 {0.0001, "en_US", "0.0001"},
                 {0.00009, "en_US", "9.000E-5"},
                 {3e9, "en_US", "3,000,000,000"},
                 {1e15, "en_US", "1.000E15"},
                 {NAN, "en_US", "—"},
                 {-inf, "en_US", "−∞"},
                 {2.5, "de_DE", "2,5000"},
                 {1234.5, "de_DE", "1.234,50"}};
    for (const auto& c : cases) EXPECT_EQ(Fmt::number(c.x, c.locale), c.text) << c.x << " " << c.locale;
}

TEST(Fmt, FixedPDfDateAndText) {
    // A negative value that rounds to zero loses its sign, so no "-0.00" appears.
    EXPECT_EQ(Fmt::fixed(-0.001, 2, true, "en_US"), "0.00");
    EXPECT_EQ(Fmt::fixed(1234.5, 2, false, "en_US"), "1234.50");
    // 0.125 is exact in binary and therefore a true tie. The two rounding rules differ on purpose
    // in these expectations: fixed takes the even neighbour, integer goes away from zero.
    EXPECT_EQ(Fmt::fixed(0.125, 2, true, "en_US"), "0.12") << "half to even";
    EXPECT_EQ(Fmt::integer(-0.4, "en_US"), "0");
    EXPECT_EQ(Fmt::integer(2.5, "en_US"), "3") << "half away from zero";
    // Past the digits a double holds, the exponential form instead of a row of made-up zeros.
    EXPECT_EQ(Fmt::fixed(999'999'999'999'999.0, 0, true, "en_US"), "999,999,999,999,999");
    // The exponential form has three decimals whatever number of decimals was asked for.
    EXPECT_EQ(Fmt::fixed(2.5e307, 2, true, "en_US"), "2.500E307");
    EXPECT_EQ(Fmt::money(-1e16, "en_US"), Fmt::scientific(-1e16, "en_US"));
    EXPECT_EQ(Fmt::scientific(0.0, "en_US"), "0");
    EXPECT_EQ(Fmt::scientific(-0.0, "de_DE"), "0");
    EXPECT_EQ(Fmt::scientific(123456, "en_US"), "1.235E5");
    EXPECT_EQ(Fmt::integer(3e20, "en_US"), "3.000E20");
    // The value is multiplied by 100 before the form is chosen, so 6.7e17 shows as 6.700E19 with
    // the percent sign kept.
    EXPECT_EQ(Fmt::percent(6.7e17, 2, "en_US"), "6.700E19 %");
    // Figures of data near the smallest double are shown as they are, a rounding residue as a zero.
    EXPECT_EQ(Fmt::money(3.25e-308, "en_US"), "3.250E-308");
    EXPECT_EQ(Fmt::fixed(-2.5e-200, 4, true, "en_US"), "-2.500E-200");
    EXPECT_EQ(Fmt::percent(4e-300, 2, "en_US"), "4.000E-298 %");
    // 1e-17 counts as a rounding residue and prints as zero, although the far smaller 2.5e-200
    // above is printed in full. Size alone therefore does not decide: a plain "below the last
    // decimal" test would hide real data of tiny scale.
    EXPECT_EQ(Fmt::fixed(1e-17, 4, true, "en_US"), "0.0000");
    // A p-value below 0.0001 is given as a bound, since four decimals would print it as 0.0000.
    // One that is not finite becomes a dash.
    EXPECT_EQ(Fmt::p(0.00001, "en_US"), "< 0.0001");
    EXPECT_EQ(Fmt::p(0.04567, "en_US"), "0.0457");
    EXPECT_EQ(Fmt::p(inf, "en_US"), "—");
    EXPECT_EQ(Fmt::df(12, "en_US"), "12");
    // Fractional degrees of freedom get two decimals and whole ones none. Infinity is a legitimate
    // value here, unlike for a p-value.
    EXPECT_EQ(Fmt::df(12.5, "en_US"), "12.50");
    EXPECT_EQ(Fmt::df(inf, "en_US"), "∞");
    EXPECT_EQ(Fmt::date(45292, false), "2024-01-01");
    // Serial 60 is a day that the real calendar lacks, but the 1900 date system of spreadsheets
    // counts it. Serials after it depend on that extra day: 45292 is 2024-01-01 only if it is
    // counted.
    EXPECT_EQ(Fmt::date(60, false), "1900-02-29");
    // Text passes through unchanged even under a numeric format. A blank gives an empty string and
    // the n/a error gives the dash used for missing numbers, while another error keeps its code.
    EXPECT_EQ(Fmt::text(Value::text("=x"), CellFormat::pValue(), "en_US"), "=x");
    EXPECT_EQ(Fmt::text(Value(), CellFormat::fixed(2), "en_US"), "");
    EXPECT_EQ(Fmt::text(Value::error(DiduzCore::CellError::na), {}, "en_US"), "—");
    EXPECT_EQ(Fmt::text(Value::error(DiduzCore::CellError::div0), {}, "en_US"), "#DIV/0!");
}

TEST(Fmt, EditableTextHasFifteenSignificantDigitsAtMost) {
    // 0.07 * 100 is slightly more than 7 in binary, and 0.1 + 0.2 slightly more than 0.3; fifteen
    // significant digits drop that excess. Unlike the report rule, 1e15 is still written out here,
    // and infinity becomes "0" so that the field holds a number it can read.
    const struct {
        double x;
        const char* locale;
        const char* text;
    } cases[] = {{1e15, "en_US", "1,000,000,000,000,000"},
                 {0.07 * 100, "en_US", "7"},
                 {0.1 + 0.2, "en_US", "0.3"},
                 {-1234.5, "de_DE", "-1.234,5"},
                 {2.5e20, "en_US", "2.5E20"},
                 {-1.25e-9, "de_DE", "-1,25E-9"},
                 {0, "en_US", "0"},
                 {inf, "en_US", "0"}};
    for (const auto& c : cases) {
        EXPECT_EQ(Fmt::editable(c.x, c.locale), c.text) << c.x;
        // Reading back uses the same locale as writing, because "-1.234,5" is a different text to
        // an English reader.
        EXPECT_TRUE(Fmt::parse(c.text, c.locale)) << "the field reads its own text back: " << c.text;
    }
}

TEST(CellFormat, NumberFormatCodes) {
    // A code is chosen for a value, not for a format alone: fixed(2) gives "0.00" for 12.5 and
    // adds grouping for 1250. With the automatic format, 2500000000 stays a grouped whole number,
    // while 2500000000.5 goes to the exponential code. A code given by the caller is returned as
    // it is.
    const struct {
        CellFormat format;
        double x;
        const char* code;
    } cases[] = {{CellFormat::fixed(2), 12.5, "0.00"},      {CellFormat::fixed(2), 1250, "#,##0.00"},
                 {CellFormat::fixed(0), 5, "0"},            {CellFormat::fixed(0), 5000, "#,##0"},
                 {CellFormat::percent(0), 0.5, "0%"},       {CellFormat::percent(1), 0.5, "0.0%"},
                 {{}, 5, "0"},                              {{}, 50000, "#,##0"},
                 {{}, 0.25, "0.0000"},                      {{}, 2500.5, "#,##0.00"},
                 {{}, 0.0005, "0.000E+00"},                 {{}, 2500000000.5, "0.000E+00"},
                 {{}, 2500000000, "#,##0"},                 {CellFormat::pValue(), 0.00001, "0.0000"},
                 {CellFormat::code("0.0\" kg\""), 1, "0.0\" kg\""}};
    for (const auto& c : cases) EXPECT_EQ(c.format.codeFor(c.x), c.code) << c.x;
}

TEST(ReportTable, WholeNumbersAmongFractionsTakeTheirDecimals) {
    // Column 0: 1, 2, 3 (all whole); column 1: 1 beside 2.5; column 2: 1500 beside 2.5; column 3: 2e9 beside 0.5.
    ReportTable t(std::nullopt, {{Value::text("h"), Value::text("h"), Value::text("h"), Value::text("h")},
                                 {Value::num(1), Value::num(1), Value::num(1500), Value::num(2e9)},
                                 {Value::num(2), Value::num(2.5), Value::num(2.5), Value::num(0.5)},
                                 {Value::num(3), Value(), Value(), Value()}},
                  1, false);
    const ResolvedFormats f(t);
    // Column 0 holds whole numbers and nothing else, so there are no decimals to take over and the
    // automatic format stays.
    EXPECT_EQ(f.at(1, 0), CellFormat{});
    EXPECT_EQ(f.at(1, 1), CellFormat{}) << "its row holds two or more whole automatic numbers";
    EXPECT_EQ(f.at(3, 0), CellFormat{});
    ReportTable lone(std::nullopt, {{Value::num(1), Value::num(0.5)}, {Value::num(2.5), Value()}}, 0, false);
    const ResolvedFormats g(lone);
    // Here the 1 is the sole whole number in its row and its column holds 2.5, so it takes the
    // four decimals such a fraction has and lines up with it.
    EXPECT_EQ(g.at(0, 0), CellFormat::fixed(4));
    ReportTable big(std::nullopt, {{Value::num(1500)}, {Value::num(2.5)}, {Value::num(2e9)}, {Value::num(0.5)}}, 0, false);
    const ResolvedFormats h(big);
    // The decimals follow the size of the number itself, as for a fraction of that size: 1500 gets
    // two although 2.5 below it shows four, and 2e9 becomes exponential.
    EXPECT_EQ(h.at(0, 0), CellFormat::fixed(2));
    EXPECT_EQ(h.at(2, 0), CellFormat::scientific());
    EXPECT_EQ(h.displayRows("en_US", 0, 1)[0][0], "1,500.00");
    // The arguments are a first row and a count. The count is cut at the end of the table: from
    // row 3 of four rows, 61 asked for give one.
    EXPECT_EQ(h.displayRows("en_US", 3, 61).size(), 1u) << "only the rows asked for are formatted";
    // A column settled by its first fractions still answers for a whole number far below; a row with a
    // format of its own counts in neither its row nor its columns.
    ReportTable late(std::nullopt, {{Value::num(0.5), Value::num(2.5)}, {Value::num(1.5), Value::num(3)},
                                    {Value::num(4), Value::num(0.25)}, {Value::num(7), Value::text("x")}}, 0, false);
    // The row's own format wins for its cells, so the 3 in row 1 shows one decimal instead of
    // being matched to its column.
    late.rowFormats[1] = CellFormat::fixed(1);
    const ResolvedFormats k(late);
    // The 7 in the last row gets its four decimals from fractions further up in column 0, and the
    // text beside it has no say.
    EXPECT_EQ(k.at(3, 0), CellFormat::fixed(4));
    EXPECT_EQ(k.at(1, 1), CellFormat::fixed(1));
    EXPECT_EQ(k.displayRows("en_US", 2, 2), (std::vector<std::vector<std::string>>{{"4.0000", "0.2500"}, {"7.0000", "x"}}));
}

TEST(ReportTable, ColumnFactsTakenOnceResolveAsTheTableDoes) {
    // Column 0 whole throughout, column 1 fractions, column 2 whole with a fixed row; rows mixed, so a
    // whole number's format depends on its column's facts.
    std::vector<std::vector<Value>> rows{{Value::text("a"), Value::text("b"), Value::text("c")}};
    // Row r + 1 holds the values of r, because row 0 is the heading. Column 2 gets 2.25 at r = 3,
    // 10, 17 and so on; one such fraction is enough to change the format of its whole numbers.
    for (int r = 0; r < 40; ++r) rows.push_back({Value::num(r), Value::num(r + 0.5), Value::num(r % 7 == 3 ? 2.25 : r)});
    ReportTable plain(std::nullopt, rows, 1, false);
    plain.rowFormats[5] = CellFormat::fixed(1);
    ReportTable facts = plain;
    // Taking the facts on a copy leaves the first table to resolve from its cells, so both paths
    // can be compared on equal data.
    facts.takeColumnFacts();
    ASSERT_TRUE(facts.hasColumnFacts());
    EXPECT_EQ(facts, plain) << "facts are derived and do not make tables differ";
    const ResolvedFormats withFacts(facts), without(plain);
    // All 41 rows are compared, the heading and the row with its own format included, since a
    // shortcut through the facts must not change a single cell.
    EXPECT_EQ(withFacts.displayRows("en_US", 0, 41), without.displayRows("en_US", 0, 41));
    EXPECT_EQ(withFacts.at(2, 0), CellFormat{});
    // Row 2 reads 1, 1.5, 1. The first 1 stays plain because its column is whole throughout, the
    // last gets four decimals because of the 2.25 in its column.
    EXPECT_EQ(withFacts.at(2, 2), CellFormat::fixed(4));
    // A table changed after its facts were taken resolves from its own cells.
    ReportTable changed = facts;
    changed.rows.push_back({Value::num(1), Value::num(2), Value::num(3.5)});
    changed.rows[1][0] = Value::num(0.5);
    // Stale facts must not be used: they would still call column 0 whole and print its numbers
    // without decimals.
    EXPECT_FALSE(changed.hasColumnFacts());
    const ResolvedFormats afterChange(changed);
    EXPECT_EQ(afterChange.at(2, 0), CellFormat::fixed(4)) << "column 0 now holds a fraction";
    ToolResult result("T", std::nullopt, {{plain}, {ReportTable("x", {{Value::num(1)}}, 0)}});
    result.takeColumnFacts();
    for (const auto* t : result.tables()) EXPECT_TRUE(t->hasColumnFacts());
}

TEST(ToolResult, BlocksTablesChartsAndMetrics) {
    ChartBlock a{"A", {}, "", 200}, b{"B", {}, "", 200}, c{"C", {}, "", 200}, d{"D", {}, "", 200};
    // Charts may stand alone or side by side in one block. The list keeps reading order across
    // both kinds, hence "ABCD".
    ToolResult r("T", std::nullopt,
                 {{a}, {ReportTable("x", {{Value::num(1)}}, 0)}, {ResultBlock::Charts{b, c}}, {d}, {ReportTable("x", {}, 0)}});
    EXPECT_EQ(r.sheetName, "T");
    std::string titles;
    for (const auto* ch : r.charts()) titles += ch->title;
    EXPECT_EQ(titles, "ABCD");
    // Two tables carry the title "x", and the lookup returns the first.
    EXPECT_EQ(r.table("x"), r.tables().front());
    EXPECT_EQ(Metric::number("m", NAN).display("en_US"), "—");
    EXPECT_EQ(Metric::number("m", 0.5, {}, "(two-sided)").display("en_US"), "0.5000 (two-sided)");
    const auto kv = ReportTable::keyValue(std::nullopt, std::pair<std::string, std::string>{"Q", "V"},
                                          {{"a", Value::num(1), CellFormat::pValue()}, {"b", Value::num(2), {}}, {"c", Value(), {}}});
    // The pair of headings adds a row to the three entries, so the format of the first entry is
    // found in row 1. An entry without a value keeps its row.
    EXPECT_EQ(kv.rowCount(), 4);
    EXPECT_EQ(kv.headerRows, 1);
    EXPECT_EQ(kv.format(1, 1), CellFormat::pValue());
    EXPECT_EQ(ToolError::describe(Statistics::StatError::insufficientData("sample needs at least 2 observations")),
              "Insufficient data: sample needs at least 2 observations");
}

TEST(Interpret, DecisionSentences) {
    EXPECT_EQ(Interpret::decision(0.03, 0.05, "en_US"), "At α = 0.05, reject the null hypothesis (p = 0.0300 < α).");
    // Equality does not reject: the comparison is p < α, so p = 0.05 at α = 0.05 fails to reject.
    EXPECT_EQ(Interpret::decision(0.05, 0.05, "en_US"), "At α = 0.05, fail to reject the null hypothesis (p = 0.0500 ≥ α).");
    // A p-value printed as a bound drops its equals sign, which gives "p < 0.0001 < α".
    EXPECT_EQ(Interpret::decision(0.00001, 0.001, "en_US"), "At α = 0.0010, reject the null hypothesis (p < 0.0001 < α).");
    EXPECT_EQ(Interpret::decision(NAN, 0.05, "the mean is 0", "en_US"),
              "The p-value is not available, so no decision is made. Null hypothesis: the mean is 0.");
}

TEST(TestBlocks, OneTestInTheStandardShape) {
    // An F test has two degrees of freedom, 3 and 20 here, and the infinite statistic also covers
    // a value that a cell cannot hold.
    Statistics::HypothesisTest test("F test", "F", inf, 3.0, 20.0, 0.2, Statistics::Alternative::twoSided, std::nullopt,
                                    std::nullopt, std::nullopt, std::nullopt, {}, {}, {});
    const auto blocks = TestBlocks::blocks(test, 0.05, std::nullopt, "en_US");
    // The order is fixed: metrics, table, interpretation. The std::get calls below rely on it and
    // throw if a block is of another kind.
    ASSERT_EQ(blocks.size(), 3u);
    const auto& metrics = std::get<ResultBlock::Metrics>(blocks[0].v);
    ASSERT_EQ(metrics.size(), 3u);
    EXPECT_TRUE(metrics[0].value.isBlank()) << "an infinite statistic is blank";
    // Both degrees of freedom in one metric; the table has a row for each.
    EXPECT_EQ(metrics[1].label, "Degrees of freedom");
    EXPECT_EQ(metrics[1].display("en_US"), "3, 20");
    EXPECT_EQ(metrics[2].label, "p-value");
    const auto& table = std::get<ReportTable>(blocks[1].v);
    EXPECT_EQ(table.rows[2][0], Value::text("Degrees of freedom (numerator)"));
    EXPECT_EQ(table.rows[3][0], Value::text("Degrees of freedom (denominator)"));
    EXPECT_EQ(std::get<TextBlock>(blocks[2].v).kind, TextBlock::Kind::interpretation);
}
