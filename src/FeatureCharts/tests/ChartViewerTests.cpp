// The viewer model (viewport, hidden series, what-if target), the picker model and the chart edits.

#include <gtest/gtest.h>

#include "DiduzCharts/Render/ChartRenderer.hpp"
#include "FeatureCharts/Core/ChartEditor.hpp"
#include "FeatureCharts/Core/ChartFormat.hpp"
#include "FeatureCharts/Core/ChartsState.hpp"
#include "FeatureCharts/Inspector/ChartEdits.hpp"
#include "FeatureCharts/Picker/ChartPickerModel.hpp"
#include "FeatureCharts/Viewer/ChartViewerModel.hpp"
#include "ChartsFixture.hpp"

using namespace FeatureCharts;
using DiduzCharts::ChartKind;
using FeatureChartsTest::ChartsFixture;

namespace {

struct Viewing : ChartsFixture {
    DiduzCore::SheetObject chart;
    explicit Viewing(std::vector<std::string> sheets = {"Data"}) : ChartsFixture(std::move(sheets)) {
        table(FeatureChartsTest::sales);
        select("B3");
        chart = ChartInsertion::quickInsert(ChartKind::line, *session).value();
        ChartsState::of(*session).viewerObjectID.set(chart.id);
    }
    ChartViewerModel& model() { return ChartViewerModel::of(*session); }
};

std::string text(const std::optional<DiduzCharts::DataRef>& r) { return ChartFormat::text(r, ""); }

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
    f.model().zoomBy(2, {300, 200}, size);
    ASSERT_TRUE(f.model().viewport.get());
    EXPECT_DOUBLE_EQ(f.model().zoom.get(), 2);
    const auto zoomed = *f.model().viewport.get()->y;
    f.model().pan(0, 50, size);
    const auto panned = *f.model().viewport.get()->y;
    EXPECT_GT(panned.first, zoomed.first);  // dragging down shows higher values
    EXPECT_NEAR(panned.second - panned.first, zoomed.second - zoomed.first, 1e-9);
    f.model().zoomBy(0.25, {300, 200}, size);  // below the full view: back to it
    EXPECT_FALSE(f.model().viewport.get());
    EXPECT_DOUBLE_EQ(f.model().zoom.get(), 1);
}

TEST(ChartViewerModel, WhatIfTargetFollowsRowsAndSheets) {
    Viewing f({"Data", "Other"});
    ASSERT_TRUE(f.model().setWhatIfTarget(0, {1, 1}));  // B2 = 10
    EXPECT_FALSE(f.model().setWhatIfTarget(0, {0, 0}));  // text
    ASSERT_TRUE(f.model().setWhatIfRange(0, 100, 1));
    EXPECT_TRUE(f.model().dragWhatIf(20));
    EXPECT_TRUE(f.model().dragWhatIf(30));
    f.model().endWhatIfDrag();
    EXPECT_EQ(f.session->engine().value(0, 1, 1).asNumber(), 30);
    f.session->undo();  // the drag is one step
    EXPECT_EQ(f.session->engine().value(0, 1, 1).asNumber(), 10);

    // A sheet inserted before the target's sheet and rows inserted above the cell: the target follows.
    f.session->perform("Insert Sheet", DiduzUI::MutationOrigin::interface,
                       [&](DiduzCore::CalcEngine& e) { e.addSheet(std::string("First"), 0); });
    f.session->engine().insertRows(1, 0, 3);
    ASSERT_TRUE(f.model().whatIf.get());
    EXPECT_EQ(f.model().whatIf.get()->cell, (DiduzCore::CellRef{4, 1}));
    EXPECT_TRUE(f.model().setWhatIfValue(42));
    EXPECT_EQ(f.session->engine().value(1, 4, 1).asNumber(), 42);
    EXPECT_EQ(f.session->engine().value(0, 4, 1).kind(), DiduzCore::Value::Kind::blank);
    f.session->engine().deleteRows(1, 4, 1);
    EXPECT_FALSE(f.model().whatIf.get());
}

