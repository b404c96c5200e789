// The viewer model (viewport, hidden series, what-if target), the picker model and the chart edits.

#include <gtest/gtest.h>

#include "DiduzCharts/Data/ChartDataSource.hpp"
#include "DiduzCharts/Render/ChartRenderer.hpp"
#include "FeatureCharts/Core/ChartEditor.hpp"
#include "FeatureCharts/Core/ChartFormat.hpp"
#include "FeatureCharts/Core/ChartsState.hpp"
#include "FeatureCharts/Inspector/ChartEdits.hpp"
#include "FeatureCharts/Picker/ChartPickerModel.hpp"
#include "FeatureCharts/Viewer/ChartInspection.hpp"
#include "FeatureCharts/Viewer/ChartTooltip.hpp"
#include "FeatureCharts/Viewer/ChartViewerModel.hpp"
#include "FeatureCharts/Viewer/SeriesVisibility.hpp"
#include "FeatureCharts/Viewer/ViewportMath.hpp"
#include "ChartsFixture.hpp"

using namespace FeatureCharts;
using DiduzCharts::ChartKind;
using FeatureChartsTest::ChartsFixture;

namespace {

// Sets up a session with the sales table, inserts a line chart from it and makes that chart the
// one the viewer shows. The order matters: the insertion reads the cells around the selection, and
// the viewer needs the new object's id.
struct Viewing : ChartsFixture {
    DiduzCore::SheetObject chart;
    explicit Viewing(std::vector<std::string> sheets = {"Data"}) : ChartsFixture(std::move(sheets)) {
        table(FeatureChartsTest::sales);
        // A single cell inside the table is enough: the insertion finds the surrounding block and
        // makes two series from it.
        select("B3");
        // value() throws when nothing was inserted, so a failed setup ends here and not in a
        // later, unrelated expectation.
        chart = ChartInsertion::quickInsert(ChartKind::line, *session).value();
        ChartsState::of(*session).viewerObjectID.set(chart.id);
    }
    // Looked up through the session on each call. The tests rely on getting the same state back,
    // since a series toggled in one call must still be hidden in the next.
    ChartViewerModel& model() { return ChartViewerModel::of(*session); }
};

std::string text(const std::optional<DiduzCharts::DataRef>& r) { return ChartFormat::text(r, ""); }

using DiduzCharts::ChartHitItem;
using DiduzCharts::ChartViewport;
using DiduzCharts::DataRef;
using DiduzCharts::Point;
using DiduzCharts::SeriesAxis;
using Range = std::pair<double, double>;

// Literal values let a chart be resolved and drawn without a workbook or a session.
DiduzCharts::SeriesSpec series(std::string name, std::vector<double> values, SeriesAxis axis = SeriesAxis::primary) {
    DiduzCharts::SeriesSpec s;
    s.name = std::move(name);
    s.values = DataRef::literal(std::move(values));
    s.axis = axis;
    return s;
}

// A chart of literal values as drawn at 600 × 400: its spec, data and layout.
struct Drawn {
    ChartSpec spec;
    DiduzCharts::ChartData data;
    DiduzCharts::ChartLayout layout;
    // Runs the whole drawing path: the literal data is resolved first, then laid out with the
    // optional viewport. Passing a computed viewport back in lets a test check where data really
    // lands after a zoom or pan.
    explicit Drawn(ChartSpec s, const std::optional<ChartViewport>& viewport = std::nullopt) : spec(std::move(s)) {
        DiduzCharts::LiteralDataSource source(false);
        data = DiduzCharts::ChartData::resolve(spec, source);
        layout = DiduzCharts::ChartRenderer::scene(spec, data, {600, 400}, threadMeasurer(), viewport).layout;
    }
    // Where the plot's centre and a point a quarter in from its top left corner lie.
    Point centre() const { return {layout.plotRect.midX(), layout.plotRect.midY()}; }
    // Off centre on purpose: a zoom that ignored the pointer and narrowed around the middle would
    // still pass at centre(), but not here. Layout y grows downwards, so adding to minY moves down
    // from the top.
    Point quarter() const {
        return {layout.plotRect.minX() + layout.plotRect.width / 4, layout.plotRect.minY() + layout.plotRect.height / 4};
    }
    // Gives the data x and y under a layout point, read against the chosen y axis. The result is
    // dereferenced unchecked, so the point must be one for which the layout has data coordinates,
    // such as one inside the plot.
    std::pair<double, double> at(Point p, SeriesAxis axis = SeriesAxis::primary) const { return *layout.dataPoint(p, axis); }
};

// A scatter chart (x on a value axis) with its second series on the secondary axis.
ChartSpec twoAxes() {
    ChartSpec spec;
    spec.kind = ChartKind::scatter;
    // The two series differ in scale by a factor of about a hundred, so mixing up the primary and
    // secondary axes gives plainly wrong numbers.
    auto a = series("Price", {10, 20, 15, 30}), b = series("Volume", {1000, 4000, 2500, 3000}, SeriesAxis::secondary);
    a.x = b.x = DataRef::literal({1, 2, 3, 4});
    spec.series = {a, b};
    return spec;
}

// Takes at most 3 as count, because names holds three entries and is indexed unchecked. The series
// differ just in January (10, 11, 12); February is 14 and March 12 for each.
ChartSpec columns(std::size_t count = 2) {
    ChartSpec spec;
    spec.kind = ChartKind::column;
    spec.categories = DataRef::labels({"Jan", "Feb", "Mar"});
    const std::vector<std::string> names{"North", "South", "East"};
    for (std::size_t i = 0; i < count; ++i) spec.series.push_back(series(names[i], {10.0 + double(i), 14, 12}));
    return spec;
}

// The range must be present. This is a linear width; the logarithmic checks compare the ratio of
// the ends instead.
double width(const std::optional<Range>& r) { return r->second - r->first; }

}  // namespace

