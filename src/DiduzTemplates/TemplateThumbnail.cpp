/*
 * Paints the top-left region of one sheet into an ARGB32 pixel buffer with cairo. The overload of
 * image that takes a region does the work, and the other overloads and pngData end up in it. It
 * checks the sizes, then makes a Painter that measures the grid. Seat 0 of a shared pool run
 * paints fills and borders while the seats together lay out the texts and charts off the page.
 * Once the run returns, the calling thread draws those results in a fixed order. The layout
 * methods are const and write to their caller's storage, so the workbook must not change until the
 * image is done.
 */
#include "DiduzTemplates/TemplateThumbnail.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include <cairo.h>

#include "DiduzCharts/Canvas/CairoChartCanvas.hpp"
#include "DiduzCharts/Data/ChartDataSource.hpp"
#include "DiduzCharts/Render/ChartRenderer.hpp"
#include "DiduzFormat/FormatLocale.hpp"
#include "DiduzFormat/NumberFormat.hpp"
#include "Platform/Dispatch/ThreadPool.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzTemplates {

namespace {

using DiduzCore::CellStyle;
using DiduzCore::RGBA;
using DiduzCore::HAlign;
using DiduzCore::RangeRef;
using DiduzCore::VAlign;

// These limit edges, not cells. Edge 0 is the sheet's corner, so at most 199 columns and 399 rows
// are painted, however narrow they are.
constexpr std::size_t maxColEdges = 200, maxRowEdges = 400;
constexpr RGBA defaultInk{0x0E1222FFu}, chartFrame{0xD3D7E3FFu};

void setColor(cairo_t* cr, RGBA c) { cairo_set_source_rgba(cr, c.r() / 255.0, c.g() / 255.0, c.b() / 255.0, c.a() / 255.0); }

// A surface over pixels it does not own, so the picture is drawn where it is handed out.
struct Surface {
    // Declared before cr because members are initialised in this order and the context is created
    // from the surface.
    cairo_surface_t* surface;
    cairo_t* cr;
    Surface(std::uint8_t* pixels, int w, int h, int stride)
        : surface(cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, w, h, stride)), cr(cairo_create(surface)) {}
    ~Surface() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    // Cairo reports a failed creation or drawing call through a status, not a null pointer, and a
    // context keeps its first error. One check after a run of calls therefore covers them all.
    bool ok() const { return cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS && cairo_status(cr) == CAIRO_STATUS_SUCCESS; }
};

std::vector<double> edges(std::size_t limit, double extent, auto size) {
    // Running sums of the sizes, starting at 0, until the extent is reached or the limit is hit.
    // With sizes of 100 and an extent of 250 this gives 0, 100, 200, 300: three cells, the last
    // one crossing the region's edge. The limit also ends the loop when sizes are zero.
    std::vector<double> e{0};
    while (e.size() < limit && e.back() < extent) e.push_back(e.back() + size(static_cast<std::int64_t>(e.size()) - 1));
    return e;
}

// The locale's number formatting, made once per thread for the last locale asked for: ICU takes a
// while to give its symbols.
const DiduzFormat::FormatLocale& formatLocale(const icu::Locale& locale) {
    thread_local std::string name;
    thread_local std::optional<DiduzFormat::FormatLocale> format;
    // The reference handed out is to this thread's single slot, which a call for another locale
    // refills. A Painter must therefore be finished before its thread asks for a different locale.
    // The name is set after emplace, so a constructor that throws leaves the slot empty and the
    // next call tries again.
    if (!format || name != locale.getName()) {
        format.emplace(locale);
        name = locale.getName();
    }
    return *format;
}

