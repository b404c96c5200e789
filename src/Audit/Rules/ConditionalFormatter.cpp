/*
 * Works out what a sheet's conditional-format rules do to the visible cells. Both entry points
 * lead to run, which takes the rules in priority order, matches each against its cells through a
 * FormatPass and combines the outcomes per cell. Operands, statistics and thresholds are kept per
 * rule in a RuleCache, filled on first use and valid for one change count of the engine. The
 * public effects call recalculates pending cells first; effectsAsTheyStand reads the stored values
 * and keeps statistics of stale ones out of the shared caches.
 */
#include "Audit/Rules/ConditionalFormatter.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numeric>
#include <string>
#include <vector>

#include "Audit/Rules/AuditRuleSupport.hpp"
#include "DiduzCore/Engine/RefRewrite.hpp"
#include "DiduzCore/Model/DeepStack.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "Platform/Hash.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Platform/Text/Unicode.hpp"

namespace Audit {

using DiduzCore::CellRef;
using DiduzCore::ConditionalFormat;
using DiduzCore::Expr;
using DiduzCore::RangeRef;
using DiduzCore::RGBA;
using DiduzCore::ScalePoint;
using DiduzCore::Value;
using DiduzCore::Sheet;
using Kind = DiduzCore::ConditionalRuleKind;

namespace Detail {

// What one rule needs across cells; every member but `rule` fills on first use.
struct RuleCache {
    explicit RuleCache(ConditionalFormat r) : rule(std::move(r)) {}
    ConditionalFormat rule;
    // Parallel to the rule's formulas; an empty entry is a formula that did not parse.
    std::vector<std::optional<Expr>> exprs;
    bool parsed = false;
    // Parallel to `exprs`. An empty entry means not evaluated yet, or dependent on the cell and so
    // evaluated anew each time.
    std::vector<std::optional<Value>> fixedOperands;
    std::optional<std::vector<double>> sorted;
    // Set together with `sorted`; stays empty when the ranges hold no number.
    std::optional<double> mean;
    std::optional<std::unordered_map<std::string, std::int64_t>> keyCounts;
    std::optional<std::vector<std::optional<double>>> thresholds;
    std::optional<std::optional<double>> topCut;  // outer: computed yet; inner: whether there is a cut
};

// The outcome of one rule for one cell.
struct Match {
    enum class Kind { fill, bar, icon, style } kind = Kind::style;
    RGBA fill;
    DataBarEffect bar;
    IconEffect icon;
};

// One effects pass over one sheet: matching, statistics and thresholds, reading through the engine.
class FormatPass {
  public:
    FormatPass(ConditionalFormatter& owner, const Sheet& sheet, std::int64_t sheetIndex, bool recalculating)
        : owner_(owner), sheet_(sheet), sheetIndex_(sheetIndex), recalculating_(recalculating) {}

    std::optional<Match> match(RuleCache& c, std::int64_t row, std::int64_t col);

  private:
    // The flag must follow the entry point: a pass over values as they stand has to use the
    // evaluation that does not recalculate.
    Value evaluate(const Expr& e, CellRef at) {
        return (recalculating_ ? owner_.engine_.evaluate(e, sheetIndex_, at)
                               : owner_.engine_.evaluateWithoutRecalc(e, sheetIndex_, at))
            .scalar();
    }
    // The top left cell of the first range, for which the rule's relative references are written,
    // also when the cell lies in another range. The rule must have a range; run gets here only
    // from inside its loop over the ranges.
    CellRef anchor(const RuleCache& c) const {
        const RangeRef& r = c.rule.ranges.front();
        return {r.r0, r.c0};
    }
    std::vector<std::string> formulas(const RuleCache& c) const;
    std::optional<Value> operand(RuleCache& c, std::size_t k, std::int64_t row, std::int64_t col);
    const std::vector<double>& numbers(RuleCache& c);
    const std::unordered_map<std::string, std::int64_t>& keyCounts(RuleCache& c);
    std::optional<double> pointNumber(const std::optional<std::string>& text, const RuleCache& c);
    std::optional<double> threshold(const ScalePoint& p, RuleCache& c);
    const std::vector<std::optional<double>>& thresholds(RuleCache& c);
    std::optional<double> topCut(RuleCache& c, const Kind::Top& t);