TEST(ChartViewerModel, ZoomPanAndHiddenSeries) {
    Viewing f;
    const DiduzCharts::Size size{600, 400};
    auto frame = f.model().frame(size, false);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->spec.series.size(), 2u);
    f.model().toggleSeries(0);
    EXPECT_EQ(f.model().frame(size, false)->spec.series.size(), 1u);
    f.model().toggleSeries(0);
    // With no viewport set, the layout still reports the ranges it drew, which gives the full y
    // range to compare the zoom with.
    const auto whole = *std::get<DiduzCharts::ChartScene>(f.model().frame(size, false)->scene).layout.viewport()->y;
    f.model().zoomBy(2, DiduzCharts::Point{300, 200}, size);
    ASSERT_TRUE(f.model().viewport.get());
    const auto zoomed = *f.model().viewport.get()->y;
    EXPECT_NEAR(zoomed.second - zoomed.first, (whole.second - whole.first) / 2, 1e-9);
    f.model().pan({300, 200}, {300, 250}, size);
    const auto panned = *f.model().viewport.get()->y;
    EXPECT_GT(panned.first, zoomed.first);  // dragging down shows higher values
    EXPECT_NEAR(panned.second - panned.first, zoomed.second - zoomed.first, 1e-9);
    // The chart is at twice its size, so a factor of 0.25 would bring it to half: a range twice as
    // wide as the whole. The model then clears the viewport and does not store the wider range.
    f.model().zoomBy(0.25, DiduzCharts::Point{300, 200}, size);  // beyond the whole chart: back to it
    EXPECT_FALSE(f.model().viewport.get());
}

TEST(ChartViewerModel, TooltipsWriteNumbersInTheWorkspacesLocale) {
    Viewing f;
    // The row goes to sheet 0 starting at row index 1. Its empty first entry leaves the label in
    // A2 alone, as the title "Jan" below shows.
    f.table({{"", "10.5"}}, 0, 1);  // B2, North in Jan
    const DiduzCharts::Size size{600, 400};
    // Builds a new frame on each call, so a changed cell or locale is picked up. The mark's own
    // anchor serves as the pointer position, which avoids fixed pixel coordinates.
    const auto tip = [&] {
        const auto frame = f.model().frame(size, false).value();
        const auto* jan = std::get<DiduzCharts::ChartScene>(frame.scene).layout.item(0, 0);
        return f.model().tooltip(frame, jan->anchor).value().text();
    };
    EXPECT_EQ(tip(), "Jan\nNorth: 10.5\nSouth: 7");
    // Replacing the workspace's provider is enough; the model reads it afresh and needs no reset.
    // The whole number 7 has no decimal mark, so it reads the same in both locales.
    f.workspace.displayProvider = std::make_shared<DiduzUI::FormatDisplayProvider>(DiduzFormat::FormatLocale::forIdentifier("de_DE"));
    EXPECT_EQ(tip(), "Jan\nNorth: 10,5\nSouth: 7");
}

TEST(ChartViewerModel, WhatIfTargetFollowsRowsAndSheets) {
    Viewing f({"Data", "Other"});
    // Cells are given as zero-based row and column, so {1, 1} is B2.
    ASSERT_TRUE(f.model().setWhatIfTarget(0, {1, 1}));  // B2 = 10
    // A refused target leaves the earlier one in place: the range and the drags below still act on
    // B2.
    EXPECT_FALSE(f.model().setWhatIfTarget(0, {0, 0}));  // text
    ASSERT_TRUE(f.model().setWhatIfRange(0, 100, 1));
    // Each drag writes to the cell at once, but the writes stay in one undo group until
    // endWhatIfDrag closes it. Undo therefore goes from 30 straight to 10 and never stops at 20.
    EXPECT_TRUE(f.model().dragWhatIf(20));
    EXPECT_TRUE(f.model().dragWhatIf(30));
    f.model().endWhatIfDrag();
    EXPECT_EQ(f.session->engine().value(0, 1, 1).asNumber(), 30);
    f.session->undo();  // the drag is one step
    EXPECT_EQ(f.session->engine().value(0, 1, 1).asNumber(), 10);

    // A sheet inserted before the target's sheet and rows inserted above the cell: the target follows.
    f.session->perform("Insert Sheet", DiduzUI::MutationOrigin::interface,
                       [&](DiduzCore::CalcEngine& e) { e.addSheet(std::string("First"), 0); });
    // Called on the engine directly and not through perform, so the target has to follow
    // structural changes made either way. Three rows above the cell move it from row index 1 to 4.
    f.session->engine().insertRows(1, 0, 3);
    ASSERT_TRUE(f.model().whatIf.get());
    EXPECT_EQ(f.model().whatIf.get()->cell, (DiduzCore::CellRef{4, 1}));
    EXPECT_TRUE(f.model().setWhatIfValue(42));
    EXPECT_EQ(f.session->engine().value(1, 4, 1).asNumber(), 42);
    // The same coordinates on the new first sheet stay blank, which shows that the write used the
    // updated sheet index.
    EXPECT_EQ(f.session->engine().value(0, 4, 1).kind(), DiduzCore::Value::Kind::blank);
    // Deletes the row that holds the target. There is no cell left to follow, so the target is
    // dropped, not moved to a neighbour.
    f.session->engine().deleteRows(1, 4, 1);
    EXPECT_FALSE(f.model().whatIf.get());
}

