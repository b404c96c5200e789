/*
 * Exercises the pivot code against a real data engine: a pivot definition is encoded to and from
 * JSON, compiled to SQL, aggregated, laid out as row and column items, rendered as a grid, written
 * to a sheet and drilled back to source rows. The expected figures are either worked out by hand
 * from small tables or queried from the same tables with plain SQL. Error cases compare message
 * text, so wording is part of what is checked. Most tests start from the fixture's five-row sales
 * table and its builder helpers, then change single members of the returned spec.
 */
#include <gtest/gtest.h>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzData/Engine/DataError.hpp"
#include "DiduzData/Pivot/PivotEngine.hpp"
#include "DiduzData/Pivot/PivotJSON.hpp"
#include "Platform/Json.hpp"
#include "TempFolder.hpp"

using namespace DiduzData;
using namespace DiduzData::Pivot;

namespace {

// GoogleTest constructs a new fixture object for each test, so a table created or a row inserted
// in one test is not seen by the next.
class PivotTest : public ::testing::Test {
  protected:
    // Must stay declared before engine: the initializer of engine calls open(), which builds its
    // path from folder. Destruction runs in reverse, so the fixture lets go of the engine before
    // the folder goes.
    DiduzDataTests::TempFolder folder;
    std::shared_ptr<DataEngine> engine = open();

    // Many expected numbers below rest on these five rows. By region Amount is 30 for East, 12 for
    // West and 1 for the null region, 43 in total; West has no ink row and the null region no pen
    // row. Changing a row here means reworking those figures.
    std::shared_ptr<DataEngine> open() {
        DataEngineOptions o;
        o.tempDirectory = folder / "root";
        o.threads = 2;
        auto e = DataEngine::open(std::nullopt, o);
        e->createTable("sales", "SELECT * FROM (VALUES ('East', 'pen', DATE '2024-01-05', 10.0, 1), "
                                "('East', 'ink', DATE '2024-02-05', 20.0, 2), ('West', 'pen', DATE '2024-01-09', 5.0, 3), "
                                "('West', 'pen', DATE '2024-03-01', 7.0, 4), (NULL, 'ink', DATE '2024-03-02', 1.0, 5)) "
                                "v(Region, Product, Day, Amount, Qty)");
        return e;
    }
    // The initialisation is positional, so it depends on the member order of PivotSpec. Subtotals
    // and both grand totals start switched on, the layout is tabular, and there are no filters or
    // calculated fields; tests assign those afterwards. The name "P" reappears in an expected
    // error message about a lost worksheet.
    static PivotSpec spec(std::vector<PivotField> rows, std::vector<PivotField> cols, std::vector<PivotValue> values,
                          std::string dataset = "sales") {
        return PivotSpec{Platform::Uuid::random(), "P", DatasetSource{std::move(dataset)}, std::move(rows), std::move(cols),
                         std::move(values), {}, {}, true, true, true, PivotLayout::tabular};
    }
    // Sorts by label, ascending, and leaves the title unset, so the title is derived from the name
    // and the grouping.
    static PivotField field(std::string name, std::optional<PivotGrouping> g = std::nullopt) {
        return PivotField{std::move(name), g, LabelSort{true}, std::nullopt};
    }
    // The two trailing empties are the number format and the title, so the default title "Sum of
    // ..." applies.
    static PivotValue sum(std::string f, PivotShowAs s = ShowAs::None{}) {
        return PivotValue{std::move(f), PivotAggregation::sum, std::move(s), std::nullopt, std::nullopt};
    }
    // Reads the first row of the first column and dereferences it unchecked, so the query must
    // return at least one row with a non-null number there.
    double scalar(const std::string& sql) { return *engine->query(sql).columns[0].number(0); }
};

// Turns a refusal into text that can be compared. The two error types the pivot code is expected
// to raise are caught; an exception of another type passes through and fails the test by itself.
std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const DataError& e) {
        return e.message();
    } catch (const Platform::JsonDecodeError& e) {
        return e.what();
    }
    // Returned when nothing was thrown, so a missing refusal shows up as a readable mismatch.
    return "no error";
}

}  // namespace

TEST_F(PivotTest, DefinitionsRoundTripThroughTheirStrictJSONForm) {
    // Mixes as many variants as possible in one definition (date part and bin groupings, label and
    // value sorts, two comparison bases, set and unset titles), so that the round trip passes
    // through their separate encodings.
    auto s = spec({field("Day", DatePart::quarter), PivotField{"Amount", Bin{0, 10}, ValueSort{0, false}, "Bands/10"}},
                  {field("Product")},
                  {sum("Amount", ShowAs::DifferenceFrom{"Day", PreviousItem{}}),
                   PivotValue{"Qty", PivotAggregation::median, ShowAs::PercentDifferenceFrom{"Product", BaseItem{DataValue::string("pen")}},
                              "0.0", "Mid"}});
    // Replaces the dataset source set by spec(), so the range form of the source is what gets
    // encoded.
    s.source = RangeSource{7, DiduzCore::RangeRef(0, 0, 9, 3), true, {2, 2}};
    s.filters = {PivotFilter{"Region", std::nullopt, FilterKinds::Condition{CompareOp::isIn, {DataValue::string("East"), DataValue::null()}}},
                 PivotFilter{"Product", std::nullopt, FilterKinds::Top{2, 0, true}}};
    s.calculatedFields = {{"Unit", "Amount / Qty"}};
    const auto bytes = s.payload();
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("\"Bands\\/10\""), std::string::npos);  // slashes written escaped
    EXPECT_EQ(PivotSpec::fromPayload(bytes), s);
    // Stricter than comparing the decoded specs: it also fails if key order or number formatting
    // differ between two encodings of equal definitions.
    EXPECT_EQ(s.payload(), PivotSpec::fromPayload(bytes).payload());
    // The relation name is an 11-character prefix plus the 32 hex digits of a UUID, whose usual
    // 36-character form loses its 4 dashes. The next check requires the digits to be lower case.
    EXPECT_EQ(s.sourceRelationName().size(), 11u + 32u);
    EXPECT_EQ(s.sourceRelationName().find_first_of("ABCDEF-"), std::string::npos);
    // Without a title of its own a field is named after its column and grouping; the second
    // field's own title replaces that text entirely, bin included.
    EXPECT_EQ(s.rows[0].title(), "Day (Quarter)");
    EXPECT_EQ(s.rows[1].title(), "Bands/10");
    EXPECT_EQ(s.valueTitle(0), "Sum of Amount");
    EXPECT_EQ(s.valueTitle(1), "Mid");

    // A bound that JSON cannot hold makes the payload fail rather than write null.
    s.rows[1].grouping = Bin{0, std::nan("")};
    EXPECT_THROW((void)s.payload(), Platform::JsonDecodeError);
}

