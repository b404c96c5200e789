// Pie and donut charts: wedges with background-coloured separators, the donut's total, and labels
// placed outside with leader lines (spread so they never overlap) or inside the wedges.

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

#include "DiduzCharts/Canvas/ChartColor.hpp"
#include "DiduzCharts/Render/SceneBuilder.hpp"
#include "DiduzCharts/Scales/AxisFormatter.hpp"

namespace DiduzCharts {

namespace {

// Turns the first series into wedges and writes them, their labels and their hit areas into the
// scene. The builder keeps the positive finite values as slices, asks for the frame, picks a
// radius that leaves room for outside labels if it can, and then draws wedges, the donut's total
// and labels in that order. The label texts and mid-angles are parallel to the slice list, so
// position k means the same wedge in each. Outside labels are moved apart one side at a time
// before their leaders are drawn; inside labels are drawn only where the wedge has room.
struct Slice {
    // Position in the series' values, not in the slice list: skipped values leave holes in it, and
    // colours, category names and hit items are looked up by it.
    std::size_t index;
    double value;
};

// k is the position in the slice list. y starts at the height the wedge asks for and is moved by
// spread(), which sets it to NaN for a dropped label.
struct Placed {
    std::size_t k;
    double y;
    bool right;
};

constexpr double pi = std::numbers::pi;

// Spreads one side's labels so that neighbours are at least `s` apart within yMin ... yMax; when
// they do not all fit, the labels of the largest slices are kept and the others dropped (NaN).
void spread(std::vector<Placed>& all, bool right, const std::vector<Slice>& slices, double yMin, double yMax, double s,
            std::size_t capacity) {
    // Pointers into the caller's vector, so changes to y reach the caller; that vector must not
    // grow while they are in use.
    std::vector<Placed*> side;
    for (Placed& p : all)
        if (p.right == right) side.push_back(&p);
    std::stable_sort(side.begin(), side.end(), [](const Placed* a, const Placed* b) { return a->y < b->y; });
    // The selection runs on a copy ordered by value, so that side keeps its order from top to
    // bottom, which both passes below rely on.
    if (side.size() > capacity) {
        std::vector<Placed*> byValue = side;
        std::stable_sort(byValue.begin(), byValue.end(), [&](const Placed* a, const Placed* b) {
            return slices[a->k].value > slices[b->k].value;
        });
        // The copies point at the same labels, so a NaN set here is what the erase below finds in
        // side.
        for (std::size_t i = capacity; i < byValue.size(); ++i) byValue[i]->y = NAN;
        std::erase_if(side, [](const Placed* p) { return std::isnan(p->y); });
    }
    // The first pass pushes labels down and may run past yMax; the second pushes them back up from
    // the bottom. With yMin 0, yMax 30 and s 10, heights 24, 25, 26 become 24, 34, 44 and then 10,
    // 20, 30. The capacity limit keeps the second pass from crossing yMin when the range holds at
    // least one row.
    double prev = yMin - s;
    for (Placed* p : side) prev = p->y = std::max(p->y, prev + s);
    double next = yMax + s;
    for (auto it = side.rbegin(); it != side.rend(); ++it) next = (*it)->y = std::min((*it)->y, next - s);
}

// The outside label of each slice, shortened to maxWidth (for the compound modes only the category
// is shortened); `widest` receives the widest label's width.
std::vector<std::string> pieLabels(const SceneBuilder& b, const std::vector<Slice>& slices, PieLabelMode mode,
                                   const ChartFont& labelFont, double maxW,
                                   const std::function<std::string(double)>& percentText, double& widest) {
    std::vector<std::string> labels;
    for (const Slice& s : slices) {
        const std::string cat = b.data().categoryLabel(s.index);
        std::string text;
        switch (mode) {
            case PieLabelMode::category: text = cat; break;
            case PieLabelMode::value: text = b.dataLabel(s.value); break;
            case PieLabelMode::percent: text = percentText(s.value); break;
            case PieLabelMode::categoryPercent: text = cat + "  " + percentText(s.value); break;
            case PieLabelMode::categoryValue: text = cat + "  " + b.dataLabel(s.value); break;
            case PieLabelMode::none: break;
        }
        const bool compound = mode == PieLabelMode::categoryPercent || mode == PieLabelMode::categoryValue;
        // The number matters more than the name here, so the tail with its two spaces stays whole
        // and the name gets what is left. The name is given at least 12 units, so with a long tail
        // the result can be wider than maxW.
        if (compound && b.measurer().measure(text, labelFont).width > maxW) {
            const std::string tail = text.substr(cat.size());
            text = b.truncate(cat, labelFont, std::max(12.0, maxW - b.measurer().measure(tail, labelFont).width)) + tail;
        } else {
            text = b.truncate(text, labelFont, maxW);
        }
        // Measured after shortening, because the caller sizes the pie from this width. The caller
        // must set widest beforehand, as it is only ever raised.
        widest = std::max(widest, b.measurer().measure(text, labelFont).width);
        labels.push_back(std::move(text));
    }
    return labels;
}

struct PieFrame {
    Rect plot;
    Point c;
    // r is the outer radius of the pie and h the height of one label line.
    double r, h;
    ChartFont font;
};

// Labels beside the pie, spread so that neighbours never overlap, joined to their wedges by leaders.
void drawPieOutsideLabels(SceneBuilder& b, const PieFrame& f, const std::vector<Slice>& slices,
                          const std::vector<double>& mids, const std::vector<std::string>& labels) {
    const ChartTheme& t = b.theme();
    const Rect& plot = f.plot;
    const Point c = f.c;
    const double r = f.r, h = f.h;
    const ChartFont& labelFont = f.font;
    std::vector<Placed> placed;
    // Each label first asks for the height its mid-angle has 12 units outside the rim. A wedge
    // pointing straight up or down counts as right when its cosine is not negative.
    for (std::size_t k = 0; k < slices.size(); ++k)
        placed.push_back({k, c.y + std::sin(mids[k]) * (r + 12), std::cos(mids[k]) >= 0});
    // Half a line is kept free at both ends because the text is centred on its y, and rows are one
    // unit further apart than a line is high.
    const double yMin = plot.minY() + h / 2, yMax = plot.maxY() - h / 2, s = h + 1;
    const double fit = std::floor((yMax - yMin) / s) + 1;
    // A range of 30 with s 10 holds floor(3) + 1 = 4 rows. The tests and the cap come before the
    // cast, since converting a negative, infinite or huge double to an integer is undefined; one
    // label per side is the minimum.
    const std::size_t capacity = fit >= 1 && std::isfinite(fit) ? static_cast<std::size_t>(std::min(fit, 1e6)) : 1;
    spread(placed, true, slices, yMin, yMax, s, capacity);
    spread(placed, false, slices, yMin, yMax, s, capacity);
    b.append(DrawOps::BeginGroup{"labels"});
    ChartPath leaders;
    for (const Placed& p : placed) {
        if (!std::isfinite(p.y)) continue;
        const double dir = p.right ? 1 : -1, m = mids[p.k];
        const double dy = p.y - c.y;
        // The elbow lies on a circle 10 units outside the rim, at the label's final height. With r
        // 100 and dy 66 it is sqrt(110² - 66²) = 88 from the centre. A label pushed above or below
        // that circle would give a negative root, hence the inner clamp, and then stays 6 units to
        // its side.
        const Point elbow{c.x + dir * std::max(6.0, std::sqrt(std::max(0.0, (r + 10) * (r + 10) - dy * dy))), p.y};
        const Point end{elbow.x + 8 * dir, p.y};
        leaders.moveTo({c.x + std::cos(m) * (r + 2), c.y + std::sin(m) * (r + 2)});
        leaders.lineTo(elbow);
        leaders.lineTo(end);
        b.text(labels[p.k], {end.x + 4 * dir, p.y}, labelFont, t.textColor,
             {p.right ? TextAnchor::H::left : TextAnchor::H::right, TextAnchor::V::middle}, 0, ChartTextRole::markLabel);
    }
    b.stroke(leaders, t.axisColor, 0.7, {}, LineCap::butt, LineJoin::round);
    b.append(DrawOps::EndGroup{});
}

}  // namespace

void SceneBuilder::buildPie(bool donut) {
    const ChartOptions& o = spec_.options;
    const ChartTheme& t = theme();
    const std::vector<std::optional<double>> none;
    // A chart without series gets the empty vector, so the code below runs unchanged and ends at
    // the note.
    const auto& values = data_.series.empty() ? none : data_.series[0].values;
    std::vector<Slice> slices;
    std::size_t negatives = 0;
    double sum = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Missing and non-finite values are passed over, and zero falls through both branches
        // uncounted; only negatives are reported in a note.
        if (!values[i] || !std::isfinite(*values[i])) continue;
        if (*values[i] > 0) {
            slices.push_back({i, *values[i]});
            sum += *values[i];
        } else if (*values[i] < 0) {
            ++negatives;
        }
    }
    const PieLabelMode mode = o.pieLabelMode;
    const bool namesInLabels =
        mode == PieLabelMode::category || mode == PieLabelMode::categoryPercent || mode == PieLabelMode::categoryValue;
    std::vector<LegendEntry> legend;
    // With an automatic legend position, names in the labels replace the legend. This is settled
    // before the frame is prepared, because the entries are handed to it and the plot rectangle
    // comes back.
    if (!(namesInLabels && spec_.legend.position == LegendPosition::automatic)) {
        for (const Slice& s : slices) {
            LegendEntry e;
            e.label = data_.categoryLabel(s.index);
            e.color = itemColor(static_cast<std::int64_t>(s.index));
            e.swatch.kind = LegendSwatch::Box{};
            e.seriesIndex = 0;
            e.pointIndex = static_cast<std::int64_t>(s.index);
            legend.push_back(e);
        }
    }
    const Rect plot = prepareFrame(std::move(legend));
    // Set before the early returns, so that the layout has a plot rectangle even when no wedge is
    // drawn.
    layout.plotRect = plot;
    if (!(plot.width > 30 && plot.height > 30)) return;
    // From here on sum is a finite positive divisor; a sum that overflowed to infinity also ends
    // here.
    if (!(sum > 0) || !std::isfinite(sum)) {
        drawEmptyNote(values.empty() ? "No data series" : "No positive values", plot);
        return;
    }
    if (negatives > 0) layout.notes.push_back(std::to_string(negatives) + " negative value(s) not shown");

