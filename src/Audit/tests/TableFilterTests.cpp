/*
 * Exercises table filters from their stored form to the rows they hide. Criteria are first written
 * to JSON and read back, with the errors expected for malformed input, then single conditions are
 * matched against single values. The later tests build a small workbook and run whole filters over
 * a range, comparing the hidden rows as one-based sheet numbers. The last one lists the distinct
 * values a column offers for filtering.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Audit/Tables/TableOps.hpp"
#include "DiduzCore/Model/RecordJSON.hpp"
#include "TestSupport/A1.hpp"
#include "TestSupport/Book.hpp"

using namespace Audit;
using DiduzCore::CellError;
using DiduzCore::DecodingError;
using DiduzCore::Value;
using Json = FilterJson;
using Op = FilterOperator;
using TestSupport::range;

namespace {

FilterCriterion values(std::set<std::string> texts, bool blanks = false) {
    return {FilterCriterion::Values{std::move(texts), blanks}};
}
FilterCriterion condition(FilterCondition c) { return {FilterCriterion::Condition{std::move(c)}}; }
FilterCriterion top(std::int64_t count, bool percent = false, bool bottom = false) {
    return {FilterCriterion::Top{count, percent, bottom}};
}

// Month 13 and 30 February are deliberate: the JSON round trip has to carry date fields unchanged
// without judging whether the date exists. The two-condition entry must stay at index 2, because
// the round-trip test picks it by position.
std::vector<FilterCriterion> everyCriterion() {
    return {
        values({"a", "B"}, true),
        condition(FilterCondition(Op::greaterThan, 100.0)),
        {FilterCriterion::Conditions{FilterCondition(Op::beginsWith, "x"), FilterCondition(Op::lessThan, -2.5), false}},
        {FilterCriterion::Search{""}},
        top(10, true, false),
        {FilterCriterion::Dates{{DatePeriod{DatePeriod::Year{2024}}, DatePeriod{DatePeriod::Month{2024, 13}},
                                 DatePeriod{DatePeriod::Day{2023, 2, 30}}}}},
        {FilterCriterion::Blanks{}},
        {FilterCriterion::NonBlanks{}},
    };
}

// Gives the kind of decoding error that reading raises. If reading succeeds, the failure is
// recorded here and the returned valueNotFound matches none of the kinds in the table of cases, so
// the caller's comparison fails too. Exceptions of other types pass through to the test framework.
DecodingError::Kind failure(const Json& j) {
    try {
        columnFilterFromJSON(j);
    } catch (const DecodingError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "read " << j.dump();
    return DecodingError::Kind::valueNotFound;
}

}  // namespace

TEST(FilterCriteria, RoundTripThroughJSON) {
    std::int64_t column = 0;
    for (const FilterCriterion& c : everyCriterion()) {
        // Counting the column up gives each filter a different index, so a column lost or fixed at
        // 0 would show up.
        const ColumnFilter f(column++, c);
        const Json j = toJSON(f);
        // Going through dumped text rather than the in-memory object also covers how numbers and
        // strings are written and parsed.
        EXPECT_EQ(columnFilterFromJSON(Json::parse(j.dump())), f) << j.dump();
    }
    const Json conditions = toJSON(everyCriterion()[2]);
    EXPECT_EQ(conditions["conditions"]["matchAll"], false);  // a false member is written, not dropped
}

// These literals fix the stored layout, which a round trip alone would not: a change made to both
// writer and reader would still pass there. An unnamed payload sits under _0, as in condition and
// number, while top writes its members by name.
TEST(FilterCriteria, WorkedExamples) {
    EXPECT_EQ(toJSON(ColumnFilter(2, top(10, true))),
              Json::parse(R"({"column":2,"criterion":{"top":{"count":10,"percent":true,"bottom":false}}})"));
    EXPECT_EQ(toJSON(ColumnFilter(0, condition(FilterCondition(Op::greaterThan, 100.0)))),
              Json::parse(R"({"column":0,"criterion":{"condition":{"_0":{"op":"greaterThan","operand":{"number":{"_0":100}}}}}})"));
}

// A criterion must hold one recognised key, so two or none is a type mismatch, as is a payload of
// the wrong JSON type. A missing member is keyNotFound. A value of the right JSON type that cannot
// be used, such as column 1.5 or the operator Equal with a capital, is dataCorrupted.
TEST(FilterCriteria, ReadingFailures) {
    const struct {
        const char* json;
        DecodingError::Kind kind;
    } cases[] = {
        {R"({"column":0,"criterion":{"blanks":{},"nonBlanks":{}}})", DecodingError::Kind::typeMismatch},
        {R"({"column":0,"criterion":{}})", DecodingError::Kind::typeMismatch},
        {R"({"column":0,"criterion":{"blanks":1}})", DecodingError::Kind::typeMismatch},
        {R"({"column":0,"criterion":{"top":{"count":1,"percent":true}}})", DecodingError::Kind::keyNotFound},
        {R"({"column":0,"criterion":{"values":{"_0":["a"]}}})", DecodingError::Kind::keyNotFound},
        {R"({"column":0,"criterion":{"condition":{"_0":{"op":"Equal","operand":{"text":{"_0":"a"}}}}}})",
         DecodingError::Kind::dataCorrupted},
        {R"({"column":1.5,"criterion":{"blanks":{}}})", DecodingError::Kind::dataCorrupted},
        {R"({"column":"0","criterion":{"blanks":{}}})", DecodingError::Kind::typeMismatch},
        {R"({"criterion":{"blanks":{}}})", DecodingError::Kind::keyNotFound},
    };
    for (const auto& c : cases) EXPECT_EQ(failure(Json::parse(c.json)), c.kind) << c.json;
    try {
        filterCriterionFromJSON(Json::parse(R"({"blanks":{},"nonBlanks":{}})"));
        // Reached when nothing was thrown, since the catch block alone would let that pass
        // unnoticed.
        ADD_FAILURE();
    } catch (const DecodingError& e) {
        EXPECT_EQ(e.message(), "Invalid number of keys found, expected one.");
    }
}

TEST(FilterCriteria, LenientReadingAndSets) {
    // The unknown key is not counted towards the limit of one, and members inside blanks are
    // ignored.
    EXPECT_EQ(filterCriterionFromJSON(Json::parse(R"({"blanks":{"x":1},"other":2})")),
              FilterCriterion{FilterCriterion::Blanks{}});
    // Duplicates collapse into the set but case is kept, so three entries become a and A.
    EXPECT_EQ(filterCriterionFromJSON(Json::parse(R"({"values":{"_0":["a","a","A"],"includeBlanks":false}})")),
              values({"a", "A"}));
    EXPECT_EQ(values({"x", "y"}), values({"y", "x"}));
    EXPECT_EQ(hashValue(values({"x", "y"})), hashValue(values({"y", "x"})));
    const DatePeriod a{DatePeriod::Year{1}}, b{DatePeriod::Year{2}};
    // Date periods form an ordered list, so swapping them makes a different criterion, unlike the
    // text set above.
    EXPECT_NE((FilterCriterion{FilterCriterion::Dates{{a, b}}}), (FilterCriterion{FilterCriterion::Dates{{b, a}}}));
    EXPECT_EQ(FilterCondition(Op::equal, 0.0), FilterCondition(Op::equal, -0.0));
    EXPECT_EQ(hashValue(FilterCondition(Op::equal, 0.0)), hashValue(FilterCondition(Op::equal, -0.0)));
    // JSON has no way to write NaN, so the writer throws instead of storing something that would
    // read back differently.
    EXPECT_THROW(toJSON(FilterCondition(Op::equal, std::nan(""))), std::domain_error);
    EXPECT_EQ(filterOperatorFromString("notContains"), Op::notContains);
    EXPECT_EQ(allFilterOperators().size(), 10u);
}

// The operand's type decides how a value is compared. A numeric operand does not equal the text 5,
// but a text operand 5 equals the number 5 through its text. Contains also works on text, so 2 is
// found in 12.5. Ordering against a text operand matches text alone and goes by characters, which
// puts 10 before 9.
TEST(FilterConditions, MatchingOneValue) {
    const Value err = Value::error(CellError::na);
    // Errors satisfy just the negative operators, even when the operand spells the error's own
    // text. An empty search text is contained in nothing, so contains fails and notContains holds,
    // yet equal with an empty operand matches a blank. The asterisk is a literal character, and
    // letter case is ignored.
    const struct {
        FilterCondition condition;
        Value value;
        bool matches;
    } cases[] = {
        {{Op::equal, 5.0}, Value::text("5"), false},
        {{Op::notEqual, 5.0}, Value::text("5"), true},
        {{Op::equal, "5"}, Value::num(5), true},
        {{Op::contains, 2.0}, Value::num(12.5), true},
        {{Op::notEqual, "x"}, err, true},
        {{Op::notContains, "x"}, err, true},
        {{Op::equal, "#N/A"}, err, false},
        {{Op::greaterThan, "a"}, Value::num(5), false},
        {{Op::greaterThan, "a"}, Value::boolean(true), false},
        {{Op::lessThan, "9"}, Value::text("10"), true},
        {{Op::contains, ""}, Value::text("abc"), false},
        {{Op::notContains, ""}, Value::text("abc"), true},
        {{Op::equal, ""}, Value::blank(), true},
        {{Op::beginsWith, "AP"}, Value::text("apple"), true},
        {{Op::endsWith, "LE"}, Value::text("apple"), true},
        {{Op::contains, "*"}, Value::text("a*b"), true},
        {{Op::greaterThanOrEqual, 3.0}, Value::num(3), true},
        {{Op::lessThan, 3.0}, Value::blank(), false},
        {{Op::equal, "STRASSE"}, Value::text("strasse"), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.condition.matches(c.value), c.matches)
            << toString(c.condition.op) << " " << c.value.description();
    }
}

TEST(FilterRows, HidesRowsFailingAnyFilterInUse) {
    TestSupport::Book book;
    const double xs[] = {10, 20, 20, 30, 40};
    for (int i = 0; i < 5; ++i) book.number("A" + std::to_string(i + 2), xs[i]);
    const auto& sheet = *book.wb->sheets[0];
    const auto data = range("A2:B6");
    auto hidden = [&](std::vector<ColumnFilter> f) {
        std::vector<std::int64_t> rows;
        // The returned indices are zero-based sheet rows, so one is added to match the cell
        // addresses used above.
        TableOps::filteredRows(sheet, data, f, false).forEach([&](std::int64_t r) { rows.push_back(r + 1); });
        return rows;
    };
    // The third largest value is 20 and ties with it stay, so four rows remain visible and just
    // the 10 in row 2 is hidden.
    EXPECT_EQ(hidden({ColumnFilter(0, top(3))}), (std::vector<std::int64_t>{2}));
    EXPECT_EQ(hidden({ColumnFilter(0, top(2, false, true))}), (std::vector<std::int64_t>{5, 6}));
    // Ten percent of five values is half a row, but at least one is kept: the 40 in row 6.
    EXPECT_EQ(hidden({ColumnFilter(0, top(10, true))}), (std::vector<std::int64_t>{2, 3, 4, 5}));
    EXPECT_EQ(hidden({ColumnFilter(0, top(0))}), (std::vector<std::int64_t>{2, 3, 4, 5, 6}));
    // Column offsets count from the left of A2:B6, so -1 and 2 fall outside and are ignored,
    // although a top count of 0 hides all rows when its column is valid.
    EXPECT_TRUE(hidden({ColumnFilter(-1, top(0)), ColumnFilter(2, top(0))}).empty());
    // Two filters on one column must both pass: the first hides the 10 and the second hides the
    // 40.
    EXPECT_EQ(hidden({ColumnFilter(0, top(3)), ColumnFilter(0, condition({Op::lessThan, 35.0}))}),
              (std::vector<std::int64_t>{2, 6}));
    EXPECT_EQ(hidden({ColumnFilter(1, {FilterCriterion::NonBlanks{}})}), (std::vector<std::int64_t>{2, 3, 4, 5, 6}));
}

TEST(FilterRows, ValuesBlanksAndDates) {
    TestSupport::Book book;
    book.put("A1", Value::text("APPLE"));
    book.put("A2", Value::text(""));
    book.put("A3", Value::text(" "));
    book.number("A4", 1.5);
    book.number("A5", 45292);
    book.formula("A6", "1/0");
    // The formula in A6 needs calculating first, so that the filters see its error.
    book.recalc();
    const auto& sheet = *book.wb->sheets[0];
    auto hidden = [&](FilterCriterion c, bool date1904 = false) {
        std::vector<std::int64_t> rows;
        TableOps::filteredRows(sheet, range("A1:A7"), {ColumnFilter(0, c)}, date1904).forEach([&](std::int64_t r) {
            rows.push_back(r + 1);
        });
        return rows;
    };
    EXPECT_EQ(hidden(values({"apple", "1.5"})), (std::vector<std::int64_t>{2, 3, 5, 6, 7}));
    // Empty text in A2 and the unset A7 both count as blank, while the single space in A3 does
    // not.
    EXPECT_EQ(hidden(values({"apple"}, true)), (std::vector<std::int64_t>{3, 4, 5, 6}));
    EXPECT_EQ(hidden({FilterCriterion::Blanks{}}), (std::vector<std::int64_t>{1, 3, 4, 5, 6}));
    EXPECT_EQ(hidden({FilterCriterion::NonBlanks{}}), (std::vector<std::int64_t>{2, 7}));
    const FilterCriterion in2024{FilterCriterion::Dates{{DatePeriod{DatePeriod::Year{2024}}}}};
    // Serial 45292 is 1 January 2024 in the 1900 date system, so A5 is the one row kept.
    EXPECT_EQ(hidden(in2024), (std::vector<std::int64_t>{1, 2, 3, 4, 6, 7}));
    EXPECT_EQ(hidden(in2024, true).size(), 7u);  // in the 1904 system 45292 falls in 2028
    // The 1904 system starts 1462 days later, which moves the same serial to 2 January 2028.
    const FilterCriterion jan2028{FilterCriterion::Dates{{DatePeriod{DatePeriod::Day{2028, 1, 2}}}}};
    EXPECT_EQ(hidden(jan2028, true).size(), 6u);
    // An empty list of periods matches no row, whereas the empty search on the next line filters
    // nothing.
    EXPECT_EQ(hidden({FilterCriterion::Dates{}}).size(), 7u);
    EXPECT_TRUE(hidden({FilterCriterion::Search{""}}).empty());
    EXPECT_EQ(hidden({FilterCriterion::Search{"ppl"}}), (std::vector<std::int64_t>{2, 3, 4, 5, 6, 7}));
}

TEST(FilterRows, TableBodies) {
    TestSupport::Book book;
    DiduzCore::TableDef t;
    t.range = range("A1:A3");
    t.hasHeader = true;
    t.hasTotals = true;
    book.number("A2", 1);
    const auto& sheet = *book.wb->sheets[0];
    // Row 1 is the header and row 3 the totals, so the body is row 2, index 1. It holds a number
    // and fails the blank filter.
    EXPECT_EQ(TableOps::filteredRows(sheet, t, {ColumnFilter(0, {FilterCriterion::Blanks{}})}, false),
              DiduzCore::IndexSet({1}));
    // With two rows the header and totals leave no body, so there is nothing to hide.
    t.range = range("A1:A2");
    EXPECT_TRUE(TableOps::filteredRows(sheet, t, {ColumnFilter(0, {FilterCriterion::Blanks{}})}, false).empty());
}

// Numbers sort by value, 2 before 10, followed by text, booleans and errors. Texts differing in
// case merge under the first spelling met, so b counts 2. The unset A7 is tallied as a blank
// instead of being listed, and a column offset outside the range gives an empty result.
TEST(DistinctValues, OrderCountsAndBlanks) {
    TestSupport::Book book;
    book.put("A1", Value::text("b"));
    book.put("A2", Value::text("B"));
    book.put("A3", Value::text("a"));
    book.number("A4", 10);
    book.number("A5", 2);
    book.put("A6", Value::boolean(true));
    book.formula("A8", "NA()");
    book.formula("A9", "1/0");
    book.recalc();
    const auto d = TableOps::distinctValues(*book.wb->sheets[0], range("A1:B9"), 0);
    const std::vector<TableOps::DistinctValue> want{{"2", 1},    {"10", 1},      {"a", 1},  {"b", 2},
                                                    {"TRUE", 1}, {"#DIV/0!", 1}, {"#N/A", 1}};
    EXPECT_EQ(d.values, want);
    EXPECT_EQ(d.blanks, 1);
    EXPECT_EQ(TableOps::distinctValues(*book.wb->sheets[0], range("A1:B9"), 2), TableOps::DistinctValues{});
}
