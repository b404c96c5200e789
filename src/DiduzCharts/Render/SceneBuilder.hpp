#pragma once

// The workbench of one chart build: holds the inputs (spec, resolved data, theme, size, text
// measurer, label formatter, viewport) and collects the outputs (drawing operations and layout).
// The primitives here record marks and text; they drop silently what would draw nothing.
// One builder serves one chart on one thread; separate builders share nothing.

#include <functional>
#include <unordered_map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DiduzCharts/Canvas/ChartCanvas.hpp"
#include "DiduzCharts/Data/ChartData.hpp"
#include "DiduzCharts/Model/ChartSpec.hpp"
#include "DiduzCharts/Render/AxisPlan.hpp"
#include "DiduzCharts/Render/ChartLayout.hpp"
#include "DiduzCharts/Render/ChartScene.hpp"
#include "DiduzCharts/Render/PlotModel.hpp"
#include "DiduzCharts/Stats/ChartStats.hpp"
#include "DiduzCharts/Stats/Stacking.hpp"

namespace DiduzCharts {

// One x/y series as the line, area and scatter builders take it.
struct XYSeries {
    std::int64_t index = 0;
    std::string name;
    std::vector<std::optional<double>> xs;
    std::vector<std::optional<double>> ys;
    SeriesAxis axis = SeriesAxis::primary;
    DiduzCore::RGBA color;
    SeriesStyle style;
};

// A point of a line or scatter whose value may be labelled `lift` points above it.
struct PointLabel {
    std::size_t index = 0;
    Point position;
    double lift = 0;
};

class SceneBuilder {
  public:
    // `measurer` must outlive the builder. A width or height that is not finite and positive is
    // stored as 0.
    SceneBuilder(ChartSpec spec, ChartData data, Size size, const TextMeasurer& measurer,
                 LabelFormatter formatter = {}, std::optional<ChartViewport> viewport = std::nullopt);

    const ChartSpec& spec() const { return spec_; }
    const ChartData& data() const { return data_; }
    const ChartTheme& theme() const { return spec_.theme; }
    Size size() const { return size_; }
    const TextMeasurer& measurer() const { return measurer_; }
    const std::optional<ChartViewport>& viewport() const { return viewport_; }
    // A thumbnail (a small preview, as in the chart picker) leaves out what cannot be read or told apart
    // at that size: a radar's spoke labels beyond those that fit around it, its markers beyond 24 spokes.
    bool thumbnail() const { return thumbnail_; }
    void setThumbnail(bool on) { thumbnail_ = on; }

    std::vector<DrawOp> ops;
    ChartLayout layout;
    std::vector<Rect> occupied;  // label boxes already placed by the mark builders

    // The series' style colour when set, otherwise the theme's palette colour for the index.
    DiduzCore::RGBA seriesColor(std::int64_t index) const;
    // Nothing for an empty path or a fully transparent colour.
    void fill(const ChartPath& path, DiduzCore::RGBA color, bool evenOdd = false);
    // Nothing for an empty path, a transparent colour, or a width that is not above 0 (NaN too).
    void stroke(const ChartPath& path, DiduzCore::RGBA color, double width, std::vector<double> dash = {},
                LineCap cap = LineCap::butt, LineJoin join = LineJoin::miter);
    // The clip alone; the caller brackets the clipped drawing with save and restore.
    void clip(const Rect& rect);
    void append(DrawOp op) { ops.push_back(std::move(op)); }
    // Records the text and its frame; the null rectangle, and nothing recorded, for an empty text
    // or a non-finite point.
    Rect text(std::string_view text, Point at, const ChartFont& font, DiduzCore::RGBA color, TextAnchor anchor,
              double rotation, ChartTextRole role);
    // The text shortened at a character boundary with "…" to fit maxWidth (half a point of
    // tolerance before shortening); unchanged for maxWidth not above 0.
    std::string truncate(std::string_view text, const ChartFont& font, double maxWidth) const;
    // A marker's outline and whether it is stroked (cross, plus) rather than filled.
    static std::pair<ChartPath, bool> markerPath(MarkerShape shape, Point at, double size);
    // The x axis is numeric rather than a band of categories.
    bool hasContinuousX() const;
    // The label chain: the caller's formatter, then the code, then the automatic format; an
    // absent or empty code goes straight to the automatic format.
    std::string format(double value, std::optional<std::string_view> code, std::optional<double> step,
                       std::optional<double> maxAbs) const;

