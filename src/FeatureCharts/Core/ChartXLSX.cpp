/*
 * Translates a chart object into the description that the XLSX writer works from, or into a
 * sentence saying why it cannot be written. The registered callback decodes the payload, picks the
 * chart type, copies titles and options, then builds one output series for each input series it
 * can use. Ranges become absolute A1 references, while literal numbers and labels are carried
 * inline. The workbook is consulted only to see whether the x cells of a scatter series hold text.
 */
#include "FeatureCharts/Core/ChartXLSX.hpp"

#include <algorithm>

#include "DiduzCore/Formula/Printer.hpp"
#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "FeatureCharts/Core/ChartPayload.hpp"

namespace FeatureCharts::ChartXLSX {

using DiduzCharts::ChartKind;
using DiduzCharts::DataRef;
using DiduzIO::XLSXChart;

namespace {

// Rows are stored from zero and printed from one, so row 4 ends in "$5".
std::string cellText(std::int64_t row, std::int64_t col) {
    return "$" + DiduzCore::A1::columnName(col) + "$" + std::to_string(row + 1);
}

// At most one of ref, numbers and texts is filled; a missing reference gives an empty Data.
XLSXChart::Data data(const std::optional<DataRef>& ref) {
    XLSXChart::Data d;
    if (!ref) return d;
    if (const auto* r = ref->asRange()) {
        const auto& g = r->range;
        // The corners may be stored in either order, so they are sorted first: rows 9 to 2 print
        // as $3 to $10. A single cell is written without the colon part.
        const std::int64_t r0 = std::min(g.r0, g.r1), r1 = std::max(g.r0, g.r1), c0 = std::min(g.c0, g.c1), c1 = std::max(g.c0, g.c1);
        d.ref = DiduzCore::FormulaPrinter::quoteSheet(r->sheet) + "!" + cellText(r0, c0);
        if (r0 != r1 || c0 != c1) d.ref += ":" + cellText(r1, c1);
    } else if (const auto* l = ref->asLiteral()) {
        d.numbers = l->values;
    } else if (const auto* t = ref->asLabels()) {
        d.texts = t->texts;
    }
    return d;
}

// Whether the first cell of a range reference holds text (a column of labels).
bool holdsText(const std::optional<DataRef>& ref, const DiduzCore::Workbook& workbook) {
    const auto* r = ref ? ref->asRange() : nullptr;
    if (!r) return false;
    // A range whose sheet is not found counts as not holding text, as a literal or missing
    // reference does.
    for (const auto& sheet : workbook.sheets)
        if (sheet->name() == r->sheet)
            return sheet->value(std::min(r->range.r0, r->range.r1), std::min(r->range.c0, r->range.c1)).isText();
    return false;
}

}  // namespace

std::expected<XLSXChart, std::string> describe(const DiduzCore::SheetObject& object, const DiduzCore::Workbook& workbook) {
    const auto value = ChartPayload::chart(object);
    if (!value) return std::unexpected(std::string("its definition cannot be read."));
    const ChartSpec& spec = value->spec;
    XLSXChart c;
    using K = XLSXChart::Kind;
    const auto orientation = spec.options.orientation;
    switch (spec.kind) {
    // Column and bar share one output type and differ only in their default. A column chart lies
    // down only when the orientation is horizontal, and a bar chart stands up only when it is
    // vertical; any other value leaves each in its usual direction.
    case ChartKind::column: c.kind = K::bar, c.horizontal = orientation == DiduzCharts::ChartOrientation::horizontal; break;
    case ChartKind::bar: c.kind = K::bar, c.horizontal = orientation != DiduzCharts::ChartOrientation::vertical; break;
    case ChartKind::line: case ChartKind::timeSeries: c.kind = K::line; break;
    case ChartKind::area: c.kind = K::area; break;
    case ChartKind::scatter: c.kind = K::scatter; break;
    case ChartKind::pie: c.kind = K::pie; break;
    case ChartKind::donut: c.kind = K::doughnut; break;
    case ChartKind::bubble: case ChartKind::candlestick: case ChartKind::radar: case ChartKind::surface3D:
    case ChartKind::contour: case ChartKind::combo:
        // XLSX has these types; this export does not write them.
        return std::unexpected("the XLSX export does not write " + std::string(ChartPayload::kindName(spec.kind)) + " charts.");
    default:
        return std::unexpected("XLSX has no chart type for a " + std::string(ChartPayload::kindName(spec.kind)) + " chart.");
    }
    // Indexed by the numeric value of the stacking option, so the entries must stay in the order
    // of that enum.
    static constexpr XLSXChart::Grouping groupings[] = {XLSXChart::Grouping::standard, XLSXChart::Grouping::stacked,
                                                        XLSXChart::Grouping::percentStacked};
    if (c.kind == K::bar || c.kind == K::line || c.kind == K::area) c.grouping = groupings[static_cast<int>(spec.options.stacking)];
    c.title = spec.title;
    c.xTitle = spec.xAxis.title;
    c.yTitle = spec.yAxis.title;
    c.legend = spec.legend.position != DiduzCharts::LegendPosition::none;
    c.holeSize = spec.options.donutHole;
    c.firstSliceAngle = spec.options.pieStartAngle;
    for (const auto& s : spec.series) {
        // A series without values is skipped; if no series remains, the function ends with the "no
        // data" error.
        if (!s.values) continue;
        XLSXChart::Series out;
        out.name = s.name;
        if (s.nameRef && s.nameRef->asRange()) out.nameRef = data(s.nameRef).ref;
        out.values = data(s.values);
        // A scatter series reads its x values; one made as another kind and switched to scatter has only its
        // categories, which are then its x values (as the chart draws them).
        const auto& categories = s.categories ? s.categories : spec.categories;
        const auto& x = c.kind == K::scatter && s.x ? s.x : categories;
        out.categories = data(x);
        // Set only for scatter, where the x values may turn out to be labels; for other kinds the
        // flag is false whatever the cells hold.
        out.categories.textual = c.kind == K::scatter && holdsText(x, workbook);
        if (s.trendline && c.kind != K::pie && c.kind != K::doughnut) {
            // Indexed by the trendline kind, so a change in the order of that enum must be made
            // here too.
            static constexpr const char* types[] = {"linear", "poly", "exp", "log", "power", "movingAvg"};
            const auto& t = *s.trendline;
            XLSXChart::Trendline line;
            line.type = types[static_cast<int>(t.kind)];
            line.order = t.order, line.period = t.period, line.showEquation = t.showEquation, line.showR2 = t.showR2;
            line.color = t.color;
            out.trendline = line;
        }
        // Other programs pick their own colours for series without one: the chart's palette keeps ours.
        const auto& palette = spec.theme.palette;
        // The series' own colour wins. Otherwise the palette is taken in turn by the number of
        // series already written, so skipped series use up no colour: with 3 entries, the fourth
        // written series gets entry 0 again. An empty palette leaves the colour unset and is
        // tested before the modulo, which would divide by zero.
        out.color = s.style.color ? s.style.color
                                  : palette.empty() ? std::nullopt : std::optional(palette[c.series.size() % palette.size()]);
        out.smooth = spec.options.smoothing;
        if ((c.kind == K::pie || c.kind == K::doughnut) && !palette.empty()) {
            const auto [rows, cols] = s.values->shape();
            // One colour per cell of the value range, capped at 1024 to bound the list for a huge
            // range. A 1 by 5 range with 3 palette entries gets entries 0, 1, 2, 0, 1.
            const auto n = std::min<std::int64_t>(rows * cols, 1024);
            for (std::int64_t p = 0; p < n; ++p) out.pointColors.push_back(palette[static_cast<std::size_t>(p) % palette.size()]);
        }
        c.series.push_back(std::move(out));
        if (c.kind == K::pie || c.kind == K::doughnut) break;  // one ring of wedges
    }
    if (c.series.empty()) return std::unexpected(std::string("the chart has no data."));
    return c;
}

void install() {
    // The initialiser of a function-local static runs once, even with concurrent first calls; the
    // comma expression gives it a bool to store.
    static const bool installed = (DiduzIO::XLSXCharts::registerSource(std::string(ChartSpec::objectKind), describe), true);
    (void)installed;
}

}  // namespace FeatureCharts::ChartXLSX
