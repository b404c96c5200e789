#pragma once

// The conditional-format evaluator: the rules stored on a sheet turned into what each cell of a window
// should look like. Statistics (sorted numbers, mean, value counts, thresholds, top/bottom cuts) cover a
// rule's whole ranges, never the window, so a cell's effect does not depend on which window was asked
// for; they are cached per rule until the engine's change count moves.
//
// Nothing here throws: a rule that cannot be evaluated matches no cell, and other rules go on.
//
// One evaluator is used from one thread at a time; it has no lock of its own.

#include <cstdint>
#include <limits>
#include <memory>
#include <unordered_map>

#include "Audit/Rules/ConditionalEffect.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Model/Address.hpp"

namespace Audit {

namespace Detail {
struct RuleCache;
class FormatPass;
}  // namespace Detail

using EffectMap = std::unordered_map<DiduzCore::CellRef, ConditionalEffect>;

class ConditionalFormatter {
  public:
    explicit ConditionalFormatter(DiduzCore::CalcEngine& engine);
    ~ConditionalFormatter();
    ConditionalFormatter(const ConditionalFormatter&) = delete;
    ConditionalFormatter& operator=(const ConditionalFormatter&) = delete;

    // The effects of the cells of `visible` on the sheet at position `sheet` that at least one rule
    // matched. Recalculates pending formulas first, so statistics and values are current; the caller must
    // therefore not hold the engine's read section (use `effectsAsTheyStand` there). A sheet index outside
    // the workbook, or a sheet without rules, gives an empty map without recalculating.
    EffectMap effects(std::int64_t sheet, const DiduzCore::RangeRef& visible);
    // The effect of one cell, or nothing.
    std::optional<ConditionalEffect> effect(std::int64_t sheet, std::int64_t row, std::int64_t col);

    // What `effectsAsTheyStand` serves: the effects over the values as they stand, and how many formulas
    // were still pending (their last values were used; ask again once the count is 0).
    struct Served {
        EffectMap effects;
        std::int64_t pending = 0;
    };
    // As `effects`, but never recalculates, neither before the pass nor inside formula evaluation, and
    // waits for no background pass: for callers inside the engine's read section (which holds the value
    // lock a running pass needs to store). While formulas are pending the pass uses caches of its own and
    // leaves the kept ones alone, so stale statistics never outlive the pending work.
    Served effectsAsTheyStand(std::int64_t sheet, const DiduzCore::RangeRef& visible);

    // Drops every cache, whatever the engine reports; for a rule list edited without an engine change.
    void invalidate();

    // How many times the sorted numbers or the value counts of some rule were computed; never reset.
    std::int64_t statisticsComputations() const { return statisticsComputations_; }

    struct CacheKey {
        std::int64_t sheetID = 0;  // the sheet's identity, not its position
        std::int64_t index = 0;    // the rule's position in the sheet's list
        friend bool operator==(const CacheKey&, const CacheKey&) = default;
    };
    struct CacheKeyHash {
        std::size_t operator()(const CacheKey& k) const;
    };
    using Caches = std::unordered_map<CacheKey, std::shared_ptr<Detail::RuleCache>, CacheKeyHash>;

  private:
    EffectMap run(std::int64_t sheet, const DiduzCore::RangeRef& visible, Caches& caches, bool recalculating);

    DiduzCore::CalcEngine& engine_;
    std::int64_t statisticsComputations_ = 0;
    Caches caches_;
    static constexpr std::int64_t noChangeCount = std::numeric_limits<std::int64_t>::min();
    std::int64_t cachedChangeCount_ = noChangeCount;

    friend class Detail::FormatPass;
};

}  // namespace Audit