// Starts from one valid encoding and damages a single spot per case, so the reported message can
// be tied to that spot. Messages are matched as substrings, mostly on the path that tells the user
// where the definition is wrong.
TEST_F(PivotTest, ReadingRefusesIncompleteOrAmbiguousDefinitions) {
    const auto s = spec({field("Region")}, {}, {sum("Amount")});
    const auto good = JSON::encode(s);
    struct Case {
        std::function<void(JSON::Json&)> edit;
        std::string message;
    };
    // In the sort case the field already carries its label sort, so adding "value" leaves two
    // recognised variants and the reader cannot tell which is meant. In the aggregation case "Sum"
    // differs from the accepted spelling by its capital alone.
    const std::vector<Case> cases = {
        {[](JSON::Json& j) { j.erase("layout"); }, "No value associated with key \"layout\"."},
        {[](JSON::Json& j) { j["values"][0].erase("showAs"); }, "(at values[0].showAs)"},
        {[](JSON::Json& j) { j["rows"][0]["sort"]["value"] = {{"index", 0}, {"ascending", false}}; }, "Invalid number of keys found, expected one. (at rows[0].sort)"},
        {[](JSON::Json& j) { j["values"][0]["showAs"] = {{"none", true}}; }, "(at values[0].showAs.none)"},
        {[](JSON::Json& j) { j["values"][0]["aggregation"] = "Sum"; }, "invalid String value Sum"},
        {[](JSON::Json& j) { j["source"] = {{"range", {{"diduzID", 2.5}, {"range", {{"r0", 0}, {"c0", 0}, {"r1", 1}, {"c1", 1}}}, {"hasHeader", true}, {"dateColumns", JSON::Json::array()}}}}; }, "(at source.range.diduzID)"},
        {[](JSON::Json& j) { j["id"] = "nope"; }, "is not a UUID"},
    };
    for (const auto& c : cases) {
        auto j = good;
        c.edit(j);
        EXPECT_NE(messageOf([&] { (void)JSON::decodeSpec(j); }).find(c.message), std::string::npos) << c.message;
    }
    auto j = good;
    // An explicit null must read the same as an absent grouping, since s has none and the decoded
    // result has to equal it.
    j["rows"][0]["grouping"] = nullptr;
    j["rows"][0]["sort"]["extra"] = 1;  // a member naming no case beside one that does is ignored
    EXPECT_EQ(JSON::decodeSpec(j), s);
    // The brackets balance, so the text is well-formed JSON; it is the nesting depth of 300 that
    // makes parse refuse it.
    EXPECT_THROW((void)JSON::parse(std::string(300, '[') + std::string(300, ']')), Platform::JsonDecodeError);
}

TEST_F(PivotTest, StatementBuildingCompilesCalculatedFieldsAndRefusesBadDefinitions) {
    const auto schema = engine->schema("sales");
    auto s = spec({}, {}, {sum("Margin"), sum("amount"), PivotValue{"Amount", PivotAggregation::average, ShowAs::None{}, {}, {}}});
    // Covers the three ways a name can appear: bare Qty and double-quoted "Amount" are column
    // references, while single-quoted 'Qty' is a string literal and must come through unchanged.
    // Inputs are numbered in the order they are met, so Qty becomes x0 and Amount x1, each wrapped
    // in sum().
    s.calculatedFields = {{"Margin", "ABS(Qty) / \"Amount\" + 'Qty'"}};
    const PivotSQL sql(s, schema, "sales");
    EXPECT_EQ(sql.aggregates()[0], "CAST((ABS(sum(x0)) / sum(x1) + 'Qty') AS DOUBLE)");
    EXPECT_EQ(sql.inputs(), (std::vector<std::string>{"Qty", "Amount"}));  // "amount" resolves to Amount and shares x1
    EXPECT_EQ(sql.aggregates()[2], "CAST(avg(x1) AS DOUBLE)");

    struct Case {
        PivotSpec spec;
        std::string message;
    };
    // Both operands are string literals, so although the text contains a field's name, the
    // expression refers to no column.
    auto calcOnly = spec({}, {}, {sum("C")});
    calcOnly.calculatedFields = {{"C", "'Amount' || 'x'"}};
    // A top filter that asks for zero items.
    auto topBad = spec({field("Region")}, {}, {sum("Amount")});
    topBad.filters = {PivotFilter{"Region", std::nullopt, FilterKinds::Top{0, 0, false}}};
    // The ranking needs Product on an axis, but this pivot has just Region there.
    auto topNeither = spec({field("Region")}, {}, {sum("Amount")});
    topNeither.filters = {PivotFilter{"Product", std::nullopt, FilterKinds::Top{1, 0, false}}};
    const std::vector<Case> cases = {
        {spec({}, {}, {}), "A pivot table needs at least one value field."},
        {spec({field("Nope")}, {}, {sum("Amount")}), "Unknown field \u201CNope\u201D. Available: Region, Product, Day, Amount, Qty."},
        {spec({field("Amount", Bin{0, 0})}, {}, {sum("Amount")}), "The bin size of \u201CAmount\u201D must be positive."},
        {calcOnly, "Calculated field \u201CC\u201D does not reference any field."},
        {topBad, "Invalid top-N filter on \u201CRegion\u201D."},
        {topNeither, "A top-N filter needs a row or column field; \u201CProduct\u201D is neither."},
    };
    // The whole message is compared here. Building the object and asking for its SQL both happen
    // inside the lambda, so a refusal from either step is accepted.
    for (const auto& c : cases)
        EXPECT_EQ(messageOf([&] { (void)PivotSQL(c.spec, schema, "sales").aggregationSQL(); }), c.message);
}

