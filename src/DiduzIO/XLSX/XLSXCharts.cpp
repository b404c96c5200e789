/*
 * Builds the XML text of chart and drawing parts by appending strings, in the element order the
 * DrawingML schema fixes. A sheet object first goes through describe(), which looks up the source
 * registered for its kind and lets it produce an XLSXChart. chartXML() then wraps plot(), which
 * writes the series, the chart type around them and, where the type has them, the two axes.
 * drawingXML() works apart from that: it turns each object's rectangle into cell anchors and ties
 * it to a chart part by relationship ID. The map of sources is the one piece of shared state, and
 * a mutex guards each use of it.
 */
#include "DiduzIO/XLSX/XLSXCharts.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzCore/Model/Value.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzIO/XML/XMLText.hpp"
#include "DiduzIO/XLSX/OPC.hpp"

namespace DiduzIO::XLSXCharts {

namespace {

std::mutex sourcesLock;
// The map is a local static, so it exists at the first call, even when a source is registered
// during static initialisation. std::less<> lets find() take other string types without building a
// std::string.
std::map<std::string, Source, std::less<>>& sources() {
    static std::map<std::string, Source, std::less<>> all;
    return all;
}

std::string esc(std::string_view s) { return XMLText::escape(s); }
std::string val(std::string_view element, std::string_view v) { return "<c:" + std::string(element) + " val=\"" + std::string(v) + "\"/>"; }
std::string num(double v) { return DiduzCore::Value::generalString(v); }

std::string rich(const std::string& text) {
    return "<c:title><c:tx><c:rich><a:bodyPr/><a:lstStyle/><a:p><a:r><a:t>" + esc(text) +
           "</a:t></a:r></a:p></c:rich></c:tx><c:overlay val=\"0\"/></c:title>";
}

// A reference or literal as the child of c:cat, c:val, c:xVal or c:yVal.
std::string data(const XLSXChart::Data& d, bool numeric) {
    // A reference wins over literals, and only its formula is written, without a cache of the
    // cells' values.
    if (!d.ref.empty()) {
        // Text is referenced as strRef even where numbers are expected when the data says so:
        // scatter x values come with numeric true, but with textual set they still become strRef.
        const char* kind = numeric && !d.textual ? "numRef" : "strRef";
        return std::string("<c:") + kind + "><c:f>" + esc(d.ref) + "</c:f></c:" + kind + ">";
    }
    std::string s;
    // Texts come before numbers: when both are filled, the numbers are ignored.
    if (!d.texts.empty()) {
        s = "<c:strLit><c:ptCount val=\"" + std::to_string(d.texts.size()) + "\"/>";
        for (std::size_t i = 0; i < d.texts.size(); ++i)
            s += "<c:pt idx=\"" + std::to_string(i) + "\"><c:v>" + esc(d.texts[i]) + "</c:v></c:pt>";
        return s + "</c:strLit>";
    }
    s = "<c:numLit><c:ptCount val=\"" + std::to_string(d.numbers.size()) + "\"/>";
    // Values that are not finite have no form in the file, so their point is left out while its
    // index stays used: {1, NaN, 3} gives a ptCount of 3 and points 0 and 2, which keeps later
    // points against their own categories.
    for (std::size_t i = 0; i < d.numbers.size(); ++i)
        if (std::isfinite(d.numbers[i])) s += "<c:pt idx=\"" + std::to_string(i) + "\"><c:v>" + num(d.numbers[i]) + "</c:v></c:pt>";
    return s + "</c:numLit>";
}

// One c:ser element. The index serves as both idx and order, so it must be unique within the plot;
// plot() passes the position in the chart's list. The pieces below are appended in schema order,
// and moving one can make a spreadsheet program reject the chart.
std::string series(const XLSXChart& chart, const XLSXChart::Series& s, std::size_t i) {
    using K = XLSXChart::Kind;
    std::string x = "<c:ser>" + val("idx", std::to_string(i)) + val("order", std::to_string(i));
    // The cell reference wins over the literal name; with neither, no c:tx is written.
    if (!s.nameRef.empty()) x += "<c:tx><c:strRef><c:f>" + esc(s.nameRef) + "</c:f></c:strRef></c:tx>";
    else if (!s.name.empty()) x += "<c:tx><c:v>" + esc(s.name) + "</c:v></c:tx>";
    // Pie and doughnut are coloured by point, so for them the series colour and the trend line are
    // skipped and pointColors is used instead.
    const bool wedges = chart.kind == K::pie || chart.kind == K::doughnut;
    if (chart.kind == K::scatter) {
        x += "<c:spPr><a:ln><a:noFill/></a:ln></c:spPr>";  // points only, as the chart draws them
    } else if (s.color && !wedges) {
        const std::string fill = "<a:solidFill><a:srgbClr val=\"" + s.color->hexString() + "\"/></a:solidFill>";
        // A line takes its colour on the stroke, 28575 EMU or 2.25 points wide; bars and areas
        // take it as a fill.
        x += chart.kind == K::line ? "<c:spPr><a:ln w=\"28575\">" + fill + "</a:ln></c:spPr>" : "<c:spPr>" + fill + "</c:spPr>";
    }
    for (std::size_t p = 0; wedges && p < s.pointColors.size(); ++p)
        x += "<c:dPt>" + val("idx", std::to_string(p)) + val("bubble3D", "0") + "<c:spPr><a:solidFill><a:srgbClr val=\"" +
             s.pointColors[p].hexString() + "\"/></a:solidFill></c:spPr></c:dPt>";
    if (chart.kind == K::line) x += "<c:marker><c:symbol val=\"none\"/></c:marker>";
    if (chart.kind == K::scatter) {
        x += "<c:marker><c:symbol val=\"circle\"/><c:size val=\"6\"/>";
        // The scatter colour goes on the marker, since the series line was turned off above.
        if (s.color) x += "<c:spPr><a:solidFill><a:srgbClr val=\"" + s.color->hexString() + "\"/></a:solidFill></c:spPr>";
        x += "</c:marker>";
    }
    // The trend line follows the points and labels and comes before the data, as the schema orders a series.
    if (s.trendline && !wedges) {
        const auto& t = *s.trendline;
        x += "<c:trendline>";
        if (t.color)
            x += "<c:spPr><a:ln w=\"19050\"><a:solidFill><a:srgbClr val=\"" + t.color->hexString() +
                 "\"/></a:solidFill><a:prstDash val=\"dash\"/></a:ln></c:spPr>";
        x += val("trendlineType", t.type);
        // The schema allows orders 2 to 6 only, so 1 is written as 2 and 9 as 6. The element is
        // present just for polynomials, as period is just for moving averages.
        if (t.type == "poly") x += val("order", std::to_string(std::clamp<std::int64_t>(t.order, 2, 6)));
        if (t.type == "movingAvg") x += val("period", std::to_string(std::max<std::int64_t>(t.period, 2)));
        x += val("dispRSqr", t.showR2 ? "1" : "0") + val("dispEq", t.showEquation ? "1" : "0") + "</c:trendline>";
    }
    if (chart.kind == K::scatter) {
        if (!s.categories.empty()) x += "<c:xVal>" + data(s.categories, true) + "</c:xVal>";
        x += "<c:yVal>" + data(s.values, true) + "</c:yVal>";
    } else {
        if (!s.categories.empty()) x += "<c:cat>" + data(s.categories, false) + "</c:cat>";
        x += "<c:val>" + data(s.values, true) + "</c:val>";
    }
    // Of the chart types written here, only line and scatter series have a smooth element in the
    // schema.
    if (chart.kind == K::line || chart.kind == K::scatter) x += val("smooth", s.smooth ? "1" : "0");
    return x + "</c:ser>";
}

// One axis. `id` must be among the axId values of the chart type, and `cross` must be the id of
// the other axis, so the two calls for a chart mirror each other: (1, 2) and (2, 1). Scatter
// charts use two value axes.
std::string axis(bool category, int id, int cross, const char* pos, const std::string& title, bool gridlines) {
    const char* tag = category ? "c:catAx" : "c:valAx";
    std::string x = std::string("<") + tag + ">" + val("axId", std::to_string(id)) +
                    "<c:scaling><c:orientation val=\"minMax\"/></c:scaling>" + val("delete", "0") + val("axPos", pos);
    if (gridlines) x += "<c:majorGridlines/>";
    if (!title.empty()) x += rich(title);
    x += val("majorTickMark", "out") + val("minorTickMark", "none") + val("tickLblPos", "nextTo") + val("crossAx", std::to_string(cross)) +
         val("crosses", "autoZero");
    x += category ? val("auto", "1") + val("lblAlgn", "ctr") + val("lblOffset", "100") : val("crossBetween", "between");
    return x + "</" + tag + ">";
}

std::string plot(const XLSXChart& c) {
    using K = XLSXChart::Kind;
    // Indexed by the value of XLSXChart::Grouping, so the order here must follow that enum.
    static constexpr std::string_view groupings[] = {"standard", "stacked", "percentStacked"};
    const std::string grouping(groupings[static_cast<int>(c.grouping)]);
    std::string ser;
    for (std::size_t i = 0; i < c.series.size(); ++i) ser += series(c, c.series[i], i);
    // These ids must match those given to axis() in the cases below.
    const std::string axIds = val("axId", "1") + val("axId", "2");
    switch (c.kind) {
    case K::bar: {
        // Bars standing side by side are called clustered in the file; line and area charts keep
        // the name standard.
        const std::string g = c.grouping == XLSXChart::Grouping::standard ? "clustered" : grouping;
        std::string x = "<c:barChart>" + val("barDir", c.horizontal ? "bar" : "col") + val("grouping", g) + val("varyColors", "0") + ser +
                        val("gapWidth", "150");
        // Stacked segments need a full overlap, otherwise they are drawn shifted sideways from
        // each other.
        if (c.grouping != XLSXChart::Grouping::standard) x += val("overlap", "100");
        // Horizontal bars swap the sides: categories go to the left and values to the bottom.
        return x + axIds + "</c:barChart>" + axis(true, 1, 2, c.horizontal ? "l" : "b", c.xTitle, false) +
               axis(false, 2, 1, c.horizontal ? "b" : "l", c.yTitle, true);
    }
    case K::line:
        return "<c:lineChart>" + val("grouping", grouping) + val("varyColors", "0") + ser + val("marker", "1") + axIds + "</c:lineChart>" +
               axis(true, 1, 2, "b", c.xTitle, false) + axis(false, 2, 1, "l", c.yTitle, true);
    case K::area:
        return "<c:areaChart>" + val("grouping", grouping) + val("varyColors", "0") + ser + axIds + "</c:areaChart>" +
               axis(true, 1, 2, "b", c.xTitle, false) + axis(false, 2, 1, "l", c.yTitle, true);
    case K::scatter:
        return "<c:scatterChart>" + val("scatterStyle", "lineMarker") + val("varyColors", "0") + ser + axIds + "</c:scatterChart>" +
               axis(false, 1, 2, "b", c.xTitle, false) + axis(false, 2, 1, "l", c.yTitle, true);
    case K::pie:
        return "<c:pieChart>" + val("varyColors", "1") + ser + val("firstSliceAng", std::to_string(std::lround(c.firstSliceAngle))) +
               "</c:pieChart>";
    case K::doughnut: {
        // The fraction becomes a whole percentage held within 10 to 90: 0.5 gives 50, and 0.05
        // gives 10.
        const long hole = std::clamp(std::lround(c.holeSize * 100), 10L, 90L);
        return "<c:doughnutChart>" + val("varyColors", "1") + ser + val("firstSliceAng", std::to_string(std::lround(c.firstSliceAngle))) +
               val("holeSize", std::to_string(hole)) + "</c:doughnutChart>";
    }
    }
    return {};
}

// The cell under a sheet point and the offset into it, in EMU (12,700 per point).
std::pair<std::int64_t, std::int64_t> cellAt(double points, const std::function<double(std::int64_t)>& size, std::int64_t limit) {
    std::int64_t i = 0;
    double start = 0;
    points = std::max(0.0, points);
    // Walks the cells until one reaches past the point. With cells 64 wide, 150 lies in cell 2, 22
    // points in, giving an offset of 279,400. A point exactly on a border belongs to the next cell
    // with offset 0, and cells of zero size are passed over. The loop stops at the last cell,
    // which takes whatever distance is left.
    while (i < limit - 1) {
        const double s = size(i);
        if (start + s > points) break;
        start += s;
        ++i;
    }
    return {i, std::llround((points - start) * 12700)};
}

}  // namespace

void registerSource(std::string kind, Source source) {
    std::lock_guard guard(sourcesLock);
    sources()[std::move(kind)] = std::move(source);
}

std::optional<std::expected<XLSXChart, std::string>> describe(const DiduzCore::SheetObject& object, const DiduzCore::Workbook& workbook) {
    // The source is copied under the lock and called after its release, so a long-running source
    // does not block others, and one that registers a source itself does not deadlock.
    Source source;
    {
        std::lock_guard guard(sourcesLock);
        const auto it = sources().find(object.kind);
        if (it == sources().end()) return std::nullopt;
        source = it->second;
    }
    return source(object, workbook);
}

std::string chartXML(const XLSXChart& c) {
    std::string x(OPC::declaration);
    x += "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
         "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";
    x += val("roundedCorners", "0") + "<c:chart>";
    // Without a title, autoTitleDeleted must be 1, or a spreadsheet program may show the name of a
    // single series as the title.
    x += c.title.empty() ? val("autoTitleDeleted", "1") : rich(c.title) + val("autoTitleDeleted", "0");
    x += "<c:plotArea><c:layout/>" + plot(c) + "</c:plotArea>";
    if (c.legend) x += "<c:legend>" + val("legendPos", "r") + "<c:overlay val=\"0\"/></c:legend>";
    x += val("plotVisOnly", "1") + val("dispBlanksAs", "gap") + "</c:chart></c:chartSpace>";
    return x;
}

// `relIDs` must have at least as many entries as `objects`, as both are read with the same index.
std::string drawingXML(const DiduzCore::Sheet& sheet, const std::vector<DiduzCore::SheetObject>& objects,
                       const std::vector<std::string>& relIDs) {
    std::string x(OPC::declaration);
    x += "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
         "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">";
    const auto col = [&](std::int64_t c) { return sheet.colWidth(c); };
    const auto row = [&](std::int64_t r) { return sheet.rowHeight(r); };
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const auto& o = objects[i];
        // Turns a sheet position into an anchor corner, with columns and rows each walked from the
        // sheet's origin. The limits are the file format's 16,384 columns and 1,048,576 rows.
        auto corner = [&](const char* tag, double px, double py) {
            const auto [c, co] = cellAt(px, col, 16384);
            const auto [r, ro] = cellAt(py, row, 1048576);
            return std::string("<xdr:") + tag + "><xdr:col>" + std::to_string(c) + "</xdr:col><xdr:colOff>" + std::to_string(co) +
                   "</xdr:colOff><xdr:row>" + std::to_string(r) + "</xdr:row><xdr:rowOff>" + std::to_string(ro) + "</xdr:rowOff></xdr:" +
                   tag + ">";
        };
        // With oneCell the chart moves with the cell under its top left corner but keeps its size
        // when cells are resized.
        x += "<xdr:twoCellAnchor editAs=\"oneCell\">" + corner("from", o.x, o.y) + corner("to", o.x + o.width, o.y + o.height);
        // The shape ids start at 2 and follow the index, so they are unique within the drawing.
        // The xfrm stays zero because the anchor gives the position and size.
        x += "<xdr:graphicFrame macro=\"\"><xdr:nvGraphicFramePr><xdr:cNvPr id=\"" + std::to_string(i + 2) + "\" name=\"" + esc(o.name) +
             "\"/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/></xdr:xfrm>"
             "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\">"
             "<c:chart xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
             "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" r:id=\"" +
             relIDs[i] + "\"/></a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/></xdr:twoCellAnchor>";
    }
    return x + "</xdr:wsDr>";
}

}  // namespace DiduzIO::XLSXCharts
