// The colour bar beside a matrix chart: a gradient or stepped bands, with ticks and labels.

#include <algorithm>
#include <cmath>
#include <limits>

#include "DiduzCharts/Canvas/ChartColor.hpp"
#include "DiduzCharts/Render/SceneBuilder.hpp"
#include "DiduzCharts/Scales/AxisFormatter.hpp"
#include "DiduzCharts/Scales/Ticks.hpp"

namespace DiduzCharts {

// Yields value and label pairs for both colorBarSpace and drawColorBar, so the reserved width
// matches the labels drawn.
std::vector<std::pair<double, std::string>> SceneBuilder::colorBarTicks(const ColorBarModel& m) const {
    std::vector<std::pair<double, std::string>> out;
    // Written as a negation so that a NaN bound also ends here, with a single tick at min.
    if (!(m.min < m.max)) {
        out.emplace_back(m.min, AxisFormatter::automatic(m.min));
        return out;
    }
    if (m.levels.size() < 2) {
        const std::vector<double> values = Ticks::linear(m.min, m.max, 5, false);
        std::optional<double> step;
        if (values.size() >= 2) step = values[1] - values[0];
        const double maxAbs = std::max(std::fabs(m.min), std::fabs(m.max));
        for (double v : values) out.emplace_back(v, AxisFormatter::automatic(v, step, maxAbs));
        return out;
    }
    // The outer levels coincide with the bar's ends and get no tick unless they are the only two.
    // Levels 0, 10, 20, 30 give ticks at 10 and 20.
    const std::vector<double> interior(m.levels.begin() + 1, m.levels.end() - 1);
    if (interior.empty()) {
        out.emplace_back(m.levels.front(), AxisFormatter::automatic(m.levels.front()));
        out.emplace_back(m.levels.back(), AxisFormatter::automatic(m.levels.back()));
        return out;
    }
    std::optional<double> step;
    if (interior.size() >= 2) step = interior[1] - interior[0];
    double maxAbs = 0;
    for (double v : interior) maxAbs = std::max(maxAbs, std::fabs(v));
    // Rounds up n / 12 to keep at most 12 ticks: 12 interior levels give stride 1, 13 give stride
    // 2 and so 7 ticks.
    const std::size_t stride = std::max<std::size_t>(1, (interior.size() + 11) / 12);
    for (std::size_t i = 0; i < interior.size(); i += stride)
        out.emplace_back(interior[i], AxisFormatter::automatic(interior[i], step, maxAbs));
    return out;
}

double SceneBuilder::colorBarSpace(const ColorBarModel& m) const {
    const auto ticks = colorBarTicks(m);
    if (ticks.empty()) return 31;
    double widest = 0;
    for (const auto& [value, label] : ticks) widest = std::max(widest, measurer_.measure(label, tickFont()).width);
    // 29 is the 12 point gap, the 12 point bar and the 5 point label offset used in drawColorBar;
    // 2 is spare. A widest label of 20 needs 51.
    return 29 + widest + 2;
}

void SceneBuilder::drawColorBar(const ColorBarModel& m, const Rect& r) {
    if (!(r.height > 30)) return;
    append(DrawOps::BeginGroup{"colorbar"});
    // Nine tenths of the height but at least 80, never more than available: 200 gives 180, 85
    // gives 80, 60 gives 60.
    const double barHeight = std::min(r.height, std::max(0.9 * r.height, 80.0));
    const Rect bar{r.minX() + 12, r.midY() - barHeight / 2, 12, barHeight};
    layout.colorBarFrame = bar;
    ChartPath outline;
    outline.addRect(bar);
    if (m.levels.size() >= 2) {
        const double first = m.levels.front(), last = m.levels.back();
        for (std::size_t i = 0; i + 1 < m.levels.size(); ++i) {
            const double a = m.levels[i], b = m.levels[i + 1];
            Rect band{bar.x, bar.midY(), bar.width, 0};
            // Without a rising level range the division is skipped and the band keeps zero height
            // at the middle.
            if (last > first) {
                // y grows downwards, so low levels sit at the bottom. With levels 0, 10, 20 and a
                // bar from y 0 to 100, the first band spans 100 to 50.
                const double bottom = bar.maxY() - bar.height * (a - first) / (last - first);
                const double top = bar.maxY() - bar.height * (b - first) / (last - first);
                band = Rect::spanning({bar.x, top}, {bar.maxX(), bottom});
            }
            ChartPath p;
            p.addRect(band);
            // The band takes the colour of its midpoint, scaled over min to max rather than over
            // the levels.
            fill(p, m.map.color((a + b) / 2, m.min, m.max));
        }
    } else {
        append(DrawOps::Gradient{outline, m.map.stops(33), {bar.minX(), bar.maxY()}, {bar.minX(), bar.minY()}});
    }
    stroke(outline, opacity(theme().axisColor, 0.6), 0.5, {}, LineCap::butt, LineJoin::round);

    const ChartFont font = tickFont();
    double lastTop = std::numeric_limits<double>::infinity();
    for (const auto& [value, label] : colorBarTicks(m)) {
        const double y = m.max > m.min ? bar.maxY() - bar.height * (value - m.min) / (m.max - m.min) : bar.midY();
        // Half a point of tolerance keeps end ticks despite rounding; a NaN position is skipped.
        if (!(y >= bar.minY() - 0.5 && y <= bar.maxY() + 0.5)) continue;
        stroke(ChartPath::line({bar.maxX(), y}, {bar.maxX() + 3, y}), theme().axisColor, 0.6, {}, LineCap::butt,
               LineJoin::round);
        const Point at{bar.maxX() + 5, y};
        const TextAnchor anchor{TextAnchor::H::left, TextAnchor::V::middle};
        const Rect frame = textBounds(measurer_.measure(label, font), at, anchor, 0);
        // Ticks climb the bar, so comparing with the last drawn label is enough. With lastTop at
        // 90, a label ending at 89 is drawn and one ending at 89.5 is dropped, though its tick
        // mark stays.
        if (frame.maxY() > lastTop - 1) continue;
        lastTop = frame.minY();
        text(label, at, font, theme().secondaryTextColor, anchor, 0, ChartTextRole::tickLabel);
    }
    append(DrawOps::EndGroup{});
}

}  // namespace DiduzCharts
