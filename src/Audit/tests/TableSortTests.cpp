/*
 * Checks how TableOps orders the rows of a range by a SortSpec, tells whether they are already in
 * order, and finds repeated rows. A sort key gives a column offset in the range, a direction and
 * whether case matters. The sorting functions return row numbers and leave the cells in place, so
 * the tests turn those rows back into the values of column A to compare them.
 */
#include <gtest/gtest.h>

#include "Audit/Tables/TableSort.hpp"
#include "DiduzCore/Model/RecordJSON.hpp"
#include "TestSupport/A1.hpp"
#include "TestSupport/Book.hpp"

using namespace Audit;
using DiduzCore::Value;
using TestSupport::range;

namespace {

// Reads the rows as sheet rows, which fits the ranges here because they start in row 1.
std::vector<std::string> shown(const TestSupport::Book& book, const std::vector<std::int64_t>& rows) {
    std::vector<std::string> out;
    for (std::int64_t r : rows) out.push_back(book.wb->sheets[0]->value(r, 0).description());
    return out;
}

}  // namespace

TEST(SortSpecs, MixedColumnsBothWays) {
    TestSupport::Book book;
    const std::vector<Value> column{Value::text("Banana"), Value::num(10), Value::blank(), Value::boolean(true),
                                    Value::text("apple"), Value::num(3), Value::boolean(false)};
    for (std::size_t i = 0; i < column.size(); ++i)
        if (!column[i].isBlank()) book.put("A" + std::to_string(i + 1), column[i]);
    book.formula("A8", "NA()");
    book.formula("A9", "1/0");
    book.recalc();
    const auto r = range("A1:A10");
    // Ascending order is numbers, texts, logicals, errors, then blanks. Descending reverses
    // everything but the blanks, which stay last: the unstored A3 and A10 end both lists.
    EXPECT_EQ(shown(book, TableOps::sortedRowOrder(*book.wb->sheets[0], r, SortSpec({{0, true, false}}))),
              (std::vector<std::string>{"3", "10", "apple", "Banana", "FALSE", "TRUE", "#DIV/0!", "#N/A", "", ""}));
    EXPECT_EQ(shown(book, TableOps::sortedRowOrder(*book.wb->sheets[0], r, SortSpec({{0, false, false}}))),
              (std::vector<std::string>{"#N/A", "#DIV/0!", "TRUE", "FALSE", "Banana", "apple", "10", "3", "", ""}));
}

TEST(SortSpecs, CaseSensitivityTiesAndUnusableKeys) {
    TestSupport::Book book;
    const char* texts[] = {"A", "b", "a", "B"};
    for (int i = 0; i < 4; ++i) book.put("A" + std::to_string(i + 1), Value::text(texts[i]));
    const auto& sheet = *book.wb->sheets[0];
    const auto r = range("A1:A4");
    // With case considered, a lower-case letter comes before its capital. Without it, A and a are
    // equal and keep their row order, so the A of row 1 stays ahead.
    EXPECT_EQ(shown(book, TableOps::sortedRowOrder(sheet, r, SortSpec({{0, true, true}}))),
              (std::vector<std::string>{"a", "A", "b", "B"}));
    EXPECT_EQ(shown(book, TableOps::sortedRowOrder(sheet, r, SortSpec({{0, true, false}}))),
              (std::vector<std::string>{"A", "a", "b", "B"}));
    // Offset 1 lies outside the single-column range; such a key is ignored, and without a usable
    // key any order counts as sorted.
    EXPECT_TRUE(TableOps::isSorted(sheet, r, SortSpec({{1, true, false}})));
    EXPECT_FALSE(TableOps::isSorted(sheet, r, SortSpec({{0, true, true}})));
    TestSupport::Book ties;
    ties.number("A1", 1);
    ties.number("A2", 1);
    EXPECT_TRUE(TableOps::isSorted(*ties.wb->sheets[0], range("A1:A3"), SortSpec({{0, false, false}})));
}

TEST(SortSpecs, EngineKeysAndJSON) {
    const SortSpec spec({{0, true, true}, {2, false, false}});
    // Offsets become sheet columns counted from 0: D is column 3, so offset 2 gives 5.
    const auto keys = spec.engineKeys(range("D1:H9"));
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].column, 3);
    EXPECT_EQ(keys[1].column, 5);
    EXPECT_FALSE(keys[1].ascending);
    EXPECT_EQ(sortSpecFromJSON(toJSON(spec)), spec);
    EXPECT_THROW(sortSpecFromJSON(nlohmann::ordered_json::parse(R"({"keys":[{"column":0,"ascending":true}]})")),
                 DiduzCore::DecodingError);
}

TEST(DuplicateRows, KeysIgnoreCaseButNotSpaces) {
    TestSupport::Book book;
    const char* second[] = {"x", "X", "x "};
    for (int i = 0; i < 3; ++i) {
        book.number("A" + std::to_string(i + 1), 1);
        book.put("B" + std::to_string(i + 1), Value::text(second[i]));
    }
    book.number("A6", 0.1 + 0.2);
    book.number("A7", 0.3);
    const auto& sheet = *book.wb->sheets[0];
    // The first row of a group is not listed. Row 1 repeats row 0 but for case, the trailing space
    // keeps row 2 apart, and the empty row 4 repeats the empty row 3.
    EXPECT_EQ(TableOps::duplicateRows(sheet, range("A1:B5"), std::nullopt), (std::vector<std::int64_t>{1, 4}));
    EXPECT_TRUE(TableOps::duplicateRows(sheet, range("A1:B5"), std::vector<std::int64_t>{}).empty());
    // Offset 5 is outside the range and is dropped, so just column A is compared.
    EXPECT_EQ(TableOps::duplicateRows(sheet, range("A1:B3"), std::vector<std::int64_t>{0, 5}),
              (std::vector<std::int64_t>{1, 2}));
    // 0.1 + 0.2 is stored as 0.30000000000000004, and the comparison does not round it to 0.3.
    EXPECT_TRUE(TableOps::duplicateRows(sheet, range("A6:A7"), std::nullopt).empty());
}
