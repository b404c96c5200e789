#include "DiduzUI/Grid/GridRenderer.hpp"

#include <algorithm>
#include <chrono>
#include <charconv>
#include <cmath>

#include <cairo.h>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Grid/Detail/PixelFill.hpp"
#include "DiduzUI/Grid/GlyphBatch.hpp"
#include "DiduzUI/Grid/InCellEditor.hpp"
#include "DiduzUI/Design/Tokens.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "Platform/Dispatch/ParallelLoop.hpp"

namespace DiduzUI {

using namespace DiduzCore;

namespace {
void fillRect(cairo_t* cr, const Rect& r) {
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    cairo_fill(cr);
}
void clipTo(cairo_t* cr, const Rect& r) {
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    cairo_clip(cr);
}
std::string number(double v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, std::round(v * 100) / 100);
    return std::string(buf, r.ptr);
}
}  // namespace

GridRenderer::GridRenderer(GridModel& model, FontPolicy fonts) : model_(model), fonts_(std::move(fonts)) {}

std::vector<GridRenderer::Pane> GridRenderer::panes() const {
    const double z = model_.zoom(), W = model_.width(), H = model_.height();
    const std::int64_t fr = model_.frozenRows(), fc = model_.frozenCols();
    const double fw = model_.frozenW() * z, fh = model_.frozenH() * z;
    const double x0 = model_.headerW() + fw, y0 = model_.headerH() + fh;
    std::vector<Pane> out;
    out.push_back({RangeRef(fr, fc, AxisLayout::rowCount - 1, AxisLayout::colCount - 1), Rect{x0, y0, W, H}});
    if (fr > 0) out.push_back({RangeRef(0, fc, fr - 1, AxisLayout::colCount - 1), Rect{x0, model_.headerH(), W, fh}});
    if (fc > 0) out.push_back({RangeRef(fr, 0, AxisLayout::rowCount - 1, fc - 1), Rect{model_.headerW(), y0, fw, H}});
    if (fr > 0 && fc > 0) out.push_back({RangeRef(0, 0, fr - 1, fc - 1), Rect{model_.headerW(), model_.headerH(), fw, fh}});
    return out;
}

Rect GridRenderer::visibleRect(const RangeRef& range) const {
    return model_.rectFor(range).intersection(Rect{-10, -10, model_.width() + 20, model_.height() + 20});
}

template <class F>
void GridRenderer::inPanes(cairo_t* cr, const RangeRef& range, const Rect& clip, F&& body) {
    for (const auto& pane : panes()) {
        auto part = range.intersection(pane.range);
        if (!part) continue;
        const Rect c = pane.rect.intersection(clip);
        if (c.isEmpty()) continue;
        cairo_save(cr);
        clipTo(cr, c);
        body(*part);
        cairo_restore(cr);
    }
}

void GridRenderer::outline(cairo_t* cr, const RangeRef& range, const Color& color, double width, const Rect& clip,
                           bool dashed) {
    inPanes(cr, range, clip, [&](const RangeRef& part) {
        const Rect r = visibleRect(part);
        if (r.isEmpty()) return;
        setColor(cr, color);
        cairo_set_line_width(cr, width);
        if (dashed) {
            const double dashes[] = {5, 3};
            cairo_set_dash(cr, dashes, 2, 0);
        }
        const double inset = 0.5 * width - 0.5;
        cairo_rectangle(cr, r.x - 0.5 + inset, r.y - 0.5 + inset, r.width - 2 * inset, r.height - 2 * inset);
        cairo_stroke(cr);
        cairo_set_dash(cr, nullptr, 0, 0);
    });
}

const std::map<CellRef, CellEffect>& GridRenderer::currentEffects(const RangeRef& range) {
    static const std::map<CellRef, CellEffect> none;
    WorkbookSession& s = model_.session();
    auto& provider = s.workspace().effectsProvider;
    if (!provider || s.sheet().meta().conditionalFormats.empty()) return none;
    const std::string key =
        std::to_string(s.sheet().id()) + "|" + std::to_string(s.contentRevision.get()) + "|" + range.a1();
    if (key == effectsKey_) return effectsValue_;
    effectsValue_ = s.read([&] { return provider->effects(s.workbook(), s.engine(), s.sheetIndex(), range, s.contentRevision.get()); });
    effectsKey_ = key;
    return effectsValue_;
}

