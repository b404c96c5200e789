#pragma once

// The grid's conditional effects: the rule engine's results for the cells a window needs, turned into
// paint instructions and kept for a column window of one sheet per engine, so that scrolling and
// repainting do not evaluate rules again.
//
// The grid asks from inside the engine's read section, which holds the value lock a background pass
// needs to store its results. Nothing here recalculates or waits: rows evaluated while formulas are
// still pending are served over the values as they stand and are not kept, so the request after the
// pass publishes evaluates them again.
//
// Each engine's state is tied to the life of the window that owns the engine (a weak reference to its
// session): the state's formatter refers to the engine without owning it and is only used while that
// owner lives, and states of closed windows are dropped, so nothing here keeps a workbook in memory.
// An engine without a known owner (printing without a window) is served without being cached.
// Main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "Audit/Rules/ConditionalEffect.hpp"
#include "DiduzUI/Session/Providers.hpp"

namespace FeatureAudit {

class ConditionalEffectsAdapter final : public DiduzUI::CellEffectsProvider {
  public:
    // What owns an engine: a token that expires when the engine goes. The default looks up the
    // workbook's live session in the session registry and checks that the session holds this engine.
    using OwnerLookup = std::function<std::weak_ptr<const void>(const DiduzCore::Workbook&, const DiduzCore::CalcEngine&)>;

    ConditionalEffectsAdapter();
    explicit ConditionalEffectsAdapter(OwnerLookup owner);
    ~ConditionalEffectsAdapter() override;

    // Only cells inside the served part of `range` that have an effect: corners are put in order first,
    // then the request is capped at 20,001 rows and 2,001 columns from its first cell.
    std::map<DiduzCore::CellRef, DiduzUI::CellEffect> effects(const DiduzCore::Workbook& workbook,
                                                              DiduzCore::CalcEngine& engine, std::int64_t sheet,
                                                              const DiduzCore::RangeRef& range,
                                                              std::int64_t revision) override;

    static DiduzUI::CellEffect map(const Audit::ConditionalEffect& effect);
    // The text colour that reads best on the fill: dark 0x0E1222 or white (alpha ignored).
    static DiduzCore::RGBA readableText(DiduzCore::RGBA fill);

    // Cells asked of the rule engine so far (rows × column-window width per evaluated run); for tests.
    std::int64_t resolvedCells() const { return resolvedCells_; }
    std::size_t stateCount() const { return states_.size(); }
    // A state holding this many cached cells or more is emptied before the next request.
    std::int64_t cacheLimit = 250'000;

  private:
    struct State;
    State* state(const DiduzCore::Workbook& workbook, DiduzCore::CalcEngine& engine);
    std::map<DiduzCore::CellRef, DiduzUI::CellEffect> serve(State& state, const DiduzCore::Workbook& workbook,
                                                            DiduzCore::CalcEngine& engine, std::int64_t sheet,
                                                            const DiduzCore::RangeRef& range, std::int64_t revision);

    OwnerLookup owner_;
    std::map<const DiduzCore::CalcEngine*, std::unique_ptr<State>> states_;
    std::int64_t resolvedCells_ = 0;
};

}  // namespace FeatureAudit
