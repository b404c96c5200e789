/*
 * Supplies the what-if tools as descriptor copies with the registered view builders attached.
 * setViews stores the builders in one static value behind a mutex, and all() reads a copy of it
 * while filling in the scenario and Monte Carlo entries. A list made before setViews therefore
 * stays without builders, and later calls pick them up.
 */
#include "WhatIfTools/WhatIfToolList.hpp"

#include <mutex>

#include "WhatIfTools/ScenarioStore.hpp"
#include "WhatIfTools/Support.hpp"

namespace WhatIfTools::WhatIfToolList {

using namespace AnalysisKit;

namespace {

std::mutex viewsMutex;
Views& views() {
    static Views v;
    return v;
}
Views currentViews() {
    std::lock_guard lock(viewsMutex);
    return views();
}

ToolDescriptor makeScenarios() {
    ToolDescriptor d;
    d.id = "scenarios";
    d.title = T("Scenario Manager");
    d.group = T("Scenario");
    d.systemImage = "square.stack.3d.up";
    d.summary = T("Stores named sets of input values, applies them to the model and compares result cells across scenarios.");
    d.info = {T("Scenarios are saved inside the workbook (attachment \xE2\x80\x9Cscenarios.json\xE2\x80\x9D) and identify sheets by "
                "their stable identifier, so they survive renaming and reordering of sheets."),
              T("Applying a scenario is a single undoable edit of its cells. Formulas overwritten by a scenario come back with Undo."),
              T("The summary recalculates a private copy of the workbook for each scenario; the live workbook is not modified.")};
    d.needsModel = false;
    d.run = [](const ToolInput&) { return ToolResult(T("Scenario Manager"), std::nullopt, {}, {}, std::nullopt, false); };
    d.demo = [](DiduzUI::WorkbookSession& session, FormValues&) {
        // The hook is looked up when the example runs, because the descriptor is built once and
        // may exist before setViews is called. With no hook registered the lambda below answers
        // false.
        const auto confirm = currentViews().confirmReplaceScenarios;
        ScenarioStore::installDemo(session, [&] { return confirm && confirm(session); });
    };
    return d;
}

}  // namespace

const ToolDescriptor& scenarios() {
    static const ToolDescriptor d = makeScenarios();
    return d;
}

void setViews(Views v) {
    std::lock_guard lock(viewsMutex);
    views() = std::move(v);
}

std::vector<ToolDescriptor> all() {
    // The braces copy the descriptors, so the views set in the loop do not reach the shared static
    // ones.
    std::vector<ToolDescriptor> list{GoalSeekTool::descriptor(), BreakEvenTool::descriptor(), DataTableTools::oneVariable(),
                                     DataTableTools::twoVariable(), scenarios(),                 TornadoTool::descriptor(),
                                     MonteCarloTool::descriptor()};
    const auto v = currentViews();
    // Matching goes by id, and an unset builder leaves the descriptor's own value in place.
    for (auto& d : list) {
        if (d.id == "scenarios" && v.scenarioPanel) d.customPanel = v.scenarioPanel;
        if (d.id == "montecarlo" && v.monteCarloEditor) d.extraForm = v.monteCarloEditor;
    }
    return list;
}

}  // namespace WhatIfTools::WhatIfToolList