void GridRenderer::render(cairo_t* cr, const Rect& dirtyIn) {
    const auto start = std::chrono::steady_clock::now();
    model_.refreshLayout();
    palette_ = GridPalette::resolve(dark, increaseContrast);
    const Rect dirty = dirtyIn.intersection(Rect{0, 0, model_.width(), model_.height()});
    if (dirty.isEmpty()) return;
    // A large region of an image is painted in bands of whole pixels, each from its background to its
    // headers while its pixels are still in the processor's cache: a 4K frame is 33 MB, and text
    // composited onto a background filled a whole frame earlier waits on memory for every glyph. A band
    // paints exactly the pixels the whole region would (every layer is clipped to it, in the same order).
    double ax = 1, ay = 0, bx = 0, by = 1, ox = 0, oy = 0;
    cairo_user_to_device_distance(cr, &ax, &ay);
    cairo_user_to_device_distance(cr, &bx, &by);
    cairo_user_to_device(cr, &ox, &oy);
    const bool image = cairo_surface_get_type(cairo_get_group_target(cr)) == CAIRO_SURFACE_TYPE_IMAGE;
    const bool wholePixels = ax == 1 && ay == 0 && bx == 0 && by == 1 && ox == std::floor(ox) && oy == std::floor(oy) &&
                             dirty.y == std::floor(dirty.y) && dirty.maxY() == std::floor(dirty.maxY());
    WorkbookSession& s = model_.session();
    text_.displays().pin(s.workspace().displayProvider);
    CellPainter painter(s.workbook(), s.sheet(), s.sheetIndex(), model_.rows(), model_.cols(), model_.zoom(), palette_,
                        *s.workspace().displayProvider, text_, fonts_);
    // The background of the dirty region is filled once per region; the panes need not fill it again.
    painter.options.drawBackground = false;
    painter.options.showFormulas = s.showFormulas.get();
    painter.options.syntax = s.syntax();
    if (image && wholePixels && dirty.width * dirty.height > bandedArea && dirty.height > 2 * bandHeight) {
        std::vector<Region> bands;
        for (double y = dirty.y; y < dirty.maxY(); y += bandHeight)
            bands.push_back(plan(Rect{dirty.x, y, dirty.width, std::min(bandHeight, dirty.maxY() - y)}));
        // Bands touch disjoint pixels, so painting every band's cells before the overlays and headers
        // leaves each pixel with the same layers in the same order. Those are then painted over the
        // whole region at once, as for a small region: per band, the headers' fills, clips and label
        // batches cost a sixth of a 4K frame.
        if (paintCellsInParallel(cr, bands, painter)) {
            paintChrome(cr, plan(dirty));
        } else {
            for (const Region& band : bands) paintRegion(cr, band, painter);
        }
    } else {
        paintRegion(cr, plan(dirty), painter);
    }
    lastDrawDuration_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++drawCount_;
}