TEST_F(PivotTest, ComputedCellsMatchAPlainGroupByAndDrillToTheirRows) {
    const auto s = spec({field("Region")}, {field("Product")}, {sum("Amount"), sum("Amount", ShowAs::PercentOfRowTotal{})});
    const auto r = PivotEngine::compute(s, nullptr, *engine);
    // Rows: East, West, (blank), grand total; columns: ink, pen, grand total.
    ASSERT_EQ(r.rowItems.size(), 4u);
    EXPECT_EQ(r.rowItems[2].labels, (std::vector<std::string>{"(blank)"}));
    EXPECT_EQ(r.rowItems[3].kind, PivotAxisItem::Kind::grandTotal);
    ASSERT_EQ(r.columnItems.size(), 3u);
    // Three column items times two values gives six data columns. The drill-down calls below use
    // these flat column numbers, where column = item * 2 + value.
    EXPECT_EQ(r.dataColumnCount(), 6u);
    // Both loops stop before the last item, which is the grand total and has no key to compare
    // with.
    for (std::size_t i = 0; i + 1 < r.rowItems.size(); ++i)
        for (std::size_t j = 0; j + 1 < r.columnItems.size(); ++j) {
            const auto& region = r.rowItems[i].keys[0];
            const auto& product = r.columnItems[j].keys[0];
            // IS NOT DISTINCT FROM lets the null region match its own row, which = would not;
            // Product has no nulls in this table. For West and ink the query sums no rows and
            // yields null, so the pivot cell must be empty too and not 0.
            const auto expected = engine->query("SELECT sum(Amount) FROM sales WHERE Region IS NOT DISTINCT FROM ? AND Product = ?",
                                                std::vector<DataValue>{region, product});
            EXPECT_EQ(r.value(i, j, 0), expected.columns[0].number(0)) << region.text() << " " << product.text();
        }
    EXPECT_EQ(r.value(3, 2, 0), scalar("SELECT sum(Amount) FROM sales"));
    EXPECT_DOUBLE_EQ(*r.value(0, 1, 1), 10.0 / 30.0);  // East pen as a share of East's total

    // Flat column 2 is item 1 (pen), value 0, and column 3 is the same item's percentage, so both
    // lead to the same query. West has two pen rows, 5 and 7.
    const auto q = r.drillDown(1, 2);  // West, pen
    EXPECT_EQ(q, r.drillDown(1, 3));
    EXPECT_EQ(PivotEngine::records(q, *engine).rowCount, 2u);
    EXPECT_EQ(PivotEngine::records(r.drillDown(3, 4), *engine).rowCount, 5u);
    // The corner total has no keys to restrict by, so nothing is bound and the five rows come
    // back.
    EXPECT_TRUE(r.drillDown(3, 4).parameters.empty());
    // One step outside on either side: row -1, and column 6 where the valid columns are 0 to 5.
    EXPECT_EQ(messageOf([&] { (void)r.drillDown(-1, 0); }), "The cell (-1, 0) is outside the pivot table.");
    EXPECT_EQ(messageOf([&] { (void)r.drillDown(0, 6); }), "The cell (0, 6) is outside the pivot table.");
    // Rows are looked up by their key path, and an empty path stands for the grand total.
    EXPECT_EQ(r.rowIndex({}), 3u);
    EXPECT_EQ(r.rowIndex({DataValue::string("West")}), 1u);
}

