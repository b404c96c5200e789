#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FinanceStudio/FinanceTools.hpp"
#include "FinanceStudio/Support/ModelStyle.hpp"
#include "FinanceStudio/Support/Support.hpp"

namespace FinanceStudio::ModelConventionsTool {

using namespace AnalysisKit;

namespace {

ToolDescriptor make() {
    ToolDescriptor d;
    d.id = "finance.conventions";
    d.title = T("Inputs & Outputs");
    d.group = T("Model conventions");
    d.systemImage = "paintpalette";
    d.summary = T("Applies the financial-modelling colour convention to the selection and lists the assumption cells of the active sheet.");
    d.run = run;
    d.customPanel = [](DiduzUI::WorkbookSession& session) -> std::unique_ptr<DiduzUI::PaneView> {
        const auto& hook = ViewHooks::shared().conventionsPanel;
        return hook ? hook(session) : nullptr;
    };
    d.demo = [](DiduzUI::WorkbookSession& s, FormValues&) {
        const auto sheet = s.workbook().sheetIndex(std::string_view("Model"));
        if (!sheet) return;
        s.select(DiduzCore::RangeRef(3, 1, 8, 1), std::nullopt, *sheet);
        ModelStyle::markSelection(s, true);
        s.select(DiduzCore::RangeRef(16, 1, 17, 1), std::nullopt, *sheet);
        ModelStyle::markSelection(s, false);
        s.select(DiduzCore::RangeRef(4, 1, 4, 1), std::nullopt, *sheet);
    };
    return d;
}

}  // namespace

const ToolDescriptor& descriptor() {
    static const ToolDescriptor d = make();
    return d;
}

ToolResult run(const ToolInput&) { return ToolResult(T("Inputs & Outputs"), std::nullopt, {}, {}, std::nullopt, false); }

}  // namespace FinanceStudio::ModelConventionsTool
