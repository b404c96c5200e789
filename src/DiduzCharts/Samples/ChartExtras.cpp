// The extra samples, large generated series and sample figures of the gallery.

#include <cmath>
#include <numbers>

#include "DiduzCharts/Detail/SampleSeries.hpp"
#include "DiduzCharts/Figure/FigureTemplates.hpp"
#include "DiduzCharts/Samples/ChartSamples.hpp"

namespace DiduzCharts::ChartSamples {

namespace {

using Numbers = std::vector<double>;
using Detail::labelledTrendline;
using Detail::literalSeries;
using Detail::roundTo;

// Common start of the specs built here. The id is random on each call, so two builds of the same
// sample carry different ids although their data agrees.
ChartSpec skeleton(ChartKind kind, std::string title, const ChartTheme& theme) {
    ChartSpec c;
    c.schema = 1;
    c.id = Platform::Uuid::random();
    c.kind = kind;
    c.title = std::move(title);
    c.subtitle = std::string(caption);
    c.theme = theme;
    return c;
}

ChartSpec logLog() {
    ChartSpec c = skeleton(ChartKind::scatter, "Metabolic rate and body mass", ChartTheme::light());
    // The fixed seed makes the points repeat from run to run. All masses are drawn before the
    // first rate, so merging the two loops would change the data.
    SampleRandom rng(0xE87A);
    Numbers mass, rate;
    // The exponent runs evenly from -1.5 at i = 0 to 3.7 at i = 25, so masses span roughly 0.03 to
    // 5000 before the jitter. Powers of ten stay positive, as the logarithmic axis needs.
    for (int i = 0; i < 26; ++i) mass.push_back(std::pow(10.0, (i * 5.2 / 25 - 1.5) + 0.08 * rng.normal()));
    // The noise multiplies instead of adding, which keeps rates positive and the scatter even on a
    // log scale. The points follow a straight line of slope 0.74 there, passing 3.4 at mass 1.
    for (double m : mass) rate.push_back(3.4 * std::pow(m, 0.74) * std::exp(0.16 * rng.normal()));
    SeriesSpec s = literalSeries("Species", rate);
    s.x = DataRef::literal(mass);
    s.trendline = labelledTrendline(TrendlineKind::power);
    ErrorBarSpec e;
    e.kind = ErrorBarKind::percent;
    e.value = 25;
    e.capWidth = 5;
    s.errorBars = e;
    c.series = {s};
    // The tuples hold pointers to the axes, so the assignments in the body reach the chart itself
    // and not a copy.
    for (auto [axis, title, unit] : {std::tuple{&c.xAxis, "Body mass", "kg"}, {&c.yAxis, "Metabolic rate", "W"}}) {
        axis->title = title;
        axis->unit = unit;
        axis->scale = AxisScale::log10;
        axis->minorTicks = 1;
        axis->gridlines = axis->minorGridlines = true;
    }
    return c;
}

ChartSpec publication() {
    ChartSpec c = skeleton(ChartKind::line, "Growth curves", ChartTheme::publication());
    for (auto [name, K, mid, marker] : {std::tuple{"Control", 1.0, 9.0, MarkerShape::circle},
                                        {"Treatment A", 0.78, 11.0, MarkerShape::square},
                                        {"Treatment B", 0.52, 13.5, MarkerShape::triangle}}) {
        Numbers t, v;
        for (int time = 0; time <= 24; time += 2) {
            t.push_back(time);
            // A logistic curve that reaches half of K at mid. The negative divisor makes it rise:
            // Control starts at 1 / (1 + e^3.75) = 0.023 and is at 0.998 after 24 hours.
            v.push_back(roundTo(K / (1 + std::exp((time - mid) / -2.4)), 3));
        }
        SeriesSpec s = literalSeries(name, v);
        s.x = DataRef::literal(t);
        ErrorBarSpec e;
        e.kind = ErrorBarKind::fixed;
        e.value = 0.035;
        e.capWidth = 4;
        s.errorBars = e;
        s.style.marker = marker;
        c.series.push_back(s);
    }
    c.xAxis.title = "Time";
    c.xAxis.unit = "h";
    c.yAxis.title = "Optical density";
    c.yAxis.unit = "OD600";
    c.legend.position = LegendPosition::insideTopLeft;
    return c;
}

// Builds a 9 x 9 matrix with one series per row. The same labels name rows and columns, so both
// must stay in the same order.
ChartSpec correlation() {
    ChartSpec c = skeleton(ChartKind::heatmap, "Pairwise correlation", ChartTheme::light());
    std::vector<std::string> labels;
    for (int i = 1; i <= 9; ++i) labels.push_back("V" + std::to_string(i));
    c.categories = DataRef::labels(labels);
    c.rowLabels = DataRef::labels(labels);
    for (int i = 0; i < 9; ++i) {
        Numbers row;
        // The formula depends only on i + j, so the matrix is symmetric, and its terms can't
        // exceed 0.5 + 0.4 = 0.9 in size. The diagonal is forced to 1. V1 against V2 comes to
        // -0.11.
        for (int j = 0; j < 9; ++j)
            row.push_back(i == j ? 1 : roundTo(0.5 * std::cos(0.61 * 7 * (i + j)) + 0.4 * std::cos(1.3 * (i + j)), 2));
        c.series.push_back(literalSeries(labels[static_cast<std::size_t>(i)], row));
    }
    c.options.colorMap = ColorMapName::rdBu;
    // Fixed limits put 0 at the middle of the range, whatever the smallest and largest cells are.
    c.options.colorMin = -1;
    c.options.colorMax = 1;
    c.options.heatmapCellLabels = true;
    c.options.dataLabels.numberFormat = "0.00";
    return c;
}

}  // namespace

// Returns the extra samples as pairs of a name and a chart, in a fixed order.
std::vector<std::pair<std::string, ChartSpec>> extras() {
    std::vector<std::pair<std::string, ChartSpec>> out;
    out.emplace_back("extra-loglog", logLog());

    ChartSpec mix = skeleton(ChartKind::column, "Channel mix by region", ChartTheme::okabeIto());
    mix.categories = DataRef::labels({"Americas", "Europe", "Asia-Pacific", "Middle East", "Africa"});
    // The three values of each region add up to 100, for instance 48 + 31 + 21, so percent
    // stacking leaves the shares equal to the raw numbers. Changing one value alone breaks that.
    mix.series = {literalSeries("Online", {48, 39, 61, 33, 27}), literalSeries("Retail", {31, 42, 24, 38, 41}),
                  literalSeries("Partners", {21, 19, 15, 29, 32})};
    mix.options.stacking = StackMode::percent;
    mix.options.dataLabels.show = true;
    out.emplace_back("extra-stacked-percent", mix);

    out.emplace_back("extra-publication", publication());

    ChartSpec rotated = skeleton(ChartKind::column, "Average resolution time by department", ChartTheme::light());
    rotated.categories = DataRef::labels({"Customer success", "Infrastructure", "Data platform", "Security operations",
                                          "Mobile applications", "Web applications", "Internal tools", "Developer relations",
                                          "Quality engineering", "Finance systems", "People operations", "Legal and compliance"});
    // One value per department, matched to the labels by position. Five of the twelve lie above
    // the reference line at 16.
    rotated.series = {literalSeries("Hours", {18.4, 9.2, 14.7, 6.1, 11.9, 10.3, 21.6, 15.2, 8.8, 25.4, 19.7, 31.2})};
    rotated.yAxis.title = "Hours";
    Annotation target;
    target.id = Platform::Uuid::random();
    target.kind = AnnotationKind::referenceLine;
    target.value = 16;
    target.text = "Target 16 h";
    rotated.annotations = {target};
    out.emplace_back("extra-rotated-labels", rotated);

    ChartSpec diverging = skeleton(ChartKind::bar, "Survey responses", ChartTheme::okabeIto());
    diverging.categories = DataRef::labels({"Onboarding", "Documentation", "Performance", "Pricing", "Support"});
    // Disagreement is stored as negative numbers so that it stacks on the other side of zero.
    // Ignoring signs, each topic sums to 100: Onboarding is 12 + 4 + 46 + 38. Values edited here
    // should keep that sum, since the axis is labelled in percent.
    diverging.series = {literalSeries("Disagree", {-12, -24, -9, -38, -15}), literalSeries("Strongly disagree", {-4, -11, -3, -19, -6}),
                        literalSeries("Agree", {46, 38, 41, 27, 44}), literalSeries("Strongly agree", {38, 27, 47, 16, 35})};
    diverging.options.stacking = StackMode::stacked;
    diverging.yAxis.title = "Respondents";
    diverging.yAxis.unit = "%";
    out.emplace_back("extra-diverging-bars", diverging);

    out.emplace_back("extra-correlation", correlation());
    return out;
}

// Builds one series of count points, correlated pairs for a scatter and a noisy random walk for
// the other kinds. A zero or negative count gives an empty series titled "0 points".
ChartSpec largeSeries(ChartKind kind, std::int64_t count) {
    const std::size_t n = count > 0 ? static_cast<std::size_t>(count) : 0;
    ChartSpec c = skeleton(kind, std::to_string(n) + " points", ChartTheme::light());
    // The seed depends on neither kind nor count, so a shorter series of the same kind is the
    // beginning of a longer one.
    SampleRandom rng(0xB16);
    Numbers x, y;
    x.reserve(n);
    y.reserve(n);
    double walk = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Two draws per point in both branches, in a fixed order.
        const double z1 = rng.normal(), z2 = rng.normal();
        if (kind == ChartKind::scatter) {
            x.push_back(z1);
            // Since 0.36 + 0.64 = 1, y keeps the unit variance of its inputs and has a correlation
            // of 0.6 with x.
            y.push_back(0.6 * z1 + 0.8 * z2);
        } else {
            // Only z1 accumulates in the walk. The z2 term is added to the single point and
            // doesn't carry over to the next.
            walk += z1;
            x.push_back(static_cast<double>(i));
            y.push_back(walk + 6 * z2);
        }
    }
    SeriesSpec s = literalSeries("Signal", std::move(y));
    s.x = DataRef::literal(std::move(x));
    c.series = {s};
    return c;
}

