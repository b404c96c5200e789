#include "DiduzAutomation/PDF/PrintPDFRenderer.hpp"

#include <cairo.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <mutex>
#include <stdexcept>

#include "DiduzCharts/Canvas/CairoChartCanvas.hpp"
#include "DiduzCharts/Data/ChartDataSource.hpp"
#include "DiduzCharts/Figure/FigureRenderer.hpp"
#include "DiduzCharts/Figure/FigureSpec.hpp"
#include "DiduzCharts/Model/ChartSpec.hpp"
#include "DiduzCharts/Render/ChartRenderer.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzUI/Grid/AxisLayout.hpp"
#include "DiduzUI/Grid/PrintRenderer.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "FeatureAudit/Rules/ConditionalEffects.hpp"
#include "Platform/AtomicFile.hpp"
#include "Platform/FileSystemError.hpp"

namespace AutomationPDF {

using namespace DiduzCore;
using DiduzAutomation::PDFPageLimitExceeded;
using DiduzAutomation::RenderedPDF;
using DiduzUI::AxisLayout;

namespace {

void drawChart(const SheetObject& object, DiduzUI::WorkbookSession& session, cairo_t* cr, double width,
               double height, bool dark) {
    auto spec = DiduzCharts::ChartSpec::fromSheetObject(object);
    if (!spec) return;  // another kind, or a damaged definition: left blank
    if (dark) spec->theme = spec->theme.variant(true);
    const DiduzCharts::WorkbookDataSource source(session.workbook());
    cairo_save(cr);
    DiduzCharts::CairoChartCanvas canvas(cr);
    DiduzCharts::ChartRenderer::draw(*spec, source, canvas, DiduzCharts::Size{width, height});
    cairo_restore(cr);
}

// A figure keeps its page's proportions: fitted into the object's rectangle and centred there.
void drawFigure(const SheetObject& object, DiduzUI::WorkbookSession& session, cairo_t* cr, double width,
                double height, bool) {
    const auto figure = DiduzCharts::FigureSpec::fromSheetObject(object);
    if (!figure || !(figure->width >= 1 && figure->height >= 1 && std::isfinite(figure->width) &&
                     std::isfinite(figure->height)))
        return;
    const double scale = std::min(width / figure->width, height / figure->height);
    if (!(scale > 0) || !std::isfinite(scale)) return;
    const DiduzCharts::WorkbookDataSource source(session.workbook());
    cairo_save(cr);
    cairo_translate(cr, (width - figure->width * scale) / 2, (height - figure->height * scale) / 2);
    cairo_scale(cr, scale, scale);
    DiduzCharts::CairoChartCanvas canvas(cr);
    DiduzCharts::FigureRenderer::draw(*figure, source, canvas);
    cairo_restore(cr);
}

void openNothing(const SheetObject&, DiduzUI::WorkbookSession&) {}

// What one print draws with: the shared registry's cell display (the application's locale), and object
// renderers and conditional effects of the print's own. The application's chart renderer and effects
// provider keep caches for the windows and belong to the main thread; these keep nothing beyond the
// print, so a print runs on any thread, and prints in the tool and in the application look the same.
struct PrintServices {
    DiduzUI::Workspace workspace;
    PrintServices() {
        workspace.displayProvider = DiduzUI::Workspace::shared().displayProvider;
        workspace.effectsProvider = std::make_shared<FeatureAudit::ConditionalEffects>();
        workspace.registerRenderer(std::string(DiduzCharts::ChartSpec::objectKind), {drawChart, openNothing});
        workspace.registerRenderer(std::string(DiduzCharts::FigureSpec::objectKind), {drawFigure, openNothing});
    }
};

// The index whose span holds position p: the first index whose far edge is at or past p, so a position
// on a boundary belongs to the index before it; the last index past the end. A bisection over the
// layout's prefix sums.
std::int64_t containing(const AxisLayout& axis, double p) {
    std::int64_t lo = 0, hi = axis.count() - 1;
    while (lo < hi) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        if (axis.offset(mid + 1) >= p)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// The smallest and largest near and far edges over the objects (near edges half a point in), in points;
// an object with an edge that is not a finite number is left out whole. Empty (x0 > x1) without objects.
// The usual sheet has only finite edges, so the first pass takes every object without a branch and only
// sums x - x over the edges (0 for a finite x, NaN otherwise); a sum that is not 0 asks for a second pass
// that tests each object. Each extreme waits only on itself from one object to the next.
struct Extent {
    double x0, x1, y0, y1;
};
template <bool screened>
Extent objectExtent(const std::vector<SheetObject>& objects, double& probe) {
    Extent e{INFINITY, -INFINITY, INFINITY, -INFINITY};
    for (const SheetObject& o : objects) {
        const double left = o.x + 0.5, right = o.x + o.width, top = o.y + 0.5, bottom = o.y + o.height;
        const double zero = (left - left) + (right - right) + (top - top) + (bottom - bottom);
        if constexpr (screened) {
            if (zero != 0) continue;
        } else {
            probe += zero;
        }
        e.x0 = std::min(e.x0, std::min(left, right));
        e.x1 = std::max(e.x1, std::max(left, right));
        e.y0 = std::min(e.y0, std::min(top, bottom));
        e.y1 = std::max(e.y1, std::max(top, bottom));
    }
    return e;
}
Extent objectExtent(const std::vector<SheetObject>& objects) {
    double probe = 0;
    const Extent all = objectExtent<false>(objects, probe);
    return probe == 0 ? all : objectExtent<true>(objects, probe);
}

// Sessions of the renderer are told to no one: the observers of the shared registry belong to windows.
DiduzUI::Workspace& quietWorkspace() {
    static DiduzUI::Workspace workspace;
    return workspace;
}

}  // namespace

void PrintPDFRenderer::installChartRendererIfNeeded() {
    static std::once_flag once;
    std::call_once(once, [] {
        DiduzUI::Workspace& shared = DiduzUI::Workspace::shared();
        const std::string kind(DiduzCharts::ChartSpec::objectKind);
        if (shared.renderer(kind)) return;
        shared.registerRenderer(kind, {drawChart, openNothing});
    });
}

void PrintPDFRenderer::includeObjectsInPrintArea(Sheet& sheet) {
    PrintSettings& print = sheet.meta().print;
    if (print.printArea || sheet.meta().objects.empty()) return;
    RangeRef area = sheet.cells().usedRange(true).value_or(RangeRef(0, 0, 0, 0));
    // The cell holding a position only grows with the position, so the extremes of the edges over all
    // objects find the same cells as looking up every edge: one pass, then four bisections. Half a point
    // in from the near edges: an object that starts on a boundary does not pull in the cell before it.
    const auto [x0, x1, y0, y1] = objectExtent(sheet.meta().objects);
    if (x0 <= x1 && y0 <= y1) {
        const AxisLayout rows = DiduzUI::rowLayout(sheet), cols = DiduzUI::colLayout(sheet);
        area = RangeRef(std::min(area.r0, containing(rows, y0)), std::min(area.c0, containing(cols, x0)),
                        std::max(area.r1, containing(rows, y1)), std::max(area.c1, containing(cols, x1)));
    }
    print.printArea = area;
}

RenderedPDF PrintPDFRenderer::render(const WorkbookPtr& workbook, const std::vector<std::int64_t>& sheets,
                                     const std::string& fileName) const {
    const auto count = static_cast<std::int64_t>(workbook->sheets.size());
    std::vector<std::int64_t> valid;
    for (std::int64_t index : sheets)
        if (index >= 0 && index < count) valid.push_back(index);
    if (valid.empty()) return {};
    for (std::int64_t index : valid)
        includeObjectsInPrintArea(*workbook->sheets[static_cast<std::size_t>(index)]);

    DiduzUI::SessionServices services;
    services.workspace = &quietWorkspace();
    const auto session = DiduzUI::WorkbookSession::create(workbook, true, {}, services);
    PrintServices print;  // after the session: its effects provider must not outlive the session's engine
    DiduzUI::PrintContext context(*workbook, print.workspace);
    context.engine = &session->engine();
    context.session = session.get();
    context.fileName = fileName;
    context.grayscale = grayscale;

    // Every layout first, each within what is left of the page budget: nothing is drawn for a document
    // that would go over it, and no sheet lists more pages than the budget.
    std::vector<DiduzUI::PrintLayout> layouts;
    std::int64_t next = 1;
    for (std::int64_t index : valid) {
        const std::int64_t left = maxPages - (next - 1);
        layouts.push_back(
            session->engine().read([&] { return DiduzUI::PrintLayout(*workbook, index, next, left); }));
        if (const auto& problem = layouts.back().problem()) throw std::runtime_error(*problem);
        // A sheet the caller chose prints even when it holds nothing: as one blank page, so that naming an
        // empty sheet gives its page (with header and footer) instead of a document without any.
        if (blankPageForEmptySheet) layouts.back().addBlankPageWhenEmpty();
        if (layouts.back().exceedsLimit() || next - 1 + layouts.back().plannedPageCount() > maxPages)
            throw PDFPageLimitExceeded(maxPages, next - 1 + layouts.back().plannedPageCount());
        next += static_cast<std::int64_t>(layouts.back().pages().size());
    }
    const std::int64_t total = DiduzUI::PrintRenderer::pageCount(layouts);
    if (total == 0) return {};
    const std::int64_t first = pageRange ? std::max<std::int64_t>(pageRange->first, 1) : 1;
    const std::int64_t last = pageRange ? std::min(pageRange->second, total) : total;
    if (last < first) return {};
    if (copies <= 1 && !reverse && pageSet == PageSet::all) {
        auto data = DiduzUI::PrintRenderer::pdfData(context, layouts, pageRange);
        if (!data) return {};
        return RenderedPDF{std::move(*data), last - first + 1};
    }
    std::vector<std::int64_t> once;
    for (std::int64_t number = first; number <= last; ++number)
        if (pageSet == PageSet::all || (number % 2 == 1) == (pageSet == PageSet::odd)) once.push_back(number);
    if (once.empty()) return {};
    const auto drawn = static_cast<std::int64_t>(once.size());
    const std::int64_t times = std::max(1, copies);
    if (drawn * times > maxPages) throw PDFPageLimitExceeded(maxPages, drawn * times);
    if (reverse) std::ranges::reverse(once);
    std::vector<std::int64_t> sequence;
    sequence.reserve(static_cast<std::size_t>(drawn * times));
    if (collate)
        for (std::int64_t copy = 0; copy < times; ++copy) sequence.insert(sequence.end(), once.begin(), once.end());
    else
        for (const std::int64_t number : once) sequence.insert(sequence.end(), static_cast<std::size_t>(times), number);
    auto data = DiduzUI::PrintRenderer::pdfData(context, layouts, sequence);
    if (!data) return {};
    return RenderedPDF{std::move(*data), static_cast<std::int64_t>(sequence.size())};
}

void writePDF(const std::filesystem::path& destination, std::string_view data) {
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(destination, ec);
    if (status.type() == std::filesystem::file_type::symlink && !std::filesystem::exists(destination, ec))
        throw Platform::FileSystemError(destination, ENOENT);
    if (std::filesystem::is_directory(destination, ec)) throw Platform::FileSystemError(destination, EISDIR);
    Platform::writeFileAtomically(destination, data);
}

}  // namespace AutomationPDF
