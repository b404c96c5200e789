#include "DiduzUI/Grid/Detail/PixelFill.hpp"

#include <algorithm>
#include <cmath>

#include <cairo.h>

namespace DiduzUI {

namespace {

bool whole(double v) { return std::isfinite(v) && std::abs(v) < 1e9 && v == std::floor(v); }

// cairo's conversion of a source colour: premultiplied, to 16 bits with rounding, then the top byte of each.
std::uint32_t channel(double v) {
    return static_cast<std::uint32_t>(static_cast<std::uint16_t>(std::clamp(v, 0.0, 1.0) * 65535.0 + 0.5) >> 8);
}

}  // namespace

std::optional<WholePixelTarget> wholePixelTarget(cairo_t* cr) {
    cairo_surface_t* target = cairo_get_group_target(cr);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE || cairo_surface_status(target) != CAIRO_STATUS_SUCCESS)
        return std::nullopt;
    const cairo_format_t format = cairo_image_surface_get_format(target);
    if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) return std::nullopt;
    double sx = 1, sy = 1;
    cairo_surface_get_device_scale(target, &sx, &sy);
    if (sx != 1 || sy != 1) return std::nullopt;
    double ax = 1, ay = 0, bx = 0, by = 1;
    cairo_user_to_device_distance(cr, &ax, &ay);
    cairo_user_to_device_distance(cr, &bx, &by);
    if (ax != 1 || ay != 0 || bx != 0 || by != 1) return std::nullopt;
    double ox = 0, oy = 0, offX = 0, offY = 0;
    cairo_user_to_device(cr, &ox, &oy);
    cairo_surface_get_device_offset(target, &offX, &offY);
    ox += offX;
    oy += offY;
    if (!whole(ox) || !whole(oy)) return std::nullopt;
    return WholePixelTarget{target, ox, oy};
}

bool PixelFill::open(cairo_t* cr) {
    close();
    const std::optional<WholePixelTarget> at = wholePixelTarget(cr);
    if (!at) return false;
    cairo_surface_t* target = at->image;
    const double ox = at->x, oy = at->y;
    cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
    bool ok = list->status == CAIRO_STATUS_SUCCESS;
    std::vector<pixman_box32_t> clip;
    for (int i = 0; ok && i < list->num_rectangles; ++i) {
        const cairo_rectangle_t& r = list->rectangles[i];
        const double x0 = r.x + ox, y0 = r.y + oy, x1 = r.x + r.width + ox, y1 = r.y + r.height + oy;
        ok = whole(x0) && whole(y0) && whole(x1) && whole(y1);
        if (ok && x1 > x0 && y1 > y0)
            clip.push_back(pixman_box32_t{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0),
                                          static_cast<std::int32_t>(x1), static_cast<std::int32_t>(y1)});
    }
    cairo_rectangle_list_destroy(list);
    if (!ok) return false;
    cairo_surface_flush(target);
    // Now, not only at the close: cairo remembers a surface it has just cleared (a pushed group) and
    // would composite the next drawing onto it as if the pixels written here were not there.
    cairo_surface_mark_dirty(target);
    unsigned char* data = cairo_image_surface_get_data(target);
    if (!data) return false;
    cr_ = cr;
    bits_ = reinterpret_cast<std::uint32_t*>(data);
    strideWords_ = cairo_image_surface_get_stride(target) / 4;
    width_ = cairo_image_surface_get_width(target);
    height_ = cairo_image_surface_get_height(target);
    dx_ = ox;
    dy_ = oy;
    clip_ = std::move(clip);
    return true;
}

void PixelFill::fill(cairo_t* cr, const Rect& r, const Color& color) {
    cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
    // cairo fills a rectangle of negative size too: between its two corners.
    const double x0 = std::min(r.x, r.x + r.width) + dx_, x1 = std::max(r.x, r.x + r.width) + dx_;
    const double y0 = std::min(r.y, r.y + r.height) + dy_, y1 = std::max(r.y, r.y + r.height) + dy_;
    if (cr != cr_ || !(color.alpha >= 1) || cairo_get_operator(cr) != CAIRO_OPERATOR_OVER || !whole(x0) || !whole(y0) ||
        !whole(x1) || !whole(y1)) {
        cairo_rectangle(cr, r.x, r.y, r.width, r.height);
        cairo_fill(cr);
        return;
    }
    if (!(x1 > x0) || !(y1 > y0)) return;
    const std::uint32_t pixel = 0xFF000000u | channel(color.red) << 16 | channel(color.green) << 8 | channel(color.blue);
    for (const auto& b : clip_) {
        const int bx0 = std::max({b.x1, static_cast<std::int32_t>(x0), 0});
        const int by0 = std::max({b.y1, static_cast<std::int32_t>(y0), 0});
        const int bx1 = std::min({b.x2, static_cast<std::int32_t>(x1), width_});
        const int by1 = std::min({b.y2, static_cast<std::int32_t>(y1), height_});
        if (bx1 <= bx0 || by1 <= by0) continue;
        pixman_fill(bits_, strideWords_, 32, bx0, by0, bx1 - bx0, by1 - by0, pixel);
    }
    ++direct_;
}

void PixelFill::close() {
    if (!cr_) return;
    cairo_surface_mark_dirty(cairo_get_group_target(cr_));
    cr_ = nullptr;
    bits_ = nullptr;
    clip_.clear();
}

}  // namespace DiduzUI