TEST(WhatIfMath, DefaultRangeSnapAndNumbers) {
    using R = WhatIfMath::Range;
    // Larger values get half to one and a half times themselves, widened to multiples of the step:
    // 1234 gives 617 to 1851, which becomes 600 to 1860 with step 20. From -1 to 1 the range is
    // the unit interval on the value's side, with 0 counted as positive. The expected steps equal
    // a hundredth of the span raised to the next 1, 2 or 5 times a power of ten, so 250 / 100 =
    // 2.5 becomes 5.
    const std::vector<std::pair<double, R>> ranges{{250, {125, 375, 5}},  {1234, {600, 1860, 20}}, {42, {21, 63, 0.5}},
                                                   {-50, {-75, -25, 0.5}}, {0.4, {0, 1, 0.01}},    {-0.3, {-1, 0, 0.01}},
                                                   {0, {0, 1, 0.01}},      {1, {0, 1, 0.01}}};
    for (const auto& [v, want] : ranges) {
        const auto got = WhatIfMath::defaultRange(v);
        EXPECT_NEAR(got.min, want.min, 1e-9) << v;
        EXPECT_NEAR(got.max, want.max, 1e-9) << v;
        EXPECT_NEAR(got.step, want.step, 1e-12) << v;
    }
    struct Snap { double x, a, b, s, want; };
    // The grid starts at the minimum, not at zero: 1.0 with minimum 0.25 and step 0.5 lies 1.5
    // steps in, rounds up to 2 and gives 1.25. Results are clamped, so 12 becomes 10, and NaN
    // becomes the minimum. A reversed range or a negative step returns the value unchanged.
    for (const auto& c : std::vector<Snap>{{3.14159, 0, 10, 0.01, 3.14}, {7.26, 0, 10, 0.5, 7.5}, {147.3, 125, 375, 5, 145},
                                          {2.125, 2, 3, 0.25, 2.25}, {12, 0, 10, 0.01, 10}, {NAN, 0, 10, 1, 0},
                                          {3.3, 10, 0, 0, 3.3}, {3.3, 0, 10, -1, 3.3}, {1.0, 0.25, 10, 0.5, 1.25}})
        EXPECT_DOUBLE_EQ(WhatIfMath::snap(c.x, c.a, c.b, c.s), c.want) << c.x << " step " << c.s;
    // A step of 0 falls back to a hundredth of the span, here 10 / 100.
    EXPECT_DOUBLE_EQ(WhatIfMath::stepSize({0, {}, 0, 10, 0, 0}), 0.1);
    // With both ends at 5 the span is 0, and a hundredth of it would never move the value, so a
    // fixed 0.01 is used.
    EXPECT_DOUBLE_EQ(WhatIfMath::stepSize({0, {}, 5, 5, 5, 0}), 0.01);
    // A comma or a point may be the decimal mark, and spaces are dropped, including the no-break
    // space. That literal is split in two because the hex escape would otherwise swallow the digit
    // 7. The words "inf" and "nan", which the standard parsing functions accept, are refused.
    for (const auto& [text, want] : std::vector<std::pair<std::string, std::optional<double>>>{
             {"1,5", 1.5}, {"1 000", 1000}, {" 2.50 ", 2.5}, {"\xC2\xA0" "7", 7}, {"-3e2", -300}, {"+4", 4},
             {"abc", std::nullopt}, {"", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt}})
        EXPECT_EQ(ViewerNumber::parse(text), want) << text;
    // Shown with at most eight significant digits, without an exponent or grouping, in the locale's decimal
    // point.
    struct Case {
        double v;
        const char* point;
        std::string want;
    };
    // Digits past the eighth are rounded away and filled with zeros before the decimal point:
    // 123456789 has nine, so it becomes 123456790.
    for (const auto& c : std::vector<Case>{{0.01, ".", "0.01"},
                                           {1234567.891, ".", "1234567.9"},
                                           {0.30000000000000004, ".", "0.3"},
                                           {2.5, ",", "2,5"},
                                           {123456789, ".", "123456790"},
                                           {250, ".", "250"},
                                           {0, ".", "0"},
                                           {-1.25, ".", "-1.25"},
                                           {0.000012345678912, ".", "0.000012345679"},
                                           {1e20, ".", "100000000000000000000"}})
        EXPECT_EQ(ViewerNumber::format(c.v, c.point), c.want) << c.v;
}

TEST(ChartViewerModel, WhatIfTargetsTypedAndStepped) {
    Viewing f({"Data", "Q1 plan"});
    // Puts a number, a formula and a text side by side on the second sheet, one for each answer
    // the target check can give.
    f.table({{"250", "=A1*2", "text"}}, 1);
    struct Case { std::string text; bool ok; std::string message; };
    const std::string notCell = "Enter a single cell such as H2 or Sales!H2.", notNumber = "Pick a cell that contains a number, not a formula.";
    // Sheet names match without regard to case, and dollar signs, a leading equals sign and a
    // one-cell range are accepted. A bare B2 must mean Data here, since the same cell on the other
    // sheet is blank and would be refused like Z99. Text that does not name one existing cell gets
    // the first message; a cell without a plain number gets the second.
    for (const auto& c : std::vector<Case>{{"'q1 plan'!$a$1", true, ""}, {"B2", true, ""}, {"=B3:B3", true, ""},
                                          {"B2:B3", false, notCell}, {"Nowhere!B2", false, notCell}, {"", false, notCell},
                                          {"'Q1 plan'!B1", false, notNumber}, {"'Q1 plan'!C1", false, notNumber},
                                          {"Z99", false, notNumber}}) {
        EXPECT_EQ(f.model().setWhatIfTarget(c.text), c.ok) << c.text;
        // The model holds no message after a success; value_or lets that compare equal to the
        // empty string in the table.
        EXPECT_EQ(f.model().whatIfMessage.get().value_or(""), c.message) << c.text;
    }
    ASSERT_TRUE(f.model().setWhatIfTarget("'Q1 plan'!A1"));
    // The name is written back in the sheet's own spelling, with quotes because it contains a
    // space.
    EXPECT_EQ(f.model().whatIfTargetText(), "'Q1 plan'!A1");
    const auto t = *f.model().whatIf.get();
    // Choosing a target also sets the default range and step for its value; 250 gives 125 to 375
    // by 5.
    EXPECT_EQ(std::tuple(t.min, t.max, t.step, t.value), std::tuple(125.0, 375.0, 5.0, 250.0));
    // Each step is one undo step, snapped and clamped to the range.
    EXPECT_TRUE(f.model().stepWhatIf(1));
    EXPECT_TRUE(f.model().stepWhatIf(1));
    // Two steps of 5 from 250.
    EXPECT_EQ(f.session->engine().value(1, 0, 0).asNumber(), 260);
    f.session->undo();
    EXPECT_EQ(f.session->engine().value(1, 0, 0).asNumber(), 255);
    // A range with equal ends is accepted. The cell still holds 255 at this point, and the next
    // step clamps it to 250 while reporting success.
    ASSERT_TRUE(f.model().setWhatIfRange(250, 250, 0));
    EXPECT_TRUE(f.model().stepWhatIf(1));
    EXPECT_EQ(f.session->engine().value(1, 0, 0).asNumber(), 250);
    // The ends of a range must be finite; otherwise the call refuses.
    EXPECT_FALSE(f.model().setWhatIfRange(0, INFINITY, 1));
    f.select("B2");
    EXPECT_TRUE(f.model().useActiveCellForWhatIf());
    EXPECT_EQ(f.model().whatIfTargetText(), "Data!B2");
    f.model().clearWhatIf();
    EXPECT_FALSE(f.model().whatIf.get());
}

