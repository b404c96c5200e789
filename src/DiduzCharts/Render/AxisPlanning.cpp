// Planning of cartesian axes: bounds, ticks, labels, rotation and room.

#include <algorithm>
#include <cmath>
#include <span>
#include <unordered_map>

#include "DiduzCharts/Render/SceneBuilder.hpp"
#include "DiduzCharts/Scales/AxisFormatter.hpp"
#include "DiduzCharts/Scales/Ticks.hpp"

namespace DiduzCharts {

namespace {

// Absorbs rounding noise before a floor or ceil: 0.3 / 0.1 comes out just under 3, so a plain
// floor gives 2 while floor(0.3 / 0.1 + eps) gives 3. It is added before a floor and subtracted
// before a ceil.
constexpr double eps = 1e-9;

// A count from a double, clamped before the conversion (lengths and ratios may be huge or NaN).
std::int64_t countFrom(double v, std::int64_t lo, std::int64_t hi) {
    // The negated comparison is also true for NaN, so NaN ends up at lo. Both limits are tested
    // before the cast because converting a double outside the integer's range is undefined
    // behaviour.
    if (!(v >= static_cast<double>(lo))) return lo;
    if (v >= static_cast<double>(hi)) return hi;
    return static_cast<std::int64_t>(v);
}

// Target axis length per tick, to be multiplied by the font scale s. Dividing the axis length by
// one of these gives the number of ticks or intervals to aim for.
struct Spacing {
    double date, log, preferred, smallest;
};
// Horizontal axes ask for more room per tick because their labels lie side by side, while on a
// vertical axis only the line heights stack up.
Spacing spacing(bool horizontal) { return horizontal ? Spacing{64, 56, 62, 40} : Spacing{34, 30, 40, 24}; }

double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

}  // namespace

// Pairs the planned domain ends with the pixel ends of r. It reads lo and hi, so planTicks must
// have run for the same axis length first. A band axis maps linearly whatever its scaleKind says.
AxisScaleMap AxisPlan::scale(const Rect& r) const {
    AxisScaleMap m;
    m.scale = isBand ? AxisScale::linear : scaleKind;
    m.isBand = isBand;
    m.domainMin = lo;
    m.domainMax = hi;
    double a = 0, b = 0;
    if (isHorizontal()) {
        a = r.minX();
        b = r.maxX();
    } else if (!isBand) {
        // Pixel y grows downwards, so a vertical value axis puts its low end at the bottom edge.
        a = r.maxY();
        b = r.minY();
    } else {
        // A vertical band axis runs the other way from a value axis: the first category is at the
        // top.
        a = r.minY();
        b = r.maxY();
    }
    // Reversal swaps only the pixel ends, so the domain ends keep their order and code that
    // compares domainMin with domainMax is not affected.
    if (spec.reversed) std::swap(a, b);
    m.pixelStart = a;
    m.pixelEnd = b;
    return m;
}

// Measures a label once and then answers from the cache. The key is the text alone, so a stored
// width holds only for the tick font it was measured with.
double SceneBuilder::tickLabelWidth(std::string_view text) const {
    const std::string key(text);
    if (auto it = tickWidths_.find(key); it != tickWidths_.end()) return it->second;
    const double w = measurer_.measure(text, tickFont()).width;
    tickWidths_.emplace(key, w);
    return w;
}

ChartFont SceneBuilder::tickFont() const { return {theme().fonts.family, theme().fonts.tickLabel, FontWeight::regular, false}; }

namespace {

// What every planning rule needs of the builder and the axis.
struct Planner {
    // The planner borrows the builder and the plan by reference and lives only inside one
    // planTicks call. Its methods are const yet write ticks and bounds, since constness does not
    // reach through the reference.
    const SceneBuilder& b;
    AxisPlan& plan;
    double length;
    ChartFont font;
    double lineHeight;
    double s;  // the font scale of the spacing targets
    Spacing sp;

