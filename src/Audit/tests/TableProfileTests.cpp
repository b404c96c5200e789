/*
 * Checks what TableOps reads out of a worksheet column: its inferred type and counts, its missing
 * cells and its summary statistics. The tests fill a workbook held by the Sheet fixture, add
 * number formats where dates matter, and pass a range with the column to read. Results are
 * compared with hand-worked values, with pinned JSON text or with a plain loop over the same data.
 * Row numbers in the results count from 0, so cell A1 is row 0.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "Audit/Tables/TableProfile.hpp"
#include "DiduzCore/Engine/InputParser.hpp"
#include "DiduzCore/Model/Style.hpp"
#include "Platform/Text/Unicode.hpp"
#include "TestSupport/A1.hpp"
#include "TestSupport/Book.hpp"

using namespace Audit;
using DiduzCore::Value;
using T = InferredColumnType;
using TestSupport::range;

namespace {

struct Sheet {
    TestSupport::Book book;
    // Writes the values down column A from row 1. A blank leaves its cell unstored, so the readers
    // meet a real gap: of 1, blank, 5 just A1 and A3 are put. The recalculation comes last, once
    // the column is complete.
    void column(std::vector<Value> values) {
        for (std::size_t i = 0; i < values.size(); ++i)
            if (!values[i].isBlank()) book.put("A" + std::to_string(i + 1), values[i]);
        book.recalc();
    }
    void format(std::string_view a1, std::string code) {
        book.engine->setStyle(0, range(a1), [&](DiduzCore::CellStyle& s) { s.numberFormat = code; });
    }
    ColumnProfile profile(std::string_view a1) { return TableOps::inferType(*book.wb, 0, range(a1), 0); }
};

Value n(double x) { return Value::num(x); }
Value t(const char* s) { return Value::text(s); }
Value b(bool x) { return Value::boolean(x); }

}  // namespace

TEST(ColumnProfiles, DateFormats) {
    for (const char* code : {"yyyy-mm-dd", "h:mm AM/PM", "[h]:mm", "mmm", "d"})
        EXPECT_TRUE(TableOps::isDateFormat(code)) << code;
    // Brackets alone do not make a date, since [Red] is a colour. Letters that are quoted or
    // escaped are literal text, so the d of the quoted word days must not be taken for a day.
    for (const char* code : {"0.00", "#,##0", "0%", "@", "General", "[Red]0", "0\" days\"", "", "\\d0"})
        EXPECT_FALSE(TableOps::isDateFormat(code)) << code;
}

TEST(ColumnProfiles, TypesAndDominantKinds) {
    // The share is taken over cells that are neither blank nor errors: three logicals and two
    // texts give 3 / 5 = 0.6. A tie goes to numbers before texts and to texts before logicals, as
    // the two cases with 0.5 before it show. Whitespace-only text counts as blank, and a column
    // with nothing but an error is empty.
    const struct {
        std::vector<Value> column;
        T type;
        T dominant;
        double share;
    } cases[] = {
        {{}, T::empty, T::empty, 0},
        {{n(1), n(2), t("a"), t("b")}, T::mixed, T::integer, 0.5},
        {{t("a"), t("b"), b(true), b(false)}, T::mixed, T::text, 0.5},
        {{b(true), b(false), b(true), t("a"), t("b")}, T::mixed, T::boolean, 0.6},
        {{Value::error(DiduzCore::CellError::na)}, T::empty, T::empty, 0},
        {{n(1), n(2.5)}, T::number, T::number, 1},
        {{t("12"), t("  ")}, T::text, T::text, 1},
    };
    for (const auto& c : cases) {
        Sheet s;
        s.column(c.column);
        const ColumnProfile p = s.profile("A1:A5");
        EXPECT_EQ(p.type, c.type);
        EXPECT_EQ(p.dominantType, c.dominant);
        EXPECT_DOUBLE_EQ(p.dominantShare, c.share);
    }
    Sheet s;
    // A2 holds just spaces and A4 is unstored, which makes two blanks; the error is counted apart
    // from them. The text 12 counts both as a text and as a numeric text.
    s.column({t("12"), t("  "), Value::error(DiduzCore::CellError::na)});
    const ColumnProfile p = s.profile("A1:A4");
    EXPECT_EQ(p.texts, 1);
    EXPECT_EQ(p.numericTexts, 1);
    EXPECT_EQ(p.blanks, 2);
    EXPECT_EQ(p.errors, 1);
    // A column outside the range or a sheet index the book does not have gives a default profile
    // instead of an exception.
    EXPECT_EQ(TableOps::inferType(*s.book.wb, 0, range("A1:A4"), 1), ColumnProfile{});
    EXPECT_EQ(TableOps::inferType(*s.book.wb, 4, range("A1:A4"), 0), ColumnProfile{});
}

TEST(ColumnProfiles, DatesNeedEveryNumberInADateFormat) {
    Sheet s;
    // The values are ordinary numbers, so the formats decide whether they are dates. One General
    // cell among three turns the column from date to integer, and one fractional value then turns
    // it to number.
    s.column({n(45000), n(45001), n(45002)});
    s.format("A1:A3", "yyyy-mm-dd");
    EXPECT_EQ(s.profile("A1:A3").type, T::date);
    s.format("A2", "General");
    EXPECT_EQ(s.profile("A1:A3").type, T::integer);
    s.book.number("A2", 2.5);
    EXPECT_EQ(s.profile("A1:A3").type, T::number);
}

TEST(ColumnProfiles, MissingValues) {
    Sheet s;
    // Placeholders match after trimming and without regard to case, but the inner spaces of n / a
    // keep row 2 an ordinary text. The number 0 is a value, not a gap. Row 4 is unstored and row 5
    // holds a tab, so both are blank: 2 placeholders + 2 blanks + 1 error = 5.
    s.column({t("N/A "), t(" NULL"), t("n / a"), n(0), Value::blank(), t("\t"), Value::error(DiduzCore::CellError::div0)});
    const auto m = TableOps::missingValues(*s.book.wb->sheets[0], range("A1:B7"), TableOps::defaultMissingPlaceholders());
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].placeholderRows, (std::vector<std::int64_t>{0, 1}));
    EXPECT_EQ(m[0].blankRows, (std::vector<std::int64_t>{4, 5}));
    EXPECT_EQ(m[0].errorRows, (std::vector<std::int64_t>{6}));
    EXPECT_EQ(m[0].total(), 5);
    EXPECT_EQ(m[1].blankRows.size(), 7u);
    EXPECT_EQ(missingValuesFromJSON(toJSON(m[0])), m[0]);
    // A placeholder passed in capitals finds nothing here, although A1 holds those letters and a
    // trailing space: the list does not get the case folding that the cell texts get.
    const auto capital = TableOps::missingValues(*s.book.wb->sheets[0], range("A1:A7"), {"N/A"});
    EXPECT_TRUE(capital[0].placeholderRows.empty());
}

TEST(ColumnProfiles, Summaries) {
    Sheet s;
    // Grouping ignores case but not spaces. The first two rows form one group of 2, shown in its
    // first spelling, while the leading space makes the third row distinct and one character
    // longer.
    s.column({t("Apple"), t("apple"), t(" apple")});
    const ColumnSummary text = TableOps::summary(*s.book.wb, 0, range("A1:A3"), 0, "Fruit");
    EXPECT_EQ(text.distinct, 2);
    EXPECT_EQ(text.mostFrequent, "Apple");
    EXPECT_EQ(text.mostFrequentCount, 2);
    EXPECT_EQ(text.minLength, 5);
    EXPECT_EQ(text.maxLength, 6);
    EXPECT_FALSE(text.sum);

    Sheet numbers;
    // The numbers add up to 40 over 8 rows, so the mean is 5. The fourth and fifth in order are 4
    // and 5, giving the median 4.5. The squared distances from the mean add up to 32, and sqrt(32
    // / 7) = 2.138 is the sample deviation.
    numbers.column({n(2), n(4), n(4), n(4), n(5), n(5), n(7), n(9)});
    const ColumnSummary x = TableOps::summary(*numbers.book.wb, 0, range("A1:A8"), 0, "X");
    EXPECT_EQ(x.mean, 5);
    EXPECT_EQ(x.median, 4.5);
    EXPECT_NEAR(*x.standardDeviation, 2.138, 1e-3);
    EXPECT_EQ(x.mostFrequent, "4");
    EXPECT_EQ(columnSummaryFromJSON(toJSON(x)), x);

    Sheet one;
    // A single number leaves n - 1 = 0 to divide by, so the deviation is unset.
    one.column({n(3)});
    EXPECT_FALSE(TableOps::summary(*one.book.wb, 0, range("A1"), 0, "Y").standardDeviation);
    Sheet empty;
    const ColumnSummary e = TableOps::summary(*empty.book.wb, 0, range("A1:A3"), 0, "Z");
    EXPECT_EQ(e.count, 0);
    EXPECT_FALSE(e.mostFrequent);
    EXPECT_FALSE(toJSON(e).contains("mostFrequent"));
}

// The sum adds the numbers from the smallest, so its last digit does not follow the rows' order: once with
// every value distinct, once with few values each repeated.
TEST(ColumnProfiles, TheSumAddsTheNumbersFromTheSmallest) {
    // Ascending, 0.1 + 0.2 gives 0.30000000000000004 and adding 0.3 gives 0.6000000000000001. In
    // row order 0.3 + 0.2 is 0.5 and adding 0.1 gives 0.6.
    const struct {
        std::vector<double> rows;
        double sorted;  // the numbers added in ascending order
        double inRows;  // the same added in row order
    } cases[] = {
        {{0.3, 0.2, 0.1}, 0.6000000000000001, 0.6},
        {{0.3, 0.2, 0.1, 0.3, 0.2, 0.1, 0.3, 0.2, 0.1, 0.3, 0.2, 0.1}, 2.4, 2.4000000000000004},
    };
    for (const auto& c : cases) {
        Sheet s;
        std::vector<Value> values;
        for (double x : c.rows) values.push_back(n(x));
        s.column(values);
        const auto last = "A" + std::to_string(c.rows.size());
        const ColumnSummary sum = TableOps::summary(*s.book.wb, 0, range("A1:" + last), 0, "X");
        // Guards the data itself: if both orders gave the same sum, the case could not tell them
        // apart.
        ASSERT_NE(c.sorted, c.inRows);
        EXPECT_EQ(sum.sum, c.sorted) << c.rows.size() << " rows";
        EXPECT_EQ(sum.mean, c.sorted / static_cast<double>(c.rows.size()));
    }
}

TEST(ColumnProfiles, TableSummariesAndTheTableOfThem) {
    Sheet s;
    // The first row is the header and the last, 99, becomes the totals row, so the sum covers 1 +
    // 3 = 4.
    s.column({t("Qty"), n(1), n(3), n(99)});
    DiduzCore::TableDef table(1, "T", range("A1:A4"), {DiduzCore::TableColumn("Qty")});
    table.hasTotals = true;
    const auto list = TableOps::summaries(*s.book.wb, 0, table);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].sum, 4);
    // The header and the totals row use up both rows, and a table without data rows gives no
    // summaries at all.
    table.range = range("A1:A2");
    EXPECT_TRUE(TableOps::summaries(*s.book.wb, 0, table).empty());

    ColumnSummary odd;
    odd.name = "W";
    odd.sum = std::numeric_limits<double>::infinity();
    const auto grid = TableOps::summaryTable({list[0], odd});
    // One heading row and sixteen statistics, with the labels in the first column and the
    // summaries after it in list order. An infinite sum becomes #NUM!, and an unset statistic
    // becomes a blank cell.
    ASSERT_EQ(grid.size(), 17u);
    EXPECT_EQ(grid[0], (std::vector<Value>{t("Statistic"), t("Qty"), t("W")}));
    EXPECT_EQ(grid[7][0], t("Sum"));
    EXPECT_EQ(grid[7][1], n(4));
    EXPECT_EQ(grid[7][2], Value::error(DiduzCore::CellError::num));
    EXPECT_EQ(grid[13][2], Value::blank());
    EXPECT_EQ(grid[16][1], n(1));
}

// Every column reader (type, summary, missing values) over columns that mix every kind of value, pinned
// field by field: blanks stored and not, empty and placeholder texts, case and accents, numbers with -0,
// dates by the cell's, the row's and the column's style, errors, logicals, formula results and a column
// stored only below the range.
TEST(ColumnProfiles, MixedColumnsKeepTheirPinnedReadings) {
    Sheet s;
    auto& book = s.book;
    const Value div0 = Value::error(DiduzCore::CellError::div0);
    // Column A has three groups of two: Apple in two spellings, the two zeros and the accented
    // texts at the end. Apple is reported as most frequent because its first row comes earliest.
    // In column C the square of 1e300 overflows a double, so the standard deviation is not finite
    // and is pinned as null.
    const std::vector<std::vector<Value>> columns = {
        {n(3), t("Apple"), Value::blank(), t("apple"), n(-0.0), n(0), b(true), div0, t("  "), t("N/A"), n(2.5), t("12"),
         b(false), t("\xC3\x89t\xC3\xA9"), t("\xC3\xA9T\xC3\x89")},
        {n(45000), n(45001.5), n(45000), n(12), t("-"), n(45002)},
        {n(-0.0), n(-1), n(0), n(-0.0), n(1e300), n(-2.5), n(7), n(-1)},
        {t("e\xCC\x81"), t("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"), t("Ab"), t("aB"), t("?"), t(" \t "), t("null"), t("ab ")},
        {b(true), b(true), b(false), div0, Value::error(DiduzCore::CellError::na), div0},
    };
    // The r == 2 test lets the blank in A3 through to the book, so a cell put without a value is
    // read beside rows that got no cell. Both must count as blank.
    for (std::size_t c = 0; c < columns.size(); ++c)
        for (std::size_t r = 0; r < columns[c].size(); ++r)
            if (!columns[c][r].isBlank() || r == 2)
                book.put(DiduzCore::A1::columnName(static_cast<std::int64_t>(c)) + std::to_string(r + 1), columns[c][r]);
    // The formula 1/0 brings #DIV/0! to three occurrences and makes it the most frequent value of
    // column E, since the summary counts errors as values. The profile leaves the four errors out
    // of its share: 3 logicals of 6 cells give 0.5.
    book.formula("E7", "1/0");
    book.formula("E8", "\"Apple\"");
    book.formula("E9", "2*3");
    book.formula("E10", "-0*1");
    book.number("G20", 4);  // column G holds nothing inside the range
    for (std::int64_t r = 0; r < 15; ++r) book.number("H" + std::to_string(r + 1), r % 4 == 0 ? 44000 + r : r * 0.5);
    s.format("B1:B2", "yyyy-mm-dd");
    s.format("B6", "d mmm");
    s.format("H1", "hh:mm");
    auto& sheet = *book.wb->sheets[0];
    // The ID is read back from B1, so this has to follow the formatting of B1:B2 above.
    const std::int32_t dateStyle = sheet.styleID(0, 1);
    // The row style also reaches C3, which has no format of its own, so its 0 is the one date
    // counted in column C.
    sheet.meta().rowStyles[2] = dateStyle;  // B3 by its row
    sheet.meta().colStyles[7] = dateStyle;  // the rest of H by its column
    book.recalc();
    const auto area = range("A1:H15");
    const auto missing = TableOps::missingValues(sheet, area, TableOps::defaultMissingPlaceholders());
    ASSERT_EQ(missing.size(), 8u);
    // One string for each column, compared as text, so key order and number formatting are pinned
    // too. In column B four of the five numbers show as dates; because B4 does not, the dominant
    // type stays number, with a share of 5 / 6.
    const char* const pinned[] = {
        R"({"profile":{"type":"mixed","numbers":4,"dates":0,"integers":3,"texts":6,"numericTexts":1,"booleans":2,"errors":1,"blanks":2,"dominantShare":0.5,"dominantType":"text"},"summary":{"name":"C0","type":"mixed","count":13,"blanks":2,"errors":1,"distinct":10,"numericCount":4,"sum":5.5,"mean":1.375,"min":0.0,"max":3.0,"median":1.25,"standardDeviation":1.6007810593582121,"minLength":2,"maxLength":5,"mostFrequent":"Apple","mostFrequentCount":2},"missing":{"column":0,"blankRows":[2,8],"placeholderRows":[9],"errorRows":[7]}})",
        R"({"profile":{"type":"mixed","numbers":5,"dates":4,"integers":4,"texts":1,"numericTexts":0,"booleans":0,"errors":0,"blanks":9,"dominantShare":0.8333333333333334,"dominantType":"number"},"summary":{"name":"C1","type":"mixed","count":6,"blanks":9,"errors":0,"distinct":5,"numericCount":5,"sum":180015.5,"mean":36003.1,"min":12.0,"max":45002.0,"median":45000.0,"standardDeviation":20119.636566051584,"minLength":1,"maxLength":1,"mostFrequent":"45000","mostFrequentCount":2},"missing":{"column":1,"blankRows":[6,7,8,9,10,11,12,13,14],"placeholderRows":[4],"errorRows":[]}})",
        R"({"profile":{"type":"number","numbers":8,"dates":1,"integers":7,"texts":0,"numericTexts":0,"booleans":0,"errors":0,"blanks":7,"dominantShare":1.0,"dominantType":"number"},"summary":{"name":"C2","type":"number","count":8,"blanks":7,"errors":0,"distinct":5,"numericCount":8,"sum":1e+300,"mean":1.25e+299,"min":-2.5,"max":1e+300,"median":0.0,"standardDeviation":null,"mostFrequent":"0","mostFrequentCount":3},"missing":{"column":2,"blankRows":[8,9,10,11,12,13,14],"placeholderRows":[],"errorRows":[]}})",
        R"({"profile":{"type":"text","numbers":0,"dates":0,"integers":0,"texts":7,"numericTexts":0,"booleans":0,"errors":0,"blanks":8,"dominantShare":1.0,"dominantType":"text"},"summary":{"name":"C3","type":"text","count":7,"blanks":8,"errors":0,"distinct":6,"numericCount":0,"minLength":1,"maxLength":4,"mostFrequent":"Ab","mostFrequentCount":2},"missing":{"column":3,"blankRows":[5,8,9,10,11,12,13,14],"placeholderRows":[4,6],"errorRows":[]}})",
        R"({"profile":{"type":"mixed","numbers":2,"dates":0,"integers":2,"texts":1,"numericTexts":0,"booleans":3,"errors":4,"blanks":5,"dominantShare":0.5,"dominantType":"boolean"},"summary":{"name":"C4","type":"mixed","count":10,"blanks":5,"errors":4,"distinct":7,"numericCount":2,"sum":6.0,"mean":3.0,"min":0.0,"max":6.0,"median":3.0,"standardDeviation":4.242640687119285,"minLength":5,"maxLength":5,"mostFrequent":"#DIV/0!","mostFrequentCount":3},"missing":{"column":4,"blankRows":[10,11,12,13,14],"placeholderRows":[],"errorRows":[3,4,5,6]}})",
        R"({"profile":{"type":"empty","numbers":0,"dates":0,"integers":0,"texts":0,"numericTexts":0,"booleans":0,"errors":0,"blanks":15,"dominantShare":0.0,"dominantType":"empty"},"summary":{"name":"C5","type":"empty","count":0,"blanks":15,"errors":0,"distinct":0,"numericCount":0,"mostFrequentCount":0},"missing":{"column":5,"blankRows":[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14],"placeholderRows":[],"errorRows":[]}})",
        R"({"profile":{"type":"empty","numbers":0,"dates":0,"integers":0,"texts":0,"numericTexts":0,"booleans":0,"errors":0,"blanks":15,"dominantShare":0.0,"dominantType":"empty"},"summary":{"name":"C6","type":"empty","count":0,"blanks":15,"errors":0,"distinct":0,"numericCount":0,"mostFrequentCount":0},"missing":{"column":6,"blankRows":[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14],"placeholderRows":[],"errorRows":[]}})",
        R"({"profile":{"type":"date","numbers":15,"dates":15,"integers":8,"texts":0,"numericTexts":0,"booleans":0,"errors":0,"blanks":0,"dominantShare":1.0,"dominantType":"date"},"summary":{"name":"C7","type":"date","count":15,"blanks":0,"errors":0,"distinct":15,"numericCount":15,"sum":176064.5,"mean":11737.633333333333,"min":0.5,"max":44012.0,"median":5.0,"standardDeviation":20141.520508877275,"mostFrequent":"44000","mostFrequentCount":1},"missing":{"column":7,"blankRows":[],"placeholderRows":[],"errorRows":[]}})"
    };
    for (std::int64_t c = 0; c < 8; ++c) {
        // An ordered object prints its keys in the order they were assigned, so these assignments
        // must follow the order of the pinned text.
        nlohmann::ordered_json got;
        got["profile"] = toJSON(TableOps::inferType(*book.wb, 0, area, c));
        got["summary"] = toJSON(TableOps::summary(*book.wb, 0, area, c, "C" + std::to_string(c)));
        got["missing"] = toJSON(missing[static_cast<std::size_t>(c)]);
        EXPECT_EQ(got.dump(), pinned[c]) << "column " << c;
    }
}

// Columns of many blocks of rows, read in pieces, against a plain reading of the same values: numbers with
// -0 among them, texts differing in case only, empty texts and placeholders among rows without a cell, a
// column style showing dates and cells with a style of their own that does not.
TEST(ColumnProfiles, LongColumnsAgreeWithAPlainReading) {
    constexpr int rows = 1300;
    Sheet s;
    std::vector<Value> values;
    for (int r = 0; r < rows; ++r) {
        // The first matching test wins: row 3 is blank, row 5 is Item, row 8 a space, row 9 a
        // placeholder, row 13 a negative zero and row 16 ITEM. Other rows hold multiples of 0.5
        // below 200, such as 37 * 0.5 = 18.5 in row 1.
        if (r % 7 == 3) values.push_back(Value::blank());
        else if (r % 17 == 8) values.push_back(t(" "));
        else if (r % 19 == 9) values.push_back(t("N/A"));
        else if (r % 11 == 5) values.push_back(t(r % 2 ? "Item" : "ITEM"));
        else if (r % 13 == 0) values.push_back(n(-0.0));
        else values.push_back(n((r * 37 % 400) * 0.5));
    }
    for (int c = 0; c < 2; ++c)
        for (int r = 0; r < rows; ++r)
            if (!values[r].isBlank()) s.book.put(DiduzCore::A1::columnName(c) + std::to_string(r + 1), values[r]);
    s.format("B300:B340", "0.00");
    auto& sheet = *s.book.wb->sheets[0];
    // C1 lies outside the range that is read; formatting it yields the ID of a date style, which
    // then becomes the style of column B. The cells B300:B340 keep their own 0.00 format over it.
    s.format("C1", "yyyy-mm-dd");
    sheet.meta().colStyles[1] = sheet.styleID(0, 2);
    s.book.recalc();

    // The plain reading: the numbers in row order, each distinct value (numbers with -0 as 0, texts ignoring
    // case) with its first row and count.
    std::vector<double> numbers;
    std::vector<std::int64_t> blanks, placeholders;
    std::int64_t texts = 0;
    std::map<std::string, std::pair<int, std::int64_t>> groups;
    for (int r = 0; r < rows; ++r) {
        const Value& v = values[r];
        if (v.isBlank() || v.textView() == " ") {
            blanks.push_back(r);
            continue;
        }
        if (v.textView() == "N/A") placeholders.push_back(r);
        texts += v.isText() ? 1 : 0;
        // The prefixes keep a number apart from a text with the same digits. Negative zero becomes
        // 0.0 first, because to_string would print its sign and split the zeros into two groups.
        std::string key = v.isNumber() ? "n" + std::to_string(v.asNumber() == 0 ? 0.0 : v.asNumber()) : "t" + Platform::toLower(v.textView());
        if (v.isNumber()) numbers.push_back(v.asNumber());
        // A new key starts with this row and a count of 0; an existing one keeps its first row.
        // The increment serves both cases.
        auto [it, fresh] = groups.try_emplace(key, r, 0);
        ++it->second.second;
    }
    // Small multiples of 0.5 add up without rounding, so row order gives the same sum as ascending
    // order and the results can be compared for equality.
    double sum = 0;
    for (double x : numbers) sum += x == 0 ? 0.0 : x;
    const double mean = sum / static_cast<double>(numbers.size());
    double squares = 0;
    for (double x : numbers) squares += (x - mean) * (x - mean);
    std::vector<double> sorted = numbers;
    std::ranges::sort(sorted);
    const std::size_t half = sorted.size() / 2;
    const double median = sorted.size() % 2 ? sorted[half] : (sorted[half - 1] + sorted[half]) / 2;
    // The map runs in key order, not row order, so a tie on the count has to be settled by the
    // smaller first row.
    auto best = groups.begin();
    for (auto it = groups.begin(); it != groups.end(); ++it)
        if (it->second.second > best->second.second || (it->second.second == best->second.second && it->second.first < best->second.first))
            best = it;
    std::int64_t integers = 0, ownStyle = 0;
    for (int r = 0; r < rows; ++r)
        if (values[r].isNumber()) {
            integers += values[r].asNumber() == std::trunc(values[r].asNumber()) ? 1 : 0;
            // Rows 299 to 339, counted from 0, are the cells 300 to 340 that have their own format
            // in column B.
            ownStyle += r >= 299 && r <= 339 ? 1 : 0;
        }

    const auto area = range("A1:B1300");
    const auto missing = TableOps::missingValues(sheet, area, TableOps::defaultMissingPlaceholders());
    for (std::int64_t c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const ColumnProfile p = TableOps::inferType(*s.book.wb, 0, area, c);
        EXPECT_EQ(p.numbers, static_cast<std::int64_t>(numbers.size()));
        EXPECT_EQ(p.integers, integers);
        EXPECT_EQ(p.dates, c == 0 ? 0 : p.numbers - ownStyle);
        EXPECT_EQ(p.texts, texts);
        EXPECT_EQ(p.blanks, static_cast<std::int64_t>(blanks.size()));
        const ColumnSummary x = TableOps::summary(*s.book.wb, 0, area, c, "X");
        EXPECT_EQ(x.count, rows - static_cast<std::int64_t>(blanks.size()));
        EXPECT_EQ(x.distinct, static_cast<std::int64_t>(groups.size()));
        EXPECT_EQ(x.sum, sum);
        EXPECT_EQ(x.mean, mean);
        EXPECT_EQ(x.median, median);
        EXPECT_EQ(x.standardDeviation, std::sqrt(squares / static_cast<double>(numbers.size() - 1)));
        EXPECT_EQ(x.min, sorted.front());
        EXPECT_EQ(x.max, sorted.back());
        // The value is expected as its first row spells it, not in the lower case of the grouping
        // key.
        EXPECT_EQ(x.mostFrequent, values[static_cast<std::size_t>(best->second.first)].description());
        EXPECT_EQ(x.mostFrequentCount, best->second.second);
        EXPECT_EQ(missing[static_cast<std::size_t>(c)].blankRows, blanks);
        EXPECT_EQ(missing[static_cast<std::size_t>(c)].placeholderRows, placeholders);
    }
}
