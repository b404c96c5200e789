/*
 * Checks how RefTransform rewrites references when rows or columns are inserted or deleted, a
 * block is moved, a sheet is renamed or a formula is shifted. Most tests pass a transform and a
 * table of texts to runTable, which rewrites each text as if its formula stood on a given sheet.
 * The others apply a transform to a parsed tree, a cell or a rectangle. Row and column arguments
 * count from zero while the texts use A1 notation, so index 2 is the row written as 3.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DiduzCore/Engine/RefRewrite.hpp"
#include "DiduzCore/Formula/Parser.hpp"

using namespace DiduzCore;

namespace {

struct Case {
    std::string before;
    std::string after;
};

// The sheet name decides what a reference without a sheet prefix means. The default matches the
// "Sheet1" that most of the transforms target.
void runTable(const RefTransform& t, const std::vector<Case>& cases,
              const std::string& formulaSheet = "Sheet1") {
    for (const auto& c : cases) {
        EXPECT_EQ(t.applyToFormulaText(c.before, formulaSheet), c.after) << "formula: " << c.before;
    }
}

}  // namespace

TEST(RefRewriteTests, InsertRows) {
    // Three rows go in before row 3. A range end moves when it lies at or below that point, so
    // A1:A5 grows to A1:A8. An end on the last row, 1048576, stays there, but a single cell pushed
    // off the grid becomes #REF!. Reversed ranges keep their order.
    runTable(RefTransform::insertRows("Sheet1", 2, 3), {
                                                           {"A1:A5", "A1:A8"},
                                                           {"A3", "A6"},
                                                           {"$A$3", "$A$6"},
                                                           {"A2", "A2"},
                                                           {"A1:A1048576", "A1:A1048576"},
                                                           {"A1048576", "#REF!"},
                                                           {"C:C", "C:C"},
                                                           {"3:4", "6:7"},
                                                           {"A5:A1", "A8:A1"},
                                                           {"SUM(A3:B4)*A3#", "SUM(A6:B7)*A6#"},
                                                           {"A3:INDEX(B:B,3)", "A6:INDEX(B:B,3)"},
                                                           {"Sales[Amount]+Rate", "Sales[Amount]+Rate"},
                                                       });
    // The start moves down to row 2 while the end is held at the last row, so the range loses a
    // row.
    runTable(RefTransform::insertRows("Sheet1", 0, 1), {{"A1:A1048576", "A2:A1048576"}});
}

TEST(RefRewriteTests, DeleteRowsAndColumns) {
    // Rows 3 to 5 go. For A4:A8 the start falls into the gap and lands on row 3, and the end moves
    // from 8 to 5. Only a reference lying wholly in the gap becomes #REF!, and a range over the
    // full column keeps its full height.
    runTable(RefTransform::deleteRows("Sheet1", 2, 3), {
                                                           {"A1:A10", "A1:A7"},
                                                           {"A4:A8", "A3:A5"},
                                                           {"A3:A5", "#REF!"},
                                                           {"A4", "#REF!"},
                                                           {"A6", "A3"},
                                                           {"A10:A1", "A7:A1"},
                                                           {"C:C", "C:C"},
                                                           {"A1:A1048576", "A1:A1048576"},
                                                           {"SUM(A3:A5)", "SUM(#REF!)"},
                                                           {"4:9", "3:6"},
                                                           {"A2", "A2"},
                                                       });
    // Column B goes. Dollar signs do not hold a reference in place here: $C$3 still names the same
    // cell, which is now $B$3.
    runTable(RefTransform::deleteCols("Sheet1", 1, 1), {
                                                           {"A1:C1", "A1:B1"},
                                                           {"B5", "#REF!"},
                                                           {"1:1", "1:1"},
                                                           {"A1:XFD1", "A1:XFD1"},
                                                           {"C:$E", "B:$D"},
                                                           {"$C$3", "$B$3"},
                                                       });
    // XFC is the last column but one, so moving it by two leaves the grid.
    runTable(RefTransform::insertCols("Sheet1", 0, 2),
             {{"A1:B2", "C1:D2"}, {"XFC1", "#REF!"}, {"5:5", "5:5"}});
}

TEST(RefRewriteTests, RowAndColumnEditsReachReferencesUnderEveryKindOfNode) {
    // One row goes in before row 3, and the reference to change sits below a different kind of
    // node in most entries. Entries that mix changed and unchanged parts, such as
    // SUM(A1,B2,A3,C9), also show that the untouched arguments survive in their places.
    runTable(RefTransform::insertRows("Sheet1", 2, 1), {
                                                           {"-A3%", "-A4%"},
                                                           {"(A3)+A1", "(A4)+A1"},
                                                           {"@A3:A5", "@A4:A6"},
                                                           {"{1,2}+A3", "{1,2}+A4"},
                                                           {"IF(A1,{1;2},A3)", "IF(A1,{1;2},A4)"},
                                                           {"SUM(A1,B2,A3,C9)", "SUM(A1,B2,A4,C10)"},
                                                           {"LAMBDA(x,x+A3)(A9)", "LAMBDA(x,x+A4)(A10)"},
                                                           {"LAMBDA(x,x+A1)(A9)", "LAMBDA(x,x+A1)(A10)"},
                                                           {"A3#", "A4#"},
                                                       });
}

TEST(RefRewriteTests, AnEditThatChangesNoReferenceGivesTheSameTree) {
    // The references to Sheet1 in these texts stay within A1:B2, ahead of the edits below, and
    // Sheet2!A9 lies on a sheet that none of them targets.
    for (const char* text : {"SUM(A1:B2)*A2+Sheet2!A9", "IF(A1,{1;2},-B1%)", "LAMBDA(x,x+A1)(B2)"}) {
        const Expr e = FormulaParser::parse(text);
        for (const RefTransform& t :
             {RefTransform::insertRows("Sheet1", 2, 1), RefTransform::deleteRows("Sheet1", 5, 2),
              RefTransform::insertCols("Sheet1", 3, 1), RefTransform::deleteCols("Sheet1", 4, 4),
              RefTransform::insertRows("Other", 0, 1)}) {
            const Expr out = t.apply(e, "Sheet1");
            EXPECT_EQ(out, e) << text;
            // Equality would also hold for a rebuilt copy. This asks for the very same node back.
            EXPECT_TRUE(out.sameNode(e)) << text;
        }
    }
}

TEST(RefRewriteTests, OnlyReferencesOnTheTargetSheetChange) {
    const auto t = RefTransform::insertRows("Sheet1", 2, 3);
    // The formula stands on Sheet2, so its plain A3 means Sheet2 and stays. Sheet names match
    // without regard to case, and the spelling in the text is kept.
    runTable(t, {{"A3+Sheet1!A3+sheet1!A3+Other!A3", "A3+Sheet1!A6+sheet1!A6+Other!A3"}}, "Sheet2");
    runTable(t, {{"A3+Other!A3+SHEET1!A3", "A6+Other!A3+SHEET1!A6"}}, "sheet1");
}

TEST(RefRewriteTests, RenameSheet) {
    // The prefix is replaced before cells, columns and defined names alike, whatever its case.
    runTable(RefTransform::renameSheet("Data", "Facts"), {
                                                             {"data!A1", "Facts!A1"},
                                                             {"Data!Rate", "Facts!Rate"},
                                                             {"A1", "A1"},
                                                             {"Other!A1", "Other!A1"},
                                                             {"SUM(DATA!A:B)", "SUM(Facts!A:B)"},
                                                         });
    // A new name with a space has to be quoted, or the rewritten text would no longer parse.
    runTable(RefTransform::renameSheet("Data", "My Facts"), {{"Data!A1", "'My Facts'!A1"}});
}

TEST(RefRewriteTests, Shift) {
    // Arguments are rows, then columns. Only parts without a dollar sign move, and the sheet does
    // not matter, so Sheet3!A1 shifts too.
    runTable(RefTransform::shift(1, 1), {
                                            {"A1", "B2"},
                                            {"$A1", "$A2"},
                                            {"A$1", "B$1"},
                                            {"$A$1", "$A$1"},
                                            {"C:D", "D:E"},
                                            {"3:4", "4:5"},
                                            {"Sheet3!A1", "Sheet3!B2"},
                                            {"Rate+1", "Rate+1"},
                                            {"A1:$B$2", "B2:$B$2"},
                                        });
    // Unlike an insertion, a shift does not hold a range at the edge: when one corner leaves the
    // grid, the whole range becomes #REF!.
    runTable(RefTransform::shift(-1, 0), {{"A1", "#REF!"}, {"A1:B2", "#REF!"}, {"A2+$A$1", "A1+$A$1"}});
    runTable(RefTransform::shift(0, 1), {{"XFD1", "#REF!"}, {"$XFD1", "$XFD1"}});
    // Offsets far beyond the grid do not overflow.
    runTable(RefTransform::shift(INT64_MAX, INT64_MIN), {{"A1", "#REF!"}, {"$A$1", "$A$1"}});
}

TEST(RefRewriteTests, MoveBlock) {
    // The block A1:B2 moves down ten rows to A11:B12. A reference follows only if it lies wholly
    // inside the block, so A1:C3 stays. References wholly inside the destination lose their cells
    // and become #REF!, while the larger A10:B13 stays.
    const auto t = RefTransform::move("Sheet1", RangeRef(0, 0, 1, 1), 10, 0);
    runTable(t, {
                    {"A1", "A11"},
                    {"A1:B2", "A11:B12"},
                    {"B2:A1", "B12:A11"},
                    {"A1:C3", "A1:C3"},
                    {"A11", "#REF!"},
                    {"A11:B12", "#REF!"},
                    {"A10:B13", "A10:B13"},
                    {"A:A", "A:A"},
                    {"$A$1", "$A$11"},
                });
    // A move that would carry a reference off the grid destroys it instead of writing an invalid one.
    runTable(RefTransform::move("Sheet1", RangeRef(1048570, 0, 1048575, 0), 10, 0), {{"A1048575", "#REF!"}});
}

TEST(RefRewriteTests, RectangleAndCellRules) {
    const auto ins = RefTransform::insertRows("S", 2, 3);
    EXPECT_EQ(ins.apply(RangeRef(0, 0, 4, 0)), RangeRef(0, 0, 7, 0));
    EXPECT_EQ(ins.apply(CellRef(2, 0)), CellRef(5, 0));
    // Index 1048575 is the last row, so the cell is pushed off the grid and the result is empty.
    EXPECT_FALSE(ins.apply(CellRef(1048575, 0)));
    const auto del = RefTransform::deleteRows("S", 2, 3);
    EXPECT_FALSE(del.apply(RangeRef(2, 0, 4, 3)));
    // Of rows 3 to 7, rows 3 and 4 are deleted. The remaining 5 to 7 move up by three to 2 to 4.
    EXPECT_EQ(del.apply(RangeRef(3, 0, 7, 0)), RangeRef(2, 0, 4, 0));
    const auto mv = RefTransform::move("S", RangeRef(0, 0, 1, 1), 10, 0);
    EXPECT_EQ(mv.apply(RangeRef(0, 0, 1, 1)), RangeRef(10, 0, 11, 1));
    // Only the destination of a move counts as overwritten, not the source it leaves, and an
    // insertion overwrites nothing.
    EXPECT_TRUE(mv.overwrites(RangeRef(10, 0, 10, 0)));
    EXPECT_FALSE(mv.overwrites(RangeRef(0, 0, 0, 0)));
    EXPECT_FALSE(ins.overwrites(RangeRef(0, 0, 0, 0)));
    EXPECT_FALSE(RefTransform::shift(-1, 0).apply(CellRef(0, 0)));
    // Counts of zero or below change nothing.
    EXPECT_EQ(RefTransform::insertRows("S", 2, 0).apply(RangeRef(3, 0, 4, 0)), RangeRef(3, 0, 4, 0));
    EXPECT_EQ(RefTransform::deleteRows("S", 2, -5).apply(RangeRef(3, 0, 4, 0)), RangeRef(3, 0, 4, 0));
}

TEST(RefRewriteTests, TargetSheetDeletedSheetAndUnparsableText) {
    EXPECT_EQ(RefTransform::insertRows("S", 0, 1).targetSheet(), "S");
    EXPECT_EQ(RefTransform::move("M", RangeRef(0, 0, 0, 0), 1, 1).targetSheet(), "M");
    // A rename or a shift is not tied to the cells of one sheet, so it reports no target.
    EXPECT_FALSE(RefTransform::renameSheet("a", "b").targetSheet());
    EXPECT_FALSE(RefTransform::shift(1, 1).targetSheet());

    const Expr e =
        RefTransform::invalidatingSheet("Old", FormulaParser::parse("A1+Old!B2+old!Rate+Other!C3"));
    // Both the cell and the defined name under the deleted sheet turn into #REF!, again without
    // regard to case.
    EXPECT_EQ(e.formulaText(), "A1+#REF!+#REF!+Other!C3");

    const auto t = RefTransform::insertRows("Sheet1", 0, 1);
    // Text that cannot be parsed comes back unchanged.
    EXPECT_EQ(t.applyToFormulaText("SUM(", "Sheet1"), "SUM(");
    // A leading equals sign is accepted but is not part of the result.
    EXPECT_EQ(t.applyToFormulaText("=A1", "Sheet1"), "A2");
}