GridRenderer::Region GridRenderer::plan(const Rect& dirty) const {
    Region region;
    region.dirty = dirty;
    const double W = model_.width(), H = model_.height(), z = model_.zoom();
    const std::int64_t fr = model_.frozenRows(), fc = model_.frozenCols();
    const double fw = model_.frozenW() * z, fh = model_.frozenH() * z;
    const double x0 = model_.headerW() + fw, y0 = model_.headerH() + fh;
    const AxisLayout& rows = model_.rows();
    const AxisLayout& cols = model_.cols();
    std::int64_t firstCol = std::max(fc, cols.index(cols.offset(fc) + model_.scrollX()));
    std::int64_t lastCol = std::min<std::int64_t>(model_.colAt(W), AxisLayout::colCount - 1);
    std::int64_t firstRow = std::max(fr, rows.index(rows.offset(fr) + model_.scrollY()));
    std::int64_t lastRow = std::min<std::int64_t>(model_.rowAt(H), AxisLayout::rowCount - 1);
    if (lastCol < firstCol || lastRow < firstRow) return region;
    // Only the rows and columns that meet the dirty region are painted (the headers and frozen panes
    // are narrowed the same way); the rest of the view keeps its pixels.
    std::int64_t paintFirstRow = firstRow, paintLastRow = lastRow, paintFirstCol = firstCol, paintLastCol = lastCol;
    if (dirty.y > y0) paintFirstRow = std::clamp(model_.rowAt(dirty.y), firstRow, lastRow);
    if (dirty.maxY() < H) paintLastRow = std::clamp(model_.rowAt(dirty.maxY()), paintFirstRow, lastRow);
    if (dirty.x > x0) paintFirstCol = std::clamp(model_.colAt(dirty.x), firstCol, lastCol);
    if (dirty.maxX() < W) paintLastCol = std::clamp(model_.colAt(dirty.maxX()), paintFirstCol, lastCol);
    region.hasCells = true;
    region.effectsRange = RangeRef(fr > 0 ? 0 : firstRow, fc > 0 ? 0 : firstCol, lastRow, lastCol);
    region.firstRow = paintFirstRow, region.lastRow = paintLastRow, region.firstCol = paintFirstCol, region.lastCol = paintLastCol;
    const double bx = model_.xFor(paintFirstCol), by = model_.yFor(paintFirstRow);
    auto& blocks = region.blocks;
    blocks.push_back({RangeRef(paintFirstRow, paintFirstCol, paintLastRow, paintLastCol), bx, by,
                      Rect{x0, y0, W - x0, H - y0}.intersection(dirty)});
    if (fr > 0)
        blocks.push_back({RangeRef(0, paintFirstCol, fr - 1, paintLastCol), bx, model_.headerH(),
                          Rect{x0, model_.headerH(), W - x0, fh}.intersection(dirty)});
    if (fc > 0)
        blocks.push_back({RangeRef(paintFirstRow, 0, paintLastRow, fc - 1), model_.headerW(), by,
                          Rect{model_.headerW(), y0, fw, H - y0}.intersection(dirty)});
    if (fr > 0 && fc > 0)
        blocks.push_back({RangeRef(0, 0, fr - 1, fc - 1), model_.headerW(), model_.headerH(),
                          Rect{model_.headerW(), model_.headerH(), fw, fh}.intersection(dirty)});
    return region;
}

void GridRenderer::paintCells(cairo_t* cr, const Region& region, CellPainter& painter) const {
    cairo_save(cr);
    clipTo(cr, region.dirty);
    {
        PixelFill pixels;
        pixels.open(cr);
        pixels.fill(cr, region.dirty, palette_.background);
    }
    for (const Block& block : region.blocks) painter.paint(cr, block.cells, block.x, block.y, block.clip);
    cairo_restore(cr);
}

void GridRenderer::paintChrome(cairo_t* cr, const Region& region) {
    if (!region.hasCells) return;
    const Rect& dirty = region.dirty;
    const double W = model_.width(), H = model_.height(), z = model_.zoom();
    const std::int64_t fr = model_.frozenRows(), fc = model_.frozenCols();
    const double x0 = model_.headerW() + model_.frozenW() * z, y0 = model_.headerH() + model_.frozenH() * z;
    cairo_save(cr);
    clipTo(cr, dirty);
    const Rect overlays = Rect{model_.headerW(), model_.headerH(), W - model_.headerW(), H - model_.headerH()}.intersection(dirty);
    // The selection's fill lies under the sheet's objects (a chart over selected cells stays as drawn);
    // its outlines and the other marks lie over them.
    drawSelectionFill(cr, overlays);
    // Objects in the frozen rows and columns stay put as the cells there do: each pane draws them with its
    // own scrolling, so a chart anchored in row 1 of a sheet frozen below it is whole at the top.
    const double sx = model_.scrollPixelsX(), sy = model_.scrollPixelsY(), hw = model_.headerW(), hh = model_.headerH();
    drawObjects(cr, Rect{x0, y0, W - x0, H - y0}.intersection(dirty), sx, sy);
    if (fr >= 1) drawObjects(cr, Rect{x0, hh, W - x0, y0 - hh}.intersection(dirty), sx, 0);
    if (fc >= 1) drawObjects(cr, Rect{hw, y0, x0 - hw, H - y0}.intersection(dirty), 0, sy);
    if (fr >= 1 && fc >= 1) drawObjects(cr, Rect{hw, hh, x0 - hw, y0 - hh}.intersection(dirty), 0, 0);
    drawOverlays(cr, overlays);
    setColor(cr, palette_.frozenLine);
    if (fr >= 1) fillRect(cr, Rect{model_.headerW(), y0 - 1, W - model_.headerW(), 1});
    if (fc >= 1) fillRect(cr, Rect{x0 - 1, model_.headerH(), 1, H - model_.headerH()});
    drawHeaders(cr, dirty, region.firstRow, region.lastRow, region.firstCol, region.lastCol);
    cairo_restore(cr);
}