// The painting of one sheet's region: fills, borders, texts, then charts, each over the one before.
class Painter {
  public:
    Painter(const DiduzCore::Workbook& wb, const DiduzCore::Sheet& sheet, cairo_t* cr, double rw, double rh,
            const icu::Locale& locale)
        : wb_(wb), sheet_(sheet), cr_(cr), canvas_(cr), format_(formatLocale(locale)), rw_(rw), rh_(rh) {
        canvas_.shapeTextsOnce();
        cols_ = edges(maxColEdges, rw, [&](std::int64_t c) { return sheet.colWidth(c); });
        rows_ = edges(maxRowEdges, rh, [&](std::int64_t r) { return sheet.rowHeight(r); });
        // One less than the number of edges, so cols_[c + 1] and rows_[r + 1] exist for each cell
        // of the grid.
        nCols_ = static_cast<std::int64_t>(cols_.size()) - 1;
        nRows_ = static_cast<std::int64_t>(rows_.size()) - 1;
        // A merge that starts beyond the grid cannot contain a painted cell, so leaving it out
        // shortens the scan mergeOf makes for each cell.
        for (const auto& m : sheet.meta().merges)
            if (m.r0 < nRows_ && m.c0 < nCols_) merges_.push_back(m);
    }

    void fills() {
        forGrid([&](std::int64_t r, std::int64_t c) {
            // The top-left cell of a merge paints the whole merged area in its own style. A
            // covered cell painting afterwards would put its own fill over part of it.
            if (covered(r, c)) return;
            const auto& s = wb_.styles[sheet_.styleID(r, c)];
            if (!s.fill) return;
            const auto a = area(r, c);
            setColor(cr_, *s.fill);
            cairo_rectangle(cr_, a.x0, a.y0, a.x1 - a.x0, a.y1 - a.y0);
            cairo_fill(cr_);
        });
    }

    void borders() {
        // Covered cells are not skipped here, unlike in fills: the far sides of a merge get their
        // lines from the styles of the cells lying there. Lines are centred on the cell edges, so
        // fills must come first or they would cover half of each line. Where two neighbours both
        // style a shared edge, the later cell in grid order is drawn on top.
        forGrid([&](std::int64_t r, std::int64_t c) {
            const auto& b = wb_.styles[sheet_.styleID(r, c)].borders;
            if (b.isEmpty()) return;
            const double x0 = cols_[c], x1 = cols_[c + 1], y0 = rows_[r], y1 = rows_[r + 1];
            auto edge = [&](const std::optional<DiduzCore::BorderEdge>& e, double ax, double ay, double bx, double by) {
                if (!e || e->style == DiduzCore::BorderStyle::none) return;
                const bool heavy = e->style == DiduzCore::BorderStyle::medium || e->style == DiduzCore::BorderStyle::thick;
                // Medium and thick both draw 2 points wide, and each other visible style 1 point
                // wide.
                cairo_set_line_width(cr_, heavy ? 2 : 1);
                setColor(cr_, e->color);
                cairo_move_to(cr_, ax, ay);
                cairo_line_to(cr_, bx, by);
                cairo_stroke(cr_);
            };
            edge(b.top, x0, y0, x1, y0);
            edge(b.bottom, x0, y1, x1, y1);
            edge(b.left, x0, y0, x0, y1);
            edge(b.right, x1, y0, x1, y1);
        });
    }