TEST(WhatIfMath, DefaultRangeSnapAndNumbers) {
    using R = WhatIfMath::Range;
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
    for (const auto& c : std::vector<Snap>{{3.14159, 0, 10, 0.01, 3.14}, {7.26, 0, 10, 0.5, 7.5}, {147.3, 125, 375, 5, 145},
                                          {2.125, 2, 3, 0.25, 2.25}, {12, 0, 10, 0.01, 10}, {NAN, 0, 10, 1, 0},
                                          {3.3, 10, 0, 0, 3.3}, {3.3, 0, 10, -1, 3.3}, {1.0, 0.25, 10, 0.5, 1.25}})
        EXPECT_DOUBLE_EQ(WhatIfMath::snap(c.x, c.a, c.b, c.s), c.want) << c.x << " step " << c.s;
    EXPECT_DOUBLE_EQ(WhatIfMath::stepSize({0, {}, 0, 10, 0, 0}), 0.1);
    EXPECT_DOUBLE_EQ(WhatIfMath::stepSize({0, {}, 5, 5, 5, 0}), 0.01);
    for (const auto& [text, want] : std::vector<std::pair<std::string, std::optional<double>>>{
             {"1,5", 1.5}, {"1 000", 1000}, {" 2.50 ", 2.5}, {"\xC2\xA0" "7", 7}, {"-3e2", -300}, {"+4", 4},
             {"abc", std::nullopt}, {"", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt}})
        EXPECT_EQ(ViewerNumber::parse(text), want) << text;
}

TEST(ChartViewerModel, WhatIfTargetsTypedAndStepped) {
    Viewing f({"Data", "Q1 plan"});
    f.table({{"250", "=A1*2", "text"}}, 1);
    struct Case { std::string text; bool ok; std::string message; };
    const std::string notCell = "Enter a single cell such as H2 or Sales!H2.", notNumber = "Pick a cell that contains a number, not a formula.";
    for (const auto& c : std::vector<Case>{{"'q1 plan'!$a$1", true, ""}, {"B2", true, ""}, {"=B3:B3", true, ""},
                                          {"B2:B3", false, notCell}, {"Nowhere!B2", false, notCell}, {"", false, notCell},
                                          {"'Q1 plan'!B1", false, notNumber}, {"'Q1 plan'!C1", false, notNumber},
                                          {"Z99", false, notNumber}}) {
        EXPECT_EQ(f.model().setWhatIfTarget(c.text), c.ok) << c.text;
        EXPECT_EQ(f.model().whatIfMessage.get().value_or(""), c.message) << c.text;
    }
    ASSERT_TRUE(f.model().setWhatIfTarget("'Q1 plan'!A1"));
    EXPECT_EQ(f.model().whatIfTargetText(), "'Q1 plan'!A1");
    const auto t = *f.model().whatIf.get();
    EXPECT_EQ(std::tuple(t.min, t.max, t.step, t.value), std::tuple(125.0, 375.0, 5.0, 250.0));
    // Each step is one undo step, snapped and clamped to the range.
    EXPECT_TRUE(f.model().stepWhatIf(1));
    EXPECT_TRUE(f.model().stepWhatIf(1));
    EXPECT_EQ(f.session->engine().value(1, 0, 0).asNumber(), 260);
    f.session->undo();
    EXPECT_EQ(f.session->engine().value(1, 0, 0).asNumber(), 255);
    ASSERT_TRUE(f.model().setWhatIfRange(250, 250, 0));
    EXPECT_TRUE(f.model().stepWhatIf(1));
    EXPECT_EQ(f.session->engine().value(1, 0, 0).asNumber(), 250);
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
    EXPECT_EQ(ChartLinking::sourceCell(spec, 0, 5, shape)->text(), "'Q1 plan'!C3");  // row by row through 3 × 4
}

