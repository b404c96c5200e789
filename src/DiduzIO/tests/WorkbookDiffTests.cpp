/*
 * Builds pairs of small workbooks in memory and holds WorkbookDiff to the exact text, order and
 * number of the lines it gives for them. Each pair starts out alike and is then changed in a few
 * known places, so the expected lines can be written by hand. The same pair is often compared
 * again under other WorkbookCompareOptions, to show which differences the defaults pass over and
 * which ones exact() adds. Where only some lines matter, a test looks at single lines or prefixes
 * instead of the whole list.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzIO/Support/WorkbookDiff.hpp"

using namespace DiduzIO;
using namespace DiduzCore;

namespace {

using Lines = std::vector<std::string>;

std::shared_ptr<Workbook> book(std::vector<std::string> names = {"Sheet1"}) {
    return std::make_shared<Workbook>(names);
}

// The cached result goes into the formula object and the cell's own value stays blank, so a
// formula cell and a plain cell showing the same number are still built differently.
Cell formulaCell(std::string_view text, Value cached, bool isVolatile = false) {
    auto f = std::make_shared<Formula>(FormulaParser::parse(text));
    f->value = std::move(cached);
    f->isVolatile = isVolatile;
    return Cell(Value::blank(), f);
}

// Sheet lines start with the zero-based position and the name in curly quotes, spelled here as
// UTF-8 bytes. Where the two names differ, the first workbook's is used.
const std::string S0 =
    "diduz[0] \xE2\x80\x9C"
    "Sheet1\xE2\x80\x9D";
const std::string NE = " \xE2\x89\xA0 ";

}  // namespace

TEST(WorkbookDiff, ValueTolerance) {
    const auto eq = [](double a, double b, double t) {
        return WorkbookDiff::valuesEqual(Value::num(a), Value::num(b), t);
    };
    // The tolerance grows with the numbers: at 1000000, 1e-9 allows about 0.001, so a gap of
    // 0.0005 passes.
    EXPECT_TRUE(eq(1000000, 1000000.0005, 1e-9));
    // Near zero the tolerance acts as an absolute one: the gap of 0.0009 passes under 0.001 though
    // one number is over three times the other, and 0.0011 fails.
    EXPECT_TRUE(eq(0.0004, 0.0013, 0.001));
    EXPECT_FALSE(eq(0.0004, 0.0015, 0.001));
    EXPECT_TRUE(eq(100, 100.05, 0.001));
    EXPECT_FALSE(eq(100, 100.2, 0.001));
    // Tolerance 0 means exact comparison: in doubles 0.1 + 0.2 is 0.30000000000000004.
    EXPECT_FALSE(eq(0.1 + 0.2, 0.3, 0));
    // NaN has to equal NaN here, though == denies it, or a workbook holding one would differ from
    // itself.
    EXPECT_TRUE(eq(std::nan(""), std::nan(""), 0));
    EXPECT_FALSE(eq(std::nan(""), 1, 0.5));
    EXPECT_TRUE(eq(0.0, -0.0, 0));
    EXPECT_FALSE(WorkbookDiff::valuesEqual(Value::num(1), Value::text("1"), 0));
    // Same elements in the same order, but 1 by 2 against 2 by 1: the shape counts too.
    const Value row = Value::array(ArrayValue(1, 2, {Value::num(1), Value::num(2)}));
    const Value col = Value::array(ArrayValue(2, 1, {Value::num(1), Value::num(2)}));
    EXPECT_FALSE(WorkbookDiff::valuesEqual(row, col, 0));
    EXPECT_TRUE(WorkbookDiff::valuesEqual(row, row, 0));
}

TEST(WorkbookDiff, CellLinesInRowMajorOrderAndCap) {
    auto a = book(), b = book();
    EXPECT_TRUE(WorkbookDiff::differences(*a, *b).empty());
    for (int i = 0; i < 10; ++i) {
        // i / 2 and i % 2 fill A1, B1, A2, B2 and so on to B5, ten differing cells, of which the
        // cap of 3 keeps the first three.
        a->sheets[0]->cells().set(i / 2, i % 2, Cell(Value::num(i)));
        b->sheets[0]->cells().set(i / 2, i % 2, Cell(Value::num(i + 100)));
    }
    WorkbookCompareOptions o;
    o.maxDifferences = 3;
    EXPECT_EQ(WorkbookDiff::differences(*a, *b, o),
              (Lines{S0 + "!A1 value: 0" + NE + "100", S0 + "!B1 value: 1" + NE + "101",
                     S0 + "!A2 value: 2" + NE + "102"}));
    // With a cap of 0 the list is empty even for workbooks that differ, so an empty result means
    // equality only under a positive cap.
    o.maxDifferences = 0;
    EXPECT_TRUE(WorkbookDiff::differences(*a, *b, o).empty());

    // Keys are (row, column) pairs: the last column of a row sorts before the next row.
    auto c = book(), d = book();
    // Zero-based column 16383 is XFD. Sorting by column first would put A3 ahead of XFD2.
    c->sheets[0]->cells().set(1, 16383, Cell(Value::num(1)));
    d->sheets[0]->cells().set(2, 0, Cell(Value::num(1)));
    EXPECT_EQ(WorkbookDiff::differences(*c, *d), (Lines{S0 + "!XFD2: only in first (1, formula: -)",
                                                        S0 + "!A3: only in second (1, formula: -)"}));
}

TEST(WorkbookDiff, WorkbookAndSheetLines) {
    auto a = book({"Sheet1", "Sheet2"}), b = book({"Sheet2", "Sheet1", "Sheet3"});
    a->sheets[0]->cells().set(0, 0, Cell(Value::text("x")));
    // Both workbooks have "x" in a sheet called Sheet1, but sheets are paired by position, so the
    // cell is still reported as missing from the other side.
    b->sheets[1]->cells().set(0, 0, Cell(Value::text("x")));
    b->date1904 = true;
    b->defaultFontSize = 11;
    const Lines lines = WorkbookDiff::differences(*a, *b);
    EXPECT_EQ(lines.at(0), "sheet count: 2" + NE + "3");
    EXPECT_EQ(lines.at(1), "date1904: false" + NE + "true");
    EXPECT_EQ(lines.at(2), "defaultFontSize: 12.0" + NE + "11.0");
    EXPECT_EQ(lines.at(3), S0 + " name: Sheet1" + NE + "Sheet2");
    EXPECT_EQ(lines.at(4), S0 + "!A1: only in first (x, formula: -)");
    EXPECT_EQ(lines.at(5),
              "diduz[1] \xE2\x80\x9C"
              "Sheet2\xE2\x80\x9D name: Sheet2" +
                  NE + "Sheet1");

    auto c = book();
    auto e = std::make_shared<Workbook>();
    // Only the sheet id differs, 7 against 1, which the default options ignore.
    e->sheets.push_back(std::make_shared<Sheet>(7, "Sheet1"));
    EXPECT_TRUE(WorkbookDiff::differences(*c, *e).empty());
    EXPECT_EQ(WorkbookDiff::differences(*c, *e, WorkbookCompareOptions::exact()),
              (Lines{S0 + " id: 1" + NE + "7"}));
}

TEST(WorkbookDiff, FormulaStyleAndNameOptions) {
    auto a = book(), b = book();
    // The formula's cached 2 equals the plain 2, so A1 gives a formula line and no value line.
    a->sheets[0]->cells().set(0, 0, formulaCell("=1+1", Value::num(2)));
    b->sheets[0]->cells().set(0, 0, Cell(Value::num(2)));
    a->sheets[0]->cells().set(1, 0, formulaCell("=NOW()", Value::num(5), true));
    b->sheets[0]->cells().set(1, 0, formulaCell("=NOW()", Value::num(5), false));
    EXPECT_EQ(WorkbookDiff::differences(*a, *b), (Lines{S0 + "!A1 formula: 1+1" + NE + "nil"}));
    WorkbookCompareOptions noCache;
    noCache.cachedValues = false;
    EXPECT_EQ(WorkbookDiff::differences(*a, *b, noCache), (Lines{S0 + "!A1 formula: 1+1" + NE + "nil"}));
    const Lines exact = WorkbookDiff::differences(*a, *b, WorkbookCompareOptions::exact());
    EXPECT_NE(std::find(exact.begin(), exact.end(), S0 + "!A2 volatile flag differs"), exact.end());

    // The same style under other ids; a styled blank cell on one side.
    auto c = book(), d = book();
    CellStyle bold;
    bold.bold = true;
    // Interning the default style adds no entry, and italic then takes id 1, so bold becomes 2
    // here and 1 in the other workbook.
    d->styles.intern(CellStyle{});
    CellStyle italic;
    italic.italic = true;
    d->styles.intern(italic);
    const int32_t ic = c->styles.intern(bold), id = d->styles.intern(bold);
    ASSERT_NE(ic, id);
    c->sheets[0]->cells().set(0, 0, Cell(Value::num(1), nullptr, ic));
    d->sheets[0]->cells().set(0, 0, Cell(Value::num(1), nullptr, id));
    // A blank cell with a style counts as content only while styles are compared; the noStyles
    // comparison below finds nothing.
    c->sheets[0]->cells().set(5, 5, Cell(Value::blank(), nullptr, ic));
    const Lines loose = WorkbookDiff::differences(*c, *d);
    EXPECT_EQ(loose, (Lines{S0 + "!F6: only in first (, formula: -)"}));
    WorkbookCompareOptions noStyles;
    noStyles.styles = false;
    EXPECT_TRUE(WorkbookDiff::differences(*c, *d, noStyles).empty());
    const Lines strict = WorkbookDiff::differences(*c, *d, WorkbookCompareOptions::exact());
    EXPECT_EQ(strict.at(0).substr(0, 13), "style table: ");
    EXPECT_NE(std::find(strict.begin(), strict.end(), S0 + "!A1 style id: 1" + NE + "2"), strict.end());

    // Names: letter case and sheet scope by position.
    auto n1 = book({"A", "B"}), n2 = std::make_shared<Workbook>();
    // Sheet ids 10 and 11 make the scope ids of "Local" differ while both still point to the
    // second sheet.
    n2->sheets.push_back(std::make_shared<Sheet>(10, "A"));
    n2->sheets.push_back(std::make_shared<Sheet>(11, "B"));
    n1->setDefinedName(DefinedName("Total", "SUM(A1:A3)"));
    n2->setDefinedName(DefinedName("TOTAL", "SUM(A1:A3)"));
    n1->setDefinedName(DefinedName("Local", "1", n1->sheets[1]->id()));
    n2->setDefinedName(DefinedName("Local", "1", n2->sheets[1]->id()));
    WorkbookCompareOptions namesOnly;
    namesOnly.maxDifferences = 40;
    EXPECT_TRUE(WorkbookDiff::differences(*n1, *n2, namesOnly).empty());
    const Lines exactNames = WorkbookDiff::differences(*n1, *n2, WorkbookCompareOptions::exact());
    EXPECT_EQ(exactNames.at(0).substr(0, 7), "names: ");
}

TEST(WorkbookDiff, LayoutAndFeatures) {
    auto a = book(), b = book();
    b->sheets[0]->meta().colWidths[2] = 40;
    // Both ends are included: zero-based rows 3 to 5 print as [3...5].
    b->sheets[0]->meta().hiddenRows.insert(3, 5);
    b->sheets[0]->meta().merges.push_back(RangeRef{0, 0, 1, 1});
    b->sheets[0]->meta().zoom = 1.5;
    const Lines lines = WorkbookDiff::differences(*a, *b);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], S0 + " colWidths: []" + NE + "[2: 40.0]");
    EXPECT_EQ(lines[1], S0 + " hiddenRows: []" + NE + "[3...5]");
    EXPECT_EQ(lines[2], S0 + " zoom: 1.0" + NE + "1.5");
    // The 9 is the length of " merges: "; how the ranges themselves are printed is left open.
    EXPECT_EQ(lines[3].substr(0, S0.size() + 9), S0 + " merges: ");
    WorkbookCompareOptions none;
    none.layout = false;
    none.features = false;
    EXPECT_TRUE(WorkbookDiff::differences(*a, *b, none).empty());
}