    double width(std::string_view text) const { return b.tickLabelWidth(text); }
    // An empty number format is passed on as no code at all, not as an empty code. The view points
    // into the plan's own spec, which outlives the call.
    std::string numberLabel(double v, std::optional<double> step, std::optional<double> maxAbs) const {
        std::optional<std::string_view> code;
        if (!plan.spec.numberFormat.empty()) code = plan.spec.numberFormat;
        return b.format(v, code, step, maxAbs);
    }
    void category() const;
    void date(double lo, double hi) const;
    void logarithmic(double lo, double hi) const;
    void linear(double lo, double hi) const;
};

// The most category labels that are all measured to thin them.
constexpr std::size_t measuredWhole = 2000;

// Makes one tick per category in the data range and hides those between strides instead of
// dropping them. Depending on direction, requested rotation and room, it thins, shortens or tilts
// the labels. A range that holds no category leaves the plan without ticks but with its bounds
// set.
void Planner::category() const {
    plan.lo = plan.dataLo;
    plan.hi = plan.dataHi;
    // Category i is centred on the value i, so the whole numbers inside the range are the visible
    // categories: a range from 1.5 to 4.5 gives 2, 3 and 4, and the full range of three bands,
    // -0.5 to 2.5, gives 0 to 2.
    const double firstD = std::max(0.0, std::ceil(plan.dataLo - eps));
    // The size becomes a double before 1 is taken off, so an empty label list gives -1 and the
    // check below returns, where an unsigned subtraction would wrap around.
    const double lastD = std::min(static_cast<double>(plan.bandLabels.size()) - 1, std::floor(plan.dataHi + eps));
    if (!std::isfinite(firstD) || !std::isfinite(lastD) || lastD < firstD) return;
    const auto first = static_cast<std::size_t>(firstD), last = static_cast<std::size_t>(lastD);
    // A view into bandLabels without copying, so bandLabels must not change while this method
    // runs. From here on indices count from the first visible category, not from category 0.
    const std::span<const std::string> source(plan.bandLabels.data() + first, last - first + 1);
    const std::size_t n = source.size();
    // The labels that were shortened, by index; the others are the categories' own text.
    std::unordered_map<std::size_t, std::string> shortened;
    auto label = [&](std::size_t i) -> const std::string& {
        const auto it = shortened.find(i);
        return it == shortened.end() ? source[i] : it->second;
    };
    auto shorten = [&](std::size_t i, double maxWidth) { shortened[i] = b.truncate(source[i], font, maxWidth); };
    // The lower limit keeps the division defined when both data ends are equal, such as a range
    // from 2 to 2.
    const double bandWidth = length / std::max(1e-9, plan.dataHi - plan.dataLo);
    // The number of bands one label needs, rounded up: 50 units of room on bands 20 wide give a
    // stride of 3. It is at least 1, which the loops stepping by it need in order to advance.
    auto strideFor = [&](double room) { return countFrom(std::ceil(room / bandWidth), 1, 1'000'000'000); };
    // The widest label and the margin set the stride. Up to a few thousand labels all are measured; past
    // that only the labels at multiples of the stride, which are the ones drawn: a column of 100,000
    // numbers has 100,000 categories, of which a few dozen can be shown. There the stride starts from the
    // room the margin alone needs and grows until the widest label it shows fits.
    auto thinned = [&](double margin, std::optional<double> shortenTo) {
        if (n <= measuredWhole) {
            double widest = 0;
            for (std::size_t i = 0; i < n; ++i) {
                // Shortening comes before measuring, because label(i) returns the shortened text
                // once there is one.
                if (shortenTo) shorten(i, *shortenTo);
                widest = std::max(widest, width(label(i)));
            }
            return strideFor(widest + margin);
        }
        std::int64_t stride = strideFor(margin);
        while (true) {
            double widest = 0;
            for (std::size_t i = 0; i < n; i += static_cast<std::size_t>(stride)) {
                // A wider stride can visit indices that an earlier pass has already shortened, so
                // those are left as they are.
                if (shortenTo && !shortened.contains(i)) shorten(i, *shortenTo);
                widest = std::max(widest, width(label(i)));
            }
            const std::int64_t needed = strideFor(widest + margin);
            // The loop ends because the stride strictly grows on each further pass. Once it
            // reaches n, only label 0 is measured, so the next pass needs the same room and
            // returns.
            if (needed <= stride) return stride;
            stride = needed;
        }
    };
    // Whether every label fits its band with the given margin; stops at the first that does not.
    auto allFit = [&](double margin) {
        return std::all_of(source.begin(), source.end(), [&](const std::string& l) { return width(l) + margin <= bandWidth; });
    };
    // A rotation that is not finite counts as none given. A finite 0 is kept, as it asks for flat
    // labels and differs from leaving the choice to the code below.
    const std::optional<double> rotation =
        plan.spec.labelRotation && std::isfinite(*plan.spec.labelRotation) ? plan.spec.labelRotation : std::nullopt;
    std::int64_t stride = 1;
    if (!plan.isHorizontal()) {
        // Labels of a vertical axis are stacked, so the line height sets the stride and not the
        // label width. With a line height of 12 and bands 5 high, 13.2 / 5 rounds up to every
        // third label.
        stride = strideFor(lineHeight * 1.1);
        const double maxWidth = std::max(0.3 * b.size().width, 40.0);
        // Only the labels that will show are shortened, which spares the measuring of hidden ones
        // on long category lists.
        for (std::size_t i = 0; i < n; i += static_cast<std::size_t>(stride)) shorten(i, maxWidth);
    } else if (rotation) {
        plan.rotation = *rotation;
        // Turned labels are spaced by their line height. With an explicit 0 they lie flat and
        // whole, so their widths set the stride.
        stride = *rotation != 0 ? strideFor(lineHeight * 1.25) : thinned(8, std::nullopt);
    } else if (!allFit(6)) {
        // Many categories, numbers or bands too narrow for tilted lines are thinned, and all other
        // cases are tilted. Numeric labels are kept whole, since a cut number would read as a
        // different value.
        if (n > 40 || plan.bandIsNumeric || bandWidth < 1.3 * lineHeight) {
            std::optional<double> shortenTo;
            // A sixth of the axis length, held between 48 and 110: an axis of 600 allows 100, one
            // of 1200 allows 110 and one of 200 allows 48.
            if (!plan.bandIsNumeric) shortenTo = std::max(std::min(length / 6, 110.0), 48.0);
            stride = thinned(10, shortenTo);
        } else {
            // Tilted labels all stay visible, as the stride is still 1. Their length is limited
            // because it adds to the axis thickness and so takes height from the plot.
            plan.rotation = 40;
            for (std::size_t i = 0; i < n; ++i) shorten(i, std::min(0.3 * b.size().height, 120.0));
        }
    }
    plan.ticks.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto it = shortened.find(i);
        // The tick value is the category's index in the whole list, but the stride counts from the
        // first visible one: with first = 2 and stride 3, categories 2, 5 and 8 show. Moving the
        // text out is fine because shortened is not read again for this index.
        plan.ticks.push_back({static_cast<double>(first + i), it == shortened.end() ? source[i] : std::move(it->second),
                              static_cast<std::int64_t>(i) % stride == 0});
    }
}

// Asks for date ticks and, on a horizontal axis, repeats with one tick fewer until the labels no
// longer collide.
void Planner::date(double lo, double hi) const {
    // The caller passes ordered ends, so this catches a single value, which gets one unit of room
    // on each side: 45000 becomes 44999 to 45001.
    if (lo >= hi) {
        lo -= 1;
        hi += 1;
    }
    // Both bounds are stored before the loop because labelsOverlap places the ticks by them.
    plan.lo = lo;
    plan.hi = hi;
    const bool date1904 = b.data().date1904;
    // A horizontal axis of 640 at font scale 1 allows 640 / 64 = 10 ticks. The lower limit of 2
    // lets even a very short axis ask for a range of ticks.
    std::int64_t maxTicks = countFrom(std::floor(length / (s * sp.date)), 2, 500);
    DateTicks chosen;
    while (true) {
        chosen = Ticks::date(lo, hi, static_cast<int>(maxTicks), date1904);
        std::vector<std::string> labels;
        if (!plan.spec.numberFormat.empty()) {
            for (double v : chosen.values) labels.push_back(numberLabel(v, std::nullopt, std::nullopt));
        } else {
            labels = AxisFormatter::dateLabels(chosen, date1904);
        }
        // Each attempt replaces the ticks of the one before, so no label of a denser attempt
        // remains.
        plan.ticks.clear();
        for (std::size_t i = 0; i < chosen.values.size(); ++i) plan.ticks.push_back({chosen.values[i], labels[i], true});
        // A vertical axis takes the first result. A horizontal one gives up below three ticks and
        // leaves any collision that remains to thinHorizontal.
        if (!plan.isHorizontal() || maxTicks < 3) break;
        const bool overlapped = b.labelsOverlap(plan, length);
        --maxTicks;
        if (!overlapped) break;
    }
    plan.dateUnit = chosen.unit;
}

// Repairs the range so that both ends are positive and apart, rounds the automatic ends out to
// whole powers and takes the major ticks from there. When no major tick falls in the range it uses
// plain linear ticks instead.
void Planner::logarithmic(double lo, double hi) const {
    const double base = plan.scaleKind == AxisScale::log10 ? 10 : 2;
    // Zero and negative values have no logarithm. The low end is then placed three powers under
    // the high one, so hi = 1000 in base 10 gives lo = 1. If hi is not positive either, the range
    // starts at 1.
    if (lo <= 0) lo = hi > 0 ? hi / (base * base * base) : 1;
    if (lo >= hi) hi = base * lo;
    if (plan.niceExtend) {
        const double lb = std::log(base);
        // With base 10 and both ends automatic, 30 to 450 becomes 10 to 1000. The tolerance keeps
        // exact powers in place: log(1000) / log(10) can come out just under 3, and a plain floor
        // would drop the bound to 100.
        if (plan.autoLo) lo = std::pow(base, std::floor(std::log(lo) / lb + eps));
        if (plan.autoHi) hi = std::pow(base, std::ceil(std::log(hi) / lb - eps));
        // Rounding can make the ends meet again: with lo fixed at 10 and hi a hair above it, the
        // tolerance brings hi back to 10, and this line then lifts it to 100.
        if (lo >= hi) hi = base * lo;
    }
    plan.lo = lo;
    plan.hi = hi;
    const auto maxTicks = countFrom(std::floor(length / (s * sp.log)), 2, 2000);
    const LogTicks t = Ticks::log(lo, hi, base, static_cast<int>(maxTicks));
    if (!t.major.empty()) {
        // Each tick is written by its own value: fixed text within the plain range, an exponent beyond it.
        for (double v : t.major) {
            plan.ticks.push_back({v,
                                  plan.spec.numberFormat.empty() ? AxisFormatter::logLabel(v, base)
                                                                 : numberLabel(v, std::nullopt, std::nullopt),
                                  true});
        }
        // Minor ticks only where the axis asks for them or for their gridlines.
        if (plan.spec.minorTicks > 0 || plan.spec.minorGridlines) plan.minor = t.minor;
        return;
    }
    // A range too narrow for whole powers: linear ticks.
    std::vector<double> values;
    if (std::isfinite(lo) && std::isfinite(hi)) {
        const int intervals = static_cast<int>(std::min<std::int64_t>(maxTicks, 6));
        // The last argument is false, so no tick is wanted outside the bounds, which are already
        // stored and are not widened here.
        values = lo == hi ? std::vector<double>{lo} : Ticks::linear(lo, hi, Ticks::niceStep(lo, hi, intervals), false);
    }
    // The labels get the distance between the first two ticks as their step; a single tick has
    // none to give.
    const std::optional<double> step = values.size() >= 2 ? std::optional<double>(values[1] - values[0]) : std::nullopt;
    for (double v : values) plan.ticks.push_back({v, numberLabel(v, step, hi), true});
}

// Chooses bounds and ticks for a plain number axis. A usable major step in the spec is taken as
// given; otherwise a nice step is sought, with fewer intervals tried while horizontal labels
// collide.
void Planner::linear(double lo, double hi) const {
    // Equal ends are pulled apart by a tenth of the value where they are automatic: 50 becomes 45
    // to 55 and 0 becomes -1 to 1. With both ends fixed nothing has moved yet, so hi is set one
    // above lo.
    if (lo == hi) {
        const double delta = lo == 0 ? 1 : 0.1 * std::fabs(lo);
        if (plan.autoLo) lo -= delta;
        if (plan.autoHi) hi += delta;
        if (lo == hi) hi = lo + 1;
    }
    const std::int64_t preferred = countFrom(std::floor(length / (s * sp.preferred)), 0, 100);
    const std::int64_t smallest = countFrom(std::floor(length / (s * sp.smallest)), 0, 100);
    // Short axes may use the tighter spacing to reach up to four intervals. A horizontal length of
    // 200 at scale 1 gives preferred 3 and smallest 5, so n = max(3, 4) = 4.
    std::int64_t n = std::clamp<std::int64_t>(std::max(preferred, std::min<std::int64_t>(smallest, 4)), 2, 10);
    const bool extendLo = plan.niceExtend && plan.autoLo, extendHi = plan.niceExtend && plan.autoHi;
    // An end that may not move to a round value can leave fewer than two ticks inside the range.
    // Asking for more intervals, up to 8, makes the step finer until two fit.
    if (!(extendLo && extendHi))
        while (n < 8 && Ticks::linear(lo, hi, Ticks::niceStep(lo, hi, static_cast<int>(n)), false).size() < 2) ++n;

    const std::optional<double> majorStep = plan.spec.majorStep;
    // A step that is not positive, not finite or would cut the range into more than 200 intervals
    // is ignored, and the nice steps below take over. A range of 1000 with a step of 1 is such a
    // case.
    if (majorStep && *majorStep > 0 && std::isfinite(*majorStep) && (hi - lo) / *majorStep <= 200) {
        const double step = *majorStep;
        // Only ends that are automatic on an extendable axis are rounded out to the step: with
        // step 5, 3 to 12 becomes 0 to 15. A fixed end stays where it is, even between two ticks.
        if (extendLo) lo = std::floor(lo / step + eps) * step;
        if (extendHi) hi = std::ceil(hi / step - eps) * step;
        plan.lo = lo;
        plan.hi = hi;
        const double maxAbs = std::max(std::fabs(lo), std::fabs(hi));
        for (double v : Ticks::linear(lo, hi, step)) plan.ticks.push_back({v, numberLabel(v, step, maxAbs) + plan.suffix, true});
        // Minor ticks are placed between plan.lo and plan.hi, so this call has to follow their
        // assignment.
        b.addMinor(plan, step);
        return;
    }
    // Nice steps: fewer intervals while horizontal labels collide, each pass from the data range.
    const double margin = 0.025 * (hi - lo);
    double step = 1;
    while (true) {
        const NiceStep ns = Ticks::niceStep(lo, hi, static_cast<int>(n));
        step = ns.value();
        // The pass works on copies, so lo and hi stay the data range and the widening of one pass
        // does not feed into the next.
        double newLo = lo, newHi = hi;
        if (plan.niceExtend) {
            const std::vector<double> ext = Ticks::linear(lo, hi, ns, true);
            const double tol = 0.15 * step;
            if (plan.autoLo && !ext.empty()) {
                // Data just below the second tick keep a small margin instead of a whole step.
                const double f = ext.front(), gap = f + step - lo;
                // With step 10 and data from 9 to 95, the extended ticks start at 0 and gap is 0 +
                // 10 - 9 = 1, below the tolerance of 1.5. The bound becomes 9 - 0.025 * 86 = 6.85
                // instead of 0, so the axis does not spend almost a whole step on empty room.
                newLo = ext.size() >= 3 && gap > 0 && gap < tol ? std::max(f, lo - margin) : f;
            }
            if (plan.autoHi && !ext.empty()) {
                const double l = ext.back(), gap = hi - (l - step);
                // The same rule mirrored for the high end: data that passes the last but one tick
                // by less than 0.15 of a step gets the small margin, limited by the last tick.
                newHi = ext.size() >= 3 && gap > 0 && gap < tol ? std::min(l, hi + margin) : l;
            }
        }
        plan.lo = newLo;
        plan.hi = newHi;
        plan.ticks.clear();
        const double maxAbs = std::max(std::fabs(newLo), std::fabs(newHi));
        // The ticks are taken again from the final bounds, because a trimmed end may have cut off
        // the first or last extended tick.
        for (double v : Ticks::linear(newLo, newHi, ns, false))
            plan.ticks.push_back({v, numberLabel(v, step, maxAbs) + plan.suffix, true});
        // The loop runs down to n = 1 at most and then accepts what it has. The order matters too:
        // labelsOverlap reads the bounds and ticks stored just above.
        if (n < 2 || !plan.isHorizontal() || !b.labelsOverlap(plan, length)) break;
        --n;
    }
    b.addMinor(plan, step);
}

}  // namespace

// Plans one axis for the given length and can be repeated on the same plan: it starts from the
// data range and the spec and resets its earlier results, so passes with different lengths do not
// add up.
void SceneBuilder::planTicks(AxisPlan& plan, double length) const {
    const ChartFont font = tickFont();
    const TextMetrics zero = measurer_.measure("0", font);
    // A tick font size of 9.5 gives a scale of 1. The limits stop very small or large fonts from
    // changing the spacing without bound: size 19 would give 2 and is held at 1.6.
    const double s = std::clamp(finiteOr(theme().fonts.tickLabel / 9.5, 1), 0.6, 1.6);
    plan.ticks.clear();
    plan.minor.clear();
    plan.rotation = 0;
    plan.dateUnit.reset();
    // Also taken for a NaN length. The axis gets no ticks, yet hi is kept at least 1 above lo so
    // that its scale still has a range to divide by.
    if (!(length > 4)) {
        plan.lo = plan.dataLo;
        plan.hi = std::max(plan.dataHi, plan.dataLo + 1);
        updateThickness(plan);
        return;
    }
    const Planner planner{*this, plan, length, font, zero.ascent + zero.descent, s, spacing(plan.isHorizontal())};
    if (plan.isBand) {
        planner.category();  // category axes are not thinned further
    } else {
        // The planning rules for value axes expect lo not to exceed hi and both to be finite, so
        // the ends are put in order here and an unusable range becomes 0 to 1.
        double lo = std::min(plan.dataLo, plan.dataHi), hi = std::max(plan.dataLo, plan.dataHi);
        if (!std::isfinite(lo) || !std::isfinite(hi)) {
            lo = 0;
            hi = 1;
        }
        if (plan.scaleKind == AxisScale::date)
            planner.date(lo, hi);
        else if (isLog(plan.scaleKind))
            planner.logarithmic(lo, hi);
        else
            planner.linear(lo, hi);
        // This comes after the planner, for collisions its own loop could not solve, and before
        // updateThickness, which counts only the ticks still shown.
        thinHorizontal(plan, length);
    }
    updateThickness(plan);
}

// Walks the shown ticks and compares each label's left end with the right end of the one before,
// so the ticks must be in rising order. Reversal is ignored because mirroring leaves the gaps
// unchanged, and the labels are measured as lying flat.
bool SceneBuilder::labelsOverlap(const AxisPlan& plan, double length) const {
    if (!plan.isHorizontal() || plan.ticks.size() < 2) return false;
    const ChartFont font = tickFont();
    // Brings a value to the coordinate in which the axis is even. A value that is not positive has
    // no place on a log axis and gives nothing, so its tick is skipped below.
    auto t = [&](double v) -> std::optional<double> {
        if (plan.scaleKind == AxisScale::log10 || plan.scaleKind == AxisScale::log2) {
            if (!(v > 0)) return std::nullopt;
            return plan.scaleKind == AxisScale::log10 ? std::log10(v) : std::log2(v);
        }
        return v;
    };
    const auto a = t(plan.lo), b = t(plan.hi);
    double right = -INFINITY;
    for (const AxisPlan::Tick& tick : plan.ticks) {
        if (!tick.show) continue;
        const auto v = t(tick.value);
        if (!v || !a || !b) continue;
        const double p = *b == *a ? length / 2 : (*v - *a) / (*b - *a) * length;
        const double w = measurer_.measure(tick.label, font).width;
        // Labels need a gap of at least 8. Two labels 30 wide at 50 and 85 end at 65 and start at
        // 70, so 65 + 8 > 70 reports a collision; at 50 and 90 the second starts at 75 and passes.
        if (right + 8 > p - w / 2) return true;
        right = p + w / 2;
    }
    return false;
}

// Shows each second tick, then each third and so on until the labels clear or the stride reaches
// 64. All flags are set anew for each stride, counted from the first tick, so one hidden at stride
// 2 can return at stride 3. Without a collision the ticks are untouched.
void SceneBuilder::thinHorizontal(AxisPlan& plan, double length) const {
    if (!plan.isHorizontal()) return;
    for (std::size_t stride = 2; stride <= 64 && labelsOverlap(plan, length); ++stride)
        for (std::size_t i = 0; i < plan.ticks.size(); ++i) plan.ticks[i].show = i % stride == 0;
}

void SceneBuilder::addMinor(AxisPlan& plan, double step) const {
    const std::int64_t k = plan.spec.minorTicks;
    if (k < 1 || k > 9 || !(step > 0) || !std::isfinite(step)) return;
    // k minor ticks cut a major step into k + 1 parts: a step of 10 with k = 4 gives minor ticks 2
    // apart.
    const double minorStep = step / static_cast<double>(k + 1);
    // Limits the work and the number of marks to about 400. Written as a negated comparison, it
    // also returns when the range is NaN.
    if (!((plan.hi - plan.lo) / minorStep <= 400)) return;
    // Positions are computed as a whole index times the step rather than by repeated adding, so
    // rounding errors do not build up along the axis.
    for (double j = std::ceil(plan.lo / minorStep - eps);; j += 1) {
        const double v = j * minorStep;
        if (!(v <= plan.hi + eps * minorStep)) break;
        const double q = v / step;
        if (std::fabs(q - std::round(q)) <= 1e-6) continue;  // a major tick stands there
        plan.minor.push_back(v);
    }
}

// Works out how far the axis reaches outwards from the plot: tick length and gap, the largest
// shown label after rotation, then the title. It must run again whenever ticks, labels or rotation
// change, since settlePlot takes the margins from it. A hidden axis needs no room.
void SceneBuilder::updateThickness(AxisPlan& plan) const {
    if (!plan.spec.visible) {
        plan.thickness = 0;
        return;
    }
    const ChartFont font = tickFont();
    const TextMetrics zero = measurer_.measure("0", font);
    const double lineHeight = zero.ascent + zero.descent;
    const double tickLength = std::max(0.0, finiteOr(theme().tickLength, 0));
    const bool horizontal = plan.isHorizontal();
    const double base = horizontal ? tickLength + std::max(5.0, lineHeight / 2 + 2) : tickLength + 5;
    double extent = 0;
    for (const AxisPlan::Tick& t : plan.ticks) {
        if (!t.show) continue;
        // The text is placed at the origin because only the size of its box is used, not its
        // position.
        const Rect r = textBounds(measurer_.measure(t.label, font), {0, 0},
                                  {TextAnchor::H::center, TextAnchor::V::middle}, plan.rotation);
        extent = std::max(extent, horizontal ? r.height : r.width);
    }
    plan.thickness = base + extent;
    const std::string title = plan.spec.displayTitle();
    if (!title.empty()) {
        const TextMetrics m = measurer_.measure(title, {theme().fonts.family, theme().fonts.axisTitle, FontWeight::medium, false});
        plan.thickness += m.ascent + m.descent + 6;
    }
}

// Gives the secondary axis as many evenly spaced ticks as the primary one, so that both sets stand
// at the same heights and share gridlines. Whenever a condition fails it returns early, leaving
// the secondary axis as planTicks planned it.
void SceneBuilder::alignSecondary(AxisPlan& secondary, const AxisPlan& primary) const {
    if (primary.scaleKind != AxisScale::linear || secondary.scaleKind != AxisScale::linear || primary.isBand) return;
    // A secondary axis with a fixed end, a viewport or its own major step keeps its range, as
    // aligning would have to override it.
    if (!secondary.autoLo || !secondary.autoHi || !secondary.niceExtend || secondary.spec.majorStep) return;
    const std::size_t count = primary.ticks.size();
    if (count < 3 || count > 12) return;
    const double tol = std::fabs(primary.hi - primary.lo) * 1e-9;
    // The ticks can coincide only if the primary ones start and end exactly at the axis ends,
    // since the secondary ones will do so.
    if (std::fabs(primary.ticks.front().value - primary.lo) > tol || std::fabs(primary.ticks.back().value - primary.hi) > tol)
        return;
    double lo = secondary.dataLo, hi = secondary.dataHi;
    if (lo == hi) hi = lo == 0 ? lo + 1 : lo + 0.1 * std::fabs(lo);
    if (!std::isfinite(lo) || !std::isfinite(hi) || lo >= hi) return;
    const int k = static_cast<int>(count) - 1;
    NiceStep ns = Ticks::niceStep(hi - lo, k);
    std::optional<double> start;
    for (int attempt = 0; attempt < 6; ++attempt) {
        const double step = ns.value();
        const double w = std::floor(lo / step + eps);
        // Starting from the step multiple at or below lo, k steps must reach hi. For data 3 to 47
        // and k = 4, step 10 starts at 0 and reaches 40, which is too short; step 20 reaches 80,
        // giving 0, 20, 40, 60 and 80.
        if (std::fabs(w) < 1e12 && (w + k) * step >= hi - eps * step) {
            start = w;
            break;
        }
        // Moves to the next larger nice step: 1, 2, 5, then 1 with the next power of ten.
        if (ns.mantissa == 1)
            ns.mantissa = 2;
        else if (ns.mantissa == 2)
            ns.mantissa = 5;
        else
            ns = {1, ns.exponent + 1};
    }
    if (!start) return;
    const double step = ns.value();
    std::vector<double> values;
    for (int j = 0; j <= k; ++j) {
        const double index = *start + j;
        // Negative powers are applied by dividing, because 10 is exact in binary and 0.1 is not: 3
        // / 10 gives the double nearest 0.3, while 3 * 0.1 gives 0.30000000000000004.
        values.push_back(ns.exponent >= 0 ? index * ns.mantissa * std::pow(10.0, ns.exponent)
                                          : index * ns.mantissa / std::pow(10.0, -ns.exponent));
    }
    secondary.lo = values.front();
    secondary.hi = values.back();
    const double maxAbs = std::max(std::fabs(secondary.lo), std::fabs(secondary.hi));
    secondary.ticks.clear();
    for (double v : values) {
        std::optional<std::string_view> code;
        if (!secondary.spec.numberFormat.empty()) code = secondary.spec.numberFormat;
        secondary.ticks.push_back({v, format(v, code, step, maxAbs) + secondary.suffix, true});
    }
    secondary.minor.clear();
    // The labels have been replaced, so the thickness that planTicks stored no longer fits them.
    updateThickness(secondary);
}

}  // namespace DiduzCharts
