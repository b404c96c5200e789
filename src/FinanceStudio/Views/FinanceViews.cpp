#include "FinanceStudio/Views/FinanceViews.hpp"

#include "DiduzUI/Views/PanelViews.hpp"
#include "FinanceStudio/Support/Support.hpp"

namespace FinanceStudio {

void installViews() {
    auto& hooks = ViewHooks::shared();
    hooks.conventionsPanel = [](DiduzUI::WorkbookSession& s) -> std::unique_ptr<DiduzUI::PaneView> {
        return std::make_unique<DiduzUI::WidgetPaneView>(new ConventionsPanel(s));
    };
    hooks.ratioMapping = [](const AnalysisKit::ToolFormContext& c) -> std::unique_ptr<DiduzUI::PaneView> {
        return std::make_unique<DiduzUI::WidgetPaneView>(new RatioMappingView(c));
    };
}

}  // namespace FinanceStudio
