#include "DiduzUI/Grid/GlyphBatch.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <cairo.h>

#include "DiduzUI/Grid/Detail/PixelFill.hpp"

namespace DiduzUI {

namespace {

bool whole(double v) { return std::isfinite(v) && v == std::floor(v); }

// cairo's own rounding of glyph positions (ties upwards).
int roundedPosition(double v) { return static_cast<int>(std::floor(v + 0.5)); }

// cairo's conversion of a source colour: premultiplied, to 16 bits with rounding.
std::uint16_t colourShort(double v) { return static_cast<std::uint16_t>(std::clamp(v, 0.0, 1.0) * 65535.0 + 0.5); }

// Fonts whose glyphs cairo composites with component alpha (sub-pixel rendering) are left to cairo.
bool greyScale(cairo_scaled_font_t* font) {
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_scaled_font_get_font_options(font, options);
    const bool grey = cairo_font_options_get_antialias(options) != CAIRO_ANTIALIAS_SUBPIXEL &&
                      cairo_font_options_get_subpixel_order(options) == CAIRO_SUBPIXEL_ORDER_DEFAULT;
    cairo_font_options_destroy(options);
    return grey;
}

constexpr std::size_t maximumFonts = 256;

// cairo's own test, run by run: a glyph whose ink box meets the union of the boxes before it.
bool inkOverlaps(const TextCache::Line& line) {
    if (line.inkOverlaps >= 0) return line.inkOverlaps != 0;
    bool overlap = false;
    for (const auto& run : line.runs) {
        double bx1 = 1e300, by1 = 1e300, bx2 = -1e300, by2 = -1e300;
        for (const auto& glyph : run.glyphs) {
            cairo_glyph_t g{glyph.index, 0, 0};
            cairo_text_extents_t e;
            cairo_scaled_font_glyph_extents(run.font, &g, 1, &e);
            const double x1 = glyph.x + e.x_bearing, y1 = glyph.y + e.y_bearing;
            const double x2 = x1 + e.width, y2 = y1 + e.height;
            if (x1 != x2 && y1 != y2 && x2 > bx1 && x1 < bx2 && y2 > by1 && y1 < by2) overlap = true;
            bx1 = std::min(bx1, x1), by1 = std::min(by1, y1), bx2 = std::max(bx2, x2), by2 = std::max(by2, y2);
        }
    }
    line.inkOverlaps = overlap ? 1 : 0;
    return overlap;
}

}  // namespace

// ---- the atlas ----

GlyphAtlas::GlyphAtlas() : cache_(pixman_glyph_cache_create()) {}

GlyphAtlas::~GlyphAtlas() { clear(); pixman_glyph_cache_destroy(cache_); }

void GlyphAtlas::clear() {
    pixman_glyph_cache_destroy(cache_);
    cache_ = pixman_glyph_cache_create();
    for (auto* f : fonts_) cairo_scaled_font_destroy(f);
    fonts_.clear();
    count_ = 0;
}

void GlyphAtlas::freeze() { pixman_glyph_cache_freeze(cache_); }
void GlyphAtlas::thaw() { pixman_glyph_cache_thaw(cache_); }

const void* GlyphAtlas::glyph(cairo_scaled_font_t* font, unsigned long index) {
    // Keys are pointers to pixman: the index is offset by one so that glyph 0 has a key too.
    void* key = reinterpret_cast<void*>(static_cast<std::uintptr_t>(index) + 1);
    if (const void* g = pixman_glyph_cache_lookup(cache_, font, key)) return g;
    if (!font || cairo_scaled_font_status(font) != CAIRO_STATUS_SUCCESS) return nullptr;
    if (std::find(fonts_.begin(), fonts_.end(), font) == fonts_.end()) {
        if (fonts_.size() >= maximumFonts || !greyScale(font)) return nullptr;
        fonts_.push_back(cairo_scaled_font_reference(font));
    }
    // Rendered by cairo at a whole-pixel origin, so the image holds exactly the coverage cairo would
    // composite for this glyph at any rounded position.
    cairo_glyph_t probe{index, 0, 0};
    cairo_text_extents_t ext;
    cairo_scaled_font_glyph_extents(font, &probe, 1, &ext);
    if (!std::isfinite(ext.x_bearing) || !std::isfinite(ext.width) || ext.width > 4096 || ext.height > 4096) return nullptr;
    const int x0 = static_cast<int>(std::floor(ext.x_bearing)) - 2, y0 = static_cast<int>(std::floor(ext.y_bearing)) - 2;
    const int w = std::max(1, static_cast<int>(std::ceil(ext.x_bearing + ext.width)) + 2 - x0);
    const int h = std::max(1, static_cast<int>(std::ceil(ext.y_bearing + ext.height)) + 2 - y0);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    cairo_t* cr = cairo_create(surface);
    cairo_set_scaled_font(cr, font);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_glyph_t at{index, static_cast<double>(-x0), static_cast<double>(-y0)};
    cairo_show_glyphs(cr, &at, 1);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    // Only the covered pixels are kept: the margins would be composited for nothing (OVER with no
    // coverage leaves a pixel as it was), and they are most of a small glyph's box.
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    int left = w, top = h, right = -1, bottom = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (data[y * stride + x] != 0) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    if (right < 0) left = top = right = bottom = 0;  // no ink (a space): one empty pixel
    const int tw = right - left + 1, th = bottom - top + 1;
    const int words = (tw + 3) / 4;
    std::vector<std::uint32_t> bits(static_cast<std::size_t>(words) * static_cast<std::size_t>(th), 0);
    for (int y = 0; y < th; ++y)
        std::memcpy(reinterpret_cast<unsigned char*>(bits.data()) + static_cast<std::size_t>(y) * words * 4,
                    data + (top + y) * stride + left, static_cast<std::size_t>(tw));
    pixman_image_t* image = pixman_image_create_bits(PIXMAN_a8, tw, th, bits.data(), words * 4);
    const void* g = image ? pixman_glyph_cache_insert(cache_, font, key, -(x0 + left), -(y0 + top), image) : nullptr;  // copies
    if (image) pixman_image_unref(image);
    cairo_surface_destroy(surface);
    if (g) ++count_;
    return g;
}

// ---- the batch ----

bool GlyphBatch::open(cairo_t* cr, GlyphAtlas& atlas, bool clipIsOneRectangle) {
    const std::optional<WholePixelTarget> at = wholePixelTarget(cr);
    if (!at) return false;
    const double ox = at->x, oy = at->y;
    cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
    std::vector<cairo_rectangle_t> rects(list->rectangles, list->rectangles + std::max(0, list->num_rectangles));
    bool ok = list->status == CAIRO_STATUS_SUCCESS;
    bool exact = true;
    if (list->status == CAIRO_STATUS_CLIP_NOT_REPRESENTABLE && clipIsOneRectangle) {
        // The extents may be rounded outwards to whole pixels: the true edges lie within a pixel of
        // them, so only what lies a pixel further in is known to be fully inside.
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
        rects.assign(1, cairo_rectangle_t{x1 + 1, y1 + 1, x2 - x1 - 2, y2 - y1 - 2});
        exact = false;
        ok = true;
    }
    cairo_rectangle_list_destroy(list);
    std::vector<pixman_box32_t> clip;
    for (std::size_t i = 0; ok && i < rects.size(); ++i) {
        const cairo_rectangle_t& r = rects[i];
        const double x0 = r.x + ox, y0 = r.y + oy, x1 = r.x + r.width + ox, y1 = r.y + r.height + oy;
        ok = std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1) &&
             std::abs(x0) < 1e9 && std::abs(y0) < 1e9 && std::abs(x1) < 1e9 && std::abs(y1) < 1e9;
        exact = exact && whole(x0) && whole(y0) && whole(x1) && whole(y1);
        // The pixels wholly inside the rectangle: there cairo's clip coverage is full.
        const double ix0 = std::ceil(x0), iy0 = std::ceil(y0), ix1 = std::floor(x1), iy1 = std::floor(y1);
        if (ok && ix1 > ix0 && iy1 > iy0)
            clip.push_back(pixman_box32_t{static_cast<std::int32_t>(ix0), static_cast<std::int32_t>(iy0),
                                          static_cast<std::int32_t>(ix1), static_cast<std::int32_t>(iy1)});
    }
    if (!ok) return false;
    if (atlas.glyphCount() > GlyphAtlas::capacity) atlas.clear();
    atlas.freeze();
    cr_ = cr;
    atlas_ = &atlas;
    dx_ = ox;
    dy_ = oy;
    clip_ = std::move(clip);
    exact_ = exact;
    groups_.clear();
    return true;
}