void GridRenderer::paintRegion(cairo_t* cr, const Region& region, CellPainter& painter) {
    if (region.hasCells) painter.sharedEffects = &currentEffects(region.effectsRange);
    {
        std::lock_guard guard(model_.session().engine().lock());
        paintCells(cr, region, painter);
    }
    paintChrome(cr, region);
}

namespace {
// A cairo context over rows [top, top + height) of an image's pixels, as a surface of its own: helpers
// never share a cairo object, and each writes only its own rows. It draws as the caller's context
// would: the same user space and the drawing state the painter inherits without setting it.
struct BandContext {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    BandContext(cairo_t* caller, cairo_surface_t* image, int top, int height, double ox, double oy) {
        const int stride = cairo_image_surface_get_stride(image);
        surface = cairo_image_surface_create_for_data(cairo_image_surface_get_data(image) + std::ptrdiff_t{top} * stride,
                                                      cairo_image_surface_get_format(image),
                                                      cairo_image_surface_get_width(image), height, stride);
        cr = cairo_create(surface);
        cairo_translate(cr, ox, oy - top);  // the caller's user space, on the band's rows
        cairo_set_operator(cr, cairo_get_operator(caller));
        cairo_set_antialias(cr, cairo_get_antialias(caller));
        cairo_set_tolerance(cr, cairo_get_tolerance(caller));
        cairo_set_fill_rule(cr, cairo_get_fill_rule(caller));
        cairo_set_line_width(cr, cairo_get_line_width(caller));
        cairo_set_line_cap(cr, cairo_get_line_cap(caller));
        cairo_set_line_join(cr, cairo_get_line_join(caller));
        cairo_set_miter_limit(cr, cairo_get_miter_limit(caller));
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_get_font_options(caller, options);
        cairo_set_font_options(cr, options);
        cairo_font_options_destroy(options);
    }
    ~BandContext() {
        cairo_destroy(cr);
        cairo_surface_finish(surface);
        cairo_surface_destroy(surface);
    }
    BandContext(const BandContext&) = delete;
    BandContext& operator=(const BandContext&) = delete;
};
}  // namespace