    // The charts anchored in the region, with their scenes: data resolved and laid out, to be drawn.
    struct PlacedChart {
        // Points into the sheet's own object list, so that list must stay unchanged until the
        // chart is drawn.
        const DiduzCore::SheetObject* object;
        DiduzCharts::ChartSpec spec;
        DiduzCharts::ChartData data;
        DiduzCharts::ChartScene scene;
    };
    // The charts anchored in the region.
    std::vector<const DiduzCore::SheetObject*> chartObjects() const {
        std::vector<const DiduzCore::SheetObject*> out;
        // List order is kept, so a later object is drawn over an earlier one. Only the right and
        // bottom limits are tested; an object that starts left of or above the corner still
        // counts.
        for (const auto& o : sheet_.meta().objects)
            if (o.kind == DiduzCharts::ChartSpec::objectKind && o.x < rw_ && o.y < rh_) out.push_back(&o);
        return out;
    }
    // Measures with a measurer of the calling thread's own, so it may run beside the painting.
    std::optional<PlacedChart> chartScene(const DiduzCore::SheetObject& object) const {
        auto spec = DiduzCharts::ChartSpec::fromSheetObject(object);
        // An object that gives no spec leaves its slot empty, and charts skips it.
        if (!spec) return std::nullopt;
        const DiduzCharts::PangoTextMeasurer measurer;
        auto data = DiduzCharts::ChartData::resolve(*spec, DiduzCharts::WorkbookDataSource(wb_));
        // Laid out at the object's own size with its origin at 0, 0; charts moves it to its place
        // on the sheet.
        auto scene = DiduzCharts::ChartRenderer::scene(*spec, data, DiduzCharts::Size{object.width, object.height}, measurer);
        return PlacedChart{&object, std::move(*spec), std::move(data), std::move(scene)};
    }

    // The chart is drawn straight onto the page, so it is as sharp as the page itself.
    void charts(const std::vector<std::optional<PlacedChart>>& placed) {
        for (const auto& chart : placed) {
            if (!chart) continue;
            const auto& object = *chart->object;
            cairo_save(cr_);
            cairo_rectangle(cr_, object.x, object.y, object.width, object.height);
            cairo_clip(cr_);
            cairo_translate(cr_, object.x, object.y);
            chart->scene.draw(canvas_);
            cairo_restore(cr_);
            // Stroked after the restore, which has removed both the clip and the translation.
            // Inside the clip the outer half of the frame line would be lost, and inside the
            // translation the object's position would count twice.
            setColor(cr_, chartFrame);
            cairo_set_line_width(cr_, 1);
            cairo_rectangle(cr_, object.x, object.y, object.width, object.height);
            cairo_stroke(cr_);
        }
    }

  private:
    struct Box {
        double x0, y0, x1, y1;
    };

    void forGrid(auto visit) {
        for (std::int64_t r = 0; r < nRows_; ++r)
            for (std::int64_t c = 0; c < nCols_; ++c) visit(r, c);
    }

    const RangeRef* mergeOf(std::int64_t r, std::int64_t c) const {
        // A linear scan, run for each cell visited; the first merge that contains the cell wins.
        for (const auto& m : merges_)
            if (m.contains(r, c)) return &m;
        return nullptr;
    }
    bool covered(std::int64_t r, std::int64_t c) const {
        const auto* m = mergeOf(r, c);
        // True for a cell inside a merge other than its top-left one, which alone carries the
        // merge's fill and text.
        return m && !(m->r0 == r && m->c0 == c);
    }
    // The left and top come from the cell passed in, so the result is the merged box only for a
    // merge's top-left cell; callers rule out covered cells first.
    Box area(std::int64_t r, std::int64_t c) const {
        std::int64_t r1 = r, c1 = c;
        if (const auto* m = mergeOf(r, c)) {
            // A merge may run past the painted grid. With 6 columns, one spanning columns 2 to 9
            // is cut to end at column 5, whose right edge is cols_[6], the last there is.
            r1 = std::min(m->r1, nRows_ - 1);
            c1 = std::min(m->c1, nCols_ - 1);
        }
        return {cols_[c], rows_[r], cols_[c1 + 1], rows_[r1 + 1]};
    }

  public:
    // Where a text is drawn: its line (shaped by a Shaping that outlives the drawing), the left end of
    // its baseline, its colour, and the box it is clipped to when it reaches the box's edge.
    struct TextOp {
        // Points into the map of the Shaping that made it. Elements of an unordered_map stay where
        // they are when it grows, so lines added later do not disturb it.
        const DiduzCharts::PangoTextMeasurer::Line* line;
        double x, y;
        RGBA color;
        std::optional<Box> clip;
        // A line pango laid out is made again here, to be drawn on this thread (with the same width).
        std::optional<std::pair<std::string, DiduzCharts::ChartFont>> again;
    };