    // ---- Frame and legend (SceneBuilderFrame.cpp)

    // Paints the background, the title block and an outside legend; returns the rectangle left for
    // the plot. An inside-corner legend is kept for finishFrame.
    Rect prepareFrame(std::vector<LegendEntry> legend);
    // Draws the pending inside-corner legend in the plot rectangle, and forgets it.
    void finishFrame(const Rect& plotRect);
    // Records the note and, when the rectangle is larger than 40 × 16, draws it centred.
    void drawEmptyNote(std::string_view text, const Rect& in);
    // The legend's placement for the available width; never automatic.
    LegendPosition resolvedLegendPosition(const std::vector<LegendEntry>& entries, double width) const;
    // Entry indexes in rows of a horizontal legend; at least one row.
    std::vector<std::vector<std::size_t>> flowRows(const std::vector<LegendEntry>& entries, double width) const;
    // Draws entries whose frames are set and records them; legendFrame is `frame` or their union.
    void drawLegend(const std::vector<LegendEntry>& entries, std::optional<Rect> frame);
    ChartFont legendFont() const;

    std::optional<std::pair<LegendPosition, std::vector<LegendEntry>>> pendingInsideLegend;

    // ---- Axis planning (AxisPlanning.cpp)

    // Chooses bounds, ticks and labels for an axis `length` points long so that labels do not
    // collide, the rotation and thinning of category labels, and the room the axis needs.
    void planTicks(AxisPlan& plan, double length) const;
    // Gives an automatic linear secondary axis the primary's tick count at nice values, so that
    // gridlines coincide; leaves it alone when that cannot be done.
    void alignSecondary(AxisPlan& secondary, const AxisPlan& primary) const;
    void updateThickness(AxisPlan& plan) const;
    // Shown labels of a horizontal axis closer than 8 points.
    bool labelsOverlap(const AxisPlan& plan, double length) const;
    void thinHorizontal(AxisPlan& plan, double length) const;
    void addMinor(AxisPlan& plan, double step) const;
    ChartFont tickFont() const;
    // The width of a text in the tick font, measured once per build: category axes measure every
    // label in each of the layout passes.
    double tickLabelWidth(std::string_view text) const;

    // ---- Axis and grid drawing (AxisDrawing.cpp)

    // Gridlines across the plot (minor ones first); none for a category axis or gridStyle none.
    void drawGrid(const AxisPlan& plan, const AxisScaleMap& scale, const Rect& plot);
    // Axis line (when `line`, the axis is visible and the theme draws no plot frame), tick marks,
    // tick labels and title; returns the axis layout, which lists every tick inside the axis.
    AxisLayout drawAxis(const AxisPlan& plan, const AxisScaleMap& scale, const Rect& plot, bool line);
    // Where the label of the tick at `position` goes, and how it is anchored.
    std::pair<Point, TextAnchor> tickLabelPlacement(const AxisPlan& plan, double position, const Rect& plot) const;

    // ---- Cartesian charts (CartesianModel.cpp, CartesianAssembly.cpp)

    // The plot model of the spec's series for its kind, and whether the chart is drawn flipped.
    std::pair<PlotModel, bool> cartesianModel();
    // Frame, axes, gridlines, clipped marks, colour bar, overlays, annotations and legend.
    void buildCartesian(PlotModel& model, bool flipped);

    // ---- Colour bar (ColorBar.cpp)

