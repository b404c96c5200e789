// Trees made from the template of a formula's shape against the parser's trees of the same texts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Formula/RowShapes.hpp"
#include "DiduzCore/Model/NodeBlocks.hpp"

using namespace DiduzCore;

namespace {

Expr parseText(std::string_view text) { return FormulaParser::parse(text); }

// The outcome of a text as its own parse, or as the error's description.
std::string outcome(const std::function<Expr()>& make, Expr& tree) {
    try {
        tree = make();
        return tree.formulaText();
    } catch (const ParseError& e) {
        return "error: " + e.description();
    }
}

// Each case: a template text at its 0-based row, a later text at its row, and whether the later text is
// made from the template.
TEST(RowShapes, MovedTreesAreTheParsersTrees) {
    struct Case {
        const char* first;
        std::int64_t firstRow;
        const char* later;
        std::int64_t laterRow;
        bool reused;
    };
    const std::vector<Case> cases = {
        {"A1+1", 1, "A2+1", 2, true},
        {"SUMIFS($E$1:$E$2000,$B$1:$B$2000,B1)", 0, "SUMIFS($E$1:$E$2000,$B$1:$B$2000,B6)", 5, true},
        {"NPV(S1,M1:M12)", 0, "NPV(S7,M7:M18)", 6, true},
        {"'Unit01'!C1*(1+Inputs!$B$2)", 0, "'Unit01'!C900*(1+Inputs!$B$2)", 899, true},
        {"A$1+$A1-$A$1", 0, "A$1+$A4-$A$1", 3, true},
        {"a1+b$2", 0, "a3+b$2", 2, true},
        {"\"A1\"&A1", 0, "\"A1\"&A2", 1, true},               // a text that looks like a reference stays
        {"'it''s A1'!B1", 0, "'it''s A1'!B2", 1, true},         // so does a quoted sheet's name
        {"LOG10(A1)", 0, "LOG10(A2)", 1, true},                 // a function whose name looks like a cell
        {"Rate*A1", 0, "Rate*A2", 1, true},                     // a name
        {"1E5+A1-#REF!", 0, "1E5+A2-#REF!", 1, true},           // numbers and errors
        {"SUM({1,2;3,4})+A1%", 0, "SUM({1,2;3,4})+A2%", 1, true},
        {"A1#+-B1", 0, "A2#+-B2", 1, true},                     // spill references and signs
        {"SUM(A1:B2 B1:C3)", 0, "SUM(A5:B6 B5:C7)", 4, false},   // intersections, whose tree is not as written
        {"B3:A1", 2, "B4:A2", 3, true},                         // corners written in either order
        {"IF(A1>0,(A1),-A1)", 0, "IF(A2>0,(A2),-A2)", 1, true},
        {"A1048575+1", 1048574, "A1048576+1", 1048575, true},   // the grid's last row
        {"C1", 0, "C1", 0, true},                               // the same row: the template itself
        {"\"A1\"&A1", 0, "\"A2\"&A2", 1, false},              // another text: another shape
        {"LOG10(A1)", 0, "LOG11(A2)", 1, false},
        {"SUM(1:1)+A1", 0, "SUM(1:1)+A2", 1, false},            // a range of rows is never a template
        {"SUM(A:A)+B1", 0, "SUM(A:A)+B2", 1, false},            // nor a range of columns
        {"A01+1", 0, "A02+1", 1, false},                        // a row with a leading zero is left as written
        {"S1:S3!A1", 0, "S1:S3!A2", 1, false},                  // spans of sheets have no shape
        {"Tbl[@Price]*A1", 0, "Tbl[@Price]*A2", 1, false},      // nor table references
        {"A1+1", 0, "A2+", 1, false},                           // a text that fails fails as it would
        {"A1+", 0, "A2+", 1, false},
        {"XFE1+A1", 0, "XFE1+A2", 1, true},                     // beyond the columns: a name
    };
    for (const auto& c : cases) {
        NodeBlocks blocks;
        const NodeBlocks::Scope scope(blocks);
        RowShapes shapes;
        Expr first, later, expected;  // `later` stays missing when its text fails
        EXPECT_EQ(outcome([&] { return shapes.parse(c.first, c.firstRow, parseText).tree; }, first),
                  outcome([&] { return parseText(c.first); }, expected))
            << c.first;
        bool reused = false;
        const std::string got = outcome(
            [&] {
                RowShapes::Parsed p = shapes.parse(c.later, c.laterRow, parseText);
                reused = p.reused;
                return p.tree;
            },
            later);
        expected = Expr();
        EXPECT_EQ(got, outcome([&] { return parseText(c.later); }, expected)) << c.later;
        EXPECT_TRUE(later == expected) << c.later;  // both missing when the text fails
        EXPECT_EQ(later.height(), expected.height()) << c.later;
        EXPECT_EQ(reused, c.reused) << c.later;
    }
}

TEST(RowShapes, ShapesAndTemplates) {
    std::string a, b;
    // The distance of each relative row is what the shape keeps; absolute rows, texts and names as written.
    EXPECT_EQ(RowShapes::shapeOf("A5+$B$2+C$3", 4, a), 1);
    EXPECT_EQ(RowShapes::shapeOf("A9+$B$2+C$3", 8, b), 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(RowShapes::shapeOf("A9+$B$2+C$4", 8, b), 1);
    EXPECT_NE(a, b);
    EXPECT_EQ(RowShapes::shapeOf("A5+A6", 4, a), 2);
    EXPECT_EQ(RowShapes::shapeOf("A6+A5", 4, b), 2);
    EXPECT_NE(a, b);
    for (const char* none : {"\"open", "'open!A1", "T[x]", "\xC3\xA9+A1", "S1:S2!A1"})
        EXPECT_FALSE(RowShapes::shapeOf(none, 0, a)) << none;
    // A tree qualifies only when its relative corners are the references written with a relative row.
    EXPECT_TRUE(RowShapes::qualifies("A1+B$2", 0, parseText("A1+B$2")));
    EXPECT_FALSE(RowShapes::qualifies("A1+B$2", 0, parseText("A1+B2")));
    EXPECT_FALSE(RowShapes::qualifies("A1", 0, parseText("A2")));
    EXPECT_FALSE(RowShapes::qualifies("SUM(2:2)", 0, parseText("SUM(2:2)")));
    // Templates of one cache: each shape once; a cleared cache parses again.
    NodeBlocks blocks;
    const NodeBlocks::Scope scope(blocks);
    RowShapes shapes;
    int reused = 0;
    for (std::int64_t r = 1; r <= 50; ++r)
        for (const std::string& t : {"A" + std::to_string(r) + "*2", "SUM(B$1:B" + std::to_string(r + 1) + ")"})
            reused += shapes.parse(t, r, parseText).reused;
    EXPECT_EQ(reused, 98);
    EXPECT_EQ(shapes.size(), 2u);
    shapes.clear();
    EXPECT_FALSE(shapes.parse("A2*2", 1, parseText).reused);
}

}  // namespace
