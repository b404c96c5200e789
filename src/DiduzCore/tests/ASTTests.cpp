/*
 * Parses formula text into expression trees and checks how those trees are walked, rebuilt,
 * compared, hashed and shared. P turns a text into a tree, and label shortens a node to a string
 * so that a visiting order can be compared as a plain list. Equality compares the structure of two
 * trees, while sameNode asks whether two expressions are one and the same node. The last test
 * depends on that difference, since sharing must show in sameNode and leave the printed text and
 * equality unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/AST.hpp"
#include "DiduzCore/Model/NodeBlocks.hpp"

using namespace DiduzCore;

namespace {

Expr P(const std::string& text) {
    return FormulaParser::parse(text);
}

// Cells and numbers give their own formula text, calls and binary operators their name or symbol,
// and the remaining kinds just the name of the kind. A minus sign therefore shows up as "unary",
// without its operator.
std::string label(const Expr& e) {
    switch (e.kind()) {
        case Expr::Kind::cell:
            return e.formulaText();
        case Expr::Kind::number:
            return e.formulaText();
        case Expr::Kind::call:
            return "call " + e.as<Expr::Call>().name;
        case Expr::Kind::binary:
            return std::string("binary ") + std::string(symbol(e.as<Expr::Binary>().op));
        default:
            return std::string(toString(e.kind()));
    }
}

}  // namespace

TEST(ASTTests, WalkVisitsParentsBeforeChildren) {
    std::vector<std::string> seen;
    // The sign binds tighter than the multiplication, so "binary *" comes before "unary" and B1
    // sits below the latter.
    P("SUM(A1,-B1*2)").walk([&](const Expr& e) { seen.push_back(label(e)); });
    EXPECT_EQ(seen, (std::vector<std::string>{"call SUM", "A1", "binary *", "unary", "B1", "2"}));

    seen.clear();
    P("{1,2;3,4}").walk([&](const Expr& e) { seen.push_back(label(e)); });
    EXPECT_EQ(seen, (std::vector<std::string>{"array", "1", "2", "3", "4"}));

    seen.clear();
    // Calling the result of a call gives an "invoke" node, whose callee is walked before its
    // arguments: LAMBDA and its two names come first, then the 1.
    P("LAMBDA(x,x)(1)").walk([&](const Expr& e) { seen.push_back(label(e)); });
    EXPECT_EQ(seen, (std::vector<std::string>{"invoke", "call LAMBDA", "name", "name", "1"}));
}

TEST(ASTTests, MapRebuildsBottomUpAndKeepsGroups) {
    std::vector<std::string> seen;
    // Labels are recorded before the replacement, so seen lists A1 and B1 although the result
    // holds zeros. "binary +" follows its operands because a node reaches the transform after its
    // children.
    const Expr out = P("(A1+B1)*2").map([&](const Expr& e) {
        seen.push_back(label(e));
        return e.is(Expr::Kind::cell) ? Expr::number(0) : e;
    });
    EXPECT_EQ(out.formulaText(), "(0+0)*2");
    // Comparing trees as well as text shows that the parentheses survive as a node of their own.
    EXPECT_EQ(out, P("(0+0)*2"));
    EXPECT_EQ(seen, (std::vector<std::string>{"A1", "B1", "binary +", "paren", "2", "binary *"}));

    // An identity map keeps the tree's nodes; the transform still sees every node once.
    const Expr in = P("SUM(A1:B2,{1,2},F(1)(2),-x%,@A1#)");
    int calls = 0;
    const Expr same = in.map([&](const Expr& e) {
        ++calls;
        return e;
    });
    // Equality would also hold for a full copy; sameNode proves that nothing was rebuilt when the
    // transform returned its input unchanged.
    EXPECT_TRUE(same.sameNode(in));
    int nodes = 0;
    in.walk([&](const Expr&) { ++nodes; });
    EXPECT_EQ(calls, nodes);
}

TEST(ASTTests, FunctionNames) {
    // The LAMBDA that is invoked counts as a function name, but its parameter x does not.
    EXPECT_EQ(P("IF(A1,SUM(B:B),LAMBDA(x,x)(1))").functionNames(),
              (std::set<std::string>{"IF", "SUM", "LAMBDA"}));
    EXPECT_TRUE(P("A1+1").functionNames().empty());
}

TEST(ASTTests, StructuralEqualityAndHashing) {
    // A leading equals sign, spaces, and the letter case of functions and references leave no
    // trace in the tree.
    EXPECT_EQ(P("SUM(A1:B2, 3)"), P("=sum(a1:b2,3)"));
    EXPECT_EQ(P("SUM(A1:B2, 3)").hash(), P("=sum(a1:b2,3)").hash());
    EXPECT_NE(P("A1"), P("$A1"));
    // A range keeps its corners in the order written; rangeRef is what sorts them.
    EXPECT_NE(P("B2:A1"), P("A1:B2"));
    EXPECT_NE(P("(1)"), P("1"));
    EXPECT_NE(P("Rate"), P("rate"));  // letter case of names matters
    EXPECT_NE(P("Sheet1!A1"), P("A1"));
    // The trailing comma adds a second, empty argument, which makes a different call.
    EXPECT_NE(P("F(1,)"), P("F(1)"));
    EXPECT_EQ(Expr::missing(), Expr());

    // Numbers compare as doubles.
    EXPECT_EQ(Expr::number(0.0), Expr::number(-0.0));
    // Equal expressions need equal hashes, or the unordered_set below would hold duplicates.
    // Hashing the raw bits would break this, as the two zeros differ in their sign bit.
    EXPECT_EQ(Expr::number(0.0).hash(), Expr::number(-0.0).hash());
    const Expr nan = Expr::number(std::numeric_limits<double>::quiet_NaN());
    // The same object stands on both sides, so a shortcut that calls identical nodes equal would
    // fail here.
    EXPECT_NE(nan, nan);

    // Texts compare as Unicode texts: canonically equivalent spellings are equal.
    const Expr composed = Expr::text("caf\xC3\xA9");     // U+00E9
    const Expr decomposed = Expr::text("cafe\xCC\x81");  // e + U+0301
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(composed.hash(), decomposed.hash());
    EXPECT_NE(Expr::text("Caf\xC3\xA9"), composed);
    EXPECT_EQ(Expr::name("Caf\xC3\xA9", "S"), Expr::name("Cafe\xCC\x81", "S"));

    std::unordered_set<Expr> set{P("A1+1"), P("A1 + 1"), P("A1+2")};
    EXPECT_EQ(set.size(), 2u);
}

TEST(ASTTests, RangeRefOfRangeExpressions) {
    // B5:A1 is sorted into rows 0 to 4 and columns 0 to 1. Whole columns and rows get the full
    // extent of the sheet in the other direction, so 7:$3 becomes rows 2 to 6 across the last
    // column, and the $ has no effect.
    const auto cells = P("B5:A1").as<Expr::Range>().range.rangeRef();
    EXPECT_EQ(cells, RangeRef::raw(0, 0, 4, 1));
    const auto cols = P("D:B").as<Expr::Range>().range.rangeRef();
    EXPECT_EQ(cols, RangeRef::raw(0, 1, Limits::maxRows - 1, 3));
    const auto rows = P("7:$3").as<Expr::Range>().range.rangeRef();
    EXPECT_EQ(rows, RangeRef::raw(2, 0, 6, Limits::maxCols - 1));
    EXPECT_EQ(rows.topLeft(), CellRef(2, 0));
}

TEST(ASTTests, SyntaxesRawValuesAndParseError) {
    // Of these inputs just the comma selects the semicolon syntax; the point, the middle dot and
    // no value at all give the canonical one.
    EXPECT_EQ(FormulaSyntax::forLocale(","), FormulaSyntax::semicolon);
    EXPECT_EQ(FormulaSyntax::forLocale("."), FormulaSyntax::canonical);
    EXPECT_EQ(FormulaSyntax::forLocale("\xC2\xB7"), FormulaSyntax::canonical);
    EXPECT_EQ(FormulaSyntax::forLocale(std::nullopt), FormulaSyntax::canonical);
    EXPECT_EQ(FormulaSyntax::semicolon.argSeparator, ';');
    EXPECT_EQ(FormulaSyntax::semicolon.arrayColSeparator, '.');
    EXPECT_NE(FormulaSyntax::semicolon.hash(), FormulaSyntax::canonical.hash());

    // Each pair of checks takes the last raw value and the first one beyond it, so adding or
    // renumbering an enumerator shows up here.
    EXPECT_EQ(rangeKindFromRaw(2), RangeKind::rows);
    EXPECT_FALSE(rangeKindFromRaw(3));
    EXPECT_EQ(unaryOpFromRaw(1), UnaryOp::plus);
    EXPECT_FALSE(unaryOpFromRaw(2));
    EXPECT_EQ(binOpFromRaw(12), BinOp::range);
    EXPECT_FALSE(binOpFromRaw(13));
    EXPECT_EQ(symbol(BinOp::ne), "<>");
    EXPECT_EQ(symbol(BinOp::range), ":");

    const ParseError e("Missing closing parenthesis", 12);
    EXPECT_EQ(e.description(), "Missing closing parenthesis (at 12)");
    EXPECT_STREQ(e.what(), "Missing closing parenthesis (at 12)");
    EXPECT_EQ(e, ParseError("Missing closing parenthesis", 12));
    // The position takes part in equality, not only the message.
    EXPECT_FALSE(e == ParseError("Missing closing parenthesis", 13));

    const StructuredRef r(std::string("Sales"));
    EXPECT_EQ(r.table, "Sales");
    EXPECT_TRUE(r.items.empty());
    EXPECT_FALSE(r.thisRow);
    EXPECT_FALSE(r.colStart);
}

namespace {

// The first node of a kind in walking order.
Expr firstOf(const Expr& e, Expr::Kind kind) {
    // A default expression is of the missing kind, which marks that nothing has been found yet.
    // The walk goes on after a match, so this test keeps later nodes from replacing it; without a
    // match the missing expression is returned.
    Expr found;
    e.walk([&](const Expr& x) {
        if (x.is(kind) && found.is(Expr::Kind::missing)) found = x;
    });
    return found;
}

}  // namespace

// A loader's blocks let identical leaves of its formulas share one node; leaves that would print or
// evaluate differently never do, and every tree stays what it would be without the blocks.
TEST(ASTTests, LeavesBuiltInOneNodeBlocksAreShared) {
    // Both texts are parsed under the same blocks, then the first node of kind leaf in each tree
    // is compared; shared tells whether they must be one node.
    struct Case {
        const char* first;
        const char* second;
        Expr::Kind leaf;
        bool shared;
    };
    const Case cases[] = {
        {"A1*2+1", "VLOOKUP(A1,$H$1:$I$10,2,FALSE)", Expr::Kind::cell, true},
        {"A1", "$A1", Expr::Kind::cell, false},
        {"A1", "A2", Expr::Kind::cell, false},
        {"Other!B3", "SUM(Other!B3)", Expr::Kind::cell, true},
        {"Other!B3", "B3", Expr::Kind::cell, false},
        // Canonically equivalent sheet names compare equal but are written differently.
        {"'Caf\xC3\xA9'!B3", "'Cafe\xCC\x81'!B3", Expr::Kind::cell, false},
        {"SUM($H$1:$I$10)", "COUNT($H$1:$I$10)", Expr::Kind::range, true},
        {"SUM(H1:I10)", "SUM($H$1:$I$10)", Expr::Kind::range, false},
        {"SUM(A:A)", "SUM(A1:A1048576)", Expr::Kind::range, false},
        {"2*A1", "A2*2", Expr::Kind::number, true},
        {"2.5", "2.50000001", Expr::Kind::number, false},
        {"TRUE", "IF(TRUE,1,2)", Expr::Kind::boolean, true},
        {"TRUE", "FALSE", Expr::Kind::boolean, false},
    };
    for (const Case& c : cases) {
        // Declared outside the inner braces so that the trees outlive the blocks they were built
        // in.
        Expr first, second;
        {
            NodeBlocks blocks;
            // Declared after the blocks, so it ends before they are destroyed.
            const NodeBlocks::Scope scope(blocks);
            first = P(c.first);
            second = P(c.second);
        }
        // The blocks are gone; the trees live on and are those built without them.
        EXPECT_EQ(first.formulaText(), P(c.first).formulaText()) << c.first;
        EXPECT_EQ(second.formulaText(), P(c.second).formulaText()) << c.second;
        EXPECT_EQ(first, P(c.first)) << c.first;
        EXPECT_EQ(firstOf(first, c.leaf).sameNode(firstOf(second, c.leaf)), c.shared)
            << c.first << " / " << c.second;
    }

    // Numbers are told apart by their bits: 0 and -0 compare equal but are not one node.
    NodeBlocks blocks;
    // This scope lasts to the end of the test, so the numbers created directly below are built
    // under it too.
    const NodeBlocks::Scope scope(blocks);
    EXPECT_FALSE(Expr::number(0.0).sameNode(Expr::number(-0.0)));
    // Comparing with == could not tell if -0 had been replaced by a shared 0, so the sign bit is
    // read instead.
    EXPECT_TRUE(std::signbit(Expr::number(-0.0).as<Expr::Number>().value));
    EXPECT_TRUE(Expr::number(7).sameNode(Expr::number(7)));
}