    // Width to keep right of the plot for the bar and its labels.
    double colorBarSpace(const ColorBarModel& model) const;
    // Draws the bar, its ticks and labels in `in`; nothing when it is 30 points high or less.
    void drawColorBar(const ColorBarModel& model, const Rect& in);
    std::vector<std::pair<double, std::string>> colorBarTicks(const ColorBarModel& model) const;

    // ---- Shared by the mark builders (Marks/)

    // Claims room for a label: its box grown by 1.5 points left and right and 0.5 top and bottom
    // must not meet an earlier claim. Returns whether the label may be drawn.
    bool claim(const Rect& box);
    ChartFont dataLabelFont() const;
    // Whether the series shows value labels: its own setting, else the chart's.
    bool showsDataLabels(std::size_t series) const;
    // Bands, reference lines, arrows and notes of the spec: bands behind the marks, the rest in front.
    void drawAnnotations(CartesianContext& ctx, bool behind);

    // The text of a value label: the label number format through the formatter chain, else the value
    // alone in compact form (four significant digits, thousands grouped from 10,000, scientific beyond
    // 1e9 or below 1e-4).
    std::string dataLabel(double value) const;
    // The palette colour of item i of one series (tiles, slices): where the palette wraps, the second
    // time round is lighter and the third darker, so that no item takes the colour of the one a
    // palette's length before it.
    DiduzCore::RGBA itemColor(std::int64_t i) const;
    // Widens the value range for the series' error bars and queues their drawing.
    void addErrorBars(PlotModel& plot, std::int64_t series, const std::vector<std::optional<double>>& xs,
                      const std::vector<std::optional<double>>& ys, SeriesAxis axis, DiduzCore::RGBA color);
    // Fits the series' trend (or its moving average), adds its legend entry and queues the curve.
    void addTrendline(PlotModel& plot, std::int64_t series, const std::vector<std::optional<double>>& fitXs,
                      const std::vector<std::optional<double>>& plotXs, const std::vector<std::optional<double>>& ys,
                      SeriesAxis axis, DiduzCore::RGBA color);

    // Columns and bars of the given series, stacked by the chart's mode.
    void addColumns(PlotModel& plot, const std::vector<std::size_t>& seriesIndices, std::size_t count);
    // The outline of one bar, corners rounded by the chart's radius where the bar has room.
    ChartPath barPath(const Rect& rect) const;

    // The x values of a series: band positions, else its own x, its category values, the
    // chart's category values, or 1 ... count.
    std::vector<std::optional<double>> independentValues(std::size_t series, bool band, std::size_t count) const;
    XYSeries xySeries(std::size_t series, bool band, std::optional<std::size_t> count) const;
    // The marker drawn: the style's, automatic meaning circle, or none for long lines and for
    // area and time-series charts.
    MarkerShape resolvedMarker(const XYSeries& s, bool lineKind, std::size_t pointCount) const;
    // A line or area series: ranges and legend now, the drawing queued.
    void addLine(PlotModel& plot, const XYSeries& s, bool area,
                 const std::optional<std::vector<std::optional<StackSegment>>>& segments, bool legend);
    // Value labels above the points that lie in the plot, each claiming its room.
    void drawPointLabels(const CartesianContext& ctx, const std::vector<std::optional<double>>& ys,
                         const std::vector<PointLabel>& points);
    // A scatter series, or a bubble series when sizes are given.
    void addScatter(PlotModel& plot, const XYSeries& s, const std::optional<std::vector<std::optional<double>>>& sizes,
                    double maxSize);

    // Histograms of all series on shared bins, and kernel density curves.
    void addHistogram(PlotModel& plot);
    void addDensity(PlotModel& plot);
    // One box (or violin) per series, each series a category named after it.
    void addBoxPlots(PlotModel& plot);
    void addViolins(PlotModel& plot);