    // Texts shaped at the page's scale with a measurer of the calling thread's own, once for each text
    // and font: a line's width places it and it is drawn as measured.
    class Shaping {
      public:
        // Nothing is drawn on this one-pixel surface. It exists to give a context whose scale
        // matches the page, so k must be the factor the page itself is scaled by.
        explicit Shaping(double k)
            : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1)), cr_(cairo_create(surface_)) {
            cairo_scale(cr_, k, k);
        }
        ~Shaping() {
            // Members are destroyed only after this body has run, so without the clear the lines
            // would outlive the context they were shaped with.
            lines_.clear();
            cairo_destroy(cr_);
            cairo_surface_destroy(surface_);
        }
        // The surface and context are owned as raw handles; a copy would destroy them twice.
        Shaping(const Shaping&) = delete;
        Shaping& operator=(const Shaping&) = delete;
        const DiduzCharts::PangoTextMeasurer::Line& line(const std::string& text, const DiduzCharts::ChartFont& font) {
            // The zero bytes keep text and family apart, so "ab" with "c" and "a" with "bc" get
            // different keys. The size goes in as its raw bytes, which have a fixed length and
            // need no separator after them.
            std::string key = text;
            key.push_back('\0');
            key += font.family;
            key.push_back('\0');
            key.append(reinterpret_cast<const char*>(&font.size), sizeof font.size);
            key.push_back(static_cast<char>('0' + static_cast<int>(font.weight)));
            key.push_back(font.italic ? 'i' : 'u');
            auto it = lines_.find(key);
            if (it == lines_.end()) it = lines_.emplace(std::move(key), measurer_.line(cr_, text, font)).first;
            return it->second;
        }
        DiduzCharts::TextMetrics metrics(const DiduzCharts::ChartFont& font) const { return measurer_.fontMetrics(font); }

      private:
        cairo_surface_t* surface_;
        cairo_t* cr_;  // with the page's transform, which the lines are shaped for
        DiduzCharts::PangoTextMeasurer measurer_;
        std::unordered_map<std::string, DiduzCharts::PangoTextMeasurer::Line> lines_;
    };

    // The texts of the rows [r0, r1), in the order they are drawn. Reads the workbook only, so parts
    // of the page are laid out on several threads at once.
    std::vector<TextOp> layTexts(std::int64_t r0, std::int64_t r1, Shaping& shaping) const {
        std::vector<TextOp> out;
        // The upper bound is cut to the grid, so a range reaching past the last row is allowed.
        // Calls may run at the same time provided each has its own Shaping, the one thing written
        // to besides the result.
        for (std::int64_t r = r0; r < std::min(r1, nRows_); ++r)
            for (std::int64_t c = 0; c < nCols_; ++c)
                if (auto op = text(r, c, shaping)) out.push_back(*op);
        return out;
    }
    std::int64_t rowCount() const { return nRows_; }

    void drawTexts(const std::vector<TextOp>& ops) {
        for (const TextOp& op : ops) {
            // Declared outside the if so that a line made again lives until it has been drawn.
            std::optional<DiduzCharts::PangoTextMeasurer::Line> again;
            if (op.again) again = canvas_.line(op.again->first, op.again->second);
            const auto& line = again ? *again : *op.line;
            if (!op.clip) {
                canvas_.drawLine(line, DiduzCharts::Point{op.x, op.y}, op.color);
                continue;
            }
            cairo_save(cr_);
            // Clips sideways only: a box from 100 to 180 lets through 101 to 179. The huge height
            // leaves tall text free to reach over the rows above and below.
            cairo_rectangle(cr_, op.clip->x0 + 1, op.clip->y0 - 1e6, op.clip->x1 - op.clip->x0 - 2, 2e6);
            cairo_clip(cr_);
            canvas_.drawLine(line, DiduzCharts::Point{op.x, op.y}, op.color);
            cairo_restore(cr_);
        }
    }

  private:
    std::optional<TextOp> text(std::int64_t r, std::int64_t c, Shaping& shaping) const {
        if (covered(r, c)) return std::nullopt;
        const auto cell = sheet_.cell(r, c);
        // A formula or spill cell goes on even when its stored value is blank, since its computed
        // value is what gets rendered below.
        if (!cell || (!cell->formula && cell->value.isBlank() && !cell->isSpill)) return std::nullopt;
        const CellStyle& s = wb_.styles[cell->style];
        const DiduzCore::Value value = cell->computed().scalar();
        const auto rendered = DiduzFormat::NumberFormat::renderCached(s.numberFormat, value, format_, wb_.date1904, 11);
        std::string t = rendered.text;
        if (t.empty()) return std::nullopt;
        DiduzCharts::ChartFont font;
        font.family = s.fontName.value_or(wb_.defaultFontName);
        font.size = s.fontSize.value_or(wb_.defaultFontSize);
        font.weight = s.bold ? DiduzCharts::FontWeight::bold : DiduzCharts::FontWeight::regular;
        font.italic = s.italic;
        // A colour given by the number format wins over the cell's own text colour; the default
        // ink is used when neither is set.
        const RGBA color = rendered.color ? *rendered.color : s.textColor.value_or(defaultInk);
        if (s.wrap) {
            // Wrapped text is not broken to the cell's width here; it is shaped whole like other
            // text. Cutting a very long one limits that work, and cutting at a grapheme boundary
            // avoids splitting a character.
            const auto cuts = Platform::graphemeBoundaries(t);
            if (cuts.size() > 161) t.resize(cuts[160]);
        }
        const auto& line = shaping.line(t, font);
        const auto m = shaping.metrics(font);
        const bool number = value.numberValue().has_value();
        Box box = area(r, c);
        const auto* merge = mergeOf(r, c);
        const bool wideMerge = merge && merge->count() > 1;
        // Numbers, merged cells and other alignments keep to their own box and are clipped there.
        if ((s.hAlign == HAlign::general || s.hAlign == HAlign::left) && !number && !wideMerge) {
            // Text spreads over the empty cells to its right until it fits with 8 points to spare.
            std::int64_t last = c;
            // With columns 64 wide and a line of 100, column 1 is taken because 100 is more than
            // 64 - 8, then the loop stops at column 2 because 100 fits in 128 - 8. The box is then
            // 0 to 128. A cell with content or one covered by a merge stops the spread early, and
            // the clip cuts off the rest.
            for (std::int64_t n = c + 1; n < nCols_; ++n) {
                const auto next = sheet_.cell(r, n);
                if (next && next->hasContent()) break;
                if (covered(r, n)) break;
                if (line.width() <= cols_[n] - cols_[c] - 8) break;
                last = n;
            }
            box = {cols_[c], rows_[r], cols_[last + 1], rows_[r + 1]};
        }
        HAlign align = s.hAlign;
        // General alignment depends on the value: numbers go right, text left, and a value that is
        // neither is centred.
        if (align == HAlign::general)
            align = number ? HAlign::right : value.textValue() ? HAlign::left : HAlign::center;
        double x;
        // Alignments not named here fall to the last branch and are placed as left. Each indent
        // step adds 8 points, so an indent of 2 starts the text 20 points from the box's left
        // edge.
        if (align == HAlign::center || align == HAlign::centerContinuous) x = (box.x0 + box.x1) / 2 - line.width() / 2;
        else if (align == HAlign::right) x = box.x1 - 3 - line.width();
        else x = box.x0 + 4 + 8 * static_cast<double>(s.indent);
        double y;
        // y is the baseline, not the top of the text. Centred in a box from 0 to 20 with ascent 10
        // and descent 4 it is 10 + 3 = 13, so the text spans 3 to 17. An alignment other than top
        // or centre sits at the bottom.
        if (s.vAlign == VAlign::top) y = box.y0 + 2 + m.ascent;
        else if (s.vAlign == VAlign::center) y = (box.y0 + box.y1) / 2 + (m.ascent - m.descent) / 2;
        else y = box.y1 - 4 - m.descent;
        // The text is kept inside its box, 1 point in from each side; a text well inside needs no clip
        // (no glyph reaches beyond its advance by a fifth of the font's size).
        const double slack = 1 + 0.2 * font.size;
        // At font size 10 the slack is 3, so a line from 4 to 54 in a box from 0 to 64 needs no
        // clip. Right-aligned text ends 3 points from the edge, so above size 10 it is clipped
        // even when it fits.
        const bool inside = x >= box.x0 + slack && x + line.width() <= box.x1 - slack;
        TextOp op{&line, x, y, color, inside ? std::nullopt : std::optional<Box>(box), std::nullopt};
        // The text is moved out only now, after shaping; line refers to the entry in the Shaping,
        // not to t.
        if (line.laidOut()) op.again.emplace(std::move(t), font);
        return op;
    }

    // The workbook, sheet and context are borrowed and must outlive the Painter.
    const DiduzCore::Workbook& wb_;
    const DiduzCore::Sheet& sheet_;
    cairo_t* cr_;
    DiduzCharts::CairoChartCanvas canvas_;
    // Belongs to the thread that made the Painter, while layTexts reads it from whichever thread
    // runs it.
    const DiduzFormat::FormatLocale& format_;
    double rw_, rh_;
    std::vector<double> cols_, rows_;
    std::int64_t nCols_ = 0, nRows_ = 0;
    std::vector<RangeRef> merges_;
};

}  // namespace

