#include "DiduzCharts/Model/ChartPlacement.hpp"

namespace DiduzCharts {

std::pair<double, double> freeObjectOrigin(std::pair<double, double> origin, std::pair<double, double> size,
                                           const std::vector<DiduzCore::SheetObject>& objects) {
    constexpr double gap = 16;
    constexpr double widest = 4000;  // points of sheet width searched before a new row of objects is started
    auto [x, y] = origin;
    const auto [w, h] = size;
    const double left = x;
    // Each step moves past one object the place overlaps, so the search ends within a few steps per
    // object.
    for (std::size_t step = 0; step < 4 * objects.size() + 4; ++step) {
        const DiduzCore::SheetObject* hit = nullptr;
        for (const auto& o : objects)
            if (x < o.x + o.width + gap && o.x < x + w + gap && y < o.y + o.height + gap &&
                o.y < y + h + gap) {
                hit = &o;
                break;
            }
        if (!hit) return {x, y};
        x = hit->x + hit->width + gap;
        if (x + w > left + widest) {
            x = left;
            y = hit->y + hit->height + gap;
        }
    }
    return {x, y};
}

}  // namespace DiduzCharts
