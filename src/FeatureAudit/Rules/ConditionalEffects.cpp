#include "FeatureAudit/Rules/ConditionalEffects.hpp"

#include "Audit/Rules/ConditionalFormatter.hpp"

namespace FeatureAudit {

ConditionalEffects::ConditionalEffects() = default;
ConditionalEffects::~ConditionalEffects() = default;

std::map<DiduzCore::CellRef, DiduzUI::CellEffect> ConditionalEffects::effects(const DiduzCore::Workbook&,
                                                                              DiduzCore::CalcEngine& engine,
                                                                              std::int64_t sheet,
                                                                              const DiduzCore::RangeRef& range,
                                                                              std::int64_t) {
    auto& formatter = formatters_[&engine];
    if (!formatter) formatter = std::make_unique<Audit::ConditionalFormatter>(engine);
    const auto served = formatter->effectsAsTheyStand(sheet, range);
    std::map<DiduzCore::CellRef, DiduzUI::CellEffect> out;
    for (const auto& [cell, e] : served.effects) {
        DiduzUI::CellEffect effect;
        effect.fill = e.effectiveFill();
        if (e.style) {
            effect.textColor = e.style->textColor;
            effect.bold = e.style->bold;
            effect.italic = e.style->italic;
            effect.strikethrough = e.style->strikethrough;
        }
        if (e.dataBar) {
            effect.dataBarFraction = e.dataBar->fraction();
            effect.dataBarColor = e.dataBar->color;
        }
        if (e.icon) effect.icon = e.icon->id();
        out.emplace(cell, std::move(effect));
    }
    return out;
}

}  // namespace FeatureAudit