bool GridRenderer::paintCellsInParallel(cairo_t* cr, const std::vector<Region>& bands, CellPainter& painter) {
    if (bandThreads <= 1 || bands.empty()) return false;
    // The bands share the pixels only where the context draws straight onto them: its own image target
    // (no pushed group), no device offset or scale, a whole-pixel translation, and a clip that leaves
    // the region whole (each band clips itself to its rows, as when painted on the caller's context).
    cairo_surface_t* target = cairo_get_target(cr);
    if (cairo_get_group_target(cr) != target || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_surface_status(target) != CAIRO_STATUS_SUCCESS)
        return false;
    const cairo_format_t format = cairo_image_surface_get_format(target);
    if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) return false;
    double sx = 1, sy = 1, offX = 0, offY = 0;
    cairo_surface_get_device_scale(target, &sx, &sy);
    cairo_surface_get_device_offset(target, &offX, &offY);
    if (sx != 1 || sy != 1 || offX != 0 || offY != 0) return false;
    double ox = 0, oy = 0;
    cairo_user_to_device(cr, &ox, &oy);  // render() checked that the transformation is this translation
    Rect all = bands.front().dirty;
    for (const Region& band : bands) {
        all = all.unite(band.dirty);
        if (band.hasCells != bands.front().hasCells || band.effectsRange != bands.front().effectsRange) return false;
    }
    const double top = all.y + oy, bottom = all.maxY() + oy;
    if (top < 0 || bottom > cairo_image_surface_get_height(target)) return false;
    bool clipHoldsAll = false;
    cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
    for (int i = 0; clip->status == CAIRO_STATUS_SUCCESS && i < clip->num_rectangles; ++i) {
        const cairo_rectangle_t& r = clip->rectangles[i];
        clipHoldsAll = clipHoldsAll || (r.x <= all.x && r.y <= all.y && r.x + r.width >= all.maxX() && r.y + r.height >= all.maxY());
    }
    cairo_rectangle_list_destroy(clip);
    if (!clipHoldsAll || cairo_get_dash_count(cr) != 0) return false;

    WorkbookSession& s = model_.session();
    if (bands.front().hasCells) painter.sharedEffects = &currentEffects(bands.front().effectsRange);
    const Platform::WorkPlan work = Platform::WorkPlan::of(bands.size(), 1, bandThreads);
    // Each helper seat has its painter and text cache; the calling thread (seat 0) uses the frame's own.
    while (helperText_.size() + 1 < work.threads) helperText_.push_back(std::make_unique<TextCache>());
    std::vector<std::unique_ptr<CellPainter>> painters;
    for (std::size_t seat = 1; seat < work.threads; ++seat) {
        TextCache& text = *helperText_[seat - 1];
        text.displays().pin(s.workspace().displayProvider);
        auto& p = painters.emplace_back(std::make_unique<CellPainter>(s.workbook(), s.sheet(), s.sheetIndex(), model_.rows(),
                                                                     model_.cols(), model_.zoom(), palette_,
                                                                     *s.workspace().displayProvider, text, fonts_));
        p->options = painter.options;
        p->sharedEffects = painter.sharedEffects;
    }
    cairo_surface_flush(target);
    {
        std::lock_guard guard(s.engine().lock());
        Platform::splitWork(work, [&](std::size_t seat, std::size_t, std::size_t begin, std::size_t end) {
            CellPainter& mine = seat == 0 ? painter : *painters[seat - 1];
            for (std::size_t i = begin; i < end; ++i) {
                const Rect& d = bands[i].dirty;
                BandContext band(cr, target, static_cast<int>(d.y + oy), static_cast<int>(d.height), ox, oy);
                paintCells(band.cr, bands[i], mine);
            }
        });
    }
    cairo_surface_mark_dirty(target);
    return true;
}

void GridRenderer::drawSelectionFill(cairo_t* cr, const Rect& clip) {
    if (clip.isEmpty()) return;
    WorkbookSession& s = model_.session();
    const SheetSelection sel = s.selection();
    const RangeRef activeRect = s.sheet().merge(sel.active.row, sel.active.col).value_or(RangeRef(sel.active));
    // The selection's fill, leaving the active cell unfilled (even-odd).
    if (!(sel.ranges.size() == 1 && sel.ranges.front() == activeRect)) {
        for (const auto& range : sel.ranges) {
            inPanes(cr, range, clip, [&](const RangeRef& part) {
                const Rect r = visibleRect(part);
                if (r.isEmpty()) return;
                cairo_rectangle(cr, r.x, r.y, r.width, r.height);
                if (range.contains(activeRect)) {
                    const Rect a = visibleRect(activeRect).intersection(r);
                    if (!a.isEmpty()) cairo_rectangle(cr, a.x, a.y, a.width, a.height);
                }
                cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
                setColor(cr, palette_.selectionFill);
                cairo_fill(cr);
                cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
            });
        }
    }
}

