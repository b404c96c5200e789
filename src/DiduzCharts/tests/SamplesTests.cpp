/*
 * Guards the built-in sample charts against silent change: their random numbers, tables, order and
 * ids, and that they can be laid out. Tables are read straight from the literal data inside a spec
 * and compared exactly, which works because the generators start from fixed seeds. Ids differ from
 * build to build, so specs are stripped of them before being compared. Two tests then take the
 * samples and extras through data resolution and layout, without drawing, and expect marks and no
 * notes.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "DiduzCharts/Data/ChartDataSource.hpp"
#include "DiduzCharts/Render/ChartRenderer.hpp"
#include "DiduzCharts/Samples/ChartSamples.hpp"
#include "DiduzCharts/tests/ChartTestSupport.hpp"
#include "DiduzCore/Model/DateSerial.hpp"

using namespace DiduzCharts;
using namespace ChartTesting;

namespace {

const FixedMeasurer measurer;

// An absent reference and one that is not literal both give an empty vector, so a caller that
// indexes the result relies on the sample really holding inline values.
std::vector<double> literal(const std::optional<DataRef>& r) { return r && r->asLiteral() ? r->asLiteral()->values : std::vector<double>{}; }

// The spec with every id cleared, for comparing two builds.
ChartSpec withoutIds(ChartSpec s) {
    // The argument is a copy, so the caller's spec keeps its ids. Series and annotations carry ids
    // of their own and must be cleared too, or two equal builds would compare unequal.
    s.id = Platform::Uuid();
    for (auto& series : s.series) series.id = Platform::Uuid();
    for (auto& a : s.annotations) a.id = Platform::Uuid();
    return s;
}

}  // namespace

TEST(SampleRandomTest, SplitMixReferenceSequence) {
    SampleRandom r(0);
    // Fixing the raw outputs pins the generator itself, so if these hold and a table below
    // differs, the cause lies in how the draws are used.
    EXPECT_EQ(r.nextUInt64(), 0xE220A8397B1DCDAFull);
    EXPECT_EQ(r.nextUInt64(), 0x6E789E6AA1B965F4ull);
    EXPECT_EQ(r.nextUInt64(), 0x06C45D188009454Full);
    SampleRandom u(7);
    const double x = u.uniform();
    EXPECT_GE(x, 0);
    EXPECT_LT(x, 1);
}

TEST(ChartSamplesTest, DeterministicTables) {
    const ChartSpec line = ChartSamples::sample(ChartKind::line, ChartTheme::light());
    EXPECT_EQ(line.subtitle, "Sample data");
    const auto north = literal(line.series[0].values);
    ASSERT_GE(north.size(), 5u);
    // The comparison is exact, so the rounded values must be the doubles nearest to these
    // one-decimal numbers.
    EXPECT_EQ(std::vector<double>(north.begin(), north.begin() + 5), (std::vector<double>{41.0, 42.5, 48.5, 48.5, 51.3}));
    EXPECT_EQ(literal(line.series[1].values)[0], 41.4);
    EXPECT_EQ(literal(line.series[2].values)[0], 24.5);

    const auto a = ChartSamples::all(ChartTheme::dark());
    ASSERT_EQ(a.size(), 21u);
    for (int k = 0; k < 21; ++k) {
        EXPECT_EQ(a[static_cast<std::size_t>(k)].kind, static_cast<ChartKind>(k));
        // A sample built alone equals the one built within the full list, so its data cannot
        // depend on random draws made for the charts before it.
        EXPECT_EQ(withoutIds(a[static_cast<std::size_t>(k)]), withoutIds(ChartSamples::sample(static_cast<ChartKind>(k), ChartTheme::dark())));
    }
    // Ids are new in each build, which is why the comparison above strips them.
    EXPECT_NE(a[0].id, ChartSamples::sample(ChartKind::line, ChartTheme::dark()).id);

    const ChartSpec candles = ChartSamples::sample(ChartKind::candlestick, ChartTheme::light());
    const auto days = literal(candles.categories);
    ASSERT_EQ(days.size(), 60u);
    for (double d : days) {
        // Weekdays count from 1 for Sunday to 7 for Saturday, so the 60 days must skip weekends.
        const int wd = DiduzCore::DateSerial::weekday(d, false);
        EXPECT_TRUE(wd != 1 && wd != 7);
    }
    // The last day is a fixed date, a Friday, not one taken from the clock; otherwise the sample
    // would change from day to day.
    EXPECT_EQ(days.back(), DiduzCore::DateSerial::serial(2031, 5, 23, false));
    const auto average = literal(candles.series[1].values);
    // The first average stands at index 9, the tenth day, as a window of ten values needs; NaN
    // before it keeps the line from starting early.
    EXPECT_TRUE(std::isnan(average[8]));
    EXPECT_FALSE(std::isnan(average[9]));
    EXPECT_EQ(candles.series[1].style.color, ChartTheme::light().neutralColor);

    const ChartSpec surface = ChartSamples::sample(ChartKind::surface3D, ChartTheme::light());
    EXPECT_EQ(literal(surface.categories).front(), -3);
    EXPECT_EQ(literal(surface.categories).back(), 3);
    const ChartSpec ts = ChartSamples::sample(ChartKind::timeSeries, ChartTheme::light());
    const auto demand = literal(ts.series[0].values);
    ASSERT_EQ(demand.size(), 540u);
    // The demand line has a gap, marked by NaN, while its lower bound still has a value there.
    EXPECT_TRUE(std::isnan(demand[250]) && std::isnan(demand[257]));
    EXPECT_FALSE(std::isnan(literal(ts.series[0].lower)[250]));
}

// Every sample renders from its own inline data, with marks and without a note.
TEST(ChartSamplesTest, EverySampleRenders) {
    LiteralDataSource source;
    for (const ChartSpec& spec : ChartSamples::all(ChartTheme::light())) {
        const ChartData data = ChartData::resolve(spec, source);
        // Layout alone is enough here: a problem shows up as a note, and drawn marks show up as
        // hit items.
        const ChartLayout l = ChartRenderer::layout(spec, data, {520, 340}, measurer);
        EXPECT_TRUE(l.notes.empty()) << static_cast<int>(spec.kind) << ": " << (l.notes.empty() ? "" : l.notes[0]);
        EXPECT_FALSE(l.hitItems.empty()) << static_cast<int>(spec.kind);
    }
}

TEST(ChartSamplesTest, ExtrasLargeSeriesAndFigures) {
    const auto extras = ChartSamples::extras();
    std::vector<std::string> names;
    for (const auto& [name, spec] : extras) names.push_back(name);
    // The order is part of the check, because the lines below pick extras by index: 2 is the
    // publication chart and 5 the correlation.
    EXPECT_EQ(names, (std::vector<std::string>{"extra-loglog", "extra-stacked-percent", "extra-publication",
                                               "extra-rotated-labels", "extra-diverging-bars", "extra-correlation"}));
    EXPECT_EQ(withoutIds(extras[0].second), withoutIds(ChartSamples::extras()[0].second));
    EXPECT_EQ(literal(extras[2].second.series[0].values),
              (std::vector<double>{0.023, 0.051, 0.111, 0.223, 0.397, 0.603, 0.777, 0.889, 0.949, 0.977, 0.99, 0.996, 0.998}));
    EXPECT_EQ(literal(extras[2].second.series[2].values).back(), 0.514);
    const ChartSpec& corr = extras[5].second;
    EXPECT_EQ(literal(corr.series[0].values),
              (std::vector<double>{1, -0.11, -0.66, 0.19, 0.09, -0.01, 0.46, -0.36, -0.69}));
    // A correlation matrix is symmetric. Exact equality means that both halves must hold the same
    // rounded number.
    for (std::size_t i = 0; i < 9; ++i)
        for (std::size_t j = 0; j < 9; ++j)
            EXPECT_EQ(literal(corr.series[i].values)[j], literal(corr.series[j].values)[i]);

    const ChartSpec empty = ChartSamples::largeSeries(ChartKind::scatter, 0);
    // Zero points is valid input: the spec keeps its title and a series, whose values are empty.
    EXPECT_EQ(empty.title, "0 points");
    EXPECT_TRUE(literal(empty.series[0].values).empty());
    const ChartSpec walk = ChartSamples::largeSeries(ChartKind::line, 3);
    EXPECT_EQ(literal(walk.series[0].x), (std::vector<double>{0, 1, 2}));
    SampleRandom r(0xB16);
    // The two declarators are evaluated left to right, so z1 is the first draw and z2 the second.
    // Calling normal() twice inside one expression would leave that order open, and the first
    // point, z1 + 6 * z2, depends on it.
    const double z1 = r.normal(), z2 = r.normal();
    EXPECT_DOUBLE_EQ(literal(walk.series[0].values)[0], z1 + 6 * z2);

    const auto figures = ChartSamples::figures();
    ASSERT_EQ(figures.size(), 4u);
    const FigureSpec& dash = figures[1].second;
    EXPECT_EQ(dash.theme, ChartTheme::dark());
    ASSERT_EQ(dash.panels.size(), 6u);
    // A dark figure does not change the theme stored in its panels' own chart specs; these stay
    // light.
    for (const auto& p : dash.panels) EXPECT_EQ(p.chart.theme, ChartTheme::light());
    for (const auto& s : figures[0].second.panels[0].chart.series) EXPECT_FALSE(s.trendline->showEquation || s.trendline->showR2);

    // The extras render from their inline data.
    LiteralDataSource source;
    for (const auto& [name, spec] : extras) {
        const ChartLayout l = ChartRenderer::layout(spec, ChartData::resolve(spec, source), {520, 340}, measurer);
        EXPECT_TRUE(l.notes.empty()) << name;
        EXPECT_FALSE(l.hitItems.empty()) << name;
    }
}
