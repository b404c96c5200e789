#pragma once

// Puts the analysis studios into the application: the Statistics Studio, the Financial Modeling Studio and
// the What-If panes (inspector and studio, sharing one model per window), their Analyze actions, and one
// command-palette entry per tool. Each window gets its models from the studio store on first use; the tool
// lists are evaluated only then. The finance and what-if tools add themselves to their studios through
// addTools. Registration is Qt-free: the desktop layer hands in the view builders. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AnalysisKit/Model/ToolRunner.hpp"
#include "DiduzUI/Session/Workspace.hpp"

namespace FeatureAnalysis::AnalysisFeature {

inline constexpr const char* statisticsPane = "statistics";
inline constexpr const char* financePane = "finance";
inline constexpr const char* whatIfPane = "whatif";
inline constexpr const char* whatIfStudioPane = "whatif-studio";

using ToolList = std::function<std::vector<AnalysisKit::ToolDescriptor>()>;
// Adds tools to a studio ("statistics", "finance", "whatif"); lists are joined in the order added.
void addTools(const std::string& studio, ToolList list);
// The tools of a studio: for "statistics" the test and descriptive tools then the model tools.
std::vector<AnalysisKit::ToolDescriptor> tools(const std::string& studio);

struct Views {
    std::function<std::unique_ptr<DiduzUI::PaneView>(std::shared_ptr<AnalysisKit::ToolSessionModel>, DiduzUI::WorkbookSession&)>
        studio;
    std::function<std::unique_ptr<DiduzUI::PaneView>(std::shared_ptr<AnalysisKit::ToolSessionModel>, DiduzUI::WorkbookSession&,
                                                     std::string title, std::optional<std::string> studioPane)>
        inspector;
};

// The window's model of a studio, made on first use.
std::shared_ptr<AnalysisKit::ToolSessionModel> model(const std::string& studio, DiduzUI::WorkbookSession& session);

// Performs result action `id` (titled `title`, as the palette lists it) of the tool the window shows when
// it offers it, otherwise of the first tool that does, shown in its studio (the what-if tools in the
// inspector) and run with its form when it has no result yet. Where the action cannot be performed, the
// tool's status line says why.
void performResultAction(const std::string& id, const std::string& title, DiduzUI::WorkbookSession& session);

// Calls `act` with the window's what-if model and its selected tool (the first tool when none is), after
// showing the what-if tools: in the inspector, unless the window shows them already.
void withShownWhatIfTool(DiduzUI::WorkbookSession& session,
                         const std::function<void(AnalysisKit::ToolSessionModel&, const std::string&)>& act);

// Registers the four panes, the studio actions and one palette entry per tool. Registering again replaces
// every item by id.
void registerFeature(DiduzUI::Workspace& workspace, Views views);

}  // namespace FeatureAnalysis::AnalysisFeature
