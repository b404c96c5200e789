#pragma once

// Text lines of one painting pass drawn together, straight into the pixels of an image surface.
//
// Why: a grid cell holds a line of two to six glyphs, and cairo spends on each glyph call (state,
// extents, clip and compositor set-up) about as much as pixman spends compositing the glyphs: half the
// time of a full 4K frame. The batch gathers the plain lines of a pass (no clip, underline or strike of
// their own; the lines of distinct cells never overlap, so their order does not show) and composites
// them with pixman's glyph compositor in one call per colour, from a glyph cache whose images cairo
// itself rendered: the same glyph images at the same rounded positions, OVER the same solid colour as
// cairo's own image compositor, hence the same pixels.
//
// Only where that holds: an ARGB32 or RGB24 image target (the pushed group's, when there is one), a
// transformation that is a whole-pixel translation, a clip made of rectangles, and grey-scale glyphs.
// Under a clip with fractional edges (which cairo anti-aliases) only lines that keep two pixels clear
// of every such edge are taken.
// Anywhere else (PDF, print, scaled or rotated targets) `open` answers false, and `add` answers false
// for a line it does not take: the caller draws those through cairo.
//
// One GlyphAtlas per TextCache: it keeps a reference to every font whose glyphs it holds, so that a
// font freed and reallocated at the same address never finds stale glyphs. Not thread-safe, like the
// TextCache that owns it.

#include <cstdint>
#include <memory>
#include <vector>

#include <pixman.h>

#include "DiduzUI/Grid/TextCache.hpp"

namespace DiduzUI {

class GlyphAtlas {
  public:
    GlyphAtlas();
    ~GlyphAtlas();
    GlyphAtlas(const GlyphAtlas&) = delete;
    GlyphAtlas& operator=(const GlyphAtlas&) = delete;

    // The cached glyph of `font`, rendered by cairo on first use; none for a glyph it cannot hold.
    const void* glyph(cairo_scaled_font_t* font, unsigned long index);
    pixman_glyph_cache_t* cache() const { return cache_; }
    void freeze();
    void thaw();
    // Drops every glyph and font reference (bounded like the line cache).
    void clear();
    std::size_t glyphCount() const { return count_; }
    static constexpr std::size_t capacity = 8192;

  private:
    pixman_glyph_cache_t* cache_ = nullptr;
    std::vector<cairo_scaled_font_t*> fonts_;  // referenced
    std::size_t count_ = 0;
};

class GlyphBatch {
  public:
    // Starts a batch on `cr` when its target can take the direct path; false leaves the batch closed.
    // cairo describes a clip only when its edges lie on whole pixels; a caller that knows its clip to be
    // one rectangle (as every clip of the grid's headers is) says so, and the batch reads its extents.
    bool open(cairo_t* cr, GlyphAtlas& atlas, bool clipIsOneRectangle = false);
    bool isOpen() const { return cr_ != nullptr; }
    // Adds a line with its baseline starting at (x, baseline) in user space, in the given colour
    // (red, green, blue, alpha in 0 ... 1). False, adding nothing, when a glyph of the line cannot take
    // the direct path: the caller draws that line itself.
    bool add(const TextCache::Line& line, double x, double baseline, const double (&color)[4]);
    // Composites everything gathered and closes the batch.
    void flush();
    ~GlyphBatch();

  private:
    struct Group {
        pixman_color_t color;
        std::vector<pixman_glyph_t> glyphs;  // whole device pixels, as cairo rounds them
    };
    cairo_t* cr_ = nullptr;
    GlyphAtlas* atlas_ = nullptr;
    double dx_ = 0, dy_ = 0;  // user to device translation (whole pixels)
    std::vector<pixman_box32_t> clip_;  // device space, whole pixels inside the clip
    bool exact_ = true;                 // the clip's edges all lie on whole pixels
    std::vector<Group> groups_;
};

}  // namespace DiduzUI
