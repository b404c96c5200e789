/*
 * Connects the analysis tools to a window's panes and to its command palette. Tool lists are kept
 * per studio as functions, and a window's model of a studio is built from them on first use, so
 * panes and palette commands act on the same model. A command finds the model the window shows or
 * falls back to the studio that owns the action, then goes through one helper that uses the result
 * at hand or runs the tool first. Since such a run finishes through a callback, everything the
 * later step needs is captured by value or checked again when it ends.
 */
#include "FeatureAnalysis/AnalysisFeature.hpp"

#include <map>

#include "AnalysisKit/Localization/AnalysisLocalization.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FinanceStudio/FinanceTools.hpp"
#include "StatsBasic/StatsBasicTools.hpp"
#include "StatsModels/StatsModelTools.hpp"
#include "StatsModels/Support.hpp"

namespace FeatureAnalysis::AnalysisFeature {

using DiduzUI::WorkspaceAction;
using DiduzUI::WorkspacePane;

namespace {

const AnalysisKit::Bundle& bundle() {
    static const AnalysisKit::Bundle b("FeatureAnalysis");
    return b;
}
std::string T(std::string_view key) { return AnalysisKit::AnalysisLocalization::string(key, bundle()); }

// Built on first use, so it is ready whether addTools or tools is called first. It holds
// functions, not descriptors, and has no entry for the what-if studio until addTools or a lookup
// makes one.
std::map<std::string, std::vector<ToolList>>& lists() {
    static std::map<std::string, std::vector<ToolList>> m = {
        {statisticsPane, {StatsBasic::StatsBasicTools::all, StatsModels::StatsModelTools::all}},
        {financePane, {FinanceStudio::FinanceTools::all}},
    };
    return m;
}

WorkspaceAction action(std::string id, std::string title, std::string symbol, int order,
                       std::function<void(DiduzUI::WorkbookSession&)> perform) {
    WorkspaceAction a;
    a.id = std::move(id);
    a.title = std::move(title);
    a.systemImage = std::move(symbol);
    a.group = WorkspaceAction::Group::analyze;
    a.order = order;
    a.perform = std::move(perform);
    return a;
}

// The model of the studio the window shows, when it is one of the analysis studios and exists.
std::shared_ptr<AnalysisKit::ToolSessionModel> shownModel(DiduzUI::WorkbookSession& s) {
    // With no studio open, the what-if tools may still show in the inspector: the palette acts on them there.
    auto pane = s.studioPane.get();
    if (!pane && s.inspectorPane.get() == std::optional<std::string>(whatIfPane)) pane = std::string(whatIfPane);
    if (!pane) return nullptr;
    // Both what-if panes share the model stored under whatIfPane, so the studio's pane id is
    // mapped to it before the lookup.
    const std::string studio = *pane == whatIfStudioPane ? std::string(whatIfPane) : *pane;
    // The window may be showing a pane of another feature, which has no tool model to act on.
    if (studio != statisticsPane && studio != financePane && studio != whatIfPane) return nullptr;
    return AnalysisKit::StudioStore::existing(studio, s);
}

// Result actions the palette reaches for the tool shown in a studio, by their stable ids.
constexpr struct {
    const char* id;
    // A lookup key, not the final text: registerFeature translates it with the bundle of
    // StatsModels.
    const char* title;
} resultActions[] = {{"write-fitted", "Write Fitted Values and Residuals"},
                     {"write-scores", "Write Scores to Sheet"},
                     {"write-labels", "Write Cluster Labels"},
                     {"write-differences", "Write Differenced Series"},
                     {"write-forecasts", "Write Forecasts Below the Series"}};

// The tools that offer each result action, the first of them the one a command from the palette runs when
// its studio shows none of them.
struct Owners {
    const char* action;
    const char* studio;
    // Must not be empty, since performResultAction takes the front one as its default. For
    // write-labels that is multivariate.kmeans.
    std::vector<const char*> tools;
};
// Each action id stands here once. A palette action whose id is missing from this table does
// nothing when chosen.
const std::vector<Owners>& owners() {
    static const std::vector<Owners> all = {
        {"write-fitted", statisticsPane, {"regression.linear"}},
        {"write-scores", statisticsPane, {"multivariate.pca"}},
        {"write-labels", statisticsPane, {"multivariate.kmeans", "multivariate.hierarchical"}},
        {"write-differences", statisticsPane, {"timeseries.difference"}},
        {"write-forecasts", statisticsPane, {"timeseries.arima", "timeseries.smoothing"}},
        {"insert-formulas", financePane, {"finance.amortization"}},
        {"insert-values", financePane, {"finance.amortization", "finance.mortgage-ca"}},
        {"insert-model", financePane, {"finance.dcf"}},
        {"append-forecasts", financePane, {"finance.forecast"}},
        {"apply", whatIfPane, {"goalseek"}}};
    return all;
}

// Whether the window shows the what-if tools, in the inspector or in the studio.
bool showsWhatIf(const DiduzUI::WorkbookSession& s) {
    // The inspector counts only while no studio is open, the same rule by which shownModel picks
    // its pane.
    return s.studioPane.get() == std::optional<std::string>(whatIfStudioPane) ||
           (!s.studioPane.get() && s.inspectorPane.get() == std::optional<std::string>(whatIfPane));
}

// Shows the studio's tools: the what-if tools in the inspector unless their studio is open, the others in
// their studio.
void showStudio(const std::string& studio, DiduzUI::WorkbookSession& s) {
    if (studio != whatIfPane) {
        s.studioPane.set(studio);
    } else if (!showsWhatIf(s)) {
        // An open studio takes precedence in shownModel and showsWhatIf, so it has to be closed
        // for the inspector's tools to count as the ones shown.
        s.studioPane.set(std::nullopt);
        s.inspectorPane.set(std::string(whatIfPane));
    }
}

using Then = std::function<void(AnalysisKit::ToolSessionModel&, const AnalysisKit::ToolResult&,
                                DiduzUI::WorkbookSession&)>;

// Calls `then` with the result of tool `id` of model `m`: the one it shows, or, when it shows none, the
// result of a run of its form (the tool's defaults where nothing was chosen, the ranges taken from the
// selection as when the tool is opened). A run that cannot start or fails leaves its reason in the tool's
// status line.
void withResult(const std::shared_ptr<AnalysisKit::ToolSessionModel>& m, const std::string& id,
                DiduzUI::WorkbookSession& s, Then then) {
    const AnalysisKit::ToolDescriptor* tool = m->tool(id);
    if (!tool) return;
    const AnalysisKit::RunState shown = m->state(id);
    // With a finished result at hand, `then` runs before this function returns; otherwise it runs
    // later, from the callback of the run.
    if (shown.is(AnalysisKit::RunState::Kind::done) && shown.result) return then(*m, *shown.result, s);
    // The check is for the whole model, so a run of another tool in the same studio also stops
    // this one from starting.
    if (m->isRunning()) {
        m->setStatus(T("A run is in progress: try again when it has finished."));
        return;
    }
    // Defaults go in only when the form holds nothing, so that choices the user has made are kept.
    if (m->formValues(id).storage.empty()) m->setValues(id, AnalysisKit::FormValues(tool->fields));
    m->prepare(id, s);
    // The callback must not keep the model alive. The session is a plain pointer used only after
    // the lock succeeds, which relies on the model not outliving its session.
    std::weak_ptr<AnalysisKit::ToolSessionModel> weak = m;
    DiduzUI::WorkbookSession* session = &s;
    m->run(id, s, [weak, session, then](const AnalysisKit::RunState& r) {
        auto model = weak.lock();
        if (!model) return;
        // A run that ends in another state, or is done without a result, calls nothing and leaves
        // the status line as it is.
        if (r.is(AnalysisKit::RunState::Kind::done) && r.result)
            then(*model, *r.result, *session);
        else if (r.is(AnalysisKit::RunState::Kind::failed))
            model->setStatus(r.message);
    });
}

}  // namespace

// Works in three steps: find who offers the action, settle on a tool, then hand the lookup of the
// action to withResult. An unknown id returns silently, without a status message.
void performResultAction(const std::string& id, const std::string& title, DiduzUI::WorkbookSession& s) {
    const Owners* owner = nullptr;
    for (const auto& o : owners())
        if (o.action == id) owner = &o;
    if (!owner) return;
    std::shared_ptr<AnalysisKit::ToolSessionModel> m = shownModel(s);
    std::string tool;
    auto offers = [&](const std::string& t) {
        for (const char* candidate : owner->tools)
            if (t == candidate) return true;
        return false;
    };
    // The tool on screen wins when it offers the action, so nothing is reselected and no pane
    // changes.
    if (m && offers(m->selectedID())) {
        tool = m->selectedID();
    } else {
        m = model(owner->studio, s);
        // The owning studio keeps its own selection if that tool offers the action. For
        // insert-values, a finance model left on finance.mortgage-ca stays there, while one left
        // on finance.dcf moves to finance.amortization.
        tool = offers(m->selectedID()) ? m->selectedID() : std::string(owner->tools.front());
        m->select(tool);
        showStudio(owner->studio, s);
    }
    // The id and title are copied because the run may end after this function has returned. The
    // action is looked up in the result itself, since a tool listed as an owner may produce a
    // result without it; the status line then names the title.
    withResult(m, tool, s,
               [id, title](AnalysisKit::ToolSessionModel& model, const AnalysisKit::ToolResult& result,
                           DiduzUI::WorkbookSession& session) {
                   for (const auto& r : result.actions)
                       if (r.id == id) return model.perform(r, session);
                   model.setStatus(AnalysisKit::AnalysisLocalization::format(
                       "“%@” is not available for this result.", bundle(), {title}));
               });
}

// A tool is selected before the pane is shown. With no tools registered the pane still appears,
// but `act` is not called.
void withShownWhatIfTool(DiduzUI::WorkbookSession& s,
                         const std::function<void(AnalysisKit::ToolSessionModel&, const std::string&)>& act) {
    auto m = model(whatIfPane, s);
    if (!m->selected() && !m->tools().empty()) m->select(m->tools().front().id);
    showStudio(whatIfPane, s);
    if (m->selected()) act(*m, m->selectedID());
}

// Call this before registerFeature: that function reads the lists once for its palette entries, so
// tools added later get none.
void addTools(const std::string& studio, ToolList list) { lists()[studio].push_back(std::move(list)); }

// Calls every list function again and returns fresh descriptors. A studio with no lists gives an
// empty vector.
std::vector<AnalysisKit::ToolDescriptor> tools(const std::string& studio) {
    std::vector<AnalysisKit::ToolDescriptor> out;
    for (const auto& l : lists()[studio])
        for (auto& t : l()) out.push_back(std::move(t));
    return out;
}

std::shared_ptr<AnalysisKit::ToolSessionModel> model(const std::string& studio, DiduzUI::WorkbookSession& session) {
    return AnalysisKit::StudioStore::model(studio, session, [studio] { return tools(studio); });
}

void registerFeature(DiduzUI::Workspace& workspace, Views views) {
    const std::string statistics = T("Statistics Studio"), finance = T("Financial Modeling Studio"), whatIf = T("What-If Analysis");
    // The builders are copied into each pane's closure because `views` is gone once registration
    // returns. The model is looked up when the pane is built, not here.
    auto studio = [views](std::string id) {
        return [views, id](DiduzUI::WorkbookSession& s) { return views.studio(model(id, s), s); };
    };
    workspace.registerPane(WorkspacePane::localized(statisticsPane, statistics, "chart.bar.xaxis", WorkspacePane::Placement::studio,
                                                    30, studio(statisticsPane)));
    workspace.registerPane(WorkspacePane::localized(financePane, finance, "building.columns", WorkspacePane::Placement::studio, 31,
                                                    studio(financePane)));
    workspace.registerPane(WorkspacePane::localized(
        whatIfPane, whatIf, "arrow.triangle.branch", WorkspacePane::Placement::inspector, 32,
        [views, whatIf](DiduzUI::WorkbookSession& s) {
            return views.inspector(model(whatIfPane, s), s, whatIf, std::string(whatIfStudioPane));
        }));
    // The pane id differs from the inspector's, but the builder asks for the whatIfPane model, so
    // both show the same tools and results.
    workspace.registerPane(WorkspacePane::localized(whatIfStudioPane, whatIf, "arrow.triangle.branch",
                                                    WorkspacePane::Placement::studio, 32, studio(whatIfPane)));

    auto open = [](std::string pane) { return [pane](DiduzUI::WorkbookSession& s) { s.studioPane.set(pane); }; };
    workspace.registerAction(action("analysis.statistics", statistics, "chart.bar.xaxis", 30, open(statisticsPane)));
    workspace.registerAction(action("analysis.finance", finance, "building.columns", 31, open(financePane)));
    // What-if tools open in the inspector; the rest open their studio with the tool selected.
    int order = 40;
    for (const auto& t : tools(whatIfPane)) {
        // Copied because the descriptor lives only as long as this loop, while the action runs
        // much later.
        const std::string id = t.id;
        workspace.registerAction(action("analysis.whatif." + id, t.title + "\xE2\x80\xA6", t.systemImage, order++,
                                        [id](DiduzUI::WorkbookSession& s) {
                                            model(whatIfPane, s)->select(id);
                                            // Closes whichever studio is open, the what-if one
                                            // included, so these entries end up in the inspector,
                                            // unlike showStudio.
                                            s.studioPane.set(std::nullopt);
                                            s.inspectorPane.set(std::string(whatIfPane));
                                        }));
    }
    // The report and the result actions of the tool a studio shows.
    workspace.registerAction(action(
        "analysis.writeReport", AnalysisKit::L("Write Report to Sheet"), "square.and.arrow.down.on.square",
        90, [](DiduzUI::WorkbookSession& s) {
            auto m = shownModel(s);
            // Without a model or a selected tool there is no tool status line to write to, so the
            // message goes to the window's own.
            if (!m || !m->selected()) {
                s.statusMessage.set(
                    T("Open a tool of the Statistics, Financial Modeling or What-If "
                      "studio to write its report."));
                return;
            }
            withResult(m, m->selectedID(), s,
                       [](AnalysisKit::ToolSessionModel& model, const AnalysisKit::ToolResult& result,
                          DiduzUI::WorkbookSession& session) {
                           if (!result.canWriteReport)
                               return model.setStatus(T("This tool writes no report."));
                           model.writeReport(model.selectedID(), session);
                       });
        }));
    // Continues after the report's 90: the five statistics actions take 91 to 95 and the finance
    // ones follow from 96.
    int actionOrder = 91;
    std::vector<std::pair<std::string, std::string>> results;
    // Statistics titles are translated here; the finance titles below are used as they are given.
    for (const auto& a : resultActions) results.emplace_back(a.id, AnalysisKit::AnalysisLocalization::string(a.title, StatsModels::bundle()));
    for (const auto& [id, title] : FinanceStudio::FinanceTools::resultActions()) results.emplace_back(id, title);
    for (const auto& [actionID, title] : results) {
        const std::string id = actionID;
        workspace.registerAction(
            action("analysis.result." + id, title, "tablecells.badge.ellipsis", actionOrder++,
                   [id, title](DiduzUI::WorkbookSession& s) { performResultAction(id, title, s); }));
    }
    for (const char* studioID : {statisticsPane, financePane}) {
        // Starts again at 100 for each studio, so the first tool of either has the same order
        // value.
        int toolOrder = 100;
        for (const auto& t : tools(studioID)) {
            const std::string id = t.id, pane = studioID;
            workspace.registerAction(action("analysis.tool." + id, t.title, t.systemImage, toolOrder++,
                                            [id, pane](DiduzUI::WorkbookSession& s) {
                                                // Selecting first means the pane opens with the tool
                                                // already chosen.
                                                model(pane, s)->select(id);
                                                s.studioPane.set(pane);
                                            }));
        }
    }
    for (auto& a : FinanceStudio::FinanceTools::workspaceActions()) workspace.registerAction(std::move(a));
}

}  // namespace FeatureAnalysis::AnalysisFeature
