/*
 * Replays chart drawing calls on a cairo context and can encode the result as PNG or PDF bytes.
 * Both encoders check the size, create a surface and a context, run the caller's drawing through a
 * temporary canvas, and look at cairo's status afterwards. Paths are copied into the context's
 * current path and then consumed by a fill, stroke or clip. Each of these sets the colour, fill
 * rule or line attributes it uses, so only the transform and the clip carry over between calls,
 * bracketed by save and restore. Text goes through pango, either shaped once or measured and then
 * laid out for drawing.
 */
#include "DiduzCharts/Canvas/CairoChartCanvas.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <cairo-pdf.h>
#include <pango/pangocairo.h>
#include <zlib.h>

namespace DiduzCharts {

namespace {

bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Channels go from 0 ... 255 to cairo's 0 ... 1, so an alpha of 128 becomes about 0.502. The
// colour is passed unpremultiplied, as this call expects.
void setColor(cairo_t* cr, DiduzCore::RGBA c) {
    cairo_set_source_rgba(cr, c.r() / 255.0, c.g() / 255.0, c.b() / 255.0, c.a() / 255.0);
}

// A dash pattern cairo accepts: finite, non-negative lengths that are not all zero; any other
// pattern draws solid.
std::vector<double> usableDash(const std::vector<double>& dash) {
    bool anyPositive = false;
    for (double d : dash) {
        // NaN compares false with 0, so the finiteness test is what catches it. One bad length
        // discards the whole pattern.
        if (!std::isfinite(d) || d < 0) return {};
        anyPositive = anyPositive || d > 0;
    }
    // {4, 0} is kept because one length is positive, while {0, 0} becomes empty and draws solid.
    return anyPositive ? dash : std::vector<double>{};
}

// Write callback for cairo's stream functions. The closure is the output vector, and cairo may
// call this many times, so each block is appended to what is already there.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

void putBigEndian(std::vector<std::uint8_t>& out, std::uint32_t v) {
    // The cast keeps the low byte of each shifted value, so 9 is written as 0, 0, 0, 9.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Cairo writes no physical size, so other programs would take a 2x picture for one twice as large: a pHYs
// chunk after the header (the PNG signature and IHDR take the first 33 bytes) says 72 dpi per unit of scale.
void tagResolution(std::vector<std::uint8_t>& png, double scale) {
    constexpr std::size_t afterHeader = 33;
    if (png.size() < afterHeader) return;
    // Dots per inch become dots per metre: scale 1 gives 2835 and scale 2 gives 5669.
    const auto perMetre = static_cast<std::uint32_t>(std::lround(72.0 * scale / 0.0254));
    std::vector<std::uint8_t> chunk;
    // The length field counts the data alone: two four-byte densities and one unit byte. The type
    // and the checksum are left out.
    putBigEndian(chunk, 9);
    for (char c : {'p', 'H', 'Y', 's'}) chunk.push_back(static_cast<std::uint8_t>(c));
    putBigEndian(chunk, perMetre);
    putBigEndian(chunk, perMetre);
    chunk.push_back(1);  // the unit is the metre
    // A PNG checksum covers type and data but not the length, hence the skip of four bytes. Here
    // that is 13 of the 17 bytes written so far.
    const auto crc = crc32(crc32(0L, Z_NULL, 0), chunk.data() + 4, static_cast<uInt>(chunk.size() - 4));
    putBigEndian(chunk, static_cast<std::uint32_t>(crc));
    // The chunk has to come before the image data, and the place right after IHDR guarantees that.
    png.insert(png.begin() + static_cast<std::ptrdiff_t>(afterHeader), chunk.begin(), chunk.end());
}

}  // namespace

CairoChartCanvas::CairoChartCanvas(cairo_t* cr) : cr_(cr) {}

// Replaces the context's current path, so nothing left from an earlier operation joins the new
// shape. Points are mapped by the transform in force now, so any translation must be applied
// before this call.
void CairoChartCanvas::addPath(const ChartPath& path) {
    cairo_new_path(cr_);
    for (const ChartPath::Element& e : path.elements()) {
        if (const auto* m = std::get_if<ChartPath::Move>(&e))
            cairo_move_to(cr_, m->to.x, m->to.y);
        else if (const auto* l = std::get_if<ChartPath::Line>(&e))
            cairo_line_to(cr_, l->to.x, l->to.y);
        else if (const auto* c = std::get_if<ChartPath::Curve>(&e))
            cairo_curve_to(cr_, c->control1.x, c->control1.y, c->control2.x, c->control2.y, c->to.x, c->to.y);
        else
            cairo_close_path(cr_);
    }
}

void CairoChartCanvas::save() { cairo_save(cr_); }
void CairoChartCanvas::restore() { cairo_restore(cr_); }

void CairoChartCanvas::translate(double x, double y) {
    if (std::isfinite(x) && std::isfinite(y)) cairo_translate(cr_, x, y);
}

// Narrows the existing clip, since cairo intersects the two. It can be widened again only by
// restoring a state saved earlier. An empty path becomes a rectangle without area, which hides
// everything drawn until then.
void CairoChartCanvas::clip(const ChartPath& path) {
    if (path.isEmpty()) {
        cairo_new_path(cr_);
        cairo_rectangle(cr_, 0, 0, 0, 0);
    } else {
        addPath(path);
    }
    // The fill rule also decides what cairo clips to, and an earlier even-odd fill may have left
    // the other rule set.
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr_);
}

void CairoChartCanvas::fill(const ChartPath& path, DiduzCore::RGBA color, bool evenOdd) {
    if (path.isEmpty()) return;
    addPath(path);
    setColor(cr_, color);
    // With two nested rectangles running the same way, the winding rule fills both, while even-odd
    // leaves the inner one as a hole.
    cairo_set_fill_rule(cr_, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr_);
}

void CairoChartCanvas::stroke(const ChartPath& path, DiduzCore::RGBA color, const StrokeStyle& style) {
    // Written as !(width > 0) so that NaN is rejected too; infinity passes that test and needs its
    // own check.
    if (path.isEmpty() || !(style.width > 0) || !std::isfinite(style.width)) return;
    addPath(path);
    setColor(cr_, color);
    cairo_set_line_width(cr_, style.width);
    const std::vector<double> dash = usableDash(style.dash);
    // Set on every stroke, even when empty: a count of 0 switches dashing off, so a previous
    // stroke's pattern does not carry over. The offset 0 starts the line with the first drawn
    // length.
    cairo_set_dash(cr_, dash.data(), static_cast<int>(dash.size()), 0);
    cairo_set_line_cap(cr_, style.cap == LineCap::round    ? CAIRO_LINE_CAP_ROUND
                            : style.cap == LineCap::square ? CAIRO_LINE_CAP_SQUARE
                                                           : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr_, style.join == LineJoin::round   ? CAIRO_LINE_JOIN_ROUND
                             : style.join == LineJoin::bevel ? CAIRO_LINE_JOIN_BEVEL
                                                             : CAIRO_LINE_JOIN_MITER);
    cairo_stroke(cr_);
}

void CairoChartCanvas::fillLinearGradient(const ChartPath& path, const std::vector<GradientStop>& stops, Point from,
                                          Point to) {
    if (path.isEmpty() || stops.empty() || !finite(from) || !finite(to)) return;
    cairo_pattern_t* g = cairo_pattern_create_linear(from.x, from.y, to.x, to.y);
    for (const GradientStop& s : stops) {
        if (!std::isfinite(s.offset)) continue;
        const auto c = s.color;
        // Offsets outside the range move to the nearest end, so 1.2 counts as 1.
        cairo_pattern_add_color_stop_rgba(g, std::clamp(s.offset, 0.0, 1.0), c.r() / 255.0, c.g() / 255.0,
                                          c.b() / 255.0, c.a() / 255.0);
    }
    // Parts of the path beyond the two end points take the nearest end colour instead of staying
    // unpainted.
    cairo_pattern_set_extend(g, CAIRO_EXTEND_PAD);
    addPath(path);
    cairo_set_source(cr_, g);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr_);
    // The context holds its own reference to the pattern since cairo_set_source, so this gives up
    // only the one from creation.
    cairo_pattern_destroy(g);
}