TEST_F(PivotTest, LayoutsSubtotalsSortingAndPositionalModes) {
    // The base field is given here by its title, "Day (Month)", and further down by its plain name
    // "Day"; both must resolve to the same row field.
    auto s = spec({field("Region"), field("Day", DatePart::month)}, {}, {sum("Amount", ShowAs::RunningTotal{"Day (Month)"})});
    // Orders regions by the first value, largest first. Excluding the null region then brings the
    // grand total to 42 instead of 43.
    s.rows[0].sort = ValueSort{0, false};
    s.filters = {PivotFilter{"Region", std::nullopt, FilterKinds::Exclude{{DataValue::null()}}}};
    const auto r = PivotEngine::compute(s, nullptr, *engine);
    std::vector<std::string> labels;
    for (const auto& item : r.rowItems) labels.push_back(item.labels.empty() ? "*" : item.labels.back() + ":" + std::string(toString(item.kind)));
    // East (30) sorts before West (12); months run inside each region, subtotals keep their figures.
    EXPECT_EQ(labels, (std::vector<std::string>{"Jan:item", "Feb:item", "East:subtotal", "Jan:item", "Mar:item", "West:subtotal", "*"}));
    // With no column fields and one value there is a single data column, so an index into cells
    // equals the row index. East runs 10, then 10 + 20 = 30; West restarts at 5 and reaches 12,
    // where carrying on from East would give 42. Row 5 is West's subtotal, which stays a plain 12.
    EXPECT_EQ(r.cells[1], 30.0);
    EXPECT_EQ(r.cells[4], 12.0);
    EXPECT_EQ(r.cells[5], 12.0);

    s.layout = PivotLayout::compact;
    // In the compact layout a region's header row comes before its months, so the indices shift: 0
    // is East, 1 its January, 2 its February.
    s.values = {sum("Amount", ShowAs::DifferenceFrom{"Day", PreviousItem{}})};
    const auto c = PivotEngine::compute(s, nullptr, *engine);
    EXPECT_EQ(c.rowItems[0].kind, PivotAxisItem::Kind::group);
    EXPECT_EQ(c.cells[0], 30.0);               // the group shows East's subtotal
    EXPECT_EQ(c.cells[1], std::nullopt);       // first month of a sequence
    EXPECT_EQ(c.cells[2], 10.0);               // Feb 20 - Jan 10
    const auto grid = PivotEngine::renderGrid(c, s);
    EXPECT_EQ(grid.headerRows, 1);
    // Compact puts both row fields into one label column, which is why their titles are joined and
    // the months are indented by two spaces.
    EXPECT_EQ(grid.cells[0][0].textView(), "Region / Day (Month)");
    EXPECT_EQ(grid.cells[2][0].textView(), "  Jan");
    EXPECT_EQ(grid.roles[1][0], PivotCellRole::subtotal);
    EXPECT_EQ(grid.roles[2][1], PivotCellRole::grandTotal);  // no column fields: the one column is the total
    // Grid positions include the header row and the label column. Taking one off each turns (2, 1)
    // into data row 1, column 0; a header cell has no data behind it.
    EXPECT_EQ(grid.dataCoordinates(2, 1), (PivotGrid::Coordinates{1, 0}));
    EXPECT_EQ(grid.dataCoordinates(0, 1), std::nullopt);

    // A percent difference along the months leaves the regions' subtotals and the grand total empty: their
    // plain sums (30, 12, 42) would read 3000%, 1200% and 4200% under its percentage format.
    s.layout = PivotLayout::tabular;
    s.values = {sum("Amount", ShowAs::PercentDifferenceFrom{"Day", PreviousItem{}})};
    const auto p = PivotEngine::compute(s, nullptr, *engine);
    std::vector<std::optional<double>> shown(p.cells.begin(), p.cells.end());
    // February in East is (20 - 10) / 10 = 1.0 and March in West is (7 - 5) / 5 = 0.4. The first
    // month of each region has no predecessor and stays empty.
    EXPECT_EQ(shown, (std::vector<std::optional<double>>{std::nullopt, 1.0, std::nullopt, std::nullopt, 0.4, std::nullopt,
                                                         std::nullopt}));
    // The plain sum is kept in raw even where the displayed cell is empty.
    EXPECT_EQ(p.raw[2], 30.0);

    s.values = {sum("Amount", ShowAs::RunningTotal{"Nowhere"})};
    EXPECT_EQ(messageOf([&] { (void)PivotEngine::compute(s, nullptr, *engine); }),
              "\u201CNowhere\u201D is not a row or column field of the pivot table.");
}

TEST_F(PivotTest, TopNChainsRankWithinEarlierFilters) {
    engine->createTable("t", "SELECT * FROM (VALUES ('a','x',1.0), ('a','y',9.0), ('b','x',5.0), ('b','z',6.0), ('c','x',2.0)) v(g, p, n)");
    auto s = spec({field("g"), field("p")}, {}, {sum("n")}, "t");
    s.filters = {PivotFilter{"g", std::nullopt, FilterKinds::Top{2, 0, false}}, PivotFilter{"p", std::nullopt, FilterKinds::Top{1, 0, false}}};
    const auto r = PivotEngine::compute(s, nullptr, *engine);
    // a (10) and b (11) kept; within them y (9) is the top product.
    const auto total = r.rowIndex({});
    ASSERT_TRUE(total);
    // Group b has no y row and x and z are filtered out, so the single row ('a', 'y', 9.0) is left
    // to make up the total.
    EXPECT_EQ(r.value(*total, 0), 9.0);
    // The grand total has no keys, so getting one row instead of five shows that drilling down
    // applies the filters as well.
    EXPECT_EQ(PivotEngine::records(r.drillDown(static_cast<std::int64_t>(*total), 0), *engine).rowCount, 1u);
}

TEST_F(PivotTest, NaNKeysAndInternalNamesAndFineTimestamps) {
    // A dataset named like the statement's own relations is read as the dataset.
    engine->createTable("base0", "SELECT * FROM (VALUES ('nan'::DOUBLE, 1.0), ('nan'::DOUBLE, 2.0), (0.0, 4.0), (-0.0, 8.0)) v(k, n)");
    const auto r = PivotEngine::compute(spec({field("k")}, {}, {sum("n")}, "base0"), nullptr, *engine);
    ASSERT_EQ(r.rowItems.size(), 3u);  // 0 (with -0), NaN after the numbers, grand total
    // 0.0 and -0.0 form one key, giving 4 + 8 = 12, and the two NaN rows form another, giving 1 +
    // 2 = 3.
    EXPECT_EQ(r.value(0, 0), 12.0);
    EXPECT_EQ(r.value(1, 0), 3.0);
    // Under IEEE rules NaN equals nothing, itself included, yet drilling into the NaN item has to
    // find both of its rows.
    EXPECT_EQ(PivotEngine::records(r.drillDown(1, 0), *engine).rowCount, 2u);

    // The two times differ by one nanosecond. A key cut to microseconds anywhere between the pivot
    // and the drill-down would lose that difference, and the count below would no longer be 1.
    engine->createTable("ns", "SELECT TIMESTAMP_NS '2024-01-01 00:00:00.000000001' AS t, 1.0 AS n UNION ALL "
                              "SELECT TIMESTAMP_NS '2024-01-01 00:00:00.000000002', 2.0");
    engine->createTable("tz", "SELECT TIMESTAMPTZ '2024-01-01 10:00:00+05' AS t, 1.0 AS n");
    for (const char* name : {"ns", "tz"}) {
        const auto t = PivotEngine::compute(spec({field("t")}, {}, {sum("n")}, name), nullptr, *engine);
        EXPECT_EQ(PivotEngine::records(t.drillDown(0, 0), *engine).rowCount, 1u) << name;
    }
}

