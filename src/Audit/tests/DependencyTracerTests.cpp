/*
 * Checks how the tracer turns workbook formulas into a dependency graph and how that graph is
 * placed in layers. The fixture tests write cells into a two-sheet book, trace from one cell and
 * compare node ids and edges as ordered lists, so the order of the walk is pinned as well as its
 * content. The layout tests need no workbook: they pass node names and edges straight to the
 * static layout function.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Audit/Formula/DependencyTracer.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "TestSupport/A1.hpp"
#include "TestSupport/Book.hpp"

namespace {

using Audit::DependencyEdge;
using Audit::DependencyGraph;
using Audit::DependencyLayout;
using Audit::DependencyTracer;
using DiduzCore::CellError;
using DiduzCore::Value;
using TestSupport::at;
using Strings = std::vector<std::string>;

Strings ids(const DependencyGraph& g) {
    Strings out;
    for (const auto& n : g.nodes) out.push_back(n.id);
    return out;
}

// An edge reads input>user: B1 holding =A1*3 gives "Sheet1!A1>Sheet1!B1", whichever way the graph
// was traced.
Strings edges(const DependencyGraph& g) {
    Strings out;
    for (const auto& e : g.edges) out.push_back(e.from + ">" + e.to);
    return out;
}

class DependencyTracerTest : public ::testing::Test {
  protected:
    DependencyTracerTest() {
        DiduzEngine::bootstrap();
        book = std::make_unique<TestSupport::Book>(std::vector<std::string>{"Sheet1", "Q1 Sales"});
    }
    // Recalculates before handing out a tracer, so the cells must be written before this call for
    // previews to show their results.
    DependencyTracer tracer(DependencyTracer::Options o = {}) {
        book->recalc();
        return DependencyTracer(*book->engine, o);
    }
    std::unique_ptr<TestSupport::Book> book;
};

TEST_F(DependencyTracerTest, EmptyGraphForSheetsOutsideTheWorkbook) {
    // The book has sheets 0 and 1, so these are the nearest indexes on either side of the valid
    // range.
    for (std::int64_t sheet : {-1, 2}) {
        auto g = tracer().dependents(sheet, at("A1"));
        EXPECT_EQ(g.root, "");
        EXPECT_EQ(g.direction, DependencyGraph::Direction::dependents);
        EXPECT_TRUE(g.nodes.empty());
        EXPECT_EQ(g.layout, DependencyLayout{});
    }
}

TEST_F(DependencyTracerTest, PrecedentsWithNodesPreviewsAndDepth) {
    book->number("A1", 2);
    book->formula("B1", "A1*3");
    // B1 is referenced twice on purpose: it must still give one node and one edge.
    book->formula("C1", "B1+B1+'Q1 Sales'!A1:C4");
    auto g = tracer().precedents(0, at("C1"));
    // The order is breadth first: the root, its references as they stand in the formula, then A1,
    // which is reached through B1.
    EXPECT_EQ(ids(g), (Strings{"Sheet1!C1", "Sheet1!B1", "'Q1 Sales'!A1:C4", "Sheet1!A1"}));
    EXPECT_EQ(edges(g), (Strings{"Sheet1!B1>Sheet1!C1", "'Q1 Sales'!A1:C4>Sheet1!C1", "Sheet1!A1>Sheet1!B1"}));
    EXPECT_EQ(g.root, "Sheet1!C1");
    EXPECT_FALSE(g.hasCycle);
    const auto* b1 = g.node("Sheet1!B1");
    ASSERT_TRUE(b1);
    EXPECT_EQ(b1->valuePreview, "6");
    EXPECT_EQ(b1->formula, "=A1*3");
    EXPECT_EQ(b1->depth, 1);
    const auto* other = g.node("'Q1 Sales'!A1:C4");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->sheet, "Q1 Sales");
    EXPECT_EQ(other->sheetIndex, 1);
    EXPECT_TRUE(other->isRange);
    // Rows come before columns: A1:C4 is 4 rows by 3 columns, and nothing was written on that
    // sheet.
    EXPECT_EQ(other->valuePreview, "4\u00D73, 0 filled");
    EXPECT_EQ(g.predecessors("Sheet1!C1"), (Strings{"Sheet1!B1", "'Q1 Sales'!A1:C4"}));
    EXPECT_TRUE(g.successors("Sheet1!C1").empty());
    // The root stands alone in the rightmost layer.
    EXPECT_EQ(g.layout.layers.back(), Strings{"Sheet1!C1"});

    // Depth 0 keeps the root alone and marks it truncated because its precedents were not
    // followed. A negative depth gives the same single node.
    auto shallow = tracer().precedents(0, at("C1"), 0);
    EXPECT_EQ(ids(shallow), Strings{"Sheet1!C1"});
    EXPECT_TRUE(shallow.nodes[0].isTruncated);
    EXPECT_EQ(ids(tracer().precedents(0, at("C1"), -4)), Strings{"Sheet1!C1"});
    auto one = tracer().precedents(0, at("C1"), 1);
    // At depth 1, B1 is cut off before its input A1, while the empty range has nothing further to
    // follow and stays unmarked.
    EXPECT_TRUE(one.node("Sheet1!B1")->isTruncated);
    EXPECT_FALSE(one.node("'Q1 Sales'!A1:C4")->isTruncated);
}

TEST_F(DependencyTracerTest, RangesExpandOnlyWhenSmall) {
    // B5 is written before B2, yet the ids below list B2 first, so expansion follows cell position
    // and not the order of writing. B3 holds a plain number and gets no node of its own.
    book->formula("B5", "1");
    book->formula("B2", "2");
    book->number("B3", 7);
    book->formula("A1", "SUM(B1:B32)");
    book->formula("A2", "SUM(B1:B40)");
    auto small = tracer().precedents(0, at("A1"));
    EXPECT_EQ(ids(small), (Strings{"Sheet1!A1", "Sheet1!B1:B32", "Sheet1!B2", "Sheet1!B5"}));
    auto large = tracer().precedents(0, at("A2"));
    EXPECT_EQ(ids(large), (Strings{"Sheet1!A2", "Sheet1!B1:B40"}));
    // A range of 40 cells stays one node even though it contains formulas, and this does not count
    // as truncation; the 32-cell range above is expanded.
    EXPECT_FALSE(large.nodes[1].isTruncated);
    EXPECT_FALSE(large.isTruncated);
}

TEST_F(DependencyTracerTest, RangePreviewsCountFilledAndErrorCells) {
    for (const char* c : {"B2", "C2", "B3", "C3"}) book->number(c, 1);
    book->put("B4", Value::error(CellError::na));
    // B2:C4 has 3 rows and 2 columns. Four numbers and the error in B4 make 5 filled cells, so an
    // error counts as filled and is also reported separately; C4 stays empty.
    book->formula("A1", "SUM(B2:C4)+COUNT(D:D)+COUNT(5:5)");
    auto g = tracer().precedents(0, at("A1"));
    EXPECT_EQ(g.node("Sheet1!B2:C4")->valuePreview, "3\u00D72, 5 filled, 1 errors");
    EXPECT_TRUE(g.node("Sheet1!B2:C4")->isError);
    EXPECT_EQ(g.node("Sheet1!D:D")->valuePreview, "whole columns, 0 filled");
    EXPECT_EQ(g.node("Sheet1!5:5")->valuePreview, "whole rows, 0 filled");
}

TEST_F(DependencyTracerTest, CyclesAndSelfReferences) {
    book->formula("A1", "B1");
    book->formula("B1", "A1");
    book->formula("D1", "D1+1");
    auto g = tracer().precedents(0, at("A1"));
    EXPECT_EQ(ids(g), (Strings{"Sheet1!A1", "Sheet1!B1"}));
    // Each cell appears once as a node, but both edges of the loop are kept.
    EXPECT_EQ(edges(g), (Strings{"Sheet1!B1>Sheet1!A1", "Sheet1!A1>Sheet1!B1"}));
    EXPECT_TRUE(g.hasCycle);
    // A1 comes first in the node order, so A1>B1 runs forward and B1>A1 is the edge that points
    // back.
    EXPECT_EQ(g.layout.backEdges, (std::vector<DependencyEdge>{{"Sheet1!B1", "Sheet1!A1"}}));
    auto self = tracer().precedents(0, at("D1"));
    EXPECT_EQ(edges(self), Strings{"Sheet1!D1>Sheet1!D1"});
    EXPECT_TRUE(self.hasCycle);
}

TEST_F(DependencyTracerTest, NodeLimitMarksWhatWasLeftOut) {
    book->formula("D1", "A1+B1+C1");
    DependencyTracer::Options o;
    // The limit includes the root: D1 and A1 use up both places, so B1 and C1 are dropped, and
    // both the graph and D1 are marked.
    o.maxNodes = 2;
    auto g = tracer(o).precedents(0, at("D1"));
    EXPECT_EQ(ids(g), (Strings{"Sheet1!D1", "Sheet1!A1"}));
    EXPECT_TRUE(g.isTruncated);
    EXPECT_TRUE(g.nodes[0].isTruncated);
}

TEST_F(DependencyTracerTest, NeighbourhoodPutsPrecedentsFirstAndEdgesFromInputToUser) {
    book->number("A1", 1);
    book->formula("B1", "A1+1");
    book->formula("C1", "B1*2");
    book->formula("C2", "B1*3");
    auto g = tracer().neighbourhood(0, at("B1"));
    EXPECT_EQ(g.direction, DependencyGraph::Direction::both);
    EXPECT_EQ(ids(g), (Strings{"Sheet1!B1", "Sheet1!A1", "Sheet1!C1", "Sheet1!C2"}));
    EXPECT_EQ(edges(g), (Strings{"Sheet1!A1>Sheet1!B1", "Sheet1!B1>Sheet1!C1", "Sheet1!B1>Sheet1!C2"}));
    auto down = tracer().dependents(0, at("B1"));
    // In a dependents graph the root sits in layer 0, the opposite end from a precedents graph.
    EXPECT_EQ(down.layout.positions.at("Sheet1!B1").layer, 0);

    nlohmann::ordered_json j = g;
    EXPECT_EQ(j["direction"], "both");
    // Node 1 is A1, a plain number: the key is left out of the JSON instead of being written
    // empty.
    EXPECT_FALSE(j["nodes"][1].contains("formula"));
    EXPECT_EQ(j.get<DependencyGraph>(), g);
    j["direction"] = "sideways";
    EXPECT_THROW(j.get<DependencyGraph>(), nlohmann::ordered_json::exception);
}

DependencyLayout layoutOf(const Strings& nodes, const std::vector<DependencyEdge>& e, std::int64_t sweeps = 8) {
    DependencyTracer::Options o;
    o.orderingSweeps = sweeps;
    return DependencyTracer::layout(nodes, e, o);
}

TEST(DependencyLayoutTest, LayersOrderAndCoordinates) {
    EXPECT_EQ(layoutOf({}, {}), DependencyLayout{});
    auto one = layoutOf({"A"}, {});
    EXPECT_EQ(one.layers, (std::vector<Strings>{{"A"}}));
    EXPECT_EQ(one.width, 0);
    EXPECT_EQ(one.height, 0);

    auto longest = layoutOf({"A", "B", "C"}, {{"A", "B"}, {"B", "C"}, {"A", "C"}, {"A", "Z"}});
    // The longest path decides the layer: A>B>C puts C in layer 2 although A>C alone would give 1.
    // The edge to Z names a node that is not in the list and adds no back edge.
    EXPECT_EQ(longest.positions.at("C").layer, 2);
    EXPECT_TRUE(longest.backEdges.empty());

    auto cycle = layoutOf({"A", "B"}, {{"B", "A"}, {"A", "B"}});
    // B>A is listed first, but the node order decides: A is placed in layer 0 and B>A becomes the
    // back edge.
    EXPECT_EQ(cycle.backEdges, (std::vector<DependencyEdge>{{"B", "A"}}));
    EXPECT_EQ(cycle.positions.at("A").layer, 0);
    EXPECT_EQ(cycle.positions.at("B").layer, 1);

    // Layers of 1, 3 and 2 nodes: the worked example of the drawing.
    auto wide = layoutOf({"R", "a", "b", "c", "x", "y"},
                         {{"R", "a"}, {"R", "b"}, {"R", "c"}, {"a", "x"}, {"c", "y"}});
    // Nodes are 56 apart and layers 180 apart. Three nodes span 2 * 56 = 112, the full height, so
    // the single R is centred at 56 and the two-node layer starts at (112 - 56) / 2 = 28.
    EXPECT_EQ(wide.positions.at("R").y, 56);
    EXPECT_EQ(wide.positions.at("a").x, 180);
    EXPECT_EQ(wide.positions.at("x").y, 28);
    EXPECT_EQ(wide.positions.at("y").y, 84);
    EXPECT_EQ(wide.width, 360);
    EXPECT_EQ(wide.height, 112);

    // Sweeps pull a node towards its neighbours; without sweeps the index order stays.
    const std::vector<DependencyEdge> crossing{{"a", "y"}, {"b", "x"}};
    // With a above b, y moves up opposite a and x down opposite b, which removes the crossing. A
    // negative sweep count acts like 0.
    EXPECT_EQ(layoutOf({"a", "b", "x", "y"}, crossing).layers[1], (Strings{"y", "x"}));
    EXPECT_EQ(layoutOf({"a", "b", "x", "y"}, crossing, 0).layers[1], (Strings{"x", "y"}));
    EXPECT_EQ(layoutOf({"a", "b", "x", "y"}, crossing, -1).layers[1], (Strings{"x", "y"}));
}

TEST(DependencyLayoutTest, LongChainsDoNotExhaustTheStack) {
    Strings nodes;
    std::vector<DependencyEdge> e;
    for (int i = 0; i < 200000; ++i) {
        nodes.push_back("n" + std::to_string(i));
        if (i > 0) e.push_back({nodes[i - 1], nodes[i]});
    }
    // Closes the chain into one loop, so exactly one edge must point back while every node still
    // gets its own layer. One recursive call per node would go 200000 levels deep here.
    e.push_back({nodes.back(), nodes.front()});
    auto l = layoutOf(nodes, e, 1);
    EXPECT_EQ(l.backEdges.size(), 1u);
    EXPECT_EQ(l.layers.size(), 200000u);
}

}  // namespace
