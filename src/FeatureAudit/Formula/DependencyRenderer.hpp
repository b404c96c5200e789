#pragma once

// Draws a traced dependency graph with cairo and pango: links as curves with arrowheads, links that close
// a cycle as dashed red arcs, and every cell or range as a rounded box with its address, value, formula and
// state marks, at the model's zoom and offset. Also the legend's swatches. Stateless; one drawing path
// for the screen and for pictures.

#include <cstdint>
#include <string>

#include "Audit/Formula/DependencyGraph.hpp"
#include "DiduzUI/Design/Color.hpp"
#include "FeatureAudit/Formula/DependencyModel.hpp"

typedef struct _cairo cairo_t;

namespace FeatureAudit {

struct DependencyRenderer {
    const DependencyModel& model;
    const Audit::DependencyGraph& graph;
    std::int64_t rootSheet = 0;
    DiduzUI::Appearance appearance = DiduzUI::Appearance::aqua;

    // Draws into `cr` (device space = view points) a canvas of `size`; counts what it drew.
    struct Drawn {
        std::int64_t nodes = 0, edges = 0;
    };
    Drawn draw(cairo_t* cr, Size size) const;

    // The box title (range alone on the traced sheet, else the id), and the label cuts the drawing uses:
    // at most `keep` user-perceived characters and "…" when longer than keep + 1.
    std::string title(const Audit::DependencyNode& node) const;
    static std::string cut(const std::string& text, std::size_t keep);

    // One legend swatch (18 × 12 points) for the legend item at `index` (0 … 6) with its top-left at the
    // origin of `cr`.
    static void drawSwatch(cairo_t* cr, int index, DiduzUI::Appearance appearance);
    static constexpr int legendCount = 7;
    static const char* legendLabel(int index);
};

}  // namespace FeatureAudit
