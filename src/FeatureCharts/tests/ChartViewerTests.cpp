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
    DiduzCore::DiduzObject chart;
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
    EXPECT_TRUE(f.model().dragWhatIf(20));
    EXPECT_TRUE(f.model().dragWhatIf(30));
    f.model().endWhatIfDrag();
    EXPECT_EQ(f.session->engine().value(0, 1, 1).asNumber(), 30);
    f.session->undo();  // the drag is one step
    EXPECT_EQ(f.session->engine().value(0, 1, 1).asNumber(), 10);

    // A sheet inserted before the target's sheet and rows inserted above the cell: the target follows.
    f.session->perform("Insert Vedur", DiduzUI::MutationOrigin::interface,
                       [&](DiduzCore::CalcEngine& e) { e.addDiduz(std::string("First"), 0); });
    f.session->engine().insertRows(1, 0, 3);
    ASSERT_TRUE(f.model().whatIf.get());
    EXPECT_EQ(f.model().whatIf.get()->cell, (DiduzCore::CellRef{4, 1}));
    EXPECT_TRUE(f.model().setWhatIfValue(42));
    EXPECT_EQ(f.session->engine().value(1, 4, 1).asNumber(), 42);
    EXPECT_EQ(f.session->engine().value(0, 4, 1).kind(), DiduzCore::Value::Kind::blank);
    f.session->engine().deleteRows(1, 4, 1);
    EXPECT_FALSE(f.model().whatIf.get());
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
    struct Case {
        ChartKind kind;
        std::size_t fields;
    };
    for (const Case& c : {Case{ChartKind::column, 3}, Case{ChartKind::scatter, 3}, Case{ChartKind::bubble, 4},
                          Case{ChartKind::candlestick, 5}, Case{ChartKind::heatmap, 1}}) {
        EXPECT_EQ(ChartEdits::fields(c.kind, 0).size(), c.fields);
    }
    ChartSpec spec = ChartBuilder::spec(ChartKind::column, d);
    spec.series.pop_back();
    EXPECT_EQ(ChartEdits::displayName(spec, 1), "South");
    spec.series[1].name.clear();
    EXPECT_EQ(ChartEdits::displayName(spec, 1), "Series 2");
    ASSERT_TRUE(ChartEdits::addSeries(spec));
    EXPECT_EQ(text(spec.series.back().values), "Data!D2:D3");
    EXPECT_EQ(text(spec.series.back().nameRef), "Data!D1");
    EXPECT_FALSE(ChartEdits::canMove(spec, 0, -1));
    ChartEdits::moveSeries(spec, 0, 1);
    EXPECT_EQ(text(spec.series[1].values), "Data!B2:B3");
    ASSERT_TRUE(ChartEdits::switchRowsColumns(spec));
    ASSERT_EQ(spec.series.size(), 2u);
    EXPECT_EQ(text(spec.series[0].values), "Data!B2:D2");
    EXPECT_FALSE(ChartEdits::hasSecondaryAxis(spec));
    ChartEdits::setRef(spec.series[0], ChartEdits::Field::x, DiduzCharts::DataRef::literal({1, 2}));
    EXPECT_TRUE(ChartEdits::ref(spec.series[0], ChartEdits::Field::x));
}