TEST_F(PivotTest, LimitsStopEarlyAndPerAxisFieldCountsAreCapped) {
    engine->execute("CREATE TABLE wide AS SELECT i AS k, i % 7 AS c, 1.0 AS n FROM range(200000) t(i)");
    auto s = spec({field("k")}, {field("c")}, {sum("n")}, "wide");
    const auto schema = engine->schema("wide");
    PivotSQL sql(s, schema, "wide");
    // The third argument caps the number of cells in the finished table.
    PivotLayoutBuilder builder(s, sql, 1000);
    std::size_t chunks = 0;
    // The refusal is thrown by add inside the callback and must travel out through stream. The
    // chunk is counted before add sees it, so the one that triggers the refusal is included in
    // chunks.
    EXPECT_THROW(engine->stream(sql.aggregationSQL(), {}, 2048, [&](DataTable&& t) {
        ++chunks;
        builder.add(t);
        return true;
    }), DataError);
    EXPECT_LT(chunks, 10u);  // refused long before the ~1.8 million result rows were read

    engine->execute("CREATE TABLE small AS SELECT i AS k, i AS c, 1.0 AS n FROM range(7) t(i)");
    auto small = spec({field("k")}, {field("c")}, {sum("n")}, "small");
    PivotSQL smallSQL(small, engine->schema("small"), "small");
    // Seven keys and a total on each axis make 8 × 8 = 64 cells, which shows that the limit is
    // inclusive. The source holds just seven key pairs, so the full grid is counted and not the
    // filled cells.
    PivotLayoutBuilder atLimit(small, smallSQL, 64);
    const auto table = engine->query(smallSQL.aggregationSQL());
    atLimit.add(table);
    EXPECT_EQ(atLimit.build().rowItems.size(), 8u);
    // Refused while the rows are read, with the counts of the table it would be: 7 items and the grand
    // total on each axis, or the 7 items alone where the totals are hidden.
    auto untotalled = small;
    // Without totals the table is 7 × 7 = 49 cells, so the limit of 48 used below is one short,
    // just as 63 is for the table with totals.
    untotalled.showRowGrandTotals = untotalled.showColumnGrandTotals = false;
    struct Over {
        const PivotSpec& spec;
        std::int64_t limit;
        const char* message;
    };
    for (const Over& c :
         {Over{small, 63,
               "The pivot table would have 8 rows \u00D7 8 columns. Add filters or use fewer fields."},
          Over{untotalled, 48,
               "The pivot table would have 7 rows \u00D7 7 columns. Add filters or use fewer fields."}}) {
        PivotLayoutBuilder over(c.spec, PivotSQL(c.spec, engine->schema("small"), "small"), c.limit);
        // The same query result feeds both builders, and build is not called: the refusal has to
        // come from add.
        EXPECT_EQ(messageOf([&] { over.add(table); }), c.message) << c.limit;
    }

    std::vector<PivotField> many(17, field("Region"));
    EXPECT_EQ(messageOf([&] { (void)PivotEngine::compute(spec(many, {}, {sum("Amount")}), nullptr, *engine); }),
              "A pivot table supports up to 16 row fields and 16 column fields.");
    // The engine must still answer queries after the refusals above.
    EXPECT_EQ(engine->query("SELECT 1").rowCount, 1u);
    // Sixteen is the largest count accepted, even when the same field fills all the places.
    EXPECT_EQ(PivotEngine::compute(spec(std::vector<PivotField>(16, field("Region")), {}, {sum("Amount")}), nullptr, *engine).rowItems.back().kind,
              PivotAxisItem::Kind::grandTotal);
    EXPECT_EQ(messageOf([&] { (void)PivotEngine::compute(spec({}, {}, {sum("Amount")}, "gone"), nullptr, *engine); }),
              DataError::datasetNotFound("gone").message());
}

// A result refused while its rows stream in names the table it would have been, its totals and
// subtotals counted, not the items read before the refusal.
TEST_F(PivotTest, ARefusalMidStreamGivesTheWholeTablesSize) {
    // Since 4000 is a multiple of 50, b determines a: there are 4,000 distinct (a, b) pairs, not
    // 200,000. The extra row reuses the pair (0, 0) and column 0, so it adds an item just for k.
    engine->execute(
        "CREATE TABLE wide AS SELECT i AS k, i % 50 AS a, i % 4000 AS b, i % 7 AS c, 1.0 AS n FROM "
        "range(200000) t(i) UNION ALL SELECT NULL, 0, 0, 0, 1.0");  // an empty key is an item of its own
    const auto message = [&](const PivotSpec& s) {
        return messageOf([&] { (void)PivotEngine::compute(s, nullptr, *engine, 1000); });
    };
    auto one = spec({field("k")}, {field("c")}, {sum("n")}, "wide");
    // Two values double the columns: 7 keys and a total make 8 × 2 = 16, or 7 × 2 = 14 when the
    // totals are off.
    auto two = spec({field("a"), field("b")}, {field("c")}, {sum("n"), sum("n")}, "wide");
    // Turning subtotals off does not shorten a compact table, because its 50 group headers are
    // rows in their own right: 4,000 + 50 + 1 = 4,051.
    auto compact = two;
    compact.layout = PivotLayout::compact;
    compact.showSubtotals = false;
    auto bare = two;
    bare.showSubtotals = bare.showRowGrandTotals = bare.showColumnGrandTotals = false;
    struct Case {
        const PivotSpec& spec;
        const char* size;
    };
    for (const Case& c :
         {Case{one, "200002 rows \u00D7 8 columns"},     // 200,001 keys and the total row; 7 and the total
          Case{two, "4051 rows \u00D7 16 columns"},      // 4,000 items, 50 subtotals, the total; 2 values
          Case{compact, "4051 rows \u00D7 16 columns"},  // the 50 group headers instead
          Case{bare, "4000 rows \u00D7 14 columns"}})    // no totals, no subtotals
        EXPECT_EQ(message(c.spec),
                  std::string("The pivot table would have ") + c.size + ". Add filters or use fewer fields.")
            << c.size;
}