bool GlyphBatch::add(const TextCache::Line& line, double x, double baseline, const double (&color)[4]) {
    if (!cr_ || inkOverlaps(line)) return false;
    if (!exact_) {
        // Two pixels of room around the line's logical box cover its ink and cairo's rounding.
        const double x0 = x + dx_ - 2, x1 = x + dx_ + line.width + 2;
        const double y0 = baseline + dy_ - line.ascent - 2, y1 = baseline + dy_ + line.descent + 2;
        bool inside = false;
        for (const auto& b : clip_) inside = inside || (x0 >= b.x1 && x1 <= b.x2 && y0 >= b.y1 && y1 <= b.y2);
        if (!inside) return false;
    }
    const double alpha = std::clamp(color[3], 0.0, 1.0);
    const pixman_color_t c{colourShort(color[0] * alpha), colourShort(color[1] * alpha), colourShort(color[2] * alpha),
                           colourShort(alpha)};
    Group* group = nullptr;
    for (auto& g : groups_)
        if (g.color.red == c.red && g.color.green == c.green && g.color.blue == c.blue && g.color.alpha == c.alpha) group = &g;
    if (!group) {
        groups_.push_back(Group{c, {}});
        group = &groups_.back();
    }
    const std::size_t before = group->glyphs.size();
    for (const auto& run : line.runs)
        for (const auto& glyph : run.glyphs) {
            const void* image = atlas_->glyph(run.font, glyph.index);
            if (!image) {
                group->glyphs.resize(before);  // the whole line goes to cairo instead
                return false;
            }
            group->glyphs.push_back(pixman_glyph_t{roundedPosition(x + glyph.x + dx_), roundedPosition(baseline + glyph.y + dy_), image});
        }
    return true;
}

