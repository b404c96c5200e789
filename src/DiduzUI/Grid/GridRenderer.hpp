#pragma once

// The paint pass of the grid canvas: background, the cells of up to four panes through the cell
// painter, sheet objects, overlays (selection, spill and table outlines, drop-down button, fill handle,
// fill-drag target, copy marker, the references of a formula being edited), frozen-pane separators and
// the headers. It paints into any cairo context, restricted to a dirty region: only the rows and
// columns that meet the region are visited, so a scroll by one row paints one strip.
//
// The renderer owns its text cache and its effects cache; one renderer belongs to one view. Main
// thread only; it holds the engine's value lock while it paints cells. The cells of a large region of
// an image are painted band by band on the calling thread and on free threads of the process's pool:
// each helper paints whole bands through a cairo surface of its own over the bands' rows of the same
// pixels, with a cell painter and a text cache of its own, while the calling thread takes its share with
// the lock held; the overlays and headers are painted afterwards over the whole region, on the calling
// thread. Other targets (PDF, pushed groups, scaled or clipped contexts) are painted on it alone.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DiduzUI/Grid/CellPainter.hpp"
#include "DiduzUI/Grid/GridModel.hpp"

typedef struct _cairo cairo_t;

namespace DiduzUI {

// What an in-progress mouse drag shows (the fill-drag target).
struct DragFeedback {
    std::optional<DiduzCore::RangeRef> fillTarget;
};

class GridRenderer {
  public:
    explicit GridRenderer(GridModel& model, FontPolicy fonts = {});

    // Paints the part of the view inside `dirty` (view points).
    void render(cairo_t* cr, const Rect& dirty);

    bool dark = false;
    // The area in device pixels above which a region of an image is painted in bands: a smaller one (a
    // 1600 by 1000 view, 6.4 MB) stays mostly in cache as it is and would pay each band's set-up for
    // nothing. Tests lower it to paint small views in bands.
    double bandedArea = 4e6;
    // Threads (the calling one among them) that paint the cells of a banded region; 1 paints every band
    // on the calling thread. A band is about 0.4 ms of a 4K frame: four threads share a frame's 17 bands
    // with little left waiting at the end, and each helper keeps a text cache of its own.
    std::size_t bandThreads = 4;
    bool increaseContrast = false;
    DragFeedback drag;
    // Coloured references of the formula being edited: sheet index, range, colour index.
    struct Reference {
        std::int64_t sheet = 0;
        DiduzCore::RangeRef range;
        std::size_t colorIndex = 0;
    };
    std::vector<Reference> editReferences;

    double lastDrawDuration() const { return lastDrawDuration_; }
    std::int64_t drawCount() const { return drawCount_; }
    const GridPalette& palette() const { return palette_; }
    TextCache& textCache() { return text_; }
    // The effects of a range through the one-entry cache (key: sheet id | content revision | range).
    const std::map<DiduzCore::CellRef, CellEffect>& currentEffects(const DiduzCore::RangeRef& range);
    const std::string& effectsKey() const { return effectsKey_; }

  private:
    struct Pane {
        DiduzCore::RangeRef range;
        Rect rect;
    };
    // What a region paints, worked out on the calling thread: the visible rows and columns that meet it
    // and the cell blocks of its panes, each with its origin and clip.
    struct Block {
        DiduzCore::RangeRef cells;
        double x = 0, y = 0;
        Rect clip;
    };
    struct Region {
        Rect dirty;
        bool hasCells = false;  // false: only the background is painted
        DiduzCore::RangeRef effectsRange;
        std::int64_t firstRow = 0, lastRow = 0, firstCol = 0, lastCol = 0;
        std::vector<Block> blocks;
    };
    // Rows of device pixels painted together when a region is large (a band of a 4K frame is 1.9 MB).
    static constexpr double bandHeight = 128;
    Region plan(const Rect& dirty) const;
    // The background and the cells of a region: any thread, with the engine's value lock held by the
    // caller and `painter` used by this thread alone.
    void paintCells(cairo_t* cr, const Region& region, CellPainter& painter) const;
    // Objects, overlays, frozen-pane lines and headers: calling thread, without the lock.
    void paintChrome(cairo_t* cr, const Region& region);
    // `painter` is made once per render: its item list and font names are kept from band to band.
    void paintRegion(cairo_t* cr, const Region& region, CellPainter& painter);
    // The cells of every band on several threads; false, having painted nothing, when the target is not
    // an image that the bands can share (then the caller paints them one by one).
    bool paintCellsInParallel(cairo_t* cr, const std::vector<Region>& bands, CellPainter& painter);
    std::vector<Pane> panes() const;
    template <class F>
    void inPanes(cairo_t* cr, const DiduzCore::RangeRef& range, const Rect& clip, F&& body);
    Rect visibleRect(const DiduzCore::RangeRef& range) const;
    void outline(cairo_t* cr, const DiduzCore::RangeRef& range, const Color& color, double width, const Rect& clip,
                 bool dashed);
    void drawSelectionFill(cairo_t* cr, const Rect& clip);
    void drawOverlays(cairo_t* cr, const Rect& clip);
    // The sheet's objects inside `clip`, placed with the scrolling of the pane the clip is (none in
    // frozen rows or columns).
    void drawObjects(cairo_t* cr, const Rect& clip, double scrollX, double scrollY);
    void drawHeaders(cairo_t* cr, const Rect& dirty, std::int64_t firstRow, std::int64_t lastRow, std::int64_t firstCol,
                     std::int64_t lastCol);

    GridModel& model_;
    FontPolicy fonts_;
    TextCache text_;
    std::vector<std::unique_ptr<TextCache>> helperText_;  // one per helper seat of the band painting
    GridPalette palette_ = GridPalette::resolve(false, false);
    std::string effectsKey_;
    std::map<DiduzCore::CellRef, CellEffect> effectsValue_;
    double lastDrawDuration_ = 0;
    std::int64_t drawCount_ = 0;
};

}  // namespace DiduzUI
