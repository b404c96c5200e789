/*
 * Compares a painted image with a reference PNG and puts a mismatch into words. checkGolden either
 * writes the reference from the image or loads it, repaints it as ARGB32 and hands both to
 * compareImages, whose ImageDifference decides the result and supplies the text. The surfaces
 * created on the way are destroyed here; the image passed in stays the caller's.
 */
#include "DiduzUI/Grid/GoldenImage.hpp"

#include <cairo.h>
#include <cstdlib>

namespace DiduzUI {

std::string ImageDifference::describe() const {
    if (!sameSize) return "the images differ in size";
    return std::to_string(changedFraction * 100) + "% of the pixels changed";
}

ImageDifference compareImages(cairo_surface_t* a, cairo_surface_t* b, int tolerance) {
    ImageDifference d;
    // cairo may still hold pending drawing for a surface, so both are flushed before their pixels
    // are read directly.
    cairo_surface_flush(a);
    cairo_surface_flush(b);
    const int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
    // Returning here keeps the defaults, sameSize false and a changed fraction of 1, so a size
    // mismatch fails whatever fraction is allowed. Empty images leave the same way, which also
    // keeps the division below from dividing by zero.
    if (w != cairo_image_surface_get_width(b) || h != cairo_image_surface_get_height(b) || w == 0 || h == 0) return d;
    d.sameSize = true;
    const unsigned char* pa = cairo_image_surface_get_data(a);
    const unsigned char* pb = cairo_image_surface_get_data(b);
    const int sa = cairo_image_surface_get_stride(a), sb = cairo_image_surface_get_stride(b);
    long changed = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned char* qa = pa + y * sa + 4 * x;
            const unsigned char* qb = pb + y * sb + 4 * x;
            for (int c = 0; c < 4; ++c)
                if (std::abs(int(qa[c]) - int(qb[c])) > tolerance) {
                    // A pixel counts once however many of its channels differ, hence the break.
                    // With 4 changed pixels in a 40 by 50 image the fraction is 4 / 2000 = 0.002.
                    ++changed;
                    break;
                }
        }
    d.changedFraction = double(changed) / (double(w) * h);
    return d;
}

std::optional<std::string> checkGolden(cairo_surface_t* image, const std::filesystem::path& reference, bool update,
                                       double maxChangedFraction) {
    std::error_code ec;
    if (update || !std::filesystem::exists(reference, ec)) {
        std::filesystem::create_directories(reference.parent_path(), ec);
        if (cairo_surface_write_to_png(image, reference.c_str()) != CAIRO_STATUS_SUCCESS)
            return "could not write " + reference.string();
        return std::nullopt;
    }
    cairo_surface_t* expected = cairo_image_surface_create_from_png(reference.c_str());
    if (cairo_surface_status(expected) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(expected);
        return "could not read " + reference.string();
    }
    // PNGs load as ARGB32 or RGB24; compare in one format.
    cairo_surface_t* converted = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(expected),
                                                            cairo_image_surface_get_height(expected));
    cairo_t* cr = cairo_create(converted);
    cairo_set_source_surface(cr, expected, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(expected);
    const ImageDifference d = compareImages(image, converted);
    cairo_surface_destroy(converted);
    if (d.sameSize && d.changedFraction <= maxChangedFraction) return std::nullopt;
    return reference.filename().string() + ": " + d.describe();
}

}  // namespace DiduzUI
