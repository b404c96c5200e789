// Inserting and editing chart objects through a session: coalesced commits, undo, names, protection.

#include <gtest/gtest.h>

#include "FeatureCharts/Core/ChartEditor.hpp"
#include "FeatureCharts/Core/ChartsFeature.hpp"
#include "FeatureCharts/Core/ChartsState.hpp"
#include "ChartsFixture.hpp"

using namespace FeatureCharts;
using DiduzCharts::ChartKind;
using FeatureChartsTest::ChartsFixture;

namespace {

// Inserts a column chart into a sales table and drives it through its editor, checking what lands
// in the workbook, in the undo history and in the session. Edits go in by live, which previews
// them and holds them pending, or by apply, which commits as a step of its own. The tests read the
// result back from the workbook through stored and name, so they see what was kept and not what
// the editor believes. Further tests cover refused insertions and the handlers that open the
// viewer and the figure studio.
struct Inserted : ChartsFixture {
    DiduzCore::SheetObject chart;
    std::shared_ptr<ChartEditor> editor;
    // The order matters: the table and the selected cell must be there before the insertion, which
    // charts the block around that cell, and the editor is asked for by the new chart's id.
    explicit Inserted(std::vector<std::string> sheets = {"Data"}) : ChartsFixture(std::move(sheets)) {
        table(FeatureChartsTest::sales);
        select("B3");
        chart = ChartInsertion::quickInsert(ChartKind::column, *session).value();
        editor = ChartsState::of(*session).editor(chart.id);
        // A short delay lets pending edits land quickly when a test runs the loop.
        editor->coalesceDelay = 0.05;
    }
    // Looks the chart up by id in the whole workbook on each call, so it works while another sheet
    // is active. The object must exist and hold a chart.
    ChartSpec stored() { return ChartPayload::chart(ChartsState::object(chart.id, session->workbook())->object)->spec; }
    std::string name() { return ChartsState::object(chart.id, session->workbook())->object.name; }
};

}  // namespace

TEST(ChartInsertion, QuickInsertChartsTheBlockAroundTheCell) {
    Inserted f;
    ASSERT_EQ(f.objects().size(), 1u);
    EXPECT_EQ(f.chart.name, "Column");
    EXPECT_EQ(std::pair(f.chart.width, f.chart.height), (std::pair{480.0, 300.0}));
    EXPECT_EQ(f.stored().series.size(), 2u);
    EXPECT_EQ(f.session->inspectorPane.get(), std::optional<std::string>("chart"));
    EXPECT_EQ(f.session->selectedObjectID.get(), std::optional(f.chart.id));
    EXPECT_EQ(f.session->revealObject, std::optional(f.chart.id)) << "the grid is asked to bring it into view";
    // A pie is narrower than the 480 of the column chart. It does not use up the name "Column", so
    // the next column chart becomes "Column 2".
    EXPECT_EQ(ChartInsertion::quickInsert(ChartKind::pie, *f.session)->width, 400);
    EXPECT_EQ(ChartInsertion::quickInsert(ChartKind::column, *f.session)->name, "Column 2");

    // A block of text alone has no numbers to plot: the insertion returns nothing, leaves a status
    // message and adds no object.
    ChartsFixture text;
    text.table({{"a", "b"}, {"c", "d"}});
    EXPECT_FALSE(ChartInsertion::quickInsert(ChartKind::line, *text.session));
    EXPECT_EQ(text.session->statusMessage.get(), std::optional<std::string>(std::string(ChartInsertion::nothingToChart)));
    EXPECT_TRUE(text.objects().empty());

    // On a protected sheet the refusal must come before any side effect, so neither an object nor
    // an open chart inspector may remain.
    ChartsFixture locked;
    locked.table(FeatureChartsTest::sales);
    locked.sheet().meta().isProtected = true;
    locked.select("B3");
    EXPECT_FALSE(ChartInsertion::quickInsert(ChartKind::line, *locked.session));
    EXPECT_TRUE(locked.objects().empty());
    EXPECT_NE(locked.session->inspectorPane.get(), std::optional<std::string>("chart"));
}

TEST(ChartEditor, LiveEditsCoalesceIntoOneUndoStep) {
    Inserted f;
    const ChartSpec original = f.stored();
    // The loop is not run between these edits, so none can land in the meantime: the workbook
    // already shows 40 while the commit count is still 0.
    for (int i = 1; i <= 40; ++i) f.editor->live("Line Width", [i](ChartSpec& s) { s.theme.lineWidth = i; });
    EXPECT_TRUE(f.editor->isLive());
    EXPECT_EQ(f.stored().theme.lineWidth, 40);  // previewed at once
    EXPECT_EQ(f.editor->commitCount(), 0);
    ASSERT_TRUE(f.runUntil([&] { return !f.editor->isLive(); }));
    EXPECT_EQ(f.editor->commitCount(), 1);
    EXPECT_EQ(f.stored().theme.lineWidth, 40);
    // One undo goes back past all 40 widths, which shows that they were stored as a single step.
    f.session->undo();
    EXPECT_EQ(f.stored(), original);

    // A change and its reversal commit nothing.
    f.editor->live("Line Width", [](ChartSpec& s) { s.theme.lineWidth = 9; });
    f.editor->live("Line Width", [&](ChartSpec& s) { s.theme.lineWidth = original.theme.lineWidth; });
    // flush ends the pending edit without waiting for the delay. The chart equals what it was
    // before the edit, so the count stays at 1.
    f.editor->flush();
    EXPECT_EQ(f.editor->commitCount(), 1);

    // Another control ends the pending edit as a step of its own; a discrete change is one more step.
    f.editor->live("Line Width", [](ChartSpec& s) { s.theme.lineWidth = 3; });
    f.editor->live("Marker Size", [](ChartSpec& s) { s.theme.markerSize = 7; });
    f.editor->apply("Title", [](ChartSpec& s) { s.title = "Revenue"; });
    // One commit from the first part, the line width landed by the marker edit, the marker size
    // landed by apply, and the title itself: 1 + 1 + 1 + 1 = 4.
    EXPECT_EQ(f.editor->commitCount(), 4);
    EXPECT_EQ(f.name(), "Revenue");  // the automatic name follows the title
    // Takes back the title alone. The name returns to "Column" with it, so title and automatic
    // name belong to one step, and the marker size of 7 from the step before remains.
    f.session->undo();
    EXPECT_EQ(f.stored().theme.markerSize, 7);
    EXPECT_EQ(f.name(), "Column");
}

