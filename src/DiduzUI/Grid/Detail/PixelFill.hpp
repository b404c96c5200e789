#pragma once

// Solid rectangles of one painting pass written straight into the pixels of an image surface.
//
// Why: a grid frame fills its background, every gridline and every filled cell; cairo spends on each
// fill (path, state, clip and compositor set-up) several times what pixman spends writing a cell's
// pixels. An opaque colour over whole device pixels is the one case where cairo itself only stores the
// colour's pixel value (OVER an opaque source is SOURCE, and no edge has partial coverage), so storing
// that value directly gives the same bytes.
//
// Only where that holds: an ARGB32 or RGB24 image target (the pushed group's, when there is one), a
// transformation that is a whole-pixel translation, a clip that cairo can list as whole-pixel
// rectangles, the OVER operator, an opaque colour and a rectangle whose edges fall on whole device
// pixels. Anything else (PDF, print, scaled targets, translucent colours, fractional edges) is filled
// through cairo by the same call, so callers need no second path.
//
// The clip is read when the fill opens: a caller that changes the clip closes it first. Not
// thread-safe; one per painting pass.

#include <cstdint>
#include <optional>
#include <vector>

#include <pixman.h>

#include "DiduzUI/Design/GridPalette.hpp"
#include "DiduzUI/Grid/GridModel.hpp"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace DiduzUI {

// The image a drawing on `cr` lands in, and where user space's origin falls in its pixels.
struct WholePixelTarget {
    cairo_surface_t* image;
    double x;
    double y;
};

// The drawing's target (the pushed group's, when there is one) when painting its pixels directly can give
// cairo's bytes: a sound ARGB32 or RGB24 image at unit device scale, reached from user space by a
// translation of whole pixels. Absent otherwise.
std::optional<WholePixelTarget> wholePixelTarget(cairo_t* cr);

class PixelFill {
  public:
    PixelFill() = default;
    PixelFill(const PixelFill&) = delete;
    PixelFill& operator=(const PixelFill&) = delete;
    ~PixelFill() { close(); }

    // Starts on `cr`; false (and every later fill through cairo) when its target cannot take the direct path.
    bool open(cairo_t* cr);
    bool isOpen() const { return bits_ != nullptr; }
    // Fills `r` (user space) in `color`: directly when the batch is open on `cr` and the case allows,
    // else through cairo on `cr`. Leaves the cairo source set to `color` either way.
    void fill(cairo_t* cr, const Rect& r, const Color& color);
    // Marks the written pixels for cairo and closes; fills after it go through cairo.
    void close();
    // The rectangles this fill wrote itself (tests count them).
    std::int64_t directCount() const { return direct_; }

  private:
    cairo_t* cr_ = nullptr;
    std::uint32_t* bits_ = nullptr;
    int strideWords_ = 0, width_ = 0, height_ = 0;
    double dx_ = 0, dy_ = 0;  // user to device translation (whole pixels)
    std::vector<pixman_box32_t> clip_;
    std::int64_t direct_ = 0;
};

}  // namespace DiduzUI