void CairoChartCanvas::drawImage(const ChartImage& image, const Rect& in, bool interpolate) {
    // cairo's image surfaces stop at 32,767 pixels a side. Checking this first also keeps the
    // product in the next test, at most about 4.3 billion, within 64 bits.
    if (image.width < 1 || image.height < 1 || image.width > 32767 || image.height > 32767) return;
    // An exact match guarantees that the pixel loop below stays inside the buffer.
    if (image.pixels.size() != static_cast<std::size_t>(image.width * image.height * 4)) return;
    if (!std::isfinite(in.x) || !std::isfinite(in.y) || !(in.width > 0) || !(in.height > 0) ||
        !std::isfinite(in.width) || !std::isfinite(in.height))
        return;
    const int w = static_cast<int>(image.width), h = static_cast<int>(image.height);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return;
    }
    // cairo wants premultiplied alpha in native-endian 32-bit words.
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    // Rows are found through cairo's stride, which is the surface's own row distance in bytes.
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * w + x) * 4];
            const std::uint32_t a = p[3];
            // Multiplies by alpha with rounding: 200 at alpha 128 gives (25600 + 127) / 255 = 100.
            // Alpha 255 leaves a channel unchanged and alpha 0 clears it, and no result exceeds
            // alpha, as premultiplied pixels require.
            auto pre = [a](std::uint32_t c) { return (c * a + 127) / 255; };
            row[x] = (a << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
        }
    }
    // Tells cairo that the pixels were changed directly, the counterpart of the flush before the
    // writing.
    cairo_surface_mark_dirty(s);
    cairo_save(cr_);
    // The clip is set in the caller's units, before the scaling, and keeps a smoothed image from
    // spilling over the edges of its rectangle.
    cairo_rectangle(cr_, in.x, in.y, in.width, in.height);
    cairo_clip(cr_);
    cairo_translate(cr_, in.x, in.y);
    // One image pixel becomes one user unit, so a 100-pixel-wide image in a rectangle 50 wide is
    // scaled by 0.5.
    cairo_scale(cr_, in.width / w, in.height / h);
    cairo_set_source_surface(cr_, s, 0, 0);
    // The filter belongs to the pattern that cairo_set_source_surface has just made, so it can
    // only be set after that call.
    cairo_pattern_set_filter(cairo_get_source(cr_), interpolate ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
    cairo_paint(cr_);
    cairo_restore(cr_);
    cairo_surface_destroy(s);
}

