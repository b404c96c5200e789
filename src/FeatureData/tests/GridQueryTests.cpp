/*
 * Pins down how a grid query reads filter text, describes filters, cycles sort keys and writes its
 * SQL. Typed text becomes a typed constant, filters become conditions, and the source, filters and
 * sort keys go together into the count and page statements. Input that cannot be used raises a
 * DataError, whose message is compared word for word. The SQL text is checked against a
 * hand-written schema, and one test also runs it on a real engine.
 */
#include <gtest/gtest.h>

#include "DiduzData/Engine/DataEngine.hpp"
#include "DiduzData/Engine/DataError.hpp"
#include "FeatureData/Core/GridQuery.hpp"

using namespace FeatureData;
using DiduzData::DataType;
using DiduzData::DataValue;
using Kind = ColumnFilter::Kind;

namespace {

// Returns the message of the DataError that f throws. If nothing is thrown the result is empty,
// which matches none of the expected messages, so a missing refusal fails the test. Other
// exceptions pass through to the test framework.
std::string refusal(const std::function<void()>& f) {
    try {
        f();
    } catch (const DiduzData::DataError& e) {
        return e.message();
    }
    return "";
}

TEST(GridQuery, ConstantsReadEachTypeAndRefuseWhatDoesNotFit) {
    struct Case {
        std::string text;
        DataType type;
        std::optional<DataValue> value;  // none: refused
        // The end of the refusal message; left empty for texts that are accepted.
        std::string phrase;
    };
    // Booleans are trimmed and ignore case, while string text keeps its spaces. 12.5 for an
    // integer column becomes a real instead of being refused, but the decimal comma of 3,5 is read
    // for a double only. Dates count days from 1970: 19783 days of 86,400 seconds are
    // 1,709,251,200 seconds, stored in microseconds for a timestamp. 12:30 is 45,000 seconds, also
    // in microseconds.
    const std::vector<Case> cases = {
        {" Yes ", DataType::boolean, DataValue::boolean(true), ""},
        {"VRAI", DataType::boolean, DataValue::boolean(true), ""},
        {"y", DataType::boolean, std::nullopt, "true or false"},
        {"12", DataType::integer, DataValue::integer(12), ""},
        {"12.5", DataType::integer, DataValue::real(12.5), ""},
        {"3,5", DataType::integer, std::nullopt, "a number"},
        {"3,5", DataType::double_, DataValue::real(3.5), ""},
        {"inf", DataType::double_, std::nullopt, "a number"},
        {"nan", DataType::double_, std::nullopt, "a number"},
        {"2024-03-01", DataType::date, DataValue::date(19783), ""},
        {"2024-02-30", DataType::date, std::nullopt, "a date (YYYY-MM-DD)"},
        {"2024-03-01", DataType::timestamp, DataValue::timestamp(1'709'251'200'000'000), ""},
        {"2024-03-01 01:00:00", DataType::timestamp, DataValue::timestamp(1'709'254'800'000'000), ""},
        // Midnight of year 294248 lies past 64 bits of microseconds: no date, not a wrapped one.
        {"294248-1-1", DataType::timestamp, std::nullopt, "a date (YYYY-MM-DD)"},
        {"12:30", DataType::time, DataValue::time(45'000'000'000), ""},
        {"25:00", DataType::time, std::nullopt, "a time (HH:MM:SS)"},
        {" as typed ", DataType::string, DataValue::string(" as typed "), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.value) {
            EXPECT_EQ(ColumnFilter::constant(c.text, c.type), *c.value);
        } else {
            // The message quotes the text as typed, so 25:00 gives “25:00” is not a time
            // (HH:MM:SS).
            EXPECT_EQ(refusal([&] { ColumnFilter::constant(c.text, c.type); }),
                      "\u201C" + c.text + "\u201D is not " + c.phrase + ".");
        }
    }
}

TEST(GridQuery, FiltersBecomeConditionsAndSummaries) {
    using Op = DiduzData::CompareOp;
    struct Case {
        ColumnFilter filter;
        DataType type;
        // None means that the filter adds no condition to the query.
        std::optional<Op> op;
        std::string summary;
    };
    // A blank end leaves a range open: 10 with a blank upper end gives greaterOrEqual. With both
    // ends blank there is no condition, though the summary still has text. A contains filter
    // without text restricts nothing either.
    const std::vector<Case> cases = {
        {{"city", Kind::contains, ""}, DataType::string, std::nullopt, "city contains \u201C\u201D"},
        {{"city", Kind::equals, "Paris"}, DataType::string, Op::equal, "city = Paris"},
        {{"amount", Kind::range, "10", " "}, DataType::integer, Op::greaterOrEqual, "amount \u2265 10"},
        {{"amount", Kind::range, "", "20"}, DataType::integer, Op::lessOrEqual, "amount \u2264 20"},
        {{"amount", Kind::range, "1", "2"}, DataType::integer, Op::between, "amount from 1 to 2"},
        {{"amount", Kind::range, "", ""}, DataType::integer, std::nullopt, "amount \u2265 "},
        {{"note", Kind::isNull}, DataType::string, Op::isNull, "note is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.summary);
        const auto cond = c.filter.condition(c.type);
        // Has to stop the test on a mismatch, because c.op is dereferenced as soon as cond has a
        // value.
        ASSERT_EQ(cond.has_value(), c.op.has_value());
        if (cond) {
            EXPECT_EQ(cond->op, *c.op);
        }
        EXPECT_EQ(c.filter.summary(), c.summary);
    }
    EXPECT_TRUE(ColumnFilter("city", Kind::equals, "Paris").condition(DataType::string)->caseInsensitive);
}

TEST(GridQuery, SortTogglesCycleAndExtend) {
    GridQuery q;
    // Writes the keys in order of priority, + for ascending and - for descending, so one string
    // stands for the whole sort state.
    const auto keys = [&] {
        std::string out;
        for (const auto& k : q.sort) out += k.column + (k.ascending ? "+" : "-");
        return out;
    };
    // Without extending, a sole key goes from ascending to descending to removed.
    q.toggleSort("c", false);
    EXPECT_EQ(keys(), "c+");
    q.toggleSort("c", false);
    EXPECT_EQ(keys(), "c-");
    q.toggleSort("c", false);
    EXPECT_EQ(keys(), "");
    q.sort = {{"a", true, {}}, {"b", true, {}}};
    // Extending touches only the named key and keeps its place: a turns descending ahead of b,
    // then leaves the list while b stays.
    q.toggleSort("a", true);
    EXPECT_EQ(keys(), "a-b+");
    q.toggleSort("a", true);
    EXPECT_EQ(keys(), "b+");
    // b is already the only key and ascending, so a plain toggle carries its cycle on instead of
    // starting over.
    q.toggleSort("b", false);
    EXPECT_EQ(keys(), "b-");
}

TEST(GridQuery, SQLChecksSourceFiltersAndKeysAndBreaksTies) {
    const std::vector<DiduzData::ColumnInfo> schema = {
        {"region", DataType::string, "VARCHAR", true}, {"photo", DataType::blob, "BLOB", true},
        {"amount", DataType::double_, "DOUBLE", true}, {"day", DataType::date, "DATE", true}};
    // The trailing semicolons and blanks must be cut off, because the text is placed in
    // parentheses as a subquery.
    GridQuery q{GridSource::sql("SELECT * FROM sales; ;\n"), {{"region", false, {}}}, {}};
    // Columns that are not yet keys follow as tie-breakers, so rows of equal region cannot change
    // places between pages. region is not repeated, and the blob column photo is left out.
    EXPECT_EQ(q.pageSQL(schema, 400, 200),
              "SELECT * FROM (SELECT * FROM sales\n) AS zelk_q ORDER BY \"region\" DESC NULLS LAST, \"amount\" NULLS LAST, "
              "\"day\" NULLS LAST LIMIT 200 OFFSET 400");
    // Without keys, the ties alone order the pages.
    q.sort.clear();
    // A negative offset and a negative limit both become 0.
    EXPECT_EQ(q.pageSQL(schema, -1, -5),
              "SELECT * FROM (SELECT * FROM sales\n) AS zelk_q ORDER BY \"region\" NULLS LAST, \"amount\" NULLS LAST, "
              "\"day\" NULLS LAST LIMIT 0 OFFSET 0");
    // The blank text gives no condition, yet the column is still checked against the schema.
    q.filters.push_back(ColumnFilter("gone", Kind::contains, ""));
    EXPECT_EQ(refusal([&] { q.countSQL(schema); }), "Unknown column \u201Cgone\u201D.");
    EXPECT_EQ(refusal([&] { GridQuery{GridSource::rows(), {}, {}}.countSQL(schema); }),
              "This result is not stored in the data engine.");
    EXPECT_EQ(refusal([&] { GridQuery{}.countSQL(schema); }), "Nothing is selected.");
}

TEST(GridQuery, UserSQLEndingInACommentStillRuns) {
    auto engine = DiduzData::DataEngine::open();
    engine->execute("CREATE TABLE t AS SELECT * FROM range(5) r(n)");
    // The source ends in a line comment. Without the line break that the query puts after it, the
    // comment would swallow the closing parenthesis and what follows.
    const GridQuery q{GridSource::sql("SELECT n FROM t -- the five rows"), {}, {}};
    const auto t = engine->query(q.countSQL({{"n", DataType::integer, "BIGINT", true}}));
    EXPECT_EQ(t.value(0, 0), DataValue::integer(5));
}

TEST(GridQuery, FiltersAreSetInPlaceAndRemovedById) {
    GridQuery q;
    ColumnFilter a("a", Kind::contains, "x"), b("b", Kind::contains, "y"), c("c", Kind::contains, "z");
    q.setFilter(a);
    q.setFilter(b);
    q.setFilter(c);
    // b keeps its id when its text changes, so setting it again replaces the entry at index 1
    // instead of adding a fourth.
    b.text = "changed";
    q.setFilter(b);
    ASSERT_EQ(q.filters.size(), 3u);
    EXPECT_EQ(q.filters[1].text, "changed");
    // An id that no filter has leaves the list as it is.
    q.removeFilter(Platform::Uuid::random());
    EXPECT_EQ(q.filters.size(), 3u);
    q.removeFilter(a.id);
    EXPECT_EQ(q.filters.front().column, "b");
}

}  // namespace