    // One share off a whole percent by 0.05 or more switches all percentages to tenths: 1 and 3
    // give 25 and 75 and stay whole, while 1 and 2 give 33.33 and 66.67 and do not.
    bool tenths = false;
    for (const Slice& s : slices) {
        const double p = 100 * s.value / sum;
        if (std::fabs(p - std::round(p)) >= 0.05) tenths = true;
    }
    auto percentText = [&](double v) { return format(100 * v / sum, std::nullopt, tenths ? 0.1 : 1.0, std::nullopt) + "%"; };

    const ChartFont labelFont{t.fonts.family, t.fonts.tickLabel, FontWeight::regular, false};
    const TextMetrics zero = measurer_.measure("0", labelFont);
    const double h = zero.ascent + zero.descent;
    const bool showLabels = mode != PieLabelMode::none;
    std::vector<std::string> labels;
    double widest = 0;
    if (showLabels) labels = pieLabels(*this, slices, mode, labelFont, 0.3 * plot.width, percentText, widest);
    const double W = plot.width, H = plot.height;
    bool outside = false;
    double r = std::min(W, H) / 2 - 2;
    if (showLabels) {
        // Both sides reserve the widest label plus 20 units for the leader, which keeps the pie
        // centred. With W 400, H 300, widest 60 and h 12 the limits are (400 - 160) / 2 = 120 and
        // (300 - 32) / 2 = 134, so the radius is 120. Below 34 the pie keeps its full size and the
        // labels go inside.
        const double reserve = 2 * (widest + 20);
        const double outR = std::min((W - reserve) / 2, (H - 2 * (h + 4)) / 2);
        if (outR >= 34) {
            outside = true;
            r = outR;
        }
    }
    if (!(r > 6)) return;
    const Point c{plot.midX(), plot.midY()};
    // Stays 0 for a pie, so the formulas using r + hole and r - hole serve both forms.
    const double hole = donut ? r * std::clamp(o.donutHole, 0.05, 0.92) : 0;
    // The start angle is in degrees with 0 at the top. As y grows downwards, a growing angle runs
    // clockwise.
    double a0 = (o.pieStartAngle - 90) * pi / 180;