TEST_F(PivotTest, RowsReadInManyChunksBuildTheSameResultAsOneTable) {
    // 23, 5 and 4 share no factor, so the combinations repeat after 23 * 5 * 4 = 460 rows; with
    // 5,000 rows each combination is present and the item counts below are exact.
    engine->execute("CREATE TABLE mid AS SELECT i % 23 AS a, i % 5 AS b, i % 4 AS c, i * 0.5 AS n FROM range(5000) t(i)");
    auto s = spec({field("a"), field("b")}, {field("c")}, {sum("n")}, "mid");
    s.rows[0].sort = ValueSort{0, false};
    PivotSQL sql(s, engine->schema("mid"), "mid");
    // Both builders are made from the same spec and statement, so the way the rows are handed over
    // is the one difference between them.
    PivotLayoutBuilder whole(s, sql), chunked(s, sql);
    whole.add(engine->query(sql.aggregationSQL()));
    std::size_t chunks = 0;
    engine->stream(sql.aggregationSQL(), {}, 7, [&](DataTable&& t) {
        ++chunks;
        chunked.add(t);
        return true;
    });
    EXPECT_GT(chunks, 2u);
    const PivotResult a = whole.build(), b = chunked.build();
    EXPECT_EQ(a.rowItems, b.rowItems);
    EXPECT_EQ(a.columnItems, b.columnItems);
    EXPECT_EQ(a.cells, b.cells);
    EXPECT_EQ(a.raw, b.raw);
    // 115 detail rows, 23 subtotals and the grand total, 139 in all.
    ASSERT_EQ(a.rowItems.size(), 23u * 5 + 23 + 1);
    // The first row field is sorted by its totals, largest first.
    const auto total = [&](std::size_t row) { return a.value(row, a.columnItems.size() - 1, 0).value_or(0); };
    // A block is five detail rows and their subtotal, six rows in total, so row 5 is the first
    // group's subtotal and row 11 the second's. The value compared is taken from the last column
    // item, the grand total.
    EXPECT_GE(total(5), total(5 + 6));
}

TEST_F(PivotTest, RangeSourcesLoadFromTheSheetAndGridsWriteAsOneEdit) {
    auto book = std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"S"});
    DiduzCore::CalcEngine calc{book, DiduzCore::FunctionRegistry::standard(), false};
    const auto id = book->sheets[0]->id();
    calc.transaction("Fill", [&] {
        calc.set(0, 0, 0, DiduzCore::CellInput::value(DiduzCore::Value::text("Team")));
        calc.set(0, 0, 1, DiduzCore::CellInput::value(DiduzCore::Value::text("Score")));
        // Odd rows go to team a (1 + 3 = 4) and even rows to b (2 + 4 = 6), so a's share of the
        // total is 4 / 10.
        for (int i = 1; i <= 4; ++i) {
            calc.set(0, i, 0, DiduzCore::CellInput::value(DiduzCore::Value::text(i % 2 ? "a" : "b")));
            calc.set(0, i, 1, DiduzCore::CellInput::value(DiduzCore::Value::num(i)));
        }
    });
    auto s = spec({field("Team")}, {}, {sum("Score", ShowAs::PercentOfGrandTotal{})});
    // The range is given as first row, first column, last row, last column, both ends included;
    // its first row holds the headers.
    s.source = RangeSource{id, DiduzCore::RangeRef(0, 0, 4, 1), true, {}};
    const auto r = PivotEngine::compute(s, &calc, *engine);
    EXPECT_DOUBLE_EQ(*r.value(0, 0), 4.0 / 10.0);
    EXPECT_FALSE(engine->datasets().size() > 1);  // the loaded range is an internal relation

    const auto grid = PivotEngine::renderGrid(r, s);
    EXPECT_EQ(grid.columnFormats[1], "0.00%");
    ASSERT_EQ(grid.columnCount(), 2);
    // The grid is two columns wide and is placed so that it ends exactly at column 16383. Starting
    // one column further right, as tried below, would run over the sheet's edge and must throw.
    const auto written = PivotEngine::write(grid, calc, 0, {10, 16382});
    EXPECT_EQ(written, DiduzCore::RangeRef(10, 16382, 10 + grid.rowCount() - 1, 16383));
    EXPECT_EQ(calc.value(0, 10, 16383).textView(), "Sum of Score");
    // The cell receives the fraction 0.4 itself; the percentage look is carried separately by the
    // column format.
    EXPECT_EQ(calc.value(0, 11, 16383).asNumber(), 0.4);
    EXPECT_THROW(PivotEngine::write(grid, calc, 0, {0, 16383}), DataError);
    EXPECT_EQ(messageOf([&] { (void)PivotEngine::write(grid, calc, 3, {0, 0}); }), "Sheet index 3 is out of range.");
    // The last argument caps the cells written; the two-column grid does not fit into 3.
    EXPECT_EQ(messageOf([&] { (void)PivotEngine::write(grid, calc, 0, {0, 0}, 3); }),
              DataError::exceedsCellBudget(grid.rowCount(), 2, 3).message());

    // Changes a's first score from 1 to 11, so a becomes 11 + 3 = 14 and the total 20.
    calc.transaction("Edit", [&] { calc.set(0, 1, 1, DiduzCore::CellInput::value(DiduzCore::Value::num(11))); });
    EXPECT_DOUBLE_EQ(*PivotEngine::compute(s, &calc, *engine).value(0, 0), 14.0 / 20.0);  // the second load sees the edit
    PivotEngine::releaseSource(s, *engine);
    EXPECT_FALSE(engine->exists(s.sourceRelationName()));
    PivotEngine::releaseSource(s, *engine);  // twice is fine
    // Without a calc engine there is no sheet to load the range from, and the message names the
    // pivot by its title.
    EXPECT_EQ(messageOf([&] { (void)PivotEngine::compute(s, nullptr, *engine); }), "The source worksheet of \u201CP\u201D no longer exists.");
}