std::optional<ThumbnailImage> TemplateThumbnail::image(const DiduzCore::Workbook& workbook, std::size_t sheet,
                                                       double width, double height, double scale, double regionW,
                                                       double regionH, const icu::Locale& locale) {
    // Written as negated comparisons so that NaN is refused along with zero and negative sizes.
    if (sheet >= workbook.sheets.size() || !(width > 0) || !(height > 0) || !(scale > 0) || !(regionW > 0) ||
        !(regionH > 0))
        return std::nullopt;
    const double pw = std::round(width * scale), ph = std::round(height * scale);
    // Bounds the buffer before anything is allocated. Infinity fails the upper limit, and a size
    // that rounds to 0 pixels fails the lower one.
    if (!(pw >= 1 && ph >= 1 && pw <= 16384 && ph <= 16384)) return std::nullopt;
    ThumbnailImage out;
    out.width = static_cast<int>(pw);
    out.height = static_cast<int>(ph);
    out.stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, out.width);
    // Cairo returns -1 for a width it cannot handle.
    if (out.stride <= 0) return std::nullopt;
    // The page starts opaque white.
    out.pixels.assign(static_cast<std::size_t>(out.stride) * static_cast<std::size_t>(out.height), 0xFF);
    {
        // Draws straight into out.pixels, which must not be resized while this exists. The inner
        // block ends the surface before the image is returned.
        Surface page(out.pixels.data(), out.width, out.height, out.stride);
        if (!page.ok()) return std::nullopt;
        // The smaller ratio makes the whole region fit. For a 960 × 600 region at 480 × 400 and
        // scale 2 it is 2 × min(0.5, 0.67) = 1, and the spare height is left at the bottom.
        const double k = scale * std::min(width / regionW, height / regionH);
        cairo_scale(page.cr, k, k);
        Painter painter(workbook, *workbook.sheets[sheet], page.cr, regionW, regionH, locale);
        // The texts are shaped in two parts of the rows and each chart laid out, by threads of the pool
        // while this one paints the fills and borders, or by this one as none comes free; then all is
        // drawn here in order.
        const std::int64_t half = (painter.rowCount() + 1) / 2;
        const auto chartObjects = painter.chartObjects();
        // Jobs 0 and 1 are the two halves of the texts; job n from 2 on is chart n - 2.
        const std::size_t jobs = 2 + chartObjects.size();
        // Declared outside the shared run because the text operations point into them until
        // drawTexts is done.
        std::optional<Painter::Shaping> shapings[2];
        std::vector<Painter::TextOp> texts[2];
        std::vector<std::optional<Painter::PlacedChart>> charts(chartObjects.size());
        std::atomic<std::size_t> next{0};
        // One slot for each seat, so a seat records its failure without a lock. There are at least
        // two seats, as there are at least two jobs, and at most four.
        std::vector<std::exception_ptr> failures(std::min<std::size_t>(jobs, 4));
        Platform::ThreadPool::shared().share(failures.size() - 1, [&](std::size_t seat) {
            try {
                // Only seat 0 touches the page's context during the run, since a cairo context
                // must not be used from two threads at once. The other seats start on the jobs
                // straight away, and seat 0 joins them when the painting is done.
                if (seat == 0) {
                    painter.fills();
                    painter.borders();
                }
                // The atomic counter hands each job to a single seat, so the results go to
                // separate slots and need no lock.
                for (std::size_t job = next++; job < jobs; job = next++) {
                    if (job >= 2) {
                        charts[job - 2] = painter.chartScene(*chartObjects[job - 2]);
                        continue;
                    }
                    shapings[job].emplace(k);
                    texts[job] = painter.layTexts(job == 0 ? 0 : half, job == 0 ? half : painter.rowCount(), *shapings[job]);
                }
            } catch (...) {
                // Held here and rethrown by the calling thread. This seat takes no further jobs,
                // while the others carry on.
                failures[seat] = std::current_exception();
            }
        });
        // Checked before any drawing, because a failed job leaves its texts or chart missing. If
        // several seats failed, the lowest one's exception is thrown.
        for (const auto& failure : failures)
            if (failure) std::rethrow_exception(failure);
        // Upper half first, which gives the same order as one pass over all rows. Charts come last
        // so that they cover the cells beneath them.
        painter.drawTexts(texts[0]);
        painter.drawTexts(texts[1]);
        painter.charts(charts);
        // Makes cairo finish any pending drawing into the buffer before the pixels are read
        // directly.
        cairo_surface_flush(page.surface);
        if (!page.ok()) return std::nullopt;
    }
    return out;
}