    std::vector<double> mids;
    append(DrawOps::BeginGroup{"series-0"});
    for (const Slice& s : slices) {
        const double a1 = a0 + s.value / sum * 2 * pi;
        const RGBA color = itemColor(static_cast<std::int64_t>(s.index));
        ChartPath path;
        // A lone slice is a full turn, whose two ends would meet in a visible separator line;
        // whole ellipses without a stroke avoid that seam.
        if (slices.size() == 1) {
            path.addEllipse({c.x - r, c.y - r, 2 * r, 2 * r});
            if (donut) path.addEllipse({c.x - hole, c.y - hole, 2 * hole, 2 * hole});
            fill(path, color, true);
        } else {
            path.addArc(c, r, a0, a1);
            // The inner arc runs backwards from a1 to a0, so the outline goes round the ring
            // segment without crossing itself.
            if (donut) path.addArc(c, hole, a1, a0);
            else path.lineTo(c);
            path.close();
            fill(path, color);
            stroke(path, t.background, 1.25, {}, LineCap::butt, LineJoin::round);
        }
        const double m = (a0 + a1) / 2;
        mids.push_back(m);
        layout.hitItems.push_back(ChartHitItem{.seriesIndex = 0,
                                               .pointIndex = static_cast<std::int64_t>(s.index),
                                               .shape = ChartHitItem::WedgeShape{c, hole, r, a0, a1},
                                               .x = static_cast<double>(s.index),
                                               .y = s.value,
                                               .label = data_.categoryLabel(s.index),
                                               .anchor = {c.x + std::cos(m) * (r + hole) / 2,
                                                          c.y + std::sin(m) * (r + hole) / 2}});
        // Each wedge starts where the one before ended; the shares add up to 1, so the last ends a
        // full turn after the start.
        a0 = a1;
    }
    append(DrawOps::EndGroup{});