void GridRenderer::drawOverlays(cairo_t* cr, const Rect& clip) {
    if (clip.isEmpty()) return;
    WorkbookSession& s = model_.session();
    const SheetSelection sel = s.selection();
    const Sheet& sheet = s.sheet();
    const RangeRef activeRect = sheet.merge(sel.active.row, sel.active.col).value_or(RangeRef(sel.active));
    // 1. The selection's fill is drawn before the objects (drawSelectionFill).
    // 2. Spill outline of the active cell.
    if (auto spill = s.read([&] { return s.engine().spillArea(s.sheetIndex(), sel.active); }))
        outline(cr, *spill, palette_.selectionBorder.withOpacity(0.55), 1, clip, false);
    // 3. Tables.
    for (const auto& table : sheet.meta().tables) outline(cr, table.range, palette_.selectionBorder.withOpacity(0.35), 1, clip, false);
    // 4. Selection outlines, the last thicker.
    for (std::size_t i = 0; i < sel.ranges.size(); ++i) {
        const bool last = i + 1 == sel.ranges.size();
        const double width = palette_.increasedContrast ? (last ? 3 : 2) : (last ? 2 : 1);
        outline(cr, sel.ranges[i], palette_.selectionBorder, width, clip, false);
    }
    const bool editing = s.isEditing.get();
    // 5. Validation drop-down button.
    // The same list the press opens: a list rule that hides its drop-down shows no button.
    if (!editing) {
        auto items = InCellEditor(model_).dropdownItems();
        if (items) {
            auto rounded = [&](const Rect& b) {
                const double rad = 4;
                cairo_new_sub_path(cr);
                cairo_arc(cr, b.maxX() - rad, b.y + rad, rad, -M_PI / 2, 0);
                cairo_arc(cr, b.maxX() - rad, b.maxY() - rad, rad, 0, M_PI / 2);
                cairo_arc(cr, b.x + rad, b.maxY() - rad, rad, M_PI / 2, M_PI);
                cairo_arc(cr, b.x + rad, b.y + rad, rad, M_PI, 3 * M_PI / 2);
                cairo_close_path(cr);
            };
            inPanes(cr, activeRect, clip, [&](const RangeRef& part) {
                const Rect r = visibleRect(part);
                if (r.isEmpty()) return;
                const Rect b{r.maxX() + 2, r.y + r.height / 2 - 9, 18, 18};
                setColor(cr, palette_.headerBackground);
                rounded(b);
                cairo_fill(cr);
                setColor(cr, palette_.headerBorder);
                cairo_set_line_width(cr, 1);
                rounded(Rect{b.x + 0.5, b.y + 0.5, b.width - 1, b.height - 1});
                cairo_stroke(cr);
                const double mx = b.x + 9, my = b.y + 9;
                setColor(cr, palette_.headerText);
                cairo_move_to(cr, mx - 4, my - 2);
                cairo_line_to(cr, mx + 4, my - 2);
                cairo_line_to(cr, mx, my + 3);
                cairo_close_path(cr);
                cairo_fill(cr);
            });
        }
    }
    // 6. Fill handle.
    if (sel.ranges.size() == 1 && !editing) {
        const RangeRef r = sel.ranges.front();
        const bool wholeCols = r.r0 == 0 && r.r1 == AxisLayout::rowCount - 1;
        const bool wholeRows = r.c0 == 0 && r.c1 == AxisLayout::colCount - 1;
        if (!wholeCols && !wholeRows) {
            inPanes(cr, RangeRef(r.r1, r.c1, r.r1, r.c1), clip, [&](const RangeRef& part) {
                const Rect v = visibleRect(part);
                if (v.isEmpty()) return;
                setColor(cr, palette_.background);
                fillRect(cr, Rect{v.maxX() - 5, v.maxY() - 5, 9, 9});
                setColor(cr, palette_.selectionBorder);
                fillRect(cr, Rect{v.maxX() - 4, v.maxY() - 4, 7, 7});
            });
        }
    }
    // 7. Fill-drag target; 8. copy marker; 9. formula references.
    if (drag.fillTarget) outline(cr, *drag.fillTarget, palette_.selectionBorder, 1, clip, true);
    if (auto source = s.clipSource.get(); source && source->sheetID == sheet.id())
        outline(cr, source->range, palette_.selectionBorder, 1.5, clip, true);
    std::vector<Reference> refs = editReferences;
    if (refs.empty())
        for (const auto& r : s.editReferences()) refs.push_back(Reference{r.sheet, r.range, static_cast<std::size_t>(r.colorIndex)});
    for (const auto& ref : refs) {
        if (ref.sheet != s.sheetIndex()) continue;
        const Color c = ZELK::referenceColor(ref.colorIndex);
        inPanes(cr, ref.range, clip, [&](const RangeRef& part) {
            const Rect r = visibleRect(part);
            if (r.isEmpty()) return;
            setColor(cr, c.withOpacity(0.09));
            fillRect(cr, r);
        });
        outline(cr, ref.range, c, 1.5, clip, false);
    }
}

