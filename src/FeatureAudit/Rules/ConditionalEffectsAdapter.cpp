/*
 * Answers the grid's requests from cached effects and asks the rule engine only for rows not yet
 * evaluated. A request finds or creates the engine's state, drops its cache if the sheet,
 * revision, change count or rules differ, fits the column window, evaluates the missing row runs
 * and copies out the requested cells. The row set and the cell map must change together: a row
 * listed as evaluated with no cell stored means that the cell has no effect.
 */
#include "FeatureAudit/Rules/ConditionalEffectsAdapter.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "Audit/Rules/ConditionalFormatter.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "FeatureAudit/Rules/IconSets.hpp"
#include "FeatureAudit/Support/SessionRegistry.hpp"

namespace FeatureAudit {

using DiduzCore::CellRef;
using DiduzCore::RangeRef;
using DiduzCore::RGBA;
using Effects = std::map<CellRef, DiduzUI::CellEffect>;

namespace {

constexpr std::int64_t lastRow = 1'048'575, lastCol = 16'383;
constexpr std::int64_t rowCap = 20'000, colCap = 2'000, colMargin = 16;
// Start value for the revision and change count of a new state, meant to differ from real ones so
// that the first request fills the key.
constexpr std::int64_t never = std::numeric_limits<std::int64_t>::min();

// Disjoint closed row intervals, keyed by their first row.
using RowSet = std::map<std::int64_t, std::int64_t>;

// The runs of [a, b] that the set does not hold, in ascending order.
std::vector<std::pair<std::int64_t, std::int64_t>> missing(const RowSet& rows, std::int64_t a, std::int64_t b) {
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    std::int64_t next = a;
    // The interval that starts at or before a may reach into the request, so the search steps back
    // one. With rows 0 to 9 and 20 to 29 held, asking for 5 to 24 gives the single run 10 to 19.
    auto it = rows.upper_bound(a);
    if (it != rows.begin()) --it;
    for (; it != rows.end() && it->first <= b && next <= b; ++it) {
        if (it->second < next) continue;
        if (it->first > next) out.emplace_back(next, it->first - 1);
        next = it->second + 1;
    }
    if (next <= b) out.emplace_back(next, b);
    return out;
}

// Merges the new run with intervals it overlaps or touches, which keeps the set disjoint and
// short. Adding 10 to 19 to a set holding 0 to 9 leaves one interval, 0 to 19.
void add(RowSet& rows, std::int64_t a, std::int64_t b) {
    auto it = rows.upper_bound(a);
    if (it != rows.begin() && std::prev(it)->second >= a - 1) --it;
    while (it != rows.end() && it->first <= b + 1) {
        a = std::min(a, it->first);
        b = std::max(b, it->second);
        it = rows.erase(it);
    }
    rows.emplace(a, b);
}

// Undoes the sRGB gamma, since luminance must be summed from linear channel values.
double linear(std::uint8_t byte) {
    const double c = byte / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

// The cache of one engine. The sheet id, revision, change count and rules form its key; rows lists
// those evaluated across the whole of cols, and cells holds only cells that have an effect.
struct ConditionalEffectsAdapter::State {
    std::weak_ptr<const void> owner;
    std::unique_ptr<Audit::ConditionalFormatter> formatter;
    std::int64_t sheetID = -1, revision = never, changeCount = never;
    std::vector<DiduzCore::ConditionalFormat> rules;
    std::optional<std::pair<std::int64_t, std::int64_t>> cols;
    RowSet rows;
    std::unordered_map<CellRef, DiduzUI::CellEffect> cells;

    State(std::weak_ptr<const void> owner, DiduzCore::CalcEngine& engine)
        : owner(std::move(owner)), formatter(std::make_unique<Audit::ConditionalFormatter>(engine)) {}
    void reset() {
        cols.reset();
        rows.clear();
        cells.clear();
    }
};

ConditionalEffectsAdapter::ConditionalEffectsAdapter()
    : ConditionalEffectsAdapter([](const DiduzCore::Workbook& workbook, const DiduzCore::CalcEngine& engine) -> std::weak_ptr<const void> {
          // An empty result means no owner is known, so the request is served from a temporary
          // state.
          auto session = SessionRegistry::shared().session(workbook);
          if (!session || &session->engine() != &engine) return {};
          return session;
      }) {}

ConditionalEffectsAdapter::ConditionalEffectsAdapter(OwnerLookup owner) : owner_(std::move(owner)) {}
ConditionalEffectsAdapter::~ConditionalEffectsAdapter() = default;

RGBA ConditionalEffectsAdapter::readableText(RGBA fill) {
    // The 0.05 is the contrast formula's offset, so the return line compares two contrast ratios,
    // dark text against white. A white fill gives l = 1.05, about 18.6 against 1, and gets dark
    // text; a black one gives 0.05, about 0.9 against 21, and gets white. A tie goes to dark.
    const double l = 0.2126 * linear(fill.r()) + 0.7152 * linear(fill.g()) + 0.0722 * linear(fill.b()) + 0.05;
    return l / 0.0565 >= 1.05 / l ? RGBA(0x0E1222FFu) : RGBA(0xFFFFFFFFu);
}

DiduzUI::CellEffect ConditionalEffectsAdapter::map(const Audit::ConditionalEffect& e) {
    DiduzUI::CellEffect out;
    std::optional<RGBA> text;
    if (e.style) {
        out.bold = e.style->bold;
        out.italic = e.style->italic;
        out.strikethrough = e.style->strikethrough;
        text = e.style->textColor;
    }
    // A fill set by a rule's style wins over a colour scale's fill.
    out.fill = e.style && e.style->fill ? e.style->fill : e.scaleFill;
    // Text is recoloured only when the style names no colour and the fill is opaque enough; at
    // alpha 160 or below the text colour stays unset.
    if (out.fill && !text && out.fill->a() > 160) text = readableText(*out.fill);
    out.textColor = text;
    if (e.dataBar) {
        auto unit = [](double v) { return std::isfinite(v) ? std::max(std::min(v, 1.0), 0.0) : 0.0; };
        out.dataBarStart = unit(e.dataBar->start);
        // The painter gets a length, not an end position: a bar from 0.2 to 0.7 has fraction 0.5.
        // An end before the start gives 0, as does a non-finite value.
        out.dataBarFraction = unit(e.dataBar->end - e.dataBar->start);
        out.dataBarAxis = unit(e.dataBar->axis);
        // A bar below the axis is drawn in the negative colour, as the grid has always drawn it; the rule's
        // colour is the positive bars'.
        out.dataBarColor = e.dataBar->isNegative ? RGBA(0xD4313FFFu) : e.dataBar->color;
    }
    if (e.icon) {
        const auto& icon = IconSets::icon(e.icon->set, e.icon->index);
        out.icon = icon.symbol;
        out.iconColor = icon.color;
    }
    return out;
}

ConditionalEffectsAdapter::State* ConditionalEffectsAdapter::state(const DiduzCore::Workbook& workbook,
                                                                   DiduzCore::CalcEngine& engine) {
    // Expired states go before the lookup, because a new engine could be allocated at a closed
    // one's address and would otherwise find a state whose formatter refers to the dead engine.
    std::erase_if(states_, [](const auto& entry) { return entry.second->owner.expired(); });
    if (auto it = states_.find(&engine); it != states_.end()) return it->second.get();
    auto owner = owner_ ? owner_(workbook, engine) : std::weak_ptr<const void>();
    if (owner.expired()) return nullptr;
    return states_.emplace(&engine, std::make_unique<State>(std::move(owner), engine)).first->second.get();
}

Effects ConditionalEffectsAdapter::effects(const DiduzCore::Workbook& workbook, DiduzCore::CalcEngine& engine,
                                           std::int64_t sheet, const RangeRef& range, std::int64_t revision) {
    // The index is checked here, once, because serve uses it unchecked. A sheet without rules
    // returns before any state is created.
    if (sheet < 0 || sheet >= static_cast<std::int64_t>(workbook.sheets.size())) return {};
    if (workbook.sheets[static_cast<std::size_t>(sheet)]->meta().conditionalFormats.empty()) return {};
    if (State* s = state(workbook, engine)) return serve(*s, workbook, engine, sheet, range, revision);
    State transient(std::weak_ptr<const void>(), engine);
    return serve(transient, workbook, engine, sheet, range, revision);
}

Effects ConditionalEffectsAdapter::serve(State& s, const DiduzCore::Workbook& workbook, DiduzCore::CalcEngine& engine,
                                         std::int64_t sheetIndex, const RangeRef& range, std::int64_t revision) {
    const DiduzCore::Sheet& sheet = *workbook.sheets[static_cast<std::size_t>(sheetIndex)];
    const auto& rules = sheet.meta().conditionalFormats;
    const std::int64_t changes = engine.changeCount();
    if (s.sheetID != sheet.id() || s.revision != revision || s.changeCount != changes || s.rules != rules) {
        // When the change count has not moved, the difference lies in the sheet, revision or
        // rules, so the formatter is told explicitly to drop what it holds.
        if (s.changeCount == changes) s.formatter->invalidate();
        s.sheetID = sheet.id();
        s.revision = revision;
        s.changeCount = changes;
        s.rules = rules;
        s.reset();
    }
    // Corners in order and inside the grid first, then the cap, so no request can ask for more.
    const std::int64_t r0 = std::clamp(std::min(range.r0, range.r1), std::int64_t{0}, lastRow);
    const std::int64_t c0 = std::clamp(std::min(range.c0, range.c1), std::int64_t{0}, lastCol);
    const std::int64_t r1 = std::min({std::clamp(std::max(range.r0, range.r1), std::int64_t{0}, lastRow), r0 + rowCap});
    const std::int64_t c1 = std::min({std::clamp(std::max(range.c0, range.c1), std::int64_t{0}, lastCol), c0 + colCap});

    // The cache survives only while the requested columns fit inside its window. A request for
    // columns 20 to 40 opens the window 4 to 56, so scrolling up to 16 columns either way reuses
    // it.
    const bool keep = s.cols && c0 >= s.cols->first && s.cols->second >= c1 &&
                      static_cast<std::int64_t>(s.cells.size()) < cacheLimit;
    if (!keep) {
        // The reset also clears cols, so it must come before the new window is set.
        s.reset();
        s.cols = std::pair{std::max(c0 - colMargin, std::int64_t{0}), std::min(c1 + colMargin, lastCol)};
    }
    const auto [w0, w1] = *s.cols;

    // Rows evaluated while formulas are pending show the values as they stand and are not kept.
    std::unordered_map<CellRef, DiduzUI::CellEffect> unsettled;
    // The runs are a separate list, so adding to the row set inside the loop does not disturb the
    // iteration. Each run is evaluated over the full window width, not just the requested columns,
    // or the row could not be marked as done for the window.
    for (const auto& [a, b] : missing(s.rows, r0, r1)) {
        auto served = s.formatter->effectsAsTheyStand(sheetIndex, RangeRef(a, w0, b, w1));
        resolvedCells_ += (b - a + 1) * (w1 - w0 + 1);
        auto& into = served.pending > 0 ? unsettled : s.cells;
        for (const auto& [cell, effect] : served.effects) into.insert_or_assign(cell, map(effect));
        // Rows without a single effect are recorded too, which spares asking for them again.
        if (served.pending == 0) add(s.rows, a, b);
    }

    Effects out;
    for (const auto* cells : {&s.cells, &unsettled}) {
        if (cells->empty()) continue;
        const std::int64_t area = (r1 - r0 + 1) * (c1 - c0 + 1);
        // Takes the cheaper walk: scan all cached cells, or look up each requested one. For 50
        // rows by 21 columns and 5,000 cached cells, 1,050 lookups replace a scan of 5,000.
        if (area >= static_cast<std::int64_t>(cells->size())) {
            for (const auto& [cell, effect] : *cells)
                if (cell.row >= r0 && cell.row <= r1 && cell.col >= c0 && cell.col <= c1) out.emplace(cell, effect);
        } else {
            for (std::int64_t r = r0; r <= r1; ++r)
                for (std::int64_t c = c0; c <= c1; ++c)
                    if (auto it = cells->find(CellRef{r, c}); it != cells->end()) out.emplace(it->first, it->second);
        }
    }
    return out;
}

}  // namespace FeatureAudit