TEST_F(PivotTest, EveryCellAtEveryLevelMatchesItsOwnRowsAggregatedDirectly) {
    // Adds a null product, a null amount and a null quantity, so that counts and averages of a
    // column differ from the number of rows, and a blank item appears on the column axis.
    engine->execute("INSERT INTO sales VALUES ('East', NULL, DATE '2024-05-01', NULL, 6), ('West', 'ink', DATE '2024-05-02', 2.5, NULL)");
    const std::vector<std::pair<PivotAggregation, std::string>> aggs = {
        {PivotAggregation::sum, "sum"}, {PivotAggregation::count, "count"}, {PivotAggregation::average, "avg"},
        {PivotAggregation::min, "min"}, {PivotAggregation::max, "max"}};
    // Rolled up from detail partials, and (with a median among the values) computed from the rows at every level.
    for (const bool withMedian : {false, true}) {
        std::vector<PivotValue> values;
        for (const auto& [a, name] : aggs) values.push_back(PivotValue{"Amount", a, ShowAs::None{}, std::nullopt, std::nullopt});
        if (withMedian) values.push_back(PivotValue{"Qty", PivotAggregation::median, ShowAs::None{}, std::nullopt, std::nullopt});
        const auto s = spec({field("Region"), field("Day", DatePart::month)}, {field("Product")}, values);
        const auto r = PivotEngine::compute(s, nullptr, *engine);
        // Pins which of the two statements was generated. Without this check both passes could use
        // the same one and the comparison would still succeed.
        EXPECT_EQ(r.drill->aggregationSQL().find("pre AS (") != std::string::npos, !withMedian);
        for (std::size_t i = 0; i < r.rowItems.size(); ++i)
            for (std::size_t j = 0; j < r.columnItems.size(); ++j) {
                // Drill-down takes a flat column number, so item j is multiplied by the number of
                // values to reach its first column.
                const auto q = r.drillDown(static_cast<std::int64_t>(i), static_cast<std::int64_t>(j * r.valueCount()));
                // Aggregates the drilled rows directly, in the same order as the pivot's values,
                // with count(*) added last. The pivot cell and its drill-down are thereby checked
                // against each other, totals included.
                std::string select = "SELECT ";
                for (std::size_t k = 0; k < aggs.size(); ++k) select += (k ? ", " : "") + aggs[k].second + "(Amount)::DOUBLE";
                if (withMedian) select += ", median(Qty)::DOUBLE";
                const auto direct = engine->query(select + ", count(*) FROM (" + q.sql + ")", q.parameters);
                // Where there are no rows, count would yield 0 while the pivot shows an empty
                // cell, so such combinations are not compared.
                if (*direct.columns.back().number(0) == 0) continue;  // no rows: the pivot has no such cell
                for (std::size_t k = 0; k < r.valueCount(); ++k) {
                    const auto expected = direct.columns[k].number(0);
                    const auto got = r.value(i, j, k);
                    // Being empty has to agree as well: East with a blank product has a row, but
                    // its amount is null, so the sum is empty while the count is 0.
                    ASSERT_EQ(got.has_value(), expected.has_value()) << i << "," << j << "," << k;
                    if (got) {
                        // A tolerance is used because rolled-up partials may add the numbers in
                        // another order than the direct query does.
                        EXPECT_NEAR(*got, *expected, 1e-9) << i << "," << j << "," << k;
                    }
                }
            }
    }
}