void GridRenderer::drawObjects(cairo_t* cr, const Rect& clip, double scrollX, double scrollY) {
    WorkbookSession& s = model_.session();
    const auto& objects = s.sheet().meta().objects;
    if (objects.empty() || clip.isEmpty()) return;
    cairo_save(cr);
    clipTo(cr, clip);
    const double z = model_.zoom();
    for (const auto& object : objects) {
        const Rect r{model_.headerW() + object.x * z - scrollX, model_.headerH() + object.y * z - scrollY, object.width * z,
                     object.height * z};
        if (r.intersection(clip).isEmpty()) continue;
        auto path = [&] {
            const double rad = std::min({6.0, r.width / 2, r.height / 2});
            cairo_new_sub_path(cr);
            cairo_arc(cr, r.maxX() - rad, r.y + rad, rad, -M_PI / 2, 0);
            cairo_arc(cr, r.maxX() - rad, r.maxY() - rad, rad, 0, M_PI / 2);
            cairo_arc(cr, r.x + rad, r.maxY() - rad, rad, M_PI / 2, M_PI);
            cairo_arc(cr, r.x + rad, r.y + rad, rad, M_PI, 3 * M_PI / 2);
            cairo_close_path(cr);
        };
        // A soft shadow one point down, then the card.
        cairo_save(cr);
        cairo_translate(cr, 0, 1);
        path();
        cairo_set_source_rgba(cr, 0, 0, 0, dark ? 0.5 : 0.14);
        cairo_fill(cr);
        cairo_restore(cr);
        path();
        if (dark) cairo_set_source_rgb(cr, 23 / 255.0, 27 / 255.0, 43 / 255.0);
        else cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_fill(cr);
        cairo_save(cr);
        path();
        cairo_clip(cr);
        if (const ObjectRenderer* renderer = s.workspace().renderer(object.kind); renderer && renderer->draw) {
            cairo_translate(cr, r.x, r.y);
            renderer->draw(object, s, cr, r.width, r.height, dark);
        } else {
            drawLabel(cr, text_, object.name, fonts_.defaultFamily + " 12px", palette_.headerText, r.x + 10, r.y + 10);
        }
        cairo_restore(cr);
        path();
        const bool selected = s.selectedObjectID.get() == std::optional<Platform::Uuid>(object.id);
        setColor(cr, selected ? palette_.selectionBorder : palette_.headerBorder);
        cairo_set_line_width(cr, selected ? 2 : 1);
        cairo_stroke(cr);
        if (selected) {
            cairo_arc(cr, r.maxX(), r.maxY(), 5, 0, 2 * M_PI);
            setColor(cr, palette_.selectionBorder);
            cairo_fill(cr);
        }
    }
    cairo_restore(cr);
}