    std::optional<Match> colorScale(RuleCache& c, const Kind::ColorScale& k, double v);
    std::optional<Match> dataBar(RuleCache& c, const Kind::DataBar& k, double v);
    std::optional<Match> iconSet(RuleCache& c, const Kind::IconSet& k, double v);

    // Held by reference, so a pass must not outlive the run that builds it.
    ConditionalFormatter& owner_;
    const Sheet& sheet_;
    std::int64_t sheetIndex_;
    bool recalculating_;
};

std::vector<std::string> FormatPass::formulas(const RuleCache& c) const {
    if (auto* k = c.rule.kind.get<Kind::CellIs>()) return k->formulas;
    if (auto* k = c.rule.kind.get<Kind::Formula>()) return {k->formula};
    return {};
}

// Gives the value of the rule's k-th formula as seen from one cell. Nothing when there is no such
// formula or it does not parse, which lets match ask for operand 1 of a rule that has just one.
std::optional<Value> FormatPass::operand(RuleCache& c, std::size_t k, std::int64_t row, std::int64_t col) {
    if (!c.parsed) {
        for (const std::string& f : formulas(c)) c.exprs.push_back(AuditRuleSupport::parse(f));
        c.fixedOperands.assign(c.exprs.size(), std::nullopt);
        c.parsed = true;
    }
    if (k >= c.exprs.size() || !c.exprs[k]) return std::nullopt;
    if (c.fixedOperands[k]) return c.fixedOperands[k];
    const Expr& e = *c.exprs[k];
    const CellRef a = anchor(c);
    // Such a formula is evaluated once, at the anchor, and shared by the rule's cells. One with a
    // function call does not qualify, even if its references are absolute, and is evaluated for
    // each cell.
    if (AuditRuleSupport::isPositionIndependent(e)) {
        c.fixedOperands[k] = evaluate(e, a);
        return c.fixedOperands[k];
    }
    // References move by the cell's distance from the anchor: with the anchor at A1, the formula
    // A1>5 becomes A3>5 for the cell A3 (dr = 2, dc = 0). At the anchor itself no rewriting is
    // needed.
    const std::int64_t dr = row - a.row, dc = col - a.col;
    if (dr == 0 && dc == 0) return evaluate(e, {row, col});
    return evaluate(DiduzCore::RefTransform::shift(dr, dc).apply(e, sheet_.name()), {row, col});
}

// Collects the numbers in all ranges of the rule, not just the visible part, so scrolling does not
// change a scale or an average. Texts, blanks, Booleans and errors are left out.
const std::vector<double>& FormatPass::numbers(RuleCache& c) {
    if (c.sorted) return *c.sorted;
    std::vector<double> out;
    for (const RangeRef& r : c.rule.ranges) {
        sheet_.cells().forEach(r, [&](std::int64_t, std::int64_t, const auto& cell) {
            const Value& v = cell.computed();
            if (v.isNumber()) out.push_back(v.asNumber());
        });
    }
    if (!out.empty()) c.mean = std::accumulate(out.begin(), out.end(), 0.0) / static_cast<double>(out.size());
    // Ascending order is relied on by threshold (first and last as minimum and maximum),
    // percentileInc and topCut.
    std::sort(out.begin(), out.end());
    c.sorted = std::move(out);
    // Counts real computations; a list served from the cache returns before this.
    ++owner_.statisticsComputations_;
    return *c.sorted;
}

// Counts how often each value occurs in the rule's ranges, visible or not. Values without a key
// are not counted.
const std::unordered_map<std::string, std::int64_t>& FormatPass::keyCounts(RuleCache& c) {
    if (c.keyCounts) return *c.keyCounts;
    std::unordered_map<std::string, std::int64_t> counts;
    for (const RangeRef& r : c.rule.ranges) {
        sheet_.cells().forEach(r, [&](std::int64_t, std::int64_t, const auto& cell) {
            if (auto key = AuditRuleSupport::key(cell.computed())) ++counts[*key];
        });
    }
    c.keyCounts = std::move(counts);
    ++owner_.statisticsComputations_;
    return *c.keyCounts;
}

// Finite numbers only: "nan" and "inf" are not thresholds, and a formula giving no finite number is none.
std::optional<double> FormatPass::pointNumber(const std::optional<std::string>& text, const RuleCache& c) {
    if (!text) return std::nullopt;
    // Plain numbers are settled here without the formula parser. Anything else is evaluated at the
    // anchor, because one threshold serves every cell of the rule.
    if (auto x = Platform::parseDouble(AuditRuleSupport::trimSpaces(*text))) {
        return std::isfinite(*x) ? x : std::nullopt;
    }
    auto e = AuditRuleSupport::parse(*text);
    if (!e) return std::nullopt;
    const Value v = evaluate(*e, anchor(c));
    if (v.isNumber() && std::isfinite(v.asNumber())) return v.asNumber();
    return std::nullopt;
}

// Turns a scale point into a number on the scale of the rule's data. Kinds are compared without
// regard to case, and an unknown kind gives nothing. With no numbers in the ranges there is no
// threshold, even for a fixed one.
std::optional<double> FormatPass::threshold(const ScalePoint& p, RuleCache& c) {
    const std::vector<double>& s = numbers(c);
    if (s.empty()) return std::nullopt;
    const double lo = s.front(), hi = s.back();
    const std::string kind = Platform::toLower(p.kind);
    if (kind == "min") return lo;
    if (kind == "max") return hi;
    // The automatic ends take in zero: data from 5 to 30 gives 0 and 30, data from -8 to -2 gives
    // -8 and 0.
    if (kind == "automin") return lo < 0 ? lo : 0.0;
    if (kind == "automax") return hi >= 0 ? hi : 0.0;
    if (kind == "num" || kind == "formula") return pointNumber(p.value, c);
    if (kind == "percent") {
        auto q = pointNumber(p.value, c);
        if (!q) return std::nullopt;
        // A share of the span between the extremes, not of the values: for 20 to 120, 25 percent
        // gives 100 * 0.25 + 20 = 45.
        return (hi - lo) * (*q / 100) + lo;
    }
    if (kind == "percentile") {
        auto q = pointNumber(p.value, c);
        if (!q) return std::nullopt;
        return AuditRuleSupport::percentileInc(s, *q / 100);
    }
    return std::nullopt;
}

// Keeps one entry per point in the rule's order, with unusable points as empty entries, because
// callers index this list by the point's position.
const std::vector<std::optional<double>>& FormatPass::thresholds(RuleCache& c) {
    if (c.thresholds) return *c.thresholds;
    std::vector<ScalePoint> points;
    if (auto* k = c.rule.kind.get<Kind::ColorScale>()) points = k->points;
    // dataBar relies on this order: entry 0 is the lower end, entry 1 the upper.
    if (auto* k = c.rule.kind.get<Kind::DataBar>()) points = {k->min, k->max};
    if (auto* k = c.rule.kind.get<Kind::IconSet>()) points = k->thresholds;
    std::vector<std::optional<double>> out;
    for (const ScalePoint& p : points) out.push_back(threshold(p, c));
    c.thresholds = std::move(out);
    return *c.thresholds;
}

// Finds the value of the last place that still counts. match compares against it inclusively, so
// ties with that value match too and more cells than the rank may be marked.
std::optional<double> FormatPass::topCut(RuleCache& c, const Kind::Top& t) {
    if (c.topCut) return *c.topCut;
    const std::vector<double>& s = numbers(c);
    const auto n = static_cast<std::int64_t>(s.size());
    std::int64_t k = t.rank;
    if (t.percent) {
        // Rounded down: 10 percent of 25 numbers is 2.5, so 2 places. For 5 numbers it is 0, which
        // is raised to 1 below.
        const double want = std::floor(static_cast<double>(t.rank) * static_cast<double>(n) / 100);
        // Beyond the 64-bit range counts as larger than n; below one is raised to one.
        k = !(want < 9.2e18) ? n + 1 : std::max<std::int64_t>(1, static_cast<std::int64_t>(want));
    }
    const std::int64_t m = std::min(n, k);
    std::optional<double> cut;
    // With 25 numbers and m = 2, the bottom cut is s[1] and the top cut s[23], the second smallest
    // and second largest. A rank of zero or less gives no cut, even where the percent branch
    // raised k to 1.
    if (m > 0 && t.rank > 0) cut = t.bottom ? s[static_cast<std::size_t>(m - 1)] : s[static_cast<std::size_t>(n - m)];
    c.topCut = cut;
    return cut;
}

std::optional<Match> FormatPass::colorScale(RuleCache& c, const Kind::ColorScale& k, double v) {
    if (k.points.size() < 2) return std::nullopt;
    const auto& t = thresholds(c);
    // One point without a threshold or colour disables the whole scale, which makes the
    // dereferences below valid.
    for (std::size_t i = 0; i < k.points.size(); ++i)
        if (!t[i] || !k.points[i].color) return std::nullopt;
    auto fill = [](RGBA color) { return Match{Match::Kind::fill, color, {}, {}}; };
    if (v <= *t[0]) return fill(*k.points[0].color);
    // Looks for the first threshold that v does not exceed and mixes the colours on either side.
    // With thresholds 0, 50, 100 and v = 75, i is 2 and the fraction 0.5. Values beyond the last
    // threshold take the last colour.
    for (std::size_t i = 1; i < t.size(); ++i) {
        if (v > *t[i]) continue;
        if (*t[i] > *t[i - 1]) {
            const double fraction = (v - *t[i - 1]) / (*t[i] - *t[i - 1]);
            if (!std::isfinite(fraction)) return std::nullopt;  // no fill rather than a NaN channel
            return fill(AuditRuleSupport::mix(*k.points[i - 1].color, *k.points[i].color, fraction));
        }
        return fill(*k.points[i].color);
    }
    return fill(*k.points.back().color);
}

std::optional<Match> FormatPass::dataBar(RuleCache& c, const Kind::DataBar& k, double v) {
    const auto& t = thresholds(c);
    if (!t[0] || !t[1]) return std::nullopt;
    const double lo = *t[0], hi = *t[1];
    // Starts as a full bar with the axis at 0, which stands when the upper end is not above the
    // lower one and no scale can be formed.
    DataBarEffect bar{0, 1, 0, k.color, v < 0};
    if (hi > lo) {
        // The axis is where zero falls, held to an end when the scale lies on one side of it. For
        // -10 to 30 it is 10 / 40 = 0.25; the value 10 lies at 0.5, so its bar runs from 0.25 to
        // 0.5.
        const double axis = lo >= 0 ? 0.0 : hi <= 0 ? 1.0 : -lo / (hi - lo);
        const double fraction = std::clamp((v - lo) / (hi - lo), 0.0, 1.0);
        if (!std::isfinite(axis) || !std::isfinite(fraction)) return std::nullopt;  // no bar for NaN
        // A value left of the axis has its bar run from the value up to the axis, so start never
        // exceeds end.
        bar.start = std::min(axis, fraction);
        bar.end = std::max(axis, fraction);
        bar.axis = axis;
    }
    return Match{Match::Kind::bar, {}, bar, {}};
}

std::optional<Match> FormatPass::iconSet(RuleCache& c, const Kind::IconSet& k, double v) {
    if (k.thresholds.empty()) return std::nullopt;
    const auto& t = thresholds(c);
    const char first = k.name.empty() ? '\0' : k.name.front();
    // A leading digit in the set's name gives the number of icons; without one, the number of
    // thresholds does.
    const std::int64_t count = (first >= '0' && first <= '9') ? first - '0' : static_cast<std::int64_t>(t.size());
    std::size_t from = 0;
    // Telling three icons apart takes two thresholds, so a surplus leading one is skipped. With 0,
    // 33, 67 and a name starting with 3, the value 50 reaches 33 but not 67 and gets index 1.
    if (static_cast<std::int64_t>(t.size()) >= count) from = t.size() - static_cast<std::size_t>(std::max<std::int64_t>(count - 1, 0));
    std::int64_t above = 0;
    for (std::size_t i = from; i < t.size(); ++i) {
        if (!t[i]) return std::nullopt;
        if (v >= *t[i]) ++above;
    }
    std::int64_t index = std::min(above, count - 1);
    // Mirrors the index: of three icons, 2 becomes 0 and 1 stays.
    if (k.reversed) index = (count - 1) - index;
    return Match{Match::Kind::icon, {}, {}, IconEffect{k.name, index, count}};
}

// Decides whether one rule applies to one cell and with what outcome. A plain style match carries
// no data of its own, as combine takes the style from the rule. Rule kinds that need a number come
// last, behind a common test.
std::optional<Match> FormatPass::match(RuleCache& c, std::int64_t row, std::int64_t col) {
    const Value value = sheet_.value(row, col);
    const Match style{};
    const Kind& kind = c.rule.kind;
    if (auto* k = kind.get<Kind::CellIs>()) {
        if (value.isError()) return std::nullopt;
        auto a = operand(c, 0, row, col);
        auto b = operand(c, 1, row, col);
        // An error in either operand means no match, so it is not put through the comparison.
        if ((a && a->isError()) || (b && b->isError())) return std::nullopt;
        auto r = AuditRuleSupport::compare(k->op, value, a, b);
        return (r && *r) ? std::optional(style) : std::nullopt;
    }
    if (kind.is<Kind::Formula>()) {
        auto r = operand(c, 0, row, col);
        if (!r) return std::nullopt;
        // TRUE or any non-zero number matches; a text, blank or error result does not.
        const bool yes = (r->isBool() && r->asBool()) || (r->isNumber() && r->asNumber() != 0);
        return yes ? std::optional(style) : std::nullopt;
    }
    if (auto* k = kind.get<Kind::Duplicates>()) {
        auto key = AuditRuleSupport::key(value);
        if (!key) return std::nullopt;
        const auto& counts = keyCounts(c);
        auto it = counts.find(*key);
        // Unique asks for a count of exactly 1, duplicate for more than 1; a value found three
        // times therefore marks all three cells.
        const std::int64_t n = it == counts.end() ? 0 : it->second;
        return (k->unique ? n == 1 : n > 1) ? std::optional(style) : std::nullopt;
    }
    if (auto* k = kind.get<Kind::ContainsText>()) {
        if (k->text.empty() || value.isError() || value.isBlank()) return std::nullopt;
        // Both sides are case-folded, so case does not matter. The search runs on the value's
        // description, which lets numbers match by their digits.
        const std::string shown = Platform::caseFold(value.scalar().description());
        return shown.find(Platform::caseFold(k->text)) != std::string::npos ? std::optional(style) : std::nullopt;
    }
    if (auto* k = kind.get<Kind::Blanks>()) {
        // A text of nothing but spaces and tabs counts as blank. The comparison below serves both
        // directions of the rule.
        const bool blank = value.isBlank() || (value.isText() && AuditRuleSupport::trimSpaces(value.textView()).empty());
        return blank == k->blanks ? std::optional(style) : std::nullopt;
    }
    if (auto* k = kind.get<Kind::Errors>()) {
        return value.isError() == k->errors ? std::optional(style) : std::nullopt;
    }
    // The rest take numbers only.
    if (!value.isNumber()) return std::nullopt;
    const double v = value.asNumber();
    if (auto* k = kind.get<Kind::ColorScale>()) return colorScale(c, *k, v);
    if (auto* k = kind.get<Kind::DataBar>()) return dataBar(c, *k, v);
    if (auto* k = kind.get<Kind::IconSet>()) return iconSet(c, *k, v);
    if (auto* k = kind.get<Kind::Top>()) {
        auto cut = topCut(c, *k);
        if (!cut) return std::nullopt;
        return (k->bottom ? v <= *cut : v >= *cut) ? std::optional(style) : std::nullopt;
    }
    if (auto* k = kind.get<Kind::AboveAverage>()) {
        // Called for its side effect: it fills c.mean.
        numbers(c);
        if (!c.mean) return std::nullopt;
        const double mean = *c.mean;
        bool yes = k->above ? v >= mean : v <= mean;
        // A value equal to the mean passes the inclusive test above and is taken out again unless
        // the rule includes equality.
        if (!k->equal && v == mean) yes = false;
        return yes ? std::optional(style) : std::nullopt;
    }
    return std::nullopt;
}

}  // namespace Detail

namespace {

// Every attribute comes from the first rule that gives it. A colour scale's fill and a style's fill are
// kept apart (`scaleFill`, `style->fill`), and `effectiveFill` paints the style's: a cell rule's fill (a
// table's row bands too) shows over a colour scale whatever the order of the two rules.
void combine(ConditionalEffect& effect, const Detail::Match& m, const ConditionalFormat& rule) {
    using MK = Detail::Match::Kind;
    switch (m.kind) {
        case MK::fill:
            if (!effect.scaleFill) effect.scaleFill = m.fill;
            break;
        case MK::bar:
            if (!effect.dataBar) effect.dataBar = m.bar;
            break;
        case MK::icon:
            if (!effect.icon) effect.icon = m.icon;
            break;
        case MK::style: {
            if (!effect.style) {
                // The first matching style is copied whole and later ones just fill its gaps. If
                // the first gives a text colour and the second a text colour and a fill, the cell
                // keeps the first colour and gains the fill. This depends on run calling in
                // priority order.
                effect.style = rule.style;
                break;
            }
            DiduzCore::DiffStyle& s = *effect.style;
            if (!s.bold) s.bold = rule.style.bold;
            if (!s.italic) s.italic = rule.style.italic;
            if (!s.strikethrough) s.strikethrough = rule.style.strikethrough;
            if (!s.textColor) s.textColor = rule.style.textColor;
            if (!s.fill) s.fill = rule.style.fill;
            if (!s.numberFormat) s.numberFormat = rule.style.numberFormat;
            break;
        }
    }
}

struct Entry {
    ConditionalEffect effect;
    // Set by a matching rule with stopIfTrue; rules later in the order then skip this cell.
    bool stopped = false;
};

}  // namespace

std::size_t ConditionalFormatter::CacheKeyHash::operator()(const CacheKey& k) const {
    return Platform::hashMix(Platform::hashMix(0, k.sheetID), k.index);
}

ConditionalFormatter::ConditionalFormatter(DiduzCore::CalcEngine& engine) : engine_(engine) {}
ConditionalFormatter::~ConditionalFormatter() = default;

void ConditionalFormatter::invalidate() {
    caches_.clear();
    cachedChangeCount_ = noChangeCount;
}

EffectMap ConditionalFormatter::effects(std::int64_t sheet, const RangeRef& visible) {
    DiduzCore::Workbook& wb = engine_.workbook();
    if (sheet < 0 || sheet >= static_cast<std::int64_t>(wb.sheets.size())) return {};
    // Leaves before the recalculation below, so a sheet without rules does not cause one.
    if (wb.sheets[static_cast<std::size_t>(sheet)]->meta().conditionalFormats.empty()) return {};
    // Must come before the count is compared, so that the caches are tied to the state after the
    // recalculation.
    if (engine_.pendingCount() > 0) engine_.recalculate();
    if (engine_.changeCount() != cachedChangeCount_) {
        // Drops the caches of all sheets, since a rule's formula may read cells outside its own
        // sheet.
        caches_.clear();
        cachedChangeCount_ = engine_.changeCount();
    }
    return run(sheet, visible, caches_, true);
}

// Gives effects from the values now stored, without recalculating, and reports how many cells were
// pending so that the caller can tell a provisional answer.
ConditionalFormatter::Served ConditionalFormatter::effectsAsTheyStand(std::int64_t sheet, const RangeRef& visible) {
    // The read section is owner-reentrant: a caller already inside it passes straight through, and a
    // running pass cannot store (and so change the cells read here) until it is left.
    return engine_.read([&]() -> Served {
        DiduzCore::Workbook& wb = engine_.workbook();
        if (sheet < 0 || sheet >= static_cast<std::int64_t>(wb.sheets.size())) return {};
        if (wb.sheets[static_cast<std::size_t>(sheet)]->meta().conditionalFormats.empty()) return {};
        Served served;
        served.pending = engine_.pendingCount();
        if (served.pending > 0) {
            Caches scratch;  // statistics of stale values are not kept past this pass
            served.effects = run(sheet, visible, scratch, false);
            return served;
        }
        // With nothing pending the stored values are current, so the shared caches may be used
        // under the same condition as in effects.
        if (engine_.changeCount() != cachedChangeCount_) {
            caches_.clear();
            cachedChangeCount_ = engine_.changeCount();
        }
        served.effects = run(sheet, visible, caches_, false);
        return served;
    });
}

std::optional<ConditionalEffect> ConditionalFormatter::effect(std::int64_t sheet, std::int64_t row, std::int64_t col) {
    if (row < 0 || col < 0) return std::nullopt;
    // Limits matching to one cell; a rule's statistics still cover its full ranges, so the result
    // agrees with that of a larger view.
    EffectMap m = effects(sheet, RangeRef(row, col, row, col));
    auto it = m.find(CellRef{row, col});
    if (it == m.end()) return std::nullopt;
    return it->second;
}

// Callers must have checked the sheet index and brought `caches` in line with the current values;
// neither is tested here.
EffectMap ConditionalFormatter::run(std::int64_t sheetIndex, const RangeRef& visible, Caches& caches, bool recalculating) {
    const Sheet& sheet = *engine_.workbook().sheets[static_cast<std::size_t>(sheetIndex)];
    const std::vector<ConditionalFormat>& rules = sheet.meta().conditionalFormats;
    std::vector<std::size_t> order(rules.size());
    std::iota(order.begin(), order.end(), 0);
    // Lower priority numbers go first, and the stable sort keeps list order among equals:
    // priorities 2, 1, 1 give the order 1, 2, 0.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return rules[a].priority < rules[b].priority; });

    std::unordered_map<CellRef, Entry> entries;
    // The body fills `entries` by reference, so it has to be finished when runDeep returns.
    DiduzCore::runDeep([&] {
        Detail::FormatPass pass(*this, sheet, sheetIndex, recalculating);
        for (std::size_t index : order) {
            const ConditionalFormat& rule = rules[index];
            // The place in the sheet's rule list, not in the sorted order; it goes into
            // matchedRules and the cache key.
            const auto position = static_cast<std::int64_t>(index);
            std::shared_ptr<Detail::RuleCache> cache;
            for (const RangeRef& range : rule.ranges) {
                auto part = range.intersection(visible);
                if (!part) continue;
                if (!cache) {
                    auto& slot = caches[CacheKey{sheet.id(), position}];
                    // The key names a position, not a rule. Comparing the stored rule gives an
                    // edited or moved rule a fresh cache instead of another rule's statistics.
                    if (!slot || !(slot->rule == rule)) slot = std::make_shared<Detail::RuleCache>(rule);
                    cache = slot;
                }
                for (std::int64_t r = part->r0; r <= part->r1; ++r) {
                    for (std::int64_t c = part->c0; c <= part->c1; ++c) {
                        // Uses find, so that testing a cell does not create an entry; cells that
                        // match nothing stay out of the result.
                        auto found = entries.find(CellRef{r, c});
                        if (found != entries.end()) {
                            const Entry& e = found->second;
                            if (e.stopped) continue;
                            const auto& m = e.effect.matchedRules;
                            // Ranges of one rule may overlap. A cell already matched by this rule
                            // is passed over, so its position is listed once.
                            if (std::find(m.begin(), m.end(), position) != m.end()) continue;
                        }
                        auto m = pass.match(*cache, r, c);
                        if (!m) continue;
                        Entry& e = entries[CellRef{r, c}];
                        e.effect.matchedRules.push_back(position);
                        combine(e.effect, *m, rule);
                        // Set after combining: the stopping rule's own effect still counts.
                        if (rule.stopIfTrue) e.stopped = true;
                    }
                }
            }
        }
    });
    EffectMap out;
    out.reserve(entries.size());
    for (auto& [cell, entry] : entries) out.emplace(cell, std::move(entry.effect));
    return out;
}

}  // namespace Audit