// A value column that holds text beside its numbers (a total row typed as a formula text, a note) is read as
// numbers: the text cells are left out of sums, averages and extremes and counted, and counts see them all.
TEST_F(PivotTest, TextInAValueColumnIsLeftOutOfTheNumbersAndCounted) {
    auto book = std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"S"});
    DiduzCore::CalcEngine calc{book, DiduzCore::FunctionRegistry::standard(), false};
    const auto text = [](const char* t) { return DiduzCore::CellInput::value(DiduzCore::Value::text(t)); };
    const auto num = [](double x) { return DiduzCore::CellInput::value(DiduzCore::Value::num(x)); };
    calc.transaction("Fill", [&] {
        // Three kinds of text are mixed in: "7" can be read as a number and does count as one,
        // while "n/a" and the formula typed as text cannot.
        const std::vector<std::pair<const char*, DiduzCore::CellInput>> rows = {
            {"Team", text("Units")}, {"a", num(5)},     {"b", num(12)}, {"a", text("7")},
            {"b", num(1.5)},         {"Total", text("=SUM(B2:B5)")}, {"a", text("n/a")}};
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // The table starts at row 2, column 1, so the reported cell positions must include an
            // offset from the sheet's corner.
            calc.set(0, static_cast<std::int64_t>(i) + 2, 1, text(rows[i].first));
            calc.set(0, static_cast<std::int64_t>(i) + 2, 2, rows[i].second);
        }
    });
    const auto of = [](PivotAggregation a) { return PivotValue{"Units", a, ShowAs::None{}, std::nullopt, std::nullopt}; };
    auto s = spec({field("Team")}, {},
                  {of(PivotAggregation::sum), of(PivotAggregation::average), of(PivotAggregation::max), of(PivotAggregation::count),
                   of(PivotAggregation::countNumbers), of(PivotAggregation::median)});
    s.source = RangeSource{book->sheets[0]->id(), DiduzCore::RangeRef(2, 1, 8, 2), true, {}};
    s.calculatedFields = {{"Twice", "Units * 2"}};
    s.values.push_back(PivotValue{"Twice", PivotAggregation::sum, ShowAs::None{}, std::nullopt, std::nullopt});
    const auto r = PivotEngine::compute(s, &calc, *engine);
    // The sum and the average alone take the other statement, which rolls partial results up.
    auto rolled = s;
    // Keeps the first two values, sum and average, and removes the calculated field as well.
    rolled.values.resize(2);
    rolled.calculatedFields.clear();
    const auto q = PivotEngine::compute(rolled, &calc, *engine);
    ASSERT_EQ(r.rowItems.size(), 4u);  // a, b, Total, grand total
    struct Row {
        std::vector<DataValue> keys;
        std::vector<std::optional<double>> values;  // sum, average, max, count, count numbers, median, calculated
    };
    // For a the numbers are 5 and 7: sum 12, average 6, count 3 because "n/a" is counted, and 2
    // numbers. The grand total averages 25.5 over four numbers, not over six cells or over the
    // group averages, and its median is that of 1.5, 5, 7 and 12, which is 6. The calculated field
    // doubles the sum.
    const std::vector<Row> expected = {
        {{DataValue::string("a")}, {12, 6, 7, 3, 2, 6, 24}},
        {{DataValue::string("b")}, {13.5, 6.75, 12, 2, 2, 6.75, 27}},
        // text alone has nothing to add up: the sum is empty, not 0
        {{DataValue::string("Total")}, {std::nullopt, std::nullopt, std::nullopt, 1, 0, std::nullopt, std::nullopt}},
        {{}, {25.5, 25.5 / 4, 12, 6, 4, 6, 51}},
    };
    for (const auto& row : expected) {
        // The row is looked up in both results by its key, so the comparison does not assume that
        // the two statements order their items alike.
        const auto item = r.rowIndex(row.keys), rolledItem = q.rowIndex(row.keys);
        ASSERT_TRUE(item && rolledItem);
        for (std::size_t v = 0; v < row.values.size(); ++v) EXPECT_EQ(r.value(*item, v), row.values[v]) << *item << " " << v;
        for (std::size_t v = 0; v < 2; ++v) EXPECT_EQ(q.value(*rolledItem, v), row.values[v]) << *rolledItem << " " << v;
    }
    // Seven values draw on Units, yet the field is reported once, and each left-out cell is
    // counted once.
    ASSERT_EQ(r.skipped.size(), 1u);
    EXPECT_EQ(r.skipped[0].field, "Units");
    EXPECT_EQ(r.skipped[0].count, 2);
    // Counted from 0 below the header: the Total line is the fifth data row. On the sheet that is
    // 2 + 1 + 4 = 7 from zero, which the description shows as row 8, cell C8.
    EXPECT_EQ(r.skipped[0].firstRow, 4);
    EXPECT_EQ(r.skipped[0].firstCell, (std::pair<std::int64_t, std::int64_t>{7, 2}));
    EXPECT_EQ(PivotEngine::describe(r.skipped[0]),
              "2 cells of \u201CUnits\u201D are not numbers and were left out; the first is in row 8 (C8: \u201C=SUM(B2:B5)\u201D).");

    // A dataset has rows but no sheet cells; a numeric column skips nothing; dates cannot be summed.
    engine->createTable("notes", "SELECT * FROM (VALUES ('x', '4'), ('y', 'four')) v(K, V)");
    const auto d = PivotEngine::compute(spec({field("K")}, {}, {sum("V")}, "notes"), nullptr, *engine);
    ASSERT_EQ(d.skipped.size(), 1u);
    // With no sheet behind the data, the row given is the record's own position counted from 1,
    // and no cell is named. The text '4' reads as a number and is not reported.
    EXPECT_EQ(PivotEngine::describe(d.skipped[0]), "1 cell of \u201CV\u201D is not a number and was left out; the first is in row 2 (\u201Cfour\u201D).");
    EXPECT_TRUE(PivotEngine::compute(spec({field("Region")}, {}, {sum("Amount")}), nullptr, *engine).skipped.empty());
    EXPECT_EQ(messageOf([&] { (void)PivotEngine::compute(spec({field("Region")}, {}, {sum("Day")}), nullptr, *engine); }),
              "\u201CDay\u201D holds dates or times, not numbers: summarise it with Count or Distinct Count.");
}

// Row and column labels read as the sheet shows their values: a Boolean as FALSE and TRUE (in the
// engine's order, false first), a null as (blank).
TEST_F(PivotTest, BooleanKeysAreLabelledAsTheSheetWritesThem) {
    engine->createTable(
        "flags",
        "SELECT * FROM (VALUES (true, 1.0), (false, 2.0), (NULL, 4.0), (true, 8.0)) v(Paid, Amount)");
    const auto r =
        PivotEngine::compute(spec({field("Paid")}, {}, {sum("Amount")}, "flags"), nullptr, *engine);
    std::vector<std::string> labels;
    for (const auto& item : r.rowItems)
        if (item.kind != PivotAxisItem::Kind::grandTotal) labels.push_back(item.labels.at(0));
    EXPECT_EQ(labels, (std::vector<std::string>{"FALSE", "TRUE", "(blank)"}));
    const std::pair<DataValue, std::string> keys[] = {{DataValue::boolean(true), "TRUE"},
                                                      {DataValue::boolean(false), "FALSE"},
                                                      {DataValue::integer(3), "3"},
                                                      {DataValue::string("true"), "true"}};
    // The capitals depend on the key's type and not on its text: the string "true" keeps its
    // spelling.
    for (const auto& [key, label] : keys)
        EXPECT_EQ(PivotLayoutBuilder::label(key, field("x")), label) << key.text();
}