TEST(ChartLinking, SourceCells) {
    using DiduzCharts::DataRef;
    ChartSpec spec;
    DiduzCharts::SeriesSpec a, b;
    a.values = DataRef::range("Data", ChartsFixture::range("B2:B5"));
    a.close = DataRef::range("Data", ChartsFixture::range("E2:E5"));
    b.values = DataRef::literal({1, 2, 3});
    spec.series = {a, b};
    const auto shape = [](const DataRef& r) { return r.shape(); };
    struct Case { ChartKind kind; std::int64_t series, point; std::optional<std::string> cell; };
    // Point 2 of B2:B5 is B4, while point 4 and point -1 lie outside it. Literal values have no
    // cell, and neither has a histogram bin, which stands for several values. A pie reads the
    // first series whatever index it is given: series 1 is literal, yet the answer is B3. A
    // candlestick links to its close value, hence column E.
    for (const auto& c : std::vector<Case>{{ChartKind::line, 0, 2, "Data!B4"},      {ChartKind::line, 0, 4, std::nullopt},
                                          {ChartKind::line, 1, 0, std::nullopt},  {ChartKind::histogram, 0, 0, std::nullopt},
                                          {ChartKind::pie, 1, 1, "Data!B3"},       {ChartKind::candlestick, 0, 0, "Data!E2"},
                                          {ChartKind::column, 2, 0, std::nullopt}, {ChartKind::column, 0, -1, std::nullopt}}) {
        spec.kind = c.kind;
        const auto got = ChartLinking::sourceCell(spec, c.series, c.point, shape);
        EXPECT_EQ(got ? std::optional(got->text()) : std::nullopt, c.cell) << static_cast<int>(c.kind) << " " << c.point;
    }
    spec.kind = ChartKind::heatmap;
    spec.series = {a};
    spec.series[0].values = DataRef::range("Q1 plan", ChartsFixture::range("B2:E4"));
    // Point 5 with four columns is row 5 / 4 = 1 and column 5 % 4 = 1, both counted from B2, which
    // gives C3.
    EXPECT_EQ(ChartLinking::sourceCell(spec, 0, 5, shape)->text(), "'Q1 plan'!C3");  // row by row through 3 × 4
}

TEST(ChartViewerModel, ClickedPointLinksItsCellPastHiddenSeries) {
    Viewing f;
    // Hiding stored series 0 shifts the drawn indexes, so drawn series 0 is now stored series 1.
    f.model().toggleSeries(0);
    const auto frame = f.model().frame({600, 400}, false);
    ASSERT_TRUE(frame);
    const auto& items = std::get<DiduzCharts::ChartScene>(frame->scene).layout.hitItems;
    const auto it = std::ranges::find_if(items, [](const auto& i) { return i.seriesIndex == 0 && i.pointIndex == 2; });
    ASSERT_NE(it, items.end());
    // A copy, because the index is changed further down and the frame's own items must stay as
    // drawn.
    auto item = *it;  // the first drawn series is stored series 1 (South)
    // The frame is passed along because the item's series index is meaningful just for the frame
    // it was drawn in. Point 2 of South, counted from C2, is C4.
    ASSERT_TRUE(f.model().link(item, *frame));
    EXPECT_EQ(f.model().linked.get()->text(), "Data!C4 = 11");
    EXPECT_EQ(f.session->statusMessage.get(), std::optional<std::string>("Data!C4 = 11"));
    // Opens a pane first, so that the check below can tell that revealing the cell closes it.
    f.session->studioPane.set(std::string("chart-view"));
    f.model().revealLinked();
    EXPECT_FALSE(f.session->studioPane.get());
    EXPECT_EQ(f.session->selection().primary(), ChartsFixture::range("C4"));
    // No drawn series has this index. The failed link also clears the earlier one, so a reveal
    // cannot jump to a cell that no longer matches the click.
    item.seriesIndex = 5;
    EXPECT_FALSE(f.model().link(item, *frame));
    EXPECT_FALSE(f.model().linked.get());
    EXPECT_EQ(f.session->statusMessage.get(), std::optional<std::string>("This mark summarises several cells."));
}

TEST(ChartPickerModel, SuggestionsCardsAndStaleThumbnails) {
    ChartsFixture f;
    f.table(FeatureChartsTest::sales);
    f.select("B3");
    auto m = ChartPickerModel::make(f.session);
    // One selected cell grows to the whole table; five rows less the header leave four points.
    EXPECT_EQ(m->summary(), "Data!A1:C5 \u2014 4 points, 2 series");
    EXPECT_FALSE(m->suggested().empty());
    EXPECT_LE(m->suggested().size(), 8u);
    ASSERT_EQ(m->families().size(), 7u);
    // The full list holds the suggestions followed by 21 cards from the seven families.
    EXPECT_EQ(m->all().size(), m->suggested().size() + 21);
    EXPECT_EQ(m->selectedID(), std::optional(m->suggested().front().id));
    EXPECT_TRUE(m->canInsert());
    m->renderThumbnails();
    m->setFirstRowIsHeader(false);  // a rebuild: the first round's pictures are dropped when they arrive
    // The generation goes up with each rebuild and tells pictures of the current cards from those
    // still arriving for the previous ones.
    EXPECT_EQ(m->generation(), 2);
    // Pictures arrive later, so the test keeps running the loop until each card has one.
    // renderThumbnails is not called again, so the rebuild has to bring its own round.
    ASSERT_TRUE(f.runUntil([&] { return m->thumbnails().size() == m->all().size(); }, 20));
    const auto inserted = m->insert();
    ASSERT_TRUE(inserted);
    EXPECT_EQ(f.objects().size(), 1u);

    ChartsFixture empty;
    // The cells hold text but no numbers, and that already counts as empty for charting.
    empty.table({{"a"}, {"b"}});
    auto e = ChartPickerModel::make(empty.session);
    EXPECT_EQ(e->summary(), "The selection is empty.");
    EXPECT_TRUE(e->suggested().empty());
    // With no usable data the family cards are still offered, but drawn from sample values. None
    // is selected, so insert has nothing to place.
    for (const auto& c : e->all()) EXPECT_TRUE(c.isSample) << c.id;
    EXPECT_FALSE(e->selectedID());
    EXPECT_FALSE(e->insert());
    // Index 12 is valid because the 21 family cards remain even without suggestions. A thumbnail
    // loses its title and legend.
    const auto thumb = ChartPickerModel::thumbnailSpec(e->all()[12].spec, true);
    EXPECT_TRUE(thumb.title.empty());
    EXPECT_EQ(thumb.legend.position, DiduzCharts::LegendPosition::none);
}