void CairoChartCanvas::drawText(std::string_view text, Point at, const ChartFont& font, DiduzCore::RGBA color,
                                TextAnchor anchor, double rotation) {
    if (text.empty() || !finite(at)) return;
    // The offset of the left end of the baseline from the point, for a line of width `width`.
    auto offset = [&](double width, const TextMetrics& m) {
        const double dx = anchor.h == TextAnchor::H::left ? 0 : anchor.h == TextAnchor::H::center ? -0.5 * width : -width;
        switch (anchor.v) {
            case TextAnchor::V::top:
                return Point{dx, m.ascent};
            case TextAnchor::V::middle:
                return Point{dx, (m.ascent - m.descent) * 0.5};
            case TextAnchor::V::baseline:
                break;
            case TextAnchor::V::bottom:
                return Point{dx, -m.descent};
        }
        return Point{dx, 0};
    };
    cairo_save(cr_);
    cairo_translate(cr_, at.x, at.y);
    // The origin is already at the anchor point, so the text turns about it, and the offsets
    // applied later run along the turned axes. The sign flips because positive cairo angles turn
    // clockwise on screen.
    if (rotation != 0 && std::isfinite(rotation)) cairo_rotate(cr_, -rotation * std::numbers::pi / 180);
    setColor(cr_, color);
    if (shapeOnce_) {
        // Shaped after the translation and rotation, since the line is made for the context's
        // current transform.
        const PangoTextMeasurer::Line line = measurer_.line(cr_, text, font);
        const Point d = offset(line.width(), measurer_.fontMetrics(font));
        line.draw(cr_, d.x, d.y);
    } else {
        // A text anchored at the left of its baseline is drawn without being measured first.
        const TextMetrics m = anchor == TextAnchor{} ? TextMetrics{} : measurer_.measure(text, font);
        const Point d = offset(m.width, m);
        PangoLayout* layout = measurer_.drawingLayout(cr_, text, font);
        // Pango draws a layout from its top left corner, so the baseline's depth, converted from
        // pango units, is subtracted. With a depth of 8 and d.y of 3, the layout starts at -5.
        const double baseline = static_cast<double>(pango_layout_get_baseline(layout)) / PANGO_SCALE;
        cairo_move_to(cr_, d.x, d.y - baseline);
        pango_cairo_show_layout(cr_, layout);
        g_object_unref(layout);
    }
    cairo_restore(cr_);
}

