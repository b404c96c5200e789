// The formula panes' models: the dependency model's trace cache and viewport, traces through ranges, names,
// spills and a cycle, the insight of a cell, and the name rules and actions.

#include <gtest/gtest.h>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzUI/Session/tests/SessionTestSupport.hpp"
#include "FeatureAudit/Formula/DependencyModel.hpp"
#include "FeatureAudit/Formula/FormulaInsight.hpp"
#include "FeatureAudit/Formula/NameRules.hpp"

using namespace FeatureAudit;
using DiduzCore::CellRef;
using DiduzCore::RangeRef;
using Direction = Audit::DependencyGraph::Direction;

namespace {

// Checks the models behind the formula panes against small workbooks filled cell by cell, and
// against one graph built by hand. The fixture bootstraps the engine and opens a session with two
// sheets, the second with a space in its name so that quoted addresses turn up. Its helpers read
// the engine inside session->read, and refresh also hands the dependency model the current content
// revision, by which it notices edits. Graph tests set a root, refresh and only then look at the
// graph; the other tests write cells or names and compare what is derived from them.
struct Fixture : DiduzUITest::SessionFixture {
    Fixture() : SessionFixture({"Data", "My Data"}) { DiduzEngine::bootstrap(); }
    void refresh(DependencyModel& m) {
        session->read([&] { m.refresh(session->engine(), session->contentRevision.get()); });
    }
    FormulaInsight insight(const char* a1) {
        return session->read([&] { return FormulaInsight::make(session->engine(), 0, cell(a1), session->syntax()); });
    }
    std::vector<std::string> ids(const DependencyModel& m) {
        std::vector<std::string> out;
        for (const auto& n : m.graph()->nodes) out.push_back(n.id);
        return out;
    }
};

TEST(DependencyModel, TracesOnlyWhenTheKeyChanges) {
    Fixture f;
    f.put("A1", "1");
    f.put("B1", "=A1*2");
    DependencyModel m;
    m.setRoot(0, f.cell("B1"));
    f.refresh(m);
    f.refresh(m);
    EXPECT_EQ(m.traceCount(), 1);
    m.setDepth(2);  // unchanged
    f.refresh(m);
    EXPECT_EQ(m.traceCount(), 1);
    // Going to 3 and back to 2 ends on the depth already traced, yet the next refresh traces
    // again. The two changes share that one trace, because setters only mark the graph as out of
    // date and refresh does the work.
    m.setDepth(3);
    m.setDepth(2);
    f.refresh(m);
    EXPECT_EQ(m.traceCount(), 2);
    EXPECT_EQ(m.selectedID(), m.graph()->root);
    f.put("A1", "5");  // a new content revision
    f.refresh(m);
    EXPECT_EQ(m.traceCount(), 3);

    // A new root starts with a limit of 120 nodes, and twenty raises end on 4000. The raised value
    // then shows whether setRoot has reset the limit.
    for (int i = 0; i < 20; ++i) m.showMore();
    EXPECT_EQ(m.nodeLimit(), 4000);
    // Both flags are cleared by hand so that a reset by the next setRoot would be visible as
    // needsFit turning true again.
    m.needsFit = m.autoFit = false;
    m.setRoot(0, f.cell("B1"));  // the current root with a graph: nothing changes
    EXPECT_EQ(m.nodeLimit(), 4000);
    EXPECT_FALSE(m.needsFit);
    // A different root gives up the raised limit and asks for a new automatic fit, since the old
    // scale and offset were chosen for another graph.
    m.setRoot(0, f.cell("A1"));
    EXPECT_EQ(m.nodeLimit(), 120);
    EXPECT_TRUE(m.needsFit && m.autoFit);
}

TEST(DependencyModel, TracesThroughRangesNamesSpillsAndACycle) {
    Fixture f;
    f.put("A1", "1");
    f.put("A2", "2");
    f.put("B1", "=SUM(A1:A2)");
    f.put("A1", "1", 1);
    // Rate refers to the second sheet, so a trace from C1 has to resolve the name and then cross
    // to that sheet to reach its cell.
    f.session->perform("Name", DiduzUI::MutationOrigin::interface, [](DiduzCore::CalcEngine& e) {
        e.setDefinedName(DiduzCore::DefinedName("Rate", "'My Data'!$A$1"));
    });
    f.put("C1", "=B1*Rate");
    f.put("D1", "=SEQUENCE(3)");
    f.put("E1", "=D2+1");
    // G1 and G2 refer to each other, so the trace must stop at a node it has already met instead
    // of following the pair for ever.
    f.put("G1", "=G2");
    f.put("G2", "=G1");
    // SEQUENCE(3) fills D1:D3 and D2 has no formula of its own. The calculation has to be finished
    // before E1 can be traced through D2 to D1.
    f.session->recalculateAndWait(false);
    DependencyModel m;
    m.setDirection(Direction::precedents);
    // The first step from C1 reaches B1 and the target of Rate, the second reaches what B1 sums,
    // so a depth of 3 leaves room for both.
    m.setDepth(3);
    m.setRoot(0, f.cell("C1"));
    f.refresh(m);
    const auto ids = f.ids(m);
    auto has = [&](const std::string& id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
    EXPECT_TRUE(has("Data!B1"));
    EXPECT_TRUE(has("'My Data'!A1"));  // through the name
    // Either form will do: the trace may show the summed range as one node or its cells singly.
    EXPECT_TRUE(has("Data!A1") || has("Data!A1:A2"));
    m.setRoot(0, f.cell("E1"));
    f.refresh(m);
    EXPECT_GE(m.graph()->nodes.size(), 2u);  // the spilled cell leads to its anchor's formula
    m.setRoot(0, f.cell("G1"));
    f.refresh(m);
    EXPECT_TRUE(m.graph()->hasCycle);
    // In a cycle no order of layers lets every edge run forward, so the layout has to set at least
    // one edge apart as a back edge.
    EXPECT_FALSE(m.graph()->layout.backEdges.empty());
}

TEST(DependencyModel, FitsZoomsWalksAndReveals) {
    DependencyModel m;
    Audit::DependencyGraph g;
    g.root = "S!A1";
    for (const char* id : {"S!A1", "S!B1", "S!B2", "S!C1"}) {
        Audit::DependencyNode n;
        n.id = id;
        g.nodes.push_back(n);
    }
    // Edges run from the cell that is read to the cell that reads it. S!B2 is listed before S!B1
    // on purpose: the step left from S!A1 must pick by order within the layer, not by the order of
    // the edges.
    g.edges = {{"S!B2", "S!A1"}, {"S!B1", "S!A1"}, {"S!A1", "S!C1"}};
    // Each position holds layer, order within the layer, x and y. S!B1 and S!B2 share layer 0 at
    // heights 0 and 64, S!A1 stands alone in layer 1 at x 204, and S!C1 in layer 2 at x 408.
    g.layout.positions = {{"S!B1", {0, 0, 0, 0}}, {"S!B2", {0, 1, 0, 64}}, {"S!A1", {1, 0, 204, 32}}, {"S!C1", {2, 0, 408, 32}}};
    g.layout.layers = {{"S!B1", "S!B2"}, {"S!A1"}, {"S!C1"}};
    g.layout.width = 408;
    g.layout.height = 64;
    EXPECT_EQ(m.neighbour(DiduzUI::MoveDirection::left), std::nullopt);  // no graph
    m.adopt(g);
    m.setSelectedID(std::nullopt);
    EXPECT_EQ(m.neighbour(DiduzUI::MoveDirection::up), "S!A1");  // no selection: the root
    m.setSelectedID("S!A1");
    EXPECT_EQ(m.neighbour(DiduzUI::MoveDirection::left), "S!B1");  // the smaller order
    EXPECT_EQ(m.neighbour(DiduzUI::MoveDirection::right), "S!C1");
    // Up and down stay within a layer, and S!A1 has its layer to itself.
    EXPECT_EQ(m.neighbour(DiduzUI::MoveDirection::up), std::nullopt);
    m.setSelectedID("S!B1");
    EXPECT_EQ(m.neighbour(DiduzUI::MoveDirection::down), "S!B2");
    EXPECT_EQ(m.neighbour(DiduzUI::MoveDirection::left), std::nullopt);

    // Margins of 24 on both sides would leave only 12 of the 60, so the fit is put off and
    // needsFit stays set for a later, larger size.
    m.fit({60, 400}, true);
    EXPECT_TRUE(m.needsFit);  // too small a view
    m.fit({1000, 600}, true);
    // The drawn width is 564, so (1000 - 48) / 564 would allow about 1.69. The fit does not
    // enlarge past 1.0 and centres the graph instead, with 218 free on the left.
    EXPECT_EQ(m.scale(), 1.0);
    EXPECT_FALSE(m.needsFit);
    EXPECT_DOUBLE_EQ(m.offset().width, (1000 - 564) / 2.0);
    m.fit({200, 200}, true);
    EXPECT_EQ(m.scale(), 0.8);  // readable floor
    // At 0.8 the graph is 451.2 wide and cannot fit into 200. The offset is held between -275.2
    // and 24, so that neither side of the graph is pulled further in than its margin.
    EXPECT_LE(m.offset().width, 24);
    EXPECT_GE(m.offset().width + 0.8 * 564, 200 - 24 - 1e-9);
    m.fit({200, 200}, false);
    // Without the readable floor the whole width goes between the margins: 152 / 564 is about
    // 0.27.
    EXPECT_NEAR(m.scale(), (200 - 48) / 564.0, 1e-12);

    m.fit({1000, 600}, true);
    const Size before = m.offset();
    const Point anchor{300, 200};
    // A screen position is offset plus scale times content position. Solving that for the anchor
    // before the zoom gives the content point that must still lie under it afterwards.
    const Point content{(anchor.x - before.width) / m.scale(), (anchor.y - before.height) / m.scale()};
    m.zoom(10, anchor);
    // The scale was 1.0, so a factor of 10 asks for 10 and is cut to the upper limit of 2.5.
    EXPECT_EQ(m.scale(), 2.5);
    EXPECT_NEAR(m.offset().width + 2.5 * content.x, anchor.x, 1e-9);
    const Size atLimit = m.offset();
    // At the limit the scale cannot grow, so the offset must not change either. Working it out
    // from the requested factor would make the graph drift at a constant size.
    m.zoom(2, anchor);
    EXPECT_EQ(m.offset(), atLimit);
    m.zoom(0.001, anchor);
    // 2.5 times 0.001 is 0.0025, which is raised to the lower limit of 0.2.
    EXPECT_EQ(m.scale(), 0.2);

    m.fit({1000, 600}, true);
    const auto box = m.rect("S!C1").value();
    // A box does not include its right edge: a point at maxX misses it, and one unit to the left
    // hits it.
    const Point onRightEdge{m.offset().width + box.maxX(), m.offset().height + box.midY()};
    EXPECT_EQ(m.node(onRightEdge), nullptr);
    EXPECT_EQ(m.node({onRightEdge.x - 1, onRightEdge.y})->id, "S!C1");
    const Size inside = m.offset();
    m.reveal("S!A1", {1000, 600});
    EXPECT_EQ(m.offset(), inside);
    m.reveal("S!C1", {300, 600});
    // In a view 300 wide the box lies past the right side, and reveal scrolls just until its edge
    // stands at 288, leaving 12 free. No scale factor is needed here because the last fit left the
    // scale at 1.0.
    EXPECT_NEAR(m.offset().width + box.maxX(), 300 - 12, 1e-9);
}

TEST(FormulaInsight, ExplainsAnErrorCellItsLinksAndItsNeighbours) {
    Fixture f;
    f.put("A1", "1");
    f.put("A2", "0");
    f.put("B1", "=A1+1");
    f.put("B2", "=A1+1");  // copying B1 down gives =A2+1
    f.put("B3", "=A1/A2");
    f.put("C3", "=B3*2");
    f.put("A5", "=SUM('My Data'!A1:B5)");
    f.session->recalculateAndWait(false);
    const auto e = f.insight("B3");
    EXPECT_TRUE(e.value.isError());
    ASSERT_TRUE(e.error);
    EXPECT_EQ(e.error->error, DiduzCore::CellError::div0);
    ASSERT_TRUE(e.formula);
    EXPECT_EQ(*e.formula, "=A1/A2");
    EXPECT_FALSE(e.spans.empty());
    // C3 reads B3 and takes over its division error, so the single dependent is itself marked as
    // an error.
    ASSERT_EQ(e.dependents.size(), 1u);
    EXPECT_EQ(e.dependents[0].address, "C3");
    EXPECT_TRUE(e.dependents[0].isError);

    const auto b2 = f.insight("B2");
    ASSERT_FALSE(b2.comparisons.empty());
    EXPECT_EQ(b2.comparisons[0].expected, "=A2+1");
    // B1 and B2 hold the same text but are no copies of each other: the comparison asks what the
    // neighbour's formula would become when copied here, not whether the texts match.
    EXPECT_FALSE(b2.comparisons[0].isCopy());

    const auto a5 = f.insight("A5");
    ASSERT_EQ(a5.precedents.size(), 1u);
    EXPECT_EQ(a5.precedents[0].address, "'My Data'!A1:B5");
    // The range stays one precedent instead of ten cells, and its preview gives the size with rows
    // first.
    EXPECT_EQ(a5.precedents[0].preview, "5 × 2 cells");

    const auto blank = f.insight("Z9");
    EXPECT_FALSE(blank.formula);
    EXPECT_FALSE(blank.inconsistency);
    // The workbook has only sheets 0 and 1. An index past them gives an empty insight, not a
    // failure.
    const auto outside = f.session->read([&] { return FormulaInsight::make(f.session->engine(), 7, {0, 0}, f.session->syntax()); });
    EXPECT_FALSE(outside.formula);
    EXPECT_TRUE(outside.precedents.empty() && outside.dependents.empty());
}

TEST(FormulaInsight, PatternCheckAgainstTheFourNeighbours) {
    Fixture f;
    f.put("B1", "=SUM(A1:A3)");
    // Seen from its own cell, each of these sums covers the column to the left from the same row
    // to two rows below, so B1, B2 and B3 share one pattern although their texts differ.
    f.put("B3", "=SUM(A3:A5)");
    f.put("B2", "=SUM(A2:A4)");
    EXPECT_FALSE(f.insight("B2").inconsistency);
    f.put("B2", "7");
    EXPECT_EQ(f.insight("B2").inconsistency,
              "The cells above and below are formulas with one pattern; this cell holds a typed value.");
    f.put("B2", "=A1*9");
    EXPECT_EQ(f.insight("B2").inconsistency,
              "The cells above and below share one formula pattern; this cell uses a different one.");
    f.put("D5", "=D4");
    f.put("F5", "=F4");
    // The cells above and below E5 are empty, so only the pair D5 and F5, which both read the cell
    // above themselves, can set a pattern.
    f.put("E5", "=1");
    EXPECT_EQ(f.insight("E5").inconsistency,
              "The cells to the left and right share one formula pattern; this cell uses a different one.");
}

TEST(NameRules, ValidNamesAndTheFirstProblem) {
    Fixture f;
    f.session->perform("Name", DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine& e) {
        // Rate belongs to one sheet and Total to the whole workbook. That is why "rate" is free at
        // workbook level but taken within the sheet's scope, whatever its case.
        e.setDefinedName(DiduzCore::DefinedName("Rate", "1", f.session->sheet().id()));
        e.setDefinedName(DiduzCore::DefinedName("Total", "Data!$A$1"));
    });
    using K = NameProblem::Kind;
    const auto scope = f.session->sheet().id();
    // An empty scope means the workbook. The name given as replacing is the one being edited and
    // does not count as its own duplicate, so "rate" may replace "RATE". An empty problem means
    // that the name is accepted.
    struct Case {
        std::string name;
        std::optional<std::int64_t> scope;
        std::optional<std::string> replacing;
        std::optional<K> problem;
    } cases[] = {
        {"  Sales  ", {}, {}, {}},          {"", {}, {}, K::empty},
        {" \t ", {}, {}, K::empty},         {std::string(255, 'a'), {}, {}, {}},
        {std::string(256, 'a'), {}, {}, K::tooLong}, {"1abc", {}, {}, K::invalidStart},
        {".a", {}, {}, K::invalidStart},    {"$a", {}, {}, K::invalidStart},
        {"_a", {}, {}, {}},                 {"\\a", {}, {}, {}},
        {"a b", {}, {}, K::invalidCharacter}, {"a.b_c", {}, {}, {}},
        {"\u00E9t\u00E9", {}, {}, {}},      {"true", {}, {}, K::reserved},
        {"TRUE1", {}, {}, {}},              {"a1", {}, {}, K::looksLikeReference},
        {"XFD1048576", {}, {}, K::looksLikeReference}, {"XFE1", {}, {}, {}},
        {"A0", {}, {}, {}},                 {"A1048577", {}, {}, {}},
        {"ABCD1", {}, {}, {}},              {"R", {}, {}, K::looksLikeReference},
        {"r1c1", {}, {}, K::looksLikeReference}, {"C12", {}, {}, K::looksLikeReference},
        {"R2D2", {}, {}, {}},               {"RC1", {}, {}, K::looksLikeReference},
        {"rate", {}, {}, {}},               {"rate", scope, {}, K::duplicate},
        {"rate", scope, "RATE", {}},        {"total", {}, {}, K::duplicate},
    };
    // Only names that hit a real cell look like references. XFD1048576 is the last cell of the
    // grid, so XFE1, A0, A1048577 and ABCD1 are all free to use as names.
    for (const auto& c : cases) {
        const auto p = NameRules::validate(c.name, f.session->workbook(), c.scope,
                                           c.replacing ? std::optional<std::string_view>(*c.replacing) : std::nullopt);
        EXPECT_EQ(p ? std::optional<K>(p->kind) : std::nullopt, c.problem) << "'" << c.name << "'";
    }
    EXPECT_EQ(NameRules::validate("a b", f.session->workbook(), {}, {})->character, " ");
    // The row number is not held to the grid here: 99999999 lies far past row 1048576 and still
    // counts. The form with brackets does not.
    EXPECT_TRUE(NameRules::isR1C1("R99999999"));
    EXPECT_FALSE(NameRules::isR1C1("R[1]C[1]"));

    // With a single argument, validate reads what the name refers to. Outer spaces and a leading
    // equals sign are dropped first, which leaves nothing of this text.
    EXPECT_EQ(NameRules::validate(" = ").problem->kind, K::emptyReference);
    EXPECT_EQ(NameRules::validate("=SUM(").problem->kind, K::invalidReference);
    EXPECT_EQ(NameRules::validate(" =1+2 ").text, "1+2");
    // RangeRef takes zero-based first row, first column, last row and last column, so 0, 0, 4, 1
    // is A1:B5.
    EXPECT_EQ(NameRules::reference("Q1 plan", RangeRef(0, 0, 4, 1)), "'Q1 plan'!$A$1:$B$5");
}

TEST(NameRules, SuggestsANameFromTheLabelNearTheRange) {
    Fixture f;
    f.put("B1", "Sales 2024 (EUR)");
    // The range is B2:C9, and its label is the cell just above its first column. A run of unusable
    // characters such as " (" becomes one underscore, and none is left at the end.
    EXPECT_EQ(NameRules::suggestion(RangeRef(1, 1, 8, 2), f.session->sheet(), f.session->workbook()), "Sales_2024_EUR");
    f.put("B1", "2024 Revenue");
    EXPECT_EQ(NameRules::suggestion(RangeRef(1, 1, 8, 2), f.session->sheet(), f.session->workbook()), "_2024_Revenue");
    // "Q1" would read as a cell, so the label is no use as a name and the suggestion falls back to
    // a numbered one, passing over Name1 because it is taken.
    f.put("B1", "Q1");
    f.session->perform("Name", DiduzUI::MutationOrigin::interface,
                       [](DiduzCore::CalcEngine& e) { e.setDefinedName(DiduzCore::DefinedName("Name1", "1")); });
    EXPECT_EQ(NameRules::suggestion(RangeRef(1, 1, 8, 2), f.session->sheet(), f.session->workbook()), "Name2");
}

TEST(NameActions, ListAddChangeDeleteAndGoTo) {
    Fixture f;
    f.put("A1", "1");
    f.put("B3", "x");
    using K = NameProblem::Kind;
    // An empty result means success; otherwise the problem comes back. The empty scope puts the
    // name at workbook level.
    EXPECT_EQ(NameActions::add("beta", "=Data!$A$1:$C$2", std::nullopt, *f.session), std::nullopt);
    EXPECT_EQ(NameActions::add("Alpha", "1/0", std::nullopt, *f.session), std::nullopt);
    EXPECT_EQ(NameActions::add("alpha2", "#REF!", std::nullopt, *f.session), std::nullopt);
    EXPECT_EQ(NameActions::add("alpha", "1", std::nullopt, *f.session)->kind, K::duplicate);
    const auto before = f.session->modelRevision();
    EXPECT_EQ(NameActions::add("gamma", "SUM(", std::nullopt, *f.session)->kind, K::invalidReference);
    EXPECT_EQ(f.session->modelRevision(), before);  // nothing half applied
    // Names other programs keep for themselves stay in the workbook but are not listed.
    f.session->workbook().setDefinedName(DiduzCore::DefinedName("_xlnm.Sheet_Title", "\"Data\""));
    // The upper-case prefix is recognised too, so neither of these two names is among the three
    // listed below.
    f.session->workbook().setDefinedName(DiduzCore::DefinedName("_XLNM._FilterDatabase", "Data!$A$1:$C$2"));
    auto list = NameActions::entries(*f.session);
    ASSERT_EQ(list.size(), 3u);
    // Entries are sorted by name: beta was added first and comes last.
    EXPECT_EQ(list[0].name.name, "Alpha");
    EXPECT_EQ(list[1].name.name, "alpha2");
    EXPECT_EQ(list[2].name.name, "beta");
    EXPECT_EQ(list[0].preview, "#DIV/0!");
    // A definition that calculates to an error is not broken. Only alpha2, whose text is #REF!,
    // has lost what it referred to.
    EXPECT_FALSE(list[0].isBroken);
    EXPECT_TRUE(list[1].isBroken);
    EXPECT_EQ(list[2].preview, "2 × 3 cells");

    const auto steps = f.session->modelRevision();
    EXPECT_EQ(NameActions::update(list[2].name, " =Data!$A$1:$C$2", *f.session), std::nullopt);
    EXPECT_EQ(f.session->modelRevision(), steps);  // unchanged text: no undo step
    EXPECT_EQ(NameActions::update(list[2].name, "", *f.session)->kind, K::emptyReference);
    EXPECT_EQ(NameActions::update(list[2].name, "Data!$B$3", *f.session), std::nullopt);
    EXPECT_GT(f.session->modelRevision(), steps);
    list = NameActions::entries(*f.session);
    // The name now covers one cell, so the preview is that cell's value instead of a size.
    EXPECT_EQ(list[2].preview, "x");
    // A pane is opened first so that go has something to close on its way to B3, which is row 2
    // and column 1 counted from zero.
    f.session->studioPane.set(std::string("auditor"));
    EXPECT_TRUE(NameActions::go(list[2].name, *f.session));
    EXPECT_EQ(f.session->selection().primary(), RangeRef(2, 1, 2, 1));
    EXPECT_FALSE(f.session->studioPane.get());
    EXPECT_FALSE(NameActions::go(list[0].name, *f.session));  // a calculation names no cells
    NameActions::remove(list[0].name, *f.session);
    EXPECT_EQ(NameActions::entries(*f.session).size(), 2u);
}

}  // namespace