// Assembles figures from the standard samples, adjusting single panels before a template arranges
// them.
std::vector<std::pair<std::string, FigureSpec>> figures() {
    const ChartTheme& light = ChartTheme::light();
    // Charts come back in the order of the kinds listed. The changes below pick panels by index,
    // so reordering a list means updating those indices.
    auto charts = [&](std::initializer_list<ChartKind> kinds) {
        std::vector<ChartSpec> out;
        for (ChartKind k : kinds) out.push_back(sample(k, light));
        return out;
    };
    std::vector<std::pair<std::string, FigureSpec>> out;

    auto academic = charts({ChartKind::scatter, ChartKind::histogram, ChartKind::boxPlot, ChartKind::density});
    // Panel 0 is the scatter. Its trendlines stay but lose their equation and R2 labels, and
    // series without a trendline are skipped.
    for (SeriesSpec& s : academic[0].series)
        if (s.trendline) s.trendline->showEquation = s.trendline->showR2 = false;
    out.emplace_back("figure-academic-double-column", FigureTemplates::academicDoubleColumn().makeFigure(academic, ""));

    FigureSpec dashboard = FigureTemplates::dashboard().makeFigure(
        charts({ChartKind::line, ChartKind::column, ChartKind::donut, ChartKind::bar, ChartKind::area, ChartKind::combo}),
        "Operations overview \u2014 sample data");
    // Set on the finished figure. The panels themselves were sampled with the light theme.
    dashboard.theme = ChartTheme::dark();
    out.emplace_back("figure-dashboard-dark", dashboard);

    auto scientific = charts({ChartKind::violin, ChartKind::contour, ChartKind::timeSeries});
    // Panel 1 is the contour, whose sample comes with the rdBu map. Panel 2 is the time series,
    // and clearing its annotations removes the season band and the capacity line.
    scientific[1].options.colorMap = ColorMapName::viridis;
    scientific[2].annotations.clear();
    out.emplace_back("figure-scientific", FigureTemplates::scientificPublication().makeFigure(scientific, ""));

    out.emplace_back("figure-presentation", FigureTemplates::businessPresentation().makeFigure(
                                                charts({ChartKind::waterfall, ChartKind::combo}),
                                                "Quarterly review \u2014 sample data"));
    return out;
}

}  // namespace DiduzCharts::ChartSamples