TEST(ChartEditor, UndoWhilePendingLandsTheEditFirst) {
    Inserted f;
    const ChartSpec original = f.stored();
    f.editor->live("Series Colour", [](ChartSpec& s) { s.series[0].style.color = DiduzCore::RGBA::hex(0xFF0000); });
    f.session->undo();  // flushes the pending edit, then undoes it: nothing is left half done
    EXPECT_FALSE(f.editor->isLive());
    EXPECT_EQ(f.stored(), original);
    // Runs the loop for a while after the undo, so that a commit still waiting on the delay would
    // show up as a changed chart.
    f.main.runFor(std::chrono::milliseconds(100));
    EXPECT_EQ(f.stored(), original);
    // Redo can bring the colour back only because the pending edit was committed as a step before
    // it was undone.
    f.session->redo();
    EXPECT_EQ(f.stored().series[0].style.color, DiduzCore::RGBA::hex(0xFF0000));
}

TEST(ChartEditor, ChartsOnOtherSheetsCommitThroughTheEngineAndRespectProtection) {
    Inserted f({"Data", "Other"});
    f.editor->apply("Title", [](ChartSpec& s) { s.title = "Q3"; });
    // The chart stays on the first sheet while the second is active, so the next edit has to reach
    // a sheet that is not the current one.
    f.session->activateSheet(1);
    f.editor->apply("Title", [](ChartSpec& s) { s.title = "Q4"; });
    EXPECT_EQ(f.stored().title, "Q4");
    // Protection of the chart's own sheet decides, not that of the active one: "Q5" is refused and
    // "Q4" stays.
    f.sheet(0).meta().isProtected = true;
    f.editor->apply("Title", [](ChartSpec& s) { s.title = "Q5"; });
    EXPECT_EQ(f.stored().title, "Q4");
    // A deleted object: edits do nothing, and the default spec stands in.
    f.sheet(0).meta().objects.clear();
    f.editor->live("Line Width", [](ChartSpec& s) { s.theme.lineWidth = 5; });
    EXPECT_FALSE(f.editor->value());
    EXPECT_TRUE(f.editor->spec().series.empty());
}

TEST(ChartsFeature, OpenHandlersSetTheSessionState) {
    Inserted f;
    ChartsFeature::openViewer(f.chart, *f.session);
    ChartsState& state = ChartsState::of(*f.session);
    EXPECT_EQ(state.viewerObjectID.get(), std::optional(f.chart.id));
    EXPECT_EQ(f.session->studioPane.get(), std::optional<std::string>("chart-view"));
    DiduzCharts::FigureSpec draft;
    state.figureDraft.set(draft);
    ChartsFeature::openFigureStudio(std::nullopt, *f.session);
    EXPECT_EQ(state.figureDraft.get(), std::optional(draft));  // an unsaved new figure is continued
    // With a figure's id in the state, the draft no longer counts as an unsaved new figure, so
    // asking for a new one clears it.
    state.figureObjectID.set(Platform::Uuid::random());
    ChartsFeature::openFigureStudio(std::nullopt, *f.session);
    EXPECT_FALSE(state.figureDraft.get());
    // The session hands out the same state each time, and the state the same editor for a chart's
    // id, so all callers share one pending edit.
    EXPECT_EQ(&ChartsState::of(*f.session), &state);
    EXPECT_EQ(state.editor(f.chart.id), f.editor);
    // Tab names are matched exactly, in lower case: "axes" is found and "Axes" is not.
    EXPECT_EQ(inspectorTabFromString("axes"), ChartInspectorTab::axes);
    EXPECT_FALSE(inspectorTabFromString("Axes"));
    EXPECT_FALSE(inspectorTabFromString("options")) << "four tabs: the kind's settings are in the Style tab";

    DiduzUI::Workspace workspace;
    ChartsFeature::registerAll(workspace, {});
    EXPECT_TRUE(workspace.renderer("chart") && workspace.renderer("figure"));
    std::vector<std::string> ids;
    for (const auto& a : workspace.allActions()) ids.push_back(a.id);
    // The count is exact, so adding or removing an action in the registration means changing this
    // number too.
    EXPECT_EQ(ids.size(), 8u);
    EXPECT_NE(std::find(ids.begin(), ids.end(), "charts.insert.histogram"), ids.end());
}