void GlyphBatch::flush() {
    if (!cr_) return;
    cairo_surface_t* target = cairo_get_group_target(cr_);
    cairo_surface_flush(target);
    const pixman_format_code_t format =
        cairo_image_surface_get_format(target) == CAIRO_FORMAT_ARGB32 ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8;
    pixman_image_t* dest = pixman_image_create_bits(format, cairo_image_surface_get_width(target),
                                                    cairo_image_surface_get_height(target),
                                                    reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(target)),
                                                    cairo_image_surface_get_stride(target));
    if (dest) {
        pixman_region32_t region;
        pixman_region32_init_rects(&region, clip_.data(), static_cast<int>(clip_.size()));
        pixman_image_set_clip_region32(dest, &region);
        pixman_region32_fini(&region);
        for (auto& g : groups_) {
            if (g.glyphs.empty()) continue;
            pixman_image_t* source = pixman_image_create_solid_fill(&g.color);
            pixman_composite_glyphs_no_mask(PIXMAN_OP_OVER, source, dest, 0, 0, 0, 0, atlas_->cache(),
                                            static_cast<int>(g.glyphs.size()), g.glyphs.data());
            pixman_image_unref(source);
        }
        pixman_image_unref(dest);
        cairo_surface_mark_dirty(target);
    }
    atlas_->thaw();
    groups_.clear();
    cr_ = nullptr;
    atlas_ = nullptr;
}

GlyphBatch::~GlyphBatch() { flush(); }

}  // namespace DiduzUI