TEST(ChartEdits, SeriesOperationsOnATableOfKinds) {
    ChartsFixture f;
    f.table({{"Month", "North", "South", "East"}, {"Jan", "1", "2", "3"}, {"Feb", "4", "5", "6"}});
    auto d = ChartBuilder::detect({0, ChartsFixture::range("A1:D3")}, f.session->workbook()).value();
    // The block is wider than deep and would be read with its rows as series. Forcing columns
    // gives North, South and East.
    d.seriesInRows = false;
    using F = ChartEdits::Field;
    struct Case {
        ChartKind kind;
        std::size_t series;
        std::vector<F> fields;
        bool secondary;
    };
    // The fields depend on the series index as well as the kind: the first candlestick series
    // holds the four prices, a later one plain values.
    for (const Case& c : {Case{ChartKind::line, 0, {F::values, F::x, F::categories}, true},
                          Case{ChartKind::column, 0, {F::values, F::categories}, true},
                          Case{ChartKind::scatter, 0, {F::values, F::x}, true},
                          Case{ChartKind::bubble, 0, {F::values, F::x, F::size}, false},
                          Case{ChartKind::candlestick, 0, {F::open, F::high, F::low, F::close}, false},
                          Case{ChartKind::candlestick, 1, {F::values}, false},
                          Case{ChartKind::heatmap, 0, {F::values}, false},
                          Case{ChartKind::pie, 0, {F::values, F::categories}, false},
                          Case{ChartKind::combo, 0, {F::values, F::categories}, true}}) {
        EXPECT_EQ(ChartEdits::fields(c.kind, c.series), c.fields) << DiduzCharts::displayName(c.kind);
        EXPECT_EQ(ChartEdits::hasSecondaryAxis(c.kind), c.secondary) << DiduzCharts::displayName(c.kind);
    }
    ChartSpec spec = ChartBuilder::spec(ChartKind::column, d);
    // Removes East, so that two series are left and the additions below are easy to count.
    spec.series.pop_back();
    const auto& wb = f.session->workbook();
    // The name is looked up in three stages: the referenced cell, then the literal name, then a
    // numbered default. The next lines take these away one by one; index 1 ends as "Series 2",
    // counted from one.
    EXPECT_EQ(ChartEdits::displayName(spec, 1, &wb), "South");  // the name cell
    spec.series[1].name = "Southern";
    spec.series[1].nameRef.reset();
    EXPECT_EQ(ChartEdits::displayName(spec, 1, &wb), "Southern");
    spec.series[1].name.clear();
    EXPECT_EQ(ChartEdits::displayName(spec, 1, &wb), "Series 2");
    // From a block of cells: the numeric columns become series with fresh ids.
    EXPECT_EQ(ChartEdits::addSeries(spec, {0, ChartsFixture::range("A1:A3")}, wb), 0u);  // text only
    // A block wider than deep reads its rows as series.
    EXPECT_EQ(ChartEdits::addSeries(spec, {0, ChartsFixture::range("A1:D3")}, wb), 2u);
    ASSERT_EQ(spec.series.size(), 4u);
    EXPECT_EQ(text(spec.series.back().values), "Data!B3:D3");
    // Moves find a series by id, so an added series that shared one would make them ambiguous.
    EXPECT_NE(spec.series[2].id, spec.series[0].id);
    // Leaves two column series and one row series, the mixture that the switch below must refuse.
    spec.series.resize(3);
    EXPECT_FALSE(ChartEdits::canMove(spec, spec.series[0].id, -1));
    // Moving a series to the place it already has counts as no change and returns false.
    EXPECT_FALSE(ChartEdits::moveSeries(spec, spec.series[0].id, 0));
    const auto first = spec.series[0].id;
    ASSERT_TRUE(ChartEdits::moveSeries(spec, first, 2));
    EXPECT_EQ(spec.series[2].id, first);
    ChartSpec unswitched = spec;  // columns and a row: not one block read one way
    EXPECT_FALSE(ChartEdits::switchRowsColumns(unswitched));
    // Starts again from columns alone; without East the values form the block B2:C3, which can be
    // read either way.
    spec.series = ChartBuilder::spec(ChartKind::column, d).series;
    spec.series.pop_back();
    ASSERT_TRUE(ChartEdits::switchRowsColumns(spec));  // B2:B3 and C2:C3 read as rows
    ASSERT_EQ(spec.series.size(), 2u);
    EXPECT_EQ(text(spec.series[0].values), "Data!B2:C2");
    EXPECT_FALSE(ChartEdits::usesSecondary(spec));
    // The series has no error bars yet. Setting the reference creates them and makes them custom,
    // since only that kind would draw the given values.
    ChartEdits::setRef(spec.series[0], F::errorPlus, DiduzCharts::DataRef::literal({1, 2}));
    ASSERT_TRUE(spec.series[0].errorBars);
    EXPECT_EQ(spec.series[0].errorBars->kind, DiduzCharts::ErrorBarKind::custom);
    EXPECT_TRUE(ChartEdits::ref(spec.series[0], F::errorPlus));
}

TEST(ViewportMath, ZoomKeepsTheValueUnderThePointerOnBothValueAxes) {
    const Drawn d(twoAxes());
    ASSERT_TRUE(d.layout.y2Axis);
    const auto before = *d.layout.viewport();
    const Point p = d.quarter();
    // The viewport is computed from the layout alone; the model, which decides when to drop it, is
    // not involved.
    const auto v = ViewportMath::zoom(d.layout, 2, p).value();
    EXPECT_NEAR(width(v.x), width(before.x) / 2, 1e-9);
    EXPECT_NEAR(width(v.y), width(before.y) / 2, 1e-9);
    EXPECT_NEAR(width(v.y2), width(before.y2) / 2, 1e-9);  // the secondary axis zooms with the primary
    // Drawn with the new viewport, the same data lies under the pointer on every axis.
    const Drawn zoomed(twoAxes(), v);
    EXPECT_NEAR(zoomed.at(p).first, d.at(p).first, 1e-9);
    EXPECT_NEAR(zoomed.at(p).second, d.at(p).second, 1e-9);
    // The tolerance is looser because values on this axis run into the thousands.
    EXPECT_NEAR(zoomed.at(p, SeriesAxis::secondary).second, d.at(p, SeriesAxis::secondary).second, 1e-6);

    // Factors that are not finite and positive, and ranges narrower than the limit, give nothing.
    for (const double bad : {0.0, -2.0, double(INFINITY), double(NAN), 1e13}) EXPECT_FALSE(ViewportMath::zoom(d.layout, bad, p)) << bad;
    ChartSpec pie = columns(1);
    pie.kind = ChartKind::pie;
    EXPECT_FALSE(ViewportMath::zoom(Drawn(pie).layout, 2, {300, 200}));  // no axes
}