void GridRenderer::drawHeaders(cairo_t* cr, const Rect& dirty, std::int64_t firstRow, std::int64_t lastRow, std::int64_t firstCol,
                               std::int64_t lastCol) {
    WorkbookSession& s = model_.session();
    const SheetSelection sel = s.selection();
    const double z = model_.zoom(), W = model_.width(), H = model_.height(), hw = model_.headerW();
    // The bands' own sizes follow the screen, and the user's zoom only a little.
    const double d = model_.displayScale(), u = model_.userZoom();
    const double size = (u >= 0.85 ? std::min(11 * u, 12.0) : 9.35) * d;
    const std::string regular = fonts_.defaultFamily + " Medium " + number(size) + "px";
    const std::string selected = fonts_.defaultFamily + " Semi-Bold " + number(size) + "px";
    const std::int64_t fr = model_.frozenRows(), fc = model_.frozenCols();
    const double x0 = hw + model_.frozenW() * z, y0 = model_.headerH() + model_.frozenH() * z;

    setColor(cr, palette_.headerBackground);
    fillRect(cr, Rect{0, 0, W, model_.headerH()});
    fillRect(cr, Rect{0, 0, hw, H});

    GlyphBatch* batch = nullptr;  // the labels of the strip being drawn, when they can go straight to the pixels
    auto colHeader = [&](std::int64_t c) {
        if (model_.cols().size(c) <= 0) return;
        const double x = model_.xFor(c), w = model_.cols().size(c) * z;
        bool on = false;
        for (const auto& r : sel.ranges) on = on || (r.c0 <= c && c <= r.c1);
        if (on) {
            setColor(cr, palette_.headerSelected);
            fillRect(cr, Rect{x, 0, w, model_.headerH()});
        }
        setColor(cr, palette_.headerBorder);
        fillRect(cr, Rect{x + w - 1, 5 * d, 1, 14 * d});
        const std::string label = DiduzCore::A1::columnName(c);
        const auto& line = text_.line(label, on ? selected : regular, 0, false);
        if (line.width < w - 2) {
            const double th = line.ascent + line.descent;
            // A label with room to spare never meets the next column's fill: it may be drawn later.
            drawLabel(cr, text_, label, on ? selected : regular, on ? palette_.headerTextSelected : palette_.headerText,
                      x + (w - line.width) * 0.5, (model_.headerH() - th) * 0.5, line.width < w - 6 ? batch : nullptr);
        }
    };
    GlyphBatch labels;
    // A band of a tall region below the column headers (or right of the row headers) has none of their
    // pixels: their labels are not even looked up.
    const bool colHeaders = dirty.y < model_.headerH(), rowHeaders = dirty.x < hw;
    if (colHeaders) {
        cairo_save(cr);
        clipTo(cr, Rect{x0, 0, W - x0, model_.headerH()});
        batch = labels.open(cr, text_.atlas(), true) ? &labels : nullptr;
        for (std::int64_t c = firstCol; c <= lastCol; ++c) colHeader(c);
        labels.flush();
        cairo_restore(cr);
    }
    if (colHeaders && fc > 0) {
        cairo_save(cr);
        clipTo(cr, Rect{hw, 0, W - hw, model_.headerH()});
        batch = labels.open(cr, text_.atlas(), true) ? &labels : nullptr;
        for (std::int64_t c = 0; c < fc; ++c) colHeader(c);
        labels.flush();
        cairo_restore(cr);
    }
    auto rowStrip = [&](std::int64_t a, std::int64_t b, double top) {
        cairo_save(cr);
        clipTo(cr, Rect{0, top, hw, H - top});
        batch = labels.open(cr, text_.atlas(), true) ? &labels : nullptr;
        for (std::int64_t r = a; r <= b; ++r) {
            if (model_.rows().size(r) <= 0) continue;
            const double y = model_.yFor(r), h = model_.rows().size(r) * z;
            bool on = false;
            for (const auto& range : sel.ranges) on = on || (range.r0 <= r && r <= range.r1);
            if (on) {
                setColor(cr, palette_.headerSelected);
                fillRect(cr, Rect{0, y, hw, h});
            }
            setColor(cr, palette_.headerBorder);
            fillRect(cr, Rect{6 * d, y + h - 1, hw - 12 * d, 1});
            const std::string label = std::to_string(r + 1);
            const auto& line = text_.line(label, on ? selected : regular, 0, false);
            const double th = line.ascent + line.descent;
            // The font's line is taller than its digits (about 0.72 of the size): a row lower than the line,
            // such as the 12.8 points other spreadsheets give by default, centres the digits themselves and
            // clips to the row; only a row too low for the digits goes without its number.
            const bool low = th >= h + 2;
            if (size * 0.75 < h) {
                const double top = low ? y + h * 0.5 + size * 0.36 - line.ascent : y + (h - th) * 0.5;
                if (low) {
                    cairo_save(cr);
                    clipTo(cr, Rect{0, y, hw, h});
                }
                drawLabel(cr, text_, label, on ? selected : regular, on ? palette_.headerTextSelected : palette_.headerText,
                          (hw - line.width) * 0.5, top, th < h - 4 ? batch : nullptr);
                if (low) cairo_restore(cr);
            }
        }
        labels.flush();
        cairo_restore(cr);
    };
    if (rowHeaders) {
        rowStrip(firstRow, lastRow, y0);
        if (fr > 0) rowStrip(0, fr - 1, model_.headerH());
    }

    setColor(cr, palette_.headerBackground);
    fillRect(cr, Rect{0, 0, hw, model_.headerH()});
    setColor(cr, palette_.headerText.withOpacity(0.45));
    cairo_move_to(cr, hw - 5 * d, 10 * d);
    cairo_line_to(cr, hw - 5 * d, 19 * d);
    cairo_line_to(cr, hw - 14 * d, 19 * d);
    cairo_close_path(cr);
    cairo_fill(cr);
    setColor(cr, palette_.headerBorder);
    fillRect(cr, Rect{0, model_.headerH() - 1, W, 1});
    fillRect(cr, Rect{hw - 1, 0, 1, H});
}

}  // namespace DiduzUI