std::optional<ThumbnailImage> TemplateThumbnail::image(const WorkbookTemplate& t, const icu::Locale& locale,
                                                       double width, double height, double scale) {
    // The built workbook is a temporary that lives until this call returns, which is enough
    // because the image holds only pixels.
    return image(*t.build(locale), locale, width, height, scale);
}

std::optional<ThumbnailImage> TemplateThumbnail::image(const DiduzCore::Workbook& built, const icu::Locale& locale,
                                                       double width, double height, double scale) {
    return image(built, 0, width, height, scale, regionWidth, regionHeight, locale);
}

std::optional<std::vector<std::uint8_t>> TemplateThumbnail::pngData(const WorkbookTemplate& t, const icu::Locale& locale,
                                                                    double width, double height, double scale) {
    auto img = image(t, locale, width, height, scale);
    if (!img) return std::nullopt;
    // The surface borrows img's pixels, so img has to stay alive until the surface is destroyed.
    cairo_surface_t* s = cairo_image_surface_create_for_data(img->pixels.data(), CAIRO_FORMAT_ARGB32, img->width,
                                                             img->height, img->stride);
    std::vector<std::uint8_t> png;
    const auto status = cairo_surface_write_to_png_stream(
        s,
        [](void* closure, const unsigned char* data, unsigned int length) {
            // Cairo hands over the encoded file in pieces; each is appended to the vector passed
            // as the closure.
            auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
            out->insert(out->end(), data, data + length);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    // Released before the status is looked at, so the failure path does not leak it.
    cairo_surface_destroy(s);
    if (status != CAIRO_STATUS_SUCCESS) return std::nullopt;
    return png;
}

}  // namespace DiduzTemplates