TEST(ViewportMath, PanMovesBothValueAxesAndLogAxesByRatios) {
    const Drawn d(twoAxes());
    // Moves right and down by different amounts, so swapped axes or a wrong sign would show.
    const Point from = d.centre(), to{from.x + 60, from.y + 40};
    const auto v = ViewportMath::pan(d.layout, from, to).value();
    const Drawn panned(twoAxes(), v);
    for (const auto axis : {SeriesAxis::primary, SeriesAxis::secondary}) {
        // What lay under the starting point must lie under the end point, so the data follows the
        // pointer on both axes.
        EXPECT_NEAR(panned.at(to, axis).first, d.at(from, axis).first, 1e-6);
        EXPECT_NEAR(panned.at(to, axis).second, d.at(from, axis).second, 1e-6);
    }
    EXPECT_NEAR(width(v.y2), width(d.layout.viewport()->y2), 1e-9);

    // On a logarithmic axis a zoom narrows the ranges' ratio and a pan multiplies both ends.
    ChartSpec logs = columns(1);
    // Values spread over four decades. The lower end has to be positive, as asserted below, since
    // the checks take logarithms of it.
    logs.series[0] = series("Cells", {10, 1000, 100000});
    logs.yAxis.scale = DiduzCharts::AxisScale::log10;
    const Drawn l(logs);
    const auto y = *l.layout.viewport()->y;
    ASSERT_GT(y.first, 0);
    const Point c = l.centre();
    const auto z = ViewportMath::zoom(l.layout, 2, c).value();
    // Zooming by 2 halves the logarithm of the ratio: a range of 10 to 100000, with ratio 10000,
    // would come out with ratio 100.
    EXPECT_NEAR(std::log(z.y->second / z.y->first), std::log(y.second / y.first) / 2, 1e-9);
    const double under = l.at(c).second;
    EXPECT_NEAR(std::log(under / z.y->first) / std::log(z.y->second / z.y->first),
                std::log(under / y.first) / std::log(y.second / y.first), 1e-9);  // the anchor keeps its place
    const auto p = ViewportMath::pan(l.layout, c, {c.x, c.y - 50}).value();
    // Both ends are multiplied by the same factor, so their ratio is unchanged although their
    // difference is not.
    EXPECT_NEAR(p.y->second / p.y->first, y.second / y.first, 1e-9);
    EXPECT_LT(p.y->first, y.first);  // dragging up shows lower values
}

TEST(ViewportMath, RubberBandCoversAndBake) {
    const Drawn d(twoAxes());
    const auto& plot = d.layout.plotRect;
    // A negative width and height mean a drag that ended above and to the left of its start. The
    // rectangle must be put in order first, or the ranges would come out reversed.
    const DiduzCharts::Rect band{plot.maxX() - 100, plot.maxY() - 20, -150, -120};  // drawn up and to the left
    const auto v = ViewportMath::zoom(d.layout, band, 6).value();
    // The same band as ordered corners: 100 + 150 = 250 from the right edge and 20 + 120 = 140
    // from the bottom. The bottom left corner holds the low values, because layout y grows
    // downwards.
    const Point lo{plot.maxX() - 250, plot.maxY() - 20}, hi{plot.maxX() - 100, plot.maxY() - 140};
    EXPECT_NEAR(v.x->first, d.at(lo).first, 1e-9);
    EXPECT_NEAR(v.x->second, d.at(hi).first, 1e-9);
    EXPECT_NEAR(v.y->first, d.at(lo).second, 1e-9);
    EXPECT_NEAR(v.y2->first, d.at(lo, SeriesAxis::secondary).second, 1e-6);
    EXPECT_NEAR(v.y2->second, d.at(hi, SeriesAxis::secondary).second, 1e-6);
    // Too thin either way, or wholly outside the plot: nothing.
    EXPECT_FALSE(ViewportMath::zoom(d.layout, {plot.minX() + 10, plot.minY() + 10, 5, 100}, 6));
    EXPECT_FALSE(ViewportMath::zoom(d.layout, {plot.minX() + 10, plot.minY() + 10, 100, 5}, 6));
    EXPECT_FALSE(ViewportMath::zoom(d.layout, {plot.maxX() + 10, plot.minY(), 100, 100}, 6));

    struct Covers { ChartViewport a, b; bool covers; };
    const ChartViewport whole{Range{0, 10}, Range{0, 100}, Range{0, 1}};
    // The first viewport covers the second when its x and y ranges enclose the other's. An axis
    // absent on one side does not count against it, while NaN fails because comparisons with it
    // are false.
    for (const auto& k : std::vector<Covers>{{whole, {Range{2, 3}, Range{0, 100}, Range{-5, 5}}, true},  // y2 ignored
                                             {whole, {Range{-1, 3}, Range{0, 100}, {}}, false},
                                             {whole, {{}, Range{0, 101}, {}}, false},
                                             {{{}, Range{0, 100}, {}}, {Range{-50, 50}, Range{1, 2}, {}}, true},  // absent on one side
                                             {whole, {Range{NAN, 3}, Range{0, 1}, {}}, false}})
        EXPECT_EQ(ViewportMath::covers(k.a, k.b), k.covers);
    // At 1e6 a width of 1e-6 is a trillionth of the values and is refused; a width of 1 is a
    // millionth and is accepted.
    EXPECT_FALSE(ViewportMath::valid({Range{1e6, 1e6 + 1e-6}, {}, {}}));
    EXPECT_TRUE(ViewportMath::valid({Range{1e6, 1e6 + 1}, {}, {}}));

    // Baking: a category x axis takes no bounds; a secondary range makes the spec's secondary axis.
    ChartSpec mixed = columns();
    mixed.series[1].axis = SeriesAxis::secondary;
    const Drawn m(mixed);
    ASSERT_TRUE(m.layout.y2Axis);
    // The layout makes a secondary axis from the series' choice alone, while the spec has none.
    // Baking must create it there before it can store bounds.
    ASSERT_FALSE(mixed.y2Axis);
    ViewportMath::bake(ChartViewport{Range{0, 1}, Range{5, 9}, Range{11, 13}}, mixed, m.layout);
    // The x range 0 to 1 was passed in but is dropped, since the categories have no numeric scale
    // to bound.
    EXPECT_FALSE(mixed.xAxis.min || mixed.xAxis.max);
    EXPECT_EQ(mixed.yAxis.min, 5);
    EXPECT_EQ(mixed.yAxis.max, 9);
    ASSERT_TRUE(mixed.y2Axis);
    EXPECT_EQ(mixed.y2Axis->min, 11);
    EXPECT_EQ(mixed.y2Axis->max, 13);
    const ChartSpec untouched = mixed;
    ViewportMath::bake(std::nullopt, mixed, m.layout);
    EXPECT_EQ(mixed, untouched);
}

