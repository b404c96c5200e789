#pragma once

// Named continuous colour scales of matrix charts (heatmaps, contours, surfaces): a position or a
// value becomes a colour by mixing the two nearest of 65 anchors.

#include <cstddef>
#include <vector>

#include "DiduzCharts/Canvas/ChartCanvas.hpp"
#include "DiduzCharts/Model/ChartOptions.hpp"

namespace DiduzCharts {

struct ColorMap {
    ColorMapName name = ColorMapName::viridis;
    bool reversed = false;

    // The colour at position t, clamped to 0 ... 1 (run backwards when reversed); fully
    // transparent for a non-finite t, which fills then skip.
    DiduzCore::RGBA color(double t) const;
    // The colour of a value in min ... max (the middle colour when min < max does not hold);
    // transparent for a non-finite value.
    DiduzCore::RGBA color(double value, double min, double max) const;
    // `count` evenly spaced stops from offset 0 to 1.
    std::vector<GradientStop> stops(std::size_t count) const;
    // Anchor `index` (0 ... 64) of a scale.
    static DiduzCore::RGBA anchor(ColorMapName name, std::size_t index);

    friend bool operator==(const ColorMap&, const ColorMap&) = default;
};

}  // namespace DiduzCharts