    // A running balance: floating bars, totals from zero, connectors between them.
    struct WaterfallStep {
        std::int64_t index = 0;
        double from = 0, to = 0;
        bool isTotal = false;
        double delta = 0;  // a total's is its balance
        friend bool operator==(const WaterfallStep&, const WaterfallStep&) = default;
    };
    static std::vector<WaterfallStep> waterfallSteps(const std::vector<std::optional<double>>& values,
                                                     const std::vector<std::int64_t>& totals);
    void addWaterfall(PlotModel& plot, std::size_t count);
    // Open-high-low-close candles of the first series.
    void addCandlesticks(PlotModel& plot, std::size_t count);
    // The range the colour map spans over a matrix, after the chart's bounds; nothing without a
    // finite range.
    std::optional<std::pair<double, double>> colorBounds(const std::vector<std::vector<std::optional<double>>>& matrix) const;
    // Matrix cells coloured by value: cell rectangles for small matrices, one image for large ones.
    void addHeatmap(PlotModel& plot);

    // The given coordinates when there are `count` of them, all present and strictly monotone,
    // else 0 ... count - 1.
    std::vector<double> gridCoordinates(const std::vector<std::optional<double>>& values, std::size_t count) const;
    // The chart's own levels (finite, ascending), else nice levels strictly inside min ... max.
    std::vector<double> contourLevels(double min, double max) const;
    // Filled bands and iso-lines of the matrix with a stepped colour bar.
    void addContour(PlotModel& plot);

    // ---- Axis-free charts (Marks/)

    // A whole pie or donut: frame, wedges, centre total, labels and hit wedges.
    void buildPie(bool donut);
    // A whole radar chart: spokes, rings, series outlines, markers and labels.
    void buildRadar();
    // A whole treemap of the first series: squarified tiles, names and values.
    void buildTreemap();
    // A whole 3-D surface: projected cells back to front, box, walls, three axes and colour bar.
    void buildSurface();
    // Tick values and texts of one floor axis of a surface: at most seven indexes, or nice values
    // inside numeric coordinates.
    std::pair<std::vector<double>, std::vector<std::string>> surfaceAxisValues(const std::vector<double>& coords,
                                                                               const std::vector<std::string>& labels,
                                                                               bool numeric, std::string_view format) const;
    // One floor axis of a surface along an edge: ticks and labels pointing away from `centre`,
    // crowded labels dropped, and the title beyond them kept inside the canvas. `point` maps a
    // position from -0.5 (first coordinate) to 0.5 (last) to the canvas.
    void edgeAxis(const std::vector<double>& values, const std::vector<double>& coords,
                  const std::vector<std::string>& labels, const std::string& title, Point centre,
                  const std::function<Point(double)>& point);

    ChartScene scene() const& { return {layout, ops}; }
    ChartScene scene() && { return {std::move(layout), std::move(ops)}; }

  private:
    // Scatter and bubble series, bubbles widened so that no bubble is cut at the plot's edge.
    void addScatterChart(PlotModel& m, const std::vector<std::size_t>& all);
    // Columns, areas, lines and scatters of a combination chart, by each series' kind.
    void addCombo(PlotModel& m, const std::vector<std::size_t>& all, std::size_t n);
    struct LineDraw;
    struct BarLabel;
    void drawBarLabels(const CartesianContext& c, const std::vector<BarLabel>& records, StackMode mode,
                       DiduzCore::RGBA color);
    void drawLineSeries(CartesianContext& ctx, const LineDraw& line);
    void addDistributionBoxes(PlotModel& plot, bool violins);
    void drawBox(CartesianContext& ctx, std::size_t i, const BoxStats& st, DiduzCore::RGBA color, double fillOpacity);
    void drawViolin(CartesianContext& ctx, std::size_t i, const BoxStats& st, DiduzCore::RGBA color, double fillOpacity,
                    const std::vector<double>& grid, const std::vector<double>& density, double peak);

    ChartSpec spec_;
    ChartData data_;
    Size size_;
    const TextMeasurer& measurer_;
    LabelFormatter formatter_;
    std::optional<ChartViewport> viewport_;
    bool thumbnail_ = false;
    mutable std::unordered_map<std::string, double> tickWidths_;
};

}  // namespace DiduzCharts