TEST(ChartViewerModel, ClickedPointLinksItsCellPastHiddenSeries) {
    Viewing f;
    f.model().toggleSeries(0);
    const auto frame = f.model().frame({600, 400}, false);
    ASSERT_TRUE(frame);
    const auto& items = std::get<DiduzCharts::ChartScene>(frame->scene).layout.hitItems;
    const auto it = std::ranges::find_if(items, [](const auto& i) { return i.seriesIndex == 0 && i.pointIndex == 2; });
    ASSERT_NE(it, items.end());
    auto item = *it;  // the first drawn series is stored series 1 (South)
    ASSERT_TRUE(f.model().link(item, *frame));
    EXPECT_EQ(f.model().linked.get()->text(), "Data!C4 = 11");
    EXPECT_EQ(f.session->statusMessage.get(), std::optional<std::string>("Data!C4 = 11"));
    f.session->studioPane.set(std::string("chart-view"));
    f.model().revealLinked();
    EXPECT_FALSE(f.session->studioPane.get());
    EXPECT_EQ(f.session->selection().primary(), ChartsFixture::range("C4"));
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
    EXPECT_EQ(m->summary(), "Data!A1:C5 \u2014 4 points, 2 series");
    EXPECT_FALSE(m->suggested().empty());
    EXPECT_LE(m->suggested().size(), 8u);
    ASSERT_EQ(m->families().size(), 7u);
    EXPECT_EQ(m->all().size(), m->suggested().size() + 21);
    EXPECT_EQ(m->selectedID(), std::optional(m->suggested().front().id));
    EXPECT_TRUE(m->canInsert());
    m->renderThumbnails();
    m->setFirstRowIsHeader(false);  // a rebuild: the first round's pictures are dropped when they arrive
    EXPECT_EQ(m->generation(), 2);
    ASSERT_TRUE(f.runUntil([&] { return m->thumbnails().size() == m->all().size(); }, 20));
    const auto inserted = m->insert();
    ASSERT_TRUE(inserted);
    EXPECT_EQ(f.objects().size(), 1u);

    ChartsFixture empty;
    empty.table({{"a"}, {"b"}});
    auto e = ChartPickerModel::make(empty.session);
    EXPECT_EQ(e->summary(), "The selection is empty.");
    EXPECT_TRUE(e->suggested().empty());
    for (const auto& c : e->all()) EXPECT_TRUE(c.isSample) << c.id;
    EXPECT_FALSE(e->selectedID());
    EXPECT_FALSE(e->insert());
    const auto thumb = ChartPickerModel::thumbnailSpec(e->all()[12].spec, true);
    EXPECT_TRUE(thumb.title.empty());
    EXPECT_EQ(thumb.legend.position, DiduzCharts::LegendPosition::none);
}

TEST(ChartEdits, SeriesOperationsOnATableOfKinds) {
    ChartsFixture f;
    f.table({{"Month", "North", "South", "East"}, {"Jan", "1", "2", "3"}, {"Feb", "4", "5", "6"}});
    auto d = ChartBuilder::detect({0, ChartsFixture::range("A1:D3")}, f.session->workbook()).value();
    d.seriesInRows = false;
    using F = ChartEdits::Field;
    struct Case {
        ChartKind kind;
        std::size_t series;
        std::vector<F> fields;
        bool secondary;
    };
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
    spec.series.pop_back();
    const auto& wb = f.session->workbook();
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
    EXPECT_NE(spec.series[2].id, spec.series[0].id);
    spec.series.resize(3);
    EXPECT_FALSE(ChartEdits::canMove(spec, spec.series[0].id, -1));
    EXPECT_FALSE(ChartEdits::moveSeries(spec, spec.series[0].id, 0));
    const auto first = spec.series[0].id;
    ASSERT_TRUE(ChartEdits::moveSeries(spec, first, 2));
    EXPECT_EQ(spec.series[2].id, first);
    ChartSpec unswitched = spec;  // columns and a row: not one block read one way
    EXPECT_FALSE(ChartEdits::switchRowsColumns(unswitched));
    spec.series = ChartBuilder::spec(ChartKind::column, d).series;
    spec.series.pop_back();
    ASSERT_TRUE(ChartEdits::switchRowsColumns(spec));  // B2:B3 and C2:C3 read as rows
    ASSERT_EQ(spec.series.size(), 2u);
    EXPECT_EQ(text(spec.series[0].values), "Data!B2:C2");
    EXPECT_FALSE(ChartEdits::usesSecondary(spec));
    ChartEdits::setRef(spec.series[0], F::errorPlus, DiduzCharts::DataRef::literal({1, 2}));
    ASSERT_TRUE(spec.series[0].errorBars);
    EXPECT_EQ(spec.series[0].errorBars->kind, DiduzCharts::ErrorBarKind::custom);
    EXPECT_TRUE(ChartEdits::ref(spec.series[0], F::errorPlus));
}