TEST(SeriesVisibility, HiddenSeriesKeepTheirColoursAndOneAlwaysStays) {
    const ChartSpec three = columns(3);
    const auto [spec, map] = SeriesVisibility::apply(three, {1});
    ASSERT_EQ(spec.series.size(), 2u);
    // Maps drawn indexes back to stored ones: the second series drawn is stored series 2. Linking
    // a clicked mark to its cell depends on this kind of step back.
    EXPECT_EQ(map, (std::vector<std::int64_t>{0, 2}));
    EXPECT_EQ(spec.series[0].style.color, three.theme.color(0));
    // The colour is written into the series' style. Otherwise East, now second, would take the
    // theme's second colour and change when South is hidden.
    EXPECT_EQ(spec.series[1].style.color, three.theme.color(2));
    EXPECT_TRUE(spec.legend.showForSingleSeries);
    const std::vector<std::int64_t> all{0, 1, 2};
    // Hiding nothing, hiding everything and hiding an index that does not exist return the chart
    // as it was, with each index mapped to itself.
    for (const auto& hidden : std::vector<std::set<std::int64_t>>{{}, {0, 1, 2}, {7}})
        EXPECT_EQ(SeriesVisibility::apply(three, hidden), std::pair(three, all));
    // For these kinds the hidden set is ignored, even when it names a series that exists.
    for (const auto kind : {ChartKind::pie, ChartKind::treemap, ChartKind::heatmap}) {
        ChartSpec other = three;
        other.kind = kind;
        EXPECT_FALSE(SeriesVisibility::canToggle(kind));
        EXPECT_EQ(SeriesVisibility::apply(other, {1}).first, other);
    }
    ChartSpec coloured = three;
    coloured.series[1].style.color = DiduzCore::RGBA(0x112233FF);
    EXPECT_EQ(SeriesVisibility::color(coloured, 1), DiduzCore::RGBA(0x112233FF));
    // An index past the last series falls back to the theme's colour for that index and does not
    // read outside the list.
    EXPECT_EQ(SeriesVisibility::color(coloured, 9), three.theme.color(9));
}

namespace {

// A bare mark with its shape and anchor at the origin, for checks where position plays no part.
ChartHitItem hit(std::int64_t series, std::int64_t point, std::optional<double> x, std::optional<double> y, std::string label = {}) {
    return {series, point, ChartHitItem::PointShape{{0, 0}, 3}, x, y, std::move(label), {0, 0}};
}

// Flattens a tooltip into comparable strings, with the title first. A star marks an emphasised row
// and a hash one that carries a colour, so "Count=12* #" has both.
std::vector<std::string> lines(const ChartTooltip& t) {
    std::vector<std::string> out{t.title};
    for (const auto& r : t.rows) out.push_back(r.name + "=" + r.value + (r.emphasized ? "*" : "") + (r.color ? " #" : ""));
    return out;
}

}  // namespace

TEST(ChartTooltip, RowsOfEachKind) {
    const auto& en = DiduzFormat::FormatLocale::enUS();
    DiduzCharts::ChartData data;
    data.series.resize(2);
    data.series[0].name = "Heights";
    data.series[1].name = "Weights";
    // Just the values above zero count towards a pie's total, so 4 out of 4 gives the 100.0%
    // expected below.
    data.series[0].values = {4, 0, -2};
    data.series[1].size = {std::nullopt, 3.5};
    // Two labels for three matrix columns, so the third column has to fall back to its number.
    data.categories = {"Mon", "Tue"};
    data.rowLabels = {"North", "South"};
    data.matrix = {{1, 2, 3}, {4, 5, 6}};
    // An empty layout is enough, because the item is handed over directly and need not be found.
    const DiduzCharts::ChartLayout none;
    struct Case {
        ChartKind kind;
        ChartHitItem item;
        std::vector<std::string> expected;
    };
    // Matrix marks number their cells row by row, three to a row: point 5 is row 1, column 2, and
    // point 7 is row 2, column 1. The value comes from the item, so point 7 shows 8 although the
    // matrix has no third row. A mark without a label falls back to its x value or to the series
    // name.
    const std::vector<Case> cases{
        {ChartKind::histogram, hit(0, 2, 7.5, 12, "5 – 10"), {"Heights", "Bin=5 – 10", "Count=12* #"}},
        {ChartKind::histogram, hit(0, 2, 7.5, 12), {"Heights", "Bin=7.5", "Count=12* #"}},
        {ChartKind::boxPlot, hit(1, 0, {}, 61.25, "Group B"), {"Group B", "Median=61.25* #"}},
        {ChartKind::violin, hit(1, 3, {}, 99), {"Weights", "Outlier=99* #"}},
        {ChartKind::density, hit(0, 40, 1.5, 0.25), {"Heights", "Value=1.5", "Density=0.25* #"}},
        {ChartKind::heatmap, hit(0, 5, {}, 6), {"South \u00B7 Column 3", "Value=6*"}},
        {ChartKind::contour, hit(0, 7, {}, 8), {"Row 3 \u00B7 Tue", "Value=8*"}},  // beyond the row labels
        {ChartKind::pie, hit(0, 0, {}, 4), {"Mon", "Value=4*", "Share=100.0%"}},
        {ChartKind::bubble, hit(1, 1, 2, 3), {"Weights", "x=2", "y=3* #", "Size=3.5"}},
        {ChartKind::bubble, hit(1, 0, 2, 3), {"Weights", "x=2", "y=3* #"}},  // no size for the point
        {ChartKind::waterfall, hit(0, 1, {}, -3), {"Tue", "Heights=-3*"}},
    };
    for (const auto& c : cases) {
        // The spec's own names are North and South, yet Heights and Weights are expected: tooltips
        // take names from the resolved data.
        ChartSpec spec = columns(2);
        spec.kind = c.kind;
        EXPECT_EQ(lines(ChartTooltip::make(spec, data, none, c.item, std::nullopt, en)), c.expected)
            << DiduzCharts::toString(c.kind);
    }
    // The histogram's measure follows its normalisation; a scatter with two series says "y" despite a title.
    ChartSpec spec = columns(2);
    spec.kind = ChartKind::histogram;
    spec.options.histogramNormalization = DiduzCharts::HistogramNormalization::probability;
    EXPECT_EQ(ChartTooltip::make(spec, data, none, hit(0, 0, 1, 0.5), std::nullopt, en).rows[1].name, "Probability");
    spec.kind = ChartKind::scatter;
    spec.yAxis.title = "Metres";
    EXPECT_EQ(ChartTooltip::make(spec, data, none, hit(0, 0, 1, 2), std::nullopt, en).rows[1].name, "y");
    // With one series left, the axis title describes it without doubt and replaces the plain "y".
    spec.series.resize(1);
    EXPECT_EQ(ChartTooltip::make(spec, data, none, hit(0, 0, 1, 2), std::nullopt, en).rows[1].name, "Metres");
    // A pie whose values are all 0 or below has no share.
    spec.kind = ChartKind::pie;
    // The total of positive values is 0 and cannot be divided by, so the share row is left out and
    // the value row stands alone.
    data.series[0].values = {0, -1};
    EXPECT_EQ(ChartTooltip::make(spec, data, none, hit(0, 0, {}, 0), std::nullopt, en).rows.size(), 1u);
    // Numbers are written in the user's locale.
    spec.kind = ChartKind::density;
    EXPECT_EQ(ChartTooltip::make(spec, data, none, hit(0, 0, 1.5, 1234.5), std::nullopt,
                                 DiduzFormat::FormatLocale::forIdentifier("de_DE")).rows[0].value, "1,5");
}

