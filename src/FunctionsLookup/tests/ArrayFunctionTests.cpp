// FILTER, SORT, SORTBY, UNIQUE, SEQUENCE and the array shaping functions, through formulas.

#include <algorithm>
#include <numeric>
#include <random>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "FunctionsLookup/SortOrder.hpp"
#include "LookupTestSupport.hpp"
#include "TestSupport/Book.hpp"

namespace {

using namespace LookupTesting;

// The cells serve as small known tables. A1:A7 holds two numbers, two texts, a logical, an error
// and a blank, so one sort shows how kinds rank. C1:E4 has a first column with ties (2, 1, 2, 1),
// and its last column counts 1 to 4, so a result shows the original row order. G1:G2 and H1:I1
// hold the same two numbers as a column and as a row, for keys whose direction or length does not
// fit.
class DynamicArrayTest : public LookupFixture {
  protected:
    void SetUp() override {
        putColumn("A1", {num(3), txt("b"), boolean(true), txt("A"), num(1), err(NA), blank()});
        putRows("C1", {{num(2), txt("x"), num(1)},
                       {num(1), txt("y"), num(2)},
                       {num(2), txt("a"), num(3)},
                       {num(1), txt("b"), num(4)}});
        putColumn("G1", {num(1), num(2)});
        putRows("H1", {{num(1), num(2)}});
    }
};

// Ascending order runs numbers, texts, logicals, errors; descending turns that round, but the
// blank stays last both ways. Ties keep their source order even when descending: SORT(C1:E4, 1,
// -1) puts the rows keyed 2 first, with last-column values 1 then 3, not 3 then 1.
TEST_F(DynamicArrayTest, SortOrdersClassesAndKeepsBlanksLast) {
    // A single order applies to all the sort columns: with {1,2} and -1, "x" comes before "a"
    // within key 2. A list of orders must match the list of columns in length. In SORTBY, a row of
    // keys reorders columns: {3,1,2} over C1:E4 gives the columns D, E, C. Two keys for four rows,
    // or a column key combined with a row key, give #VALUE!.
    const Case cases[] = {
        {"SORT(A1:A7)", col({num(1), num(3), txt("A"), txt("b"), boolean(true), err(NA), blank()})},
        {"SORT(A1:A7, 1, -1)", col({err(NA), boolean(true), txt("b"), txt("A"), num(3), num(1), blank()})},
        {"SORT(C1:E4)", grid({{num(1), txt("y"), num(2)},
                              {num(1), txt("b"), num(4)},
                              {num(2), txt("x"), num(1)},
                              {num(2), txt("a"), num(3)}})},
        {"SORT(C1:E4, 1, -1)", grid({{num(2), txt("x"), num(1)},
                                     {num(2), txt("a"), num(3)},
                                     {num(1), txt("y"), num(2)},
                                     {num(1), txt("b"), num(4)}})},
        {"SORT(C1:E4, {1,2}, -1)", grid({{num(2), txt("x"), num(1)},
                                         {num(2), txt("a"), num(3)},
                                         {num(1), txt("y"), num(2)},
                                         {num(1), txt("b"), num(4)}})},
        {"SORT(C1:E4, {1,2}, {1,-1})", grid({{num(1), txt("y"), num(2)},
                                             {num(1), txt("b"), num(4)},
                                             {num(2), txt("x"), num(1)},
                                             {num(2), txt("a"), num(3)}})},
        {"SORT({3,1,2;\"c\",\"a\",\"b\"}, 1, 1, TRUE)",
         grid({{num(1), num(2), num(3)}, {txt("a"), txt("b"), txt("c")}})},
        {"SORT({3,1,2;\"c\",\"a\",\"b\"}, 2, -1, TRUE)",
         grid({{num(3), num(2), num(1)}, {txt("c"), txt("b"), txt("a")}})},
        {"SORT(C1:E4, 4)", err(VAL)},
        {"SORT(C1:E4, 0)", err(VAL)},
        {"SORT(C1:E4, {1,2}, {1,-1,1})", err(VAL)},
        {"SORT(C1:E4, 1, 2)", err(VAL)},
        {"SORT(C1:E4, \"x\")", err(VAL)},
        {"SORT(C1:E4, #N/A)", err(NA)},
        {"SORT(C1:E4, 1, 1, \"maybe\")", err(VAL)},
        {"SORT(5)", num(5)},
        {"SORT(1/0)", err(CellError::div0)},
        {"SORTBY(D1:D4, E1:E4, -1)", col({txt("b"), txt("a"), txt("y"), txt("x")})},
        {"SORTBY(D1:D4, C1:C4, 1, E1:E4, -1)", col({txt("b"), txt("y"), txt("a"), txt("x")})},
        {"SORTBY(C1:D2, G1:G2, 1, H1:I1)", err(VAL)},
        {"SORTBY(C1:E4, {3,1,2})", grid({{txt("x"), num(1), num(2)},
                                         {txt("y"), num(2), num(1)},
                                         {txt("a"), num(3), num(2)},
                                         {txt("b"), num(4), num(1)}})},
        {"SORTBY(C1:E4, G1:G2)", err(VAL)},
        {"SORTBY(D1:D4, E1:E4, 0)", err(VAL)},
    };
    EXPECT_CASES(cases);
}

// A FILTER mask takes nonzero numbers as true, refuses text, and passes on an error it holds. When
// no row is kept the result is #CALC! unless a fallback argument is given. UNIQUE with TRUE as its
// third argument keeps just the items that occur once, so {1;1} leaves nothing and also gives
// #CALC!.
TEST_F(DynamicArrayTest, FilterUniqueSequence) {
    // UNIQUE ignores letter case and keeps the first spelling, yet number 1 and text "1" stay
    // apart, 0 and -0 are one value, and "ß" does not equal "SS". SEQUENCE cuts sizes towards
    // zero: 2.9 gives 2 rows, -0.5 gives 0 and so #CALC!, while -1 is #VALUE!. The limits are
    // 1048576 rows and 16384 columns, and 5000 by 5000 fails on its 25,000,000 cells although each
    // side fits. An overflow spoils single cells: 1E308 + 1E308 is not finite, but the first cell
    // stays valid.
    const Case cases[] = {
        {"FILTER(C1:C3, {1;0;0})", num(2)},
        {"FILTER(D1:D4, E1:E4>2)", col({txt("a"), txt("b")})},
        {"FILTER(C1:E4, {TRUE,FALSE,TRUE})",
         grid({{num(2), num(1)}, {num(1), num(2)}, {num(2), num(3)}, {num(1), num(4)}})},
        {"FILTER(C1:C3, {TRUE;\"x\";FALSE})", err(VAL)},
        {"FILTER(C1:C3, {TRUE;#N/A;FALSE})", err(NA)},
        {"FILTER(C1:C3, {1;2})", err(VAL)},
        {"FILTER(C1:C3, {0;0;0})", err(CALC)},
        {"FILTER(C1:C3, {0;0;0}, \"none\")", txt("none")},
        {"UNIQUE({\"a\";\"A\";\"b\"})", col({txt("a"), txt("b")})},
        {"UNIQUE({\"a\";\"A\";\"b\"}, FALSE, TRUE)", txt("b")},
        {"UNIQUE({1;1}, FALSE, TRUE)", err(CALC)},
        {"UNIQUE({1;\"1\";1;0;-0})", col({num(1), txt("1"), num(0)})},
        {"UNIQUE({\"Straße\";\"STRASSE\";\"straße\"})", col({txt("Straße"), txt("STRASSE")})},
        {"UNIQUE(C1:C4)", col({num(2), num(1)})},
        {"UNIQUE({1,1,2;1,1,3}, TRUE)", grid({{num(1), num(2)}, {num(1), num(3)}})},
        {"UNIQUE({1,2;1,2;3,4})", grid({{num(1), num(2)}, {num(3), num(4)}})},
        {"UNIQUE({#N/A;#N/A;#DIV/0!})", col({err(NA), err(CellError::div0)})},
        {"SEQUENCE(1)", num(1)},
        {"SEQUENCE(2.9)", col({num(1), num(2)})},
        {"SEQUENCE(2, 3, 0, 5)", grid({{num(0), num(5), num(10)}, {num(15), num(20), num(25)}})},
        {"SEQUENCE(-0.5)", err(CALC)},
        {"SEQUENCE(-1)", err(VAL)},
        {"SEQUENCE(1048577)", err(NUM)},
        {"SEQUENCE(5000, 5000)", err(NUM)},
        {"SEQUENCE(1, 16385)", err(NUM)},
        {"SEQUENCE(1E15, 1E15)", err(NUM)},
        {"SEQUENCE(2, 2, 1E308, 1E308)", grid({{num(1e308), err(NUM)}, {err(NUM), err(NUM)}})},
        {"SEQUENCE(\"x\")", err(VAL)},
        {"SEQUENCE(2, , 10)", col({num(10), num(11)})},
    };
    EXPECT_CASES(cases);
    // A fallback given as a reference must come back as that reference, not as its value, so this
    // checks the operand itself. Rows and columns count from zero here, which makes J5 row 4,
    // column 9.
    Operand empty = operand("FILTER(C1:D2, {FALSE,FALSE}, J5)");
    ASSERT_TRUE(empty.isRef());
    EXPECT_EQ(empty.area()->range, RangeRef(4, 9, 4, 9));
}

// The permutation equals a plain stable sort by the item comparison, for mixed kinds, long texts sharing
// prefixes, letter case and non-ASCII texts, in both directions and with a second key.
TEST(SortOrderTest, MatchesPlainStableSort) {
    // The fixed seed yields the same sequence in every run, so a failing round number is enough to
    // reproduce the data.
    std::mt19937 rng(7);
    // The long texts agree in their first characters and differ near the end, so a comparison that
    // stopped early would order them wrongly. Pairs such as "Ab" and "ab" compare equal and must
    // keep their source order.
    const char* texts[] = {"item-100000000000000002",
                           "ITEM-100000000000000001",
                           "item-10000000000000000",
                           "b",
                           "Ab",
                           "ab",
                           "é",
                           "e",
                           "",
                           "item-1",
                           "ITEM-1",
                           "zz",
                           "Zebra",
                           "a\x01"};
    auto randomValue = [&]() -> Value {
        // Two of the six outcomes choose a text, so texts turn up about twice as often as each
        // other kind.
        switch (rng() % 6) {
            case 0:
                // The number is a whole value from -3 to 3. So small a range makes equal keys
                // common, and those bring the second key and the stability rule into play. The
                // subtraction is done in double, so a draw of 0 gives -3 instead of wrapping
                // round.
                return num(static_cast<double>(static_cast<int>(rng() % 7)) - 3);
            case 1:
            case 2:
                return txt(texts[rng() % std::size(texts)]);
            case 3:
                return boolean(rng() % 2);
            case 4:
                return err(rng() % 2 ? CellError::na : CellError::div0);
            default:
                return blank();
        }
    };
    for (int round = 0; round < 40; ++round) {
        const std::int64_t n = 1 + static_cast<std::int64_t>(rng() % 60);
        std::vector<FunctionsLookup::SortKey> keys(2);
        // The first key descends in odd rounds and the second in every third round. Rounds 0 to 3
        // already cover all four pairs of directions: up/down, down/up, up/up, down/down.
        keys[0].descending = round % 2;
        keys[1].descending = round % 3 == 0;
        for (std::int64_t i = 0; i < n; ++i) {
            keys[0].values.push_back(randomValue());
            keys[1].values.push_back(randomValue());
        }
        // The expected order starts as the identity 0..n-1 and is then sorted, so each entry is
        // the source index of the item that belongs at that place.
        std::vector<std::int64_t> want(static_cast<std::size_t>(n));
        std::iota(want.begin(), want.end(), std::int64_t{0});
        std::stable_sort(want.begin(), want.end(), [&](std::int64_t a, std::int64_t b) {
            // The first key that differs decides, and later keys count only on a tie. The
            // direction goes into compareItems instead of flipping the sign of its result, because
            // a flip would move blanks to the front when descending.
            for (const auto& k : keys) {
                const int c = FunctionsLookup::SortOrder::compareItems(k.values[static_cast<std::size_t>(a)],
                                                                       k.values[static_cast<std::size_t>(b)],
                                                                       k.descending);
                if (c != 0) return c < 0;
            }
            // Rows equal on both keys must report "not less" in both directions. The comparison
            // then stays a valid strict ordering, and stable_sort leaves the lower index first.
            return false;
        });
        EXPECT_EQ(FunctionsLookup::SortOrder::permutation(n, keys), want) << "round " << round;
    }
    // An accent makes two texts differ, letter case does not, and a blank comes after a number
    // even when descending.
    EXPECT_EQ(FunctionsLookup::SortOrder::compareItems(txt("e"), txt("é"), false), -1);
    EXPECT_EQ(FunctionsLookup::SortOrder::compareItems(txt("Ab"), txt("ab"), false), 0);
    EXPECT_EQ(FunctionsLookup::SortOrder::compareItems(blank(), num(1), true), 1);
}

// Each number in A1:C5 spells its own position: row 4, column 2 holds 42. An expected grid
// therefore shows directly which cells were picked. E1:F2 adds a blank and an error for the
// functions that can skip them.
class ShapingTest : public LookupFixture {
  protected:
    void SetUp() override {
        std::vector<std::vector<Value>> rows;
        for (int r = 1; r <= 5; ++r) rows.push_back({num(r * 10 + 1), num(r * 10 + 2), num(r * 10 + 3)});
        putRows("A1", rows);
        putRows("E1", {{num(1), blank()}, {err(NA), num(2)}});
    }
};

// Negative counts work from the end. TAKE with more rows than exist returns all of them, and a
// result without rows or columns is #CALC!. DROP(A1:C5, -4, -1) removes the last four rows and the
// last column, leaving 11 and 12. The CHOOSE functions allow repeats in any order but refuse index
// 0 and anything beyond the size in either direction: with four rows, 5 and -5 both fail.
TEST_F(ShapingTest, TakeDropChoose) {
    const Case cases[] = {
        {"TAKE(A1:C5, -2)", grid({{num(41), num(42), num(43)}, {num(51), num(52), num(53)}})},
        {"ROWS(TAKE(A1:C5, 10))", num(5)},
        {"TAKE(A1:C5, , 1)", col({num(11), num(21), num(31), num(41), num(51)})},
        {"TAKE(A1:C5, 1, -1)", num(13)},
        {"TAKE(A1:C5, 0)", err(CALC)},
        {"TAKE(A1:C5, 1, 0)", err(CALC)},
        {"DROP(A1:C5, 4)", row({num(51), num(52), num(53)})},
        {"DROP(A1:C5, -5)", err(CALC)},
        {"DROP(A1:C5, 0, 2)", col({num(13), num(23), num(33), num(43), num(53)})},
        {"DROP(A1:C5, -4, -1)", row({num(11), num(12)})},
        {"CHOOSEROWS(A1:B4, -1, 1, 1)", grid({{num(41), num(42)}, {num(11), num(12)}, {num(11), num(12)}})},
        {"CHOOSEROWS(A1:B4, 5)", err(VAL)},
        {"CHOOSEROWS(A1:B4, 0)", err(VAL)},
        {"CHOOSEROWS(A1:B4, -5)", err(VAL)},
        {"CHOOSEROWS(A1:B4, {1;#N/A})", err(NA)},
        {"CHOOSECOLS(A1:B4, {2,1})",
         grid({{num(12), num(11)}, {num(22), num(21)}, {num(32), num(31)}, {num(42), num(41)}})},
        {"CHOOSECOLS(A1:C1, 3)", num(13)},
    };
    EXPECT_CASES(cases);
}

TEST_F(ShapingTest, ExpandStackFlattenWrap) {
    const Value na = err(NA);
    // Gaps are filled with #N/A unless a pad value is given, and an error given as the pad becomes
    // the filler instead of failing the call. Blanks from the source stay blank. The TOCOL and
    // TOROW modes skip nothing (0), blanks (1), errors (2) or both (3). The wrap functions accept
    // a single row or column, not a block. In the CHOOSEROWS limit case each list of 1000000 fits,
    // but together they ask for 2000000 rows.
    const Case cases[] = {
        {"EXPAND({1,2}, 2)", grid({{num(1), num(2)}, {na, na}})},
        {"EXPAND({1,2}, 2, 3, 0)", grid({{num(1), num(2), num(0)}, {num(0), num(0), num(0)}})},
        {"EXPAND({1,2}, , 3)", row({num(1), num(2), na})},
        {"EXPAND(A1:B2, 1)", err(VAL)},
        {"EXPAND({1,2}, 2, 2, 1/0)", grid({{num(1), num(2)}, {err(CellError::div0), err(CellError::div0)}})},
        {"EXPAND(1, 1048577)", err(NUM)},
        {"EXPAND(1, 5000, 5000)", err(NUM)},
        {"EXPAND(7, 1, 1)", num(7)},
        {"HSTACK({1;2;3}, 4)", grid({{num(1), num(4)}, {num(2), na}, {num(3), na}})},
        {"VSTACK({1,2}, 3)", grid({{num(1), num(2)}, {num(3), na}})},
        {"HSTACK(1, #N/A)", row({num(1), na})},
        {"VSTACK(E1:F2, A1:A1)", grid({{num(1), blank()}, {na, num(2)}, {num(11), na}})},
        {"HSTACK(5)", num(5)},
        {"TOCOL(E1:F2, 3)", col({num(1), num(2)})},
        {"TOCOL(E1:F2, 0, TRUE)", col({num(1), na, blank(), num(2)})},
        {"TOROW(E1:F2, 1)", row({num(1), na, num(2)})},
        {"TOROW(E1:F2, 2)", row({num(1), blank(), num(2)})},
        {"TOCOL(E1:F2, -1)", err(VAL)},
        {"TOCOL(E1:F2, 4)", err(VAL)},
        {"TOCOL(F1, 1)", err(CALC)},
        {"WRAPROWS({1,2,3,4,5}, 2)", grid({{num(1), num(2)}, {num(3), num(4)}, {num(5), na}})},
        {"WRAPCOLS({1,2,3,4,5}, 2)", grid({{num(1), num(3), num(5)}, {num(2), num(4), na}})},
        {"WRAPROWS({1,2,3}, 5)", row({num(1), num(2), num(3), na, na})},
        {"WRAPROWS({1;2;3}, 2, 0)", grid({{num(1), num(2)}, {num(3), num(0)}})},
        {"WRAPROWS(A1:B2, 2)", err(VAL)},
        {"WRAPROWS({1,2}, 0)", err(NUM)},
        // Results beyond the array limits are refused before anything is allocated.
        {"WRAPROWS({1,2}, 1E15)", err(NUM)},
        {"WRAPCOLS({1,2}, 2000000)", err(NUM)},
        {"WRAPROWS({1,2}, 20000)", err(NUM)},
        {"CHOOSEROWS(A1:C5, SEQUENCE(1000000, 1, 1, 0), SEQUENCE(1000000, 1, 1, 0))", err(NUM)},
        {"CHOOSECOLS(1, SEQUENCE(20000, 1, 1, 0))", err(NUM)},
    };
    EXPECT_CASES(cases);
}

// Single-key exact lookups filled down over a range of constants share one index kept across calls; it
// follows every change of the range, and a range that holds a formula is searched afresh each time.
TEST(EngineLookupTest, IndexKeptAcrossCallsFollowsTheRange) {
    TestSupport::Book b({"Sheet1"}, lookupRegistry());
    for (int r = 1; r <= 200; ++r) {
        b.number("A" + std::to_string(r), r % 150);  // keys 1..149, 0, then 1..50 again
        b.number("B" + std::to_string(r), r);
    }
    for (int r = 1; r <= 5; ++r) {
        b.number("D" + std::to_string(r), r * 10);
        b.formula("E" + std::to_string(r), "VLOOKUP(D" + std::to_string(r) + ",$A$1:$B$200,2,FALSE)");
        b.formula("F" + std::to_string(r), "MATCH(D" + std::to_string(r) + ",$A$1:$A$200,0)");
    }
    b.recalc();
    for (int r = 1; r <= 5; ++r) {
        EXPECT_TRUE(b.value("E" + std::to_string(r)) == Value::num(r * 10)) << r;  // the first of equal keys
        EXPECT_TRUE(b.value("F" + std::to_string(r)) == Value::num(r * 10)) << r;
    }
    // Key 20 is also in row 170 and key 30 in row 180, because the keys repeat after 150 rows.
    // Both lookups must move on to those rows. VLOOKUP then reads the 7 put into B170, while MATCH
    // still reports position 170.
    b.put("A20", Value::num(-1));  // key 20 now only further down
    b.put("A30", Value::text("x"));
    b.number("B170", 7);
    b.recalc();
    EXPECT_TRUE(b.value("E2") == Value::num(7)) << show(b.value("E2"));
    EXPECT_TRUE(b.value("F2") == Value::num(170)) << show(b.value("F2"));
    EXPECT_TRUE(b.value("E3") == Value::num(180)) << show(b.value("E3"));
    // A formula among the keys: its value changes while the column does not.
    b.formula("A40", "D1*4");
    b.recalc();
    EXPECT_TRUE(b.value("E4") == Value::num(40)) << show(b.value("E4"));
    // With D1 at 1, A40 becomes 4 and no longer matches 40. The next 40 is in row 190, as 190 %
    // 150 = 40.
    b.number("D1", 1);
    b.recalc();
    EXPECT_TRUE(b.value("E4") == Value::num(190)) << show(b.value("E4"));
}

// Through the calculation engine: results spill, later formulas read the spilled cells, and lookups over
// formula cells see their computed values.
TEST(EngineSpillTest, DynamicArraysSpillAndFeedLookups) {
    TestSupport::Book b({"Sheet1"}, lookupRegistry());
    b.put("A1", Value::text("pear"));
    b.put("A2", Value::text("Apple"));
    b.put("A3", Value::text("fig"));
    b.put("A4", Value::text("apple"));
    b.formula("C1", "SORT(UNIQUE(A1:A4))");
    b.formula("D1", "SEQUENCE(3, 2)");
    b.formula("F1", "MATCH(\"PEAR\", C1:C3, 0)");
    b.formula("F2", "XLOOKUP(\"fig\", C1:C3, D1:D3)");
    b.formula("F3", "SUM(D1#)");
    b.formula("H1", "XLOOKUP(\"fig\", C1:C3, D1:E3)");
    b.recalc();
    EXPECT_TRUE(b.value("C1") == Value::text("Apple"));
    EXPECT_TRUE(b.value("C2") == Value::text("fig"));
    EXPECT_TRUE(b.value("C3") == Value::text("pear"));
    // UNIQUE dropped "apple" as a repeat of "Apple", so the spill ends after three cells.
    EXPECT_TRUE(b.value("C4").isBlank());
    EXPECT_TRUE(b.value("E3") == Value::num(6));
    EXPECT_TRUE(b.value("F1") == Value::num(3)) << show(b.value("F1"));
    EXPECT_TRUE(b.value("F2") == Value::num(3)) << show(b.value("F2"));
    EXPECT_TRUE(b.value("F3") == Value::num(21)) << show(b.value("F3"));
    // A reference result of two cells spills across two columns.
    EXPECT_TRUE(b.value("H1") == Value::num(3)) << show(b.value("H1"));
    EXPECT_TRUE(b.value("I1") == Value::num(4)) << show(b.value("I1"));

    // A cell in the way blocks the spill.
    b.put("E2", Value::num(0));
    // E2 lies inside the D1:E3 area that the sequence needs, so D1 itself turns into #SPILL!.
    b.recalc();
    EXPECT_TRUE(b.value("D1") == Value::error(CellError::spill)) << show(b.value("D1"));
}

}  // namespace
