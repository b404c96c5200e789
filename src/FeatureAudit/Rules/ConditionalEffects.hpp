#pragma once

// The cell effects of conditional formats (fills, text styles, data bars, icons) for print, converted as
// the window's effects adapter converts them (ConditionalEffectsAdapter::map). Each calculation engine
// asked about gets a conditional formatter of its own, kept for the life of the provider, which therefore
// must not outlive the engines it served: the print renderer makes one per document it prints. The print
// renderer asks from inside the engine's read section, so effects are served over the values as they
// stand: nothing is recalculated here. One thread at a time.

#include <map>
#include <memory>

#include "DiduzUI/Session/Providers.hpp"

namespace Audit {
class ConditionalFormatter;
}

namespace FeatureAudit {

class ConditionalEffects final : public DiduzUI::CellEffectsProvider {
  public:
    ConditionalEffects();
    ~ConditionalEffects() override;

    std::map<DiduzCore::CellRef, DiduzUI::CellEffect> effects(const DiduzCore::Workbook& workbook,
                                                               DiduzCore::CalcEngine& engine, std::int64_t sheet,
                                                               const DiduzCore::RangeRef& range,
                                                               std::int64_t revision) override;

  private:
    std::map<const DiduzCore::CalcEngine*, std::unique_ptr<Audit::ConditionalFormatter>> formatters_;
};

}  // namespace FeatureAudit
