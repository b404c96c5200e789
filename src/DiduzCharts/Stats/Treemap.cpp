/*
 * Lays out values as rectangles by filling a shrinking free area, one row at a time. Usable values
 * are sorted and scaled to areas that together fill the target; each row runs along the shorter
 * free side and grows while its worst aspect ratio does not get worse. Results go back through the
 * saved input index.
 */
#include "DiduzCharts/Stats/Treemap.hpp"

#include <algorithm>
#include <cmath>

namespace DiduzCharts::Treemap {

std::vector<std::optional<Rect>> squarify(const std::vector<std::optional<double>>& values, const Rect& in) {
    std::vector<std::optional<Rect>> result(values.size());
    struct Item {
        std::size_t index;
        double value;
    };
    std::vector<Item> items;
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i] && std::isfinite(*values[i]) && *values[i] > 0) items.push_back({i, *values[i]});
    if (items.empty() || !(in.width > 0) || !(in.height > 0) || !std::isfinite(in.width) || !std::isfinite(in.height))
        return result;
    // Descending order puts similar sizes in one row; the stable sort keeps equal values in input
    // order.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.value > b.value; });
    double total = 0;
    for (const Item& it : items) total += it.value;
    // A sum that overflows would make every area zero: scale the values down first.
    const double shrink = std::isfinite(total) ? 1 : 1e-300;
    if (shrink != 1) {
        total = 0;
        for (Item& it : items) total += (it.value *= shrink);
    }
    const double scale = in.width * in.height / total;
    std::vector<double> area;
    for (const Item& it : items) area.push_back(it.value * scale);

    Rect free = in;
    std::size_t start = 0;
    while (start < items.size()) {
        const double side = std::min(free.width, free.height);
        if (!(side > 0)) break;
        const double side2 = side * side;
        // Worst aspect ratio in a row with area sum S, largest M and smallest m. On side 4, one
        // area of 6 gives 2.67 and a second 6 improves it to 1.5, but adding a 4 would give 4, so
        // the row closes.
        auto worst = [&](double S, double M, double m) { return std::max(side2 * M / (S * S), (S * S) / (side2 * m)); };
        double S = area[start], M = area[start], m = area[start];
        std::size_t end = start + 1;
        for (; end < items.size(); ++end) {
            const double w = area[end];
            const double S2 = S + w, M2 = std::max(M, w), m2 = std::min(m, w);
            if (!(worst(S2, M2, m2) <= worst(S, M, m))) break;
            S = S2;
            M = M2;
            m = m2;
        }
        // The row spans the whole side: areas 6 and 6 on side 4 give thickness 3 and a length of 2
        // each.
        const double thickness = S / side;
        double offset = 0;
        const bool wide = free.width >= free.height;
        for (std::size_t i = start; i < end; ++i) {
            const double along = area[i] / thickness;
            result[items[i].index] = wide ? Rect{free.minX(), free.minY() + offset, thickness, along}
                                          : Rect{free.minX() + offset, free.minY(), along, thickness};
            offset += along;
        }
        // Rounding can make the last row slightly thicker than the space left, hence the floor at
        // zero.
        free = wide ? Rect{free.minX() + thickness, free.minY(), std::max(0.0, free.width - thickness), free.height}
                    : Rect{free.minX(), free.minY() + thickness, free.width, std::max(0.0, free.height - thickness)};
        start = end;
    }
    return result;
}

}  // namespace DiduzCharts::Treemap
