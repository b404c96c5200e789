/*
 * Looks up the formatter kept for the engine, asks it for the effects of the range, and turns each
 * result into paint instructions. The workbook and revision arguments are ignored.
 */
#include "FeatureAudit/Rules/ConditionalEffects.hpp"

#include "Audit/Rules/ConditionalFormatter.hpp"
#include "FeatureAudit/Rules/ConditionalEffectsAdapter.hpp"

namespace FeatureAudit {

ConditionalEffects::ConditionalEffects() = default;
// Defined here because destroying the map's unique_ptrs needs the complete formatter type, which
// the header only forward-declares.
ConditionalEffects::~ConditionalEffects() = default;

std::map<DiduzCore::CellRef, DiduzUI::CellEffect> ConditionalEffects::effects(const DiduzCore::Workbook&,
                                                                              DiduzCore::CalcEngine& engine,
                                                                              std::int64_t sheet,
                                                                              const DiduzCore::RangeRef& range,
                                                                              std::int64_t) {
    // A first request inserts a null pointer here, which the next line fills.
    auto& formatter = formatters_[&engine];
    if (!formatter) formatter = std::make_unique<Audit::ConditionalFormatter>(engine);
    const auto served = formatter->effectsAsTheyStand(sheet, range);
    std::map<DiduzCore::CellRef, DiduzUI::CellEffect> out;
    for (const auto& [cell, e] : served.effects) out.emplace(cell, ConditionalEffectsAdapter::map(e));
    return out;
}

}  // namespace FeatureAudit