TEST(ChartTooltip, CategoryChartsListEverySeriesAtTheCategory) {
    const Drawn d(columns(3));
    // South in February. The values are equal in that month, so the star below can come just from
    // which bar was pointed at.
    const auto* feb = d.layout.item(1, 1);
    ASSERT_TRUE(feb);
    const auto t = ChartTooltip::make(d.spec, d.data, d.layout, feb->anchor, 28, DiduzFormat::FormatLocale::enUS()).value();
    EXPECT_EQ(lines(t), (std::vector<std::string>{"Feb", "North=14 #", "South=14* #", "East=14 #"}));
    EXPECT_EQ(t.primary, *feb);
    ASSERT_EQ(t.items.size(), 3u);
    EXPECT_EQ(t.items[0].seriesIndex, 0);
    // The row's colour must match the legend, or the reader could not tell the series apart.
    EXPECT_EQ(t.rows[0].color, d.layout.legend[0].color);
    EXPECT_EQ(t.text(), "Feb\nNorth: 14\nSouth: 14\nEast: 14");
    // Between the bars, inside the plot, the nearest category still answers; far outside nothing does.
    EXPECT_TRUE(ChartTooltip::make(d.spec, d.data, d.layout, {feb->anchor.x + 3, d.layout.plotRect.minY() + 2}, 28,
                                   DiduzFormat::FormatLocale::enUS()));
    EXPECT_FALSE(ChartTooltip::make(d.spec, d.data, d.layout, {2, 2}, 28, DiduzFormat::FormatLocale::enUS()));
    // One series: nothing is emphasised. A tooltip without a title reads from its first row.
    const Drawn one(columns(1));
    const auto single = ChartTooltip::make(one.spec, one.data, one.layout, *one.layout.item(0, 0), std::nullopt,
                                           DiduzFormat::FormatLocale::enUS());
    EXPECT_FALSE(single.rows.at(0).emphasized);
    // An empty title adds no blank line, and a row without a name prints its value without a
    // colon.
    ChartTooltip untitled{"", {{std::nullopt, "", "7", false}, {std::nullopt, "Share", "50%", false}}, single.primary, {}};
    EXPECT_EQ(untitled.text(), "7\nShare: 50%");
}

TEST(ChartInspection, TooltipPlacementAndCaps) {
    const auto& measure = threadMeasurer();
    ChartTooltip t{"Feb", {{DiduzCore::RGBA(0xFF0000FF), "North", "14", true}}, hit(0, 1, {}, 14), {}};
    // The helper puts marks at the origin, so the anchor and shape are moved together to where the
    // test needs them.
    t.primary.anchor = {200, 150};
    t.primary.shape = ChartHitItem::PointShape{{200, 150}, 4};
    t.items = {t.primary};
    const DiduzCharts::Rect bounds{0, 0, 600, 400};
    const auto box = ChartInspection::tooltipBox(t, {200, 150}, bounds, measure);
    EXPECT_EQ(box.x, 216);  // right of the point
    // The box is 54 high, so it starts at 150 - 12 - 54 = 84.
    EXPECT_EQ(box.y, 150 - 12 - box.height);  // above it
    // One line of 17 for the title, one for the row, and 20 around them.
    EXPECT_EQ(box.height, 17 + 20 + 17);
    const auto right = ChartInspection::tooltipBox(t, {590, 150}, bounds, measure);
    // A box starting at 590 + 16 would pass the right bound of 600, so it ends 16 to the left of
    // the point instead.
    EXPECT_EQ(right.maxX(), 590 - 16);  // flipped to the left near the right edge
    const auto top = ChartInspection::tooltipBox(t, {200, 10}, bounds, measure);
    // Above the point it would start at 10 - 12 - 54 = -56, outside the bounds, so it goes 16
    // below.
    EXPECT_EQ(top.y, 26);  // below the point near the top edge
    // Even for a point outside the bounds the box keeps at least 6 from the edges.
    const auto corner = ChartInspection::tooltipBox(t, {-50, -50}, bounds, measure);
    EXPECT_GE(corner.x, 6);
    EXPECT_GE(corner.y, 6);
    // Fifteen rows show twelve and a "more" line; a long title is cut to 43 characters and an ellipsis.
    ChartTooltip many = t;
    many.rows.assign(15, t.rows[0]);
    // Twelve rows, the padding, the title and the extra line: 204 + 20 + 17 + 17 = 258.
    EXPECT_EQ(ChartInspection::tooltipBox(many, {200, 390}, bounds, measure).height, 17 * 12 + 20 + 17 + 17);
    ChartTooltip shortTitle = t, longTitle = t;
    shortTitle.title = std::string(43, 'W') + "\u2026";
    // Comparing widths shows the cut without knowing the font: 50 letters must measure the same as
    // 43 and an ellipsis.
    longTitle.title = std::string(50, 'W');
    EXPECT_EQ(ChartInspection::tooltipBox(longTitle, {200, 300}, bounds, measure).width,
              ChartInspection::tooltipBox(shortTitle, {200, 300}, bounds, measure).width);

    // Where the box goes: the anchor with a keyboard focus or no pointer; the pointer over a bar; the
    // anchor's x and the pointer's y for an aligned tooltip.
    const Point pointer{230, 170};
    EXPECT_EQ(ChartInspection::tooltipPoint(t, true, pointer), t.primary.anchor);
    EXPECT_EQ(ChartInspection::tooltipPoint(t, false, std::nullopt), t.primary.anchor);
    // A small point holds the tooltip at its anchor even while the pointer moves nearby.
    EXPECT_EQ(ChartInspection::tooltipPoint(t, false, pointer), t.primary.anchor);
    ChartTooltip bar = t;
    bar.primary.shape = ChartHitItem::RectShape{{190, 150, 20, 100}};
    EXPECT_EQ(ChartInspection::tooltipPoint(bar, false, pointer), pointer);
    ChartTooltip aligned = t;
    // A second item makes the tooltip an aligned one, which takes x = 200 from the anchor and y =
    // 170 from the pointer.
    aligned.items.push_back(hit(1, 1, {}, 9));
    EXPECT_EQ(ChartInspection::tooltipPoint(aligned, false, pointer), (Point{200, 170}));
}
