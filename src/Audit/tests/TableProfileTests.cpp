#include <gtest/gtest.h>

#include "Audit/Tables/TableProfile.hpp"
#include "DiduzCore/Engine/InputParser.hpp"
#include "DiduzCore/Model/Style.hpp"
#include "TestSupport/A1.hpp"
#include "TestSupport/Book.hpp"

using namespace Audit;
using DiduzCore::Value;
using T = InferredColumnType;
using TestSupport::range;

namespace {

struct Sheet {
    TestSupport::Book book;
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
    for (const char* code : {"0.00", "#,##0", "0%", "@", "General", "[Red]0", "0\" days\"", "", "\\d0"})
        EXPECT_FALSE(TableOps::isDateFormat(code)) << code;
}

TEST(ColumnProfiles, TypesAndDominantKinds) {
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
    s.column({t("12"), t("  "), Value::error(DiduzCore::CellError::na)});
    const ColumnProfile p = s.profile("A1:A4");
    EXPECT_EQ(p.texts, 1);
    EXPECT_EQ(p.numericTexts, 1);
    EXPECT_EQ(p.blanks, 2);
    EXPECT_EQ(p.errors, 1);
    EXPECT_EQ(TableOps::inferType(*s.book.wb, 0, range("A1:A4"), 1), ColumnProfile{});
    EXPECT_EQ(TableOps::inferType(*s.book.wb, 4, range("A1:A4"), 0), ColumnProfile{});
}

TEST(ColumnProfiles, DatesNeedEveryNumberInADateFormat) {
    Sheet s;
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
    s.column({t("N/A "), t(" NULL"), t("n / a"), n(0), Value::blank(), t("\t"), Value::error(DiduzCore::CellError::div0)});
    const auto m = TableOps::missingValues(*s.book.wb->sheets[0], range("A1:B7"), TableOps::defaultMissingPlaceholders());
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].placeholderRows, (std::vector<std::int64_t>{0, 1}));
    EXPECT_EQ(m[0].blankRows, (std::vector<std::int64_t>{4, 5}));
    EXPECT_EQ(m[0].errorRows, (std::vector<std::int64_t>{6}));
    EXPECT_EQ(m[0].total(), 5);
    EXPECT_EQ(m[1].blankRows.size(), 7u);
    EXPECT_EQ(missingValuesFromJSON(toJSON(m[0])), m[0]);
    const auto capital = TableOps::missingValues(*s.book.wb->sheets[0], range("A1:A7"), {"N/A"});
    EXPECT_TRUE(capital[0].placeholderRows.empty());
}

TEST(ColumnProfiles, Summaries) {
    Sheet s;
    s.column({t("Apple"), t("apple"), t(" apple")});
    const ColumnSummary text = TableOps::summary(*s.book.wb, 0, range("A1:A3"), 0, "Fruit");
    EXPECT_EQ(text.distinct, 2);
    EXPECT_EQ(text.mostFrequent, "Apple");
    EXPECT_EQ(text.mostFrequentCount, 2);
    EXPECT_EQ(text.minLength, 5);
    EXPECT_EQ(text.maxLength, 6);
    EXPECT_FALSE(text.sum);

    Sheet numbers;
    numbers.column({n(2), n(4), n(4), n(4), n(5), n(5), n(7), n(9)});
    const ColumnSummary x = TableOps::summary(*numbers.book.wb, 0, range("A1:A8"), 0, "X");
    EXPECT_EQ(x.mean, 5);
    EXPECT_EQ(x.median, 4.5);
    EXPECT_NEAR(*x.standardDeviation, 2.138, 1e-3);
    EXPECT_EQ(x.mostFrequent, "4");
    EXPECT_EQ(columnSummaryFromJSON(toJSON(x)), x);

    Sheet one;
    one.column({n(3)});
    EXPECT_FALSE(TableOps::summary(*one.book.wb, 0, range("A1"), 0, "Y").standardDeviation);
    Sheet empty;
    const ColumnSummary e = TableOps::summary(*empty.book.wb, 0, range("A1:A3"), 0, "Z");
    EXPECT_EQ(e.count, 0);
    EXPECT_FALSE(e.mostFrequent);
    EXPECT_FALSE(toJSON(e).contains("mostFrequent"));
}

TEST(ColumnProfiles, TableSummariesAndTheTableOfThem) {
    Sheet s;
    s.column({t("Qty"), n(1), n(3), n(99)});
    DiduzCore::TableDef table(1, "T", range("A1:A4"), {DiduzCore::TableColumn("Qty")});
    table.hasTotals = true;
    const auto list = TableOps::summaries(*s.book.wb, 0, table);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].sum, 4);
    table.range = range("A1:A2");
    EXPECT_TRUE(TableOps::summaries(*s.book.wb, 0, table).empty());

    ColumnSummary odd;
    odd.name = "W";
    odd.sum = std::numeric_limits<double>::infinity();
    const auto grid = TableOps::summaryTable({list[0], odd});
    ASSERT_EQ(grid.size(), 17u);
    EXPECT_EQ(grid[0], (std::vector<Value>{t("Statistic"), t("Qty"), t("W")}));
    EXPECT_EQ(grid[7][0], t("Sum"));
    EXPECT_EQ(grid[7][1], n(4));
    EXPECT_EQ(grid[7][2], Value::error(DiduzCore::CellError::num));
    EXPECT_EQ(grid[13][2], Value::blank());
    EXPECT_EQ(grid[16][1], n(1));
}
