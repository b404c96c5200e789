/*
 * Checks defined names and table definitions: lookup keys, the rows that hold data, finding a
 * column by name, and strict JSON reading. Most table tests start from one sample table, and the
 * reading tests turn it into JSON, change a single thing and read it again, so a failure has one
 * cause. Reading errors are examined in two ways, by kind and by the place and wording they
 * report.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "DiduzCore/Model/DefinedName.hpp"
#include "DiduzCore/Model/RecordJSON.hpp"
#include "DiduzCore/Model/Table.hpp"

using namespace DiduzCore;
using Json = nlohmann::ordered_json;

namespace {

// Rows 0 to 10 and columns 1 to 3, with one plain column, one with a totals function and one with
// a formula, so that both optional column fields appear set and unset.
TableDef salesTable() {
    return TableDef(4, "Sales", RangeRef(0, 1, 10, 3),
                    {TableColumn("Region"), TableColumn("Amount", "sum"),
                     TableColumn("Tax", std::nullopt, "[@Amount]*0.2")});
}

}  // namespace

TEST(DefinedNameTests, KeysAreUpperCaseAndScopedBySheetID) {
    EXPECT_EQ(DefinedName("Revenue", "Sheet1!A1:A9").key(), "REVENUE");
    // The sheet ID goes before the name, so the same name can exist for the workbook and for a
    // sheet without the keys colliding.
    EXPECT_EQ(DefinedName("Revenue", "Sheet1!A1:A9", 3).key(), "3!REVENUE");
    // Upper-casing follows the full Unicode mapping, in which ß becomes SS, so a key can be longer
    // than its name.
    EXPECT_EQ(DefinedName::key("straße", std::nullopt), "STRASSE");
    EXPECT_EQ(DefinedName::key("Total", 12), DefinedName::key("TOTAL", 12));
}

TEST(DefinedNameTests, ConstructionDefaultsAndEquality) {
    DefinedName a("Rate", "0.05", std::nullopt, "VAT");
    EXPECT_FALSE(a.hidden);
    DefinedName b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<DefinedName>{}(a), std::hash<DefinedName>{}(b));
    b.hidden = true;
    EXPECT_NE(a, b);
}

TEST(TableTests, DataRangeSkipsHeaderAndTotals) {
    struct Case {
        std::int64_t r0, r1;
        bool header, totals;
        std::optional<std::pair<std::int64_t, std::int64_t>> rows;
    };
    // The header takes one row from the top and the totals one from the bottom. Rows 0 to 10 with
    // both leave 1 to 9; rows 4 to 5 with both would leave 5 to 4, which is no range at all, so
    // the result is absent.
    const Case cases[] = {
        {0, 10, true, true, std::pair<std::int64_t, std::int64_t>{1, 9}},
        {0, 10, true, false, std::pair<std::int64_t, std::int64_t>{1, 10}},
        {0, 10, false, false, std::pair<std::int64_t, std::int64_t>{0, 10}},
        {4, 5, true, true, std::nullopt},
        {4, 4, true, false, std::nullopt},
    };
    for (const auto& c : cases) {
        TableDef t(1, "T", RangeRef(c.r0, 2, c.r1, 4), {});
        t.hasHeader = c.header;
        t.hasTotals = c.totals;
        auto d = t.dataRange();
        // This has to stop the test on a mismatch, because the comparison below reads c.rows
        // whenever d has a value.
        ASSERT_EQ(d.has_value(), c.rows.has_value()) << c.r0 << ":" << c.r1;
        if (d) {
            EXPECT_EQ(*d, RangeRef(c.rows->first, 2, c.rows->second, 4));
        }
    }
}

TEST(TableTests, ColumnIndexIgnoresCase) {
    TableDef t = salesTable();
    EXPECT_EQ(t.columnIndex("AMOUNT"), 1u);
    EXPECT_EQ(t.columnIndex("tax"), 2u);
    EXPECT_EQ(t.columnIndex("Total"), std::nullopt);
}

// Blanks at the ends of a name tell columns apart where a column has them, and are passed over otherwise.
TEST(TableTests, ColumnIndexWithBlanksAtTheEnds) {
    TableDef t(1, "T", RangeRef(0, 0, 3, 2), {TableColumn("the two"), TableColumn("the two "), TableColumn("x")});
    // A match that keeps the blanks wins: "THE TWO " finds column 1 in spite of its case. No
    // column is called " the two", so the blanks are dropped and column 0 is found. "y " matches
    // nothing either way.
    const std::vector<std::pair<const char*, std::optional<std::size_t>>> cases = {
        {"the two", 0u}, {"the two ", 1u}, {"THE TWO ", 1u}, {" the two", 0u}, {" x ", 2u}, {"y ", std::nullopt}};
    for (const auto& [name, index] : cases) EXPECT_EQ(t.columnIndex(name), index) << "'" << name << "'";
}

TEST(TableTests, DefaultsAndJSONRoundTrip) {
    TableDef t = salesTable();
    EXPECT_TRUE(t.hasHeader);
    EXPECT_FALSE(t.hasTotals);
    EXPECT_TRUE(t.showRowStripes);
    EXPECT_TRUE(t.autoFilter);
    Json j = t.toJSON();
    EXPECT_EQ(j["styleName"], "TableStyleMedium2");
    // Optional column fields are left out when unset, so "Region" is written with its name alone.
    // The text also fixes the order of the keys.
    EXPECT_EQ(
        j.dump(),
        R"({"id":4,"name":"Sales","range":{"r0":0,"c0":1,"r1":10,"c1":3},"hasHeader":true,"hasTotals":false,)"
        R"("columns":[{"name":"Region"},{"name":"Amount","totalsFunction":"sum"},)"
        R"({"name":"Tax","calculatedFormula":"[@Amount]*0.2"}],"styleName":"TableStyleMedium2",)"
        R"("showRowStripes":true,"autoFilter":true})");
    EXPECT_EQ(TableDef::fromJSON(Json::parse(j.dump())), t);
    EXPECT_EQ(j.get<TableDef>(), t);
}

TEST(TableTests, MissingStyleNameReadsAsAbsent) {
    Json j = salesTable().toJSON();
    j.erase("styleName");
    TableDef t = TableDef::fromJSON(j);
    // A missing style name must not be filled with the default "TableStyleMedium2", or reading and
    // writing a table without a style would give it one.
    EXPECT_EQ(t.styleName, std::nullopt);
    EXPECT_FALSE(t.toJSON().contains("styleName"));
}

TEST(TableTests, StrictReading) {
    struct Case {
        const char* what;
        std::function<void(Json&)> edit;
        DecodingError::Kind kind;
    };
    // The kind tells the causes apart: a key that is not there, a null in its place, a value of
    // another type, and a number of the right type that does not fit, such as 1.5 for an id.
    const std::vector<Case> cases = {
        {"no autoFilter", [](Json& j) { j.erase("autoFilter"); }, DecodingError::Kind::keyNotFound},
        {"no columns", [](Json& j) { j.erase("columns"); }, DecodingError::Kind::keyNotFound},
        {"id as text", [](Json& j) { j["id"] = "4"; }, DecodingError::Kind::typeMismatch},
        {"hasHeader null", [](Json& j) { j["hasHeader"] = nullptr; }, DecodingError::Kind::valueNotFound},
        {"range without c1", [](Json& j) { j["range"].erase("c1"); }, DecodingError::Kind::keyNotFound},
        {"column without name", [](Json& j) { j["columns"][1].erase("name"); },
         DecodingError::Kind::keyNotFound},
        {"fractional id", [](Json& j) { j["id"] = 1.5; }, DecodingError::Kind::dataCorrupted},
    };
    for (const auto& c : cases) {
        Json j = salesTable().toJSON();
        c.edit(j);
        try {
            TableDef::fromJSON(j);
            // ADD_FAILURE records the failure and lets the remaining cases run.
            ADD_FAILURE() << c.what << " was read";
        } catch (const DecodingError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.what << ": " << e.what();
        }
    }
}

TEST(TableTests, ErrorsNameThePlace) {
    Json j = salesTable().toJSON();
    j["columns"][1].erase("name");
    try {
        TableDef::fromJSON(j);
        FAIL() << "read";
    } catch (const Platform::JsonDecodeError& e) {
        // The text leads with the path to the fault, counting array elements from 0, so
        // "columns[1]" is the Amount column. DecodingError gives path and message separately, as
        // the second half of this test shows.
        EXPECT_STREQ(e.what(), "columns[1]: No value associated with key \"name\".");
    }
    j = salesTable().toJSON();
    j["hasTotals"] = "no";
    try {
        TableDef::fromJSON(j);
        FAIL() << "read";
    } catch (const DecodingError& e) {
        EXPECT_EQ(e.path(), "hasTotals");
        EXPECT_EQ(e.message(), "Expected to decode Bool but found a string instead.");
    }
}

TEST(TableTests, ExtraKeysIgnoredAndRangeKeptAsStored) {
    Json j = salesTable().toJSON();
    j["future"] = {1, 2};
    // The corners are stored the wrong way round, and reading leaves them so. For the data body,
    // rows 9 and 2 become 2 to 9, the header takes row 2, and 3 to 9 remain over columns 1 to 3.
    j["range"] = Json::parse(R"({"r0":9,"c0":3,"r1":2,"c1":1})");
    TableDef t = TableDef::fromJSON(j);
    EXPECT_EQ(t.range.r0, 9);
    EXPECT_EQ(t.range.r1, 2);
    // The data body is still taken over the normalised rows and columns.
    EXPECT_EQ(t.dataRange(), RangeRef(3, 1, 9, 3));
}