// The line should come from line() under the same transform, because it was shaped for that one.
// The colour stays behind as the context's source.
void CairoChartCanvas::drawLine(const PangoTextMeasurer::Line& line, Point at, DiduzCore::RGBA color) {
    if (!finite(at)) return;
    setColor(cr_, color);
    line.draw(cr_, at.x, at.y);
}

std::optional<std::vector<std::uint8_t>> CairoChartCanvas::png(Size size, double scale, const Drawing& draw) {
    if (!std::isfinite(size.width) || !std::isfinite(size.height) || !std::isfinite(scale) || !(size.width > 0) ||
        !(size.height > 0) || !(scale > 0))
        return std::nullopt;
    // Checked as doubles, before any conversion to an integer.
    const double pw = std::round(size.width * scale), ph = std::round(size.height * scale);
    // Phrased as what must hold, so a product that overflowed to infinity fails as well. A bitmap
    // of 32,768 by 8,192 has exactly maxPixels pixels and is accepted.
    if (!(pw >= 1 && pw <= maxSide && ph >= 1 && ph <= maxSide) || pw * ph > maxPixels) return std::nullopt;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(pw), static_cast<int>(ph));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return std::nullopt;
    }
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    {
        CairoChartCanvas canvas(cr);
        draw(canvas);
    }
    // A cairo context keeps its first error, so one check after the drawing covers all of its
    // calls. It must be read before the context is destroyed.
    const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    std::vector<std::uint8_t> bytes;
    // After a failed drawing nothing is encoded. The surface is released on either path before the
    // result is decided.
    const bool written = drawn && cairo_surface_write_to_png_stream(surface, appendBytes, &bytes) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    if (!written) return std::nullopt;
    tagResolution(bytes, scale);
    return bytes;
}

std::optional<std::vector<std::uint8_t>> CairoChartCanvas::pdf(Size size, const std::string& title, const Drawing& draw) {
    if (!std::isfinite(size.width) || !std::isfinite(size.height) || !(size.width > 0) || !(size.height > 0) ||
        size.width > maxPageSide || size.height > maxPageSide)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    // The surface keeps a pointer to `bytes` and may write until it is finished, so the vector has
    // to outlive it.
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(appendBytes, &bytes, size.width, size.height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return std::nullopt;
    }
    // The document says which program made it (cairo would name itself) and, when there is one, its title.
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "Zelk Vedur");
    if (!title.empty()) cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, title.c_str());
    cairo_t* cr = cairo_create(surface);
    {
        CairoChartCanvas canvas(cr);
        draw(canvas);
    }
    cairo_show_page(cr);
    const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    // Finishing writes out the rest of the document. Only after it are the bytes complete and the
    // surface's status final, which is why both are read below.
    cairo_surface_finish(surface);
    const bool finished = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    if (!drawn || !finished) return std::nullopt;
    return bytes;
}

}  // namespace DiduzCharts