    if (donut && hole > 34) {
        // The size follows the hole: a hole of 50 allows at most 18 for the font and 85 for the
        // width. The sum covers the drawn slices only, without the negatives.
        const ChartFont centre{t.fonts.family, std::min(1.15 * t.fonts.title, 0.36 * hole), FontWeight::semibold, false};
        const std::string total = truncate(dataLabel(sum), centre, 1.7 * hole);
        const TextMetrics tm = measurer_.measure(total, centre);
        const double th = tm.ascent + tm.descent;
        text(total, {c.x, c.y + 0.12 * th}, centre, t.textColor, {TextAnchor::H::center, TextAnchor::V::bottom}, 0,
             ChartTextRole::markLabel);
        text("Total", {c.x, c.y + 0.16 * th}, labelFont, t.secondaryTextColor, {TextAnchor::H::center, TextAnchor::V::top},
             0, ChartTextRole::markLabel);
    }
    if (!showLabels) return;

    if (outside) {
        drawPieOutsideLabels(*this, {plot, c, r, h, labelFont}, slices, mids, labels);
        return;
    }
    const double labelRadius = donut ? (r + hole) / 2 : 0.64 * r;
    const double ring = r - hole;
    const ChartFont font = dataLabelFont();
    for (std::size_t k = 0; k < slices.size(); ++k) {
        const Slice& s = slices[k];
        // Inside the wedge there is no room for names: the two value modes show the number and the
        // others the share, formatted with step 1 instead of tenths.
        const std::string label = mode == PieLabelMode::value || mode == PieLabelMode::categoryValue
                                      ? dataLabel(s.value)
                                      : AxisFormatter::automatic(100 * s.value / sum, 1.0) + "%";
        const TextMetrics m = measurer_.measure(label, font);
        // The arc at the label's radius must exceed the text width by 4. With r 100 a pie's label
        // radius is 64, so a 5 % slice has an arc of 20.1: a text 16 wide fits, one 18 wide is
        // left out. The ring must be deep enough for the height as well.
        if (!(s.value / sum * labelRadius * 2 * pi > m.width + 4) || !(m.ascent + m.descent + 4 < ring)) continue;
        const Point at{c.x + std::cos(mids[k]) * labelRadius, c.y + std::sin(mids[k]) * labelRadius};
        if (label.empty() || !std::isfinite(at.x) || !std::isfinite(at.y)) continue;
        const TextAnchor anchor{TextAnchor::H::center, TextAnchor::V::middle};
        // Tested last, so that labels already ruled out above claim no space.
        if (!claim(textBounds(m, at, anchor, 0))) continue;
        text(label, at, font, contrastingText(itemColor(static_cast<std::int64_t>(s.index))), anchor, 0,
             ChartTextRole::dataLabel);
    }
}

}  // namespace DiduzCharts
