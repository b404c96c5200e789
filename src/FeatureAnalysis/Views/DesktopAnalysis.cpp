/*
 * The Qt side of the analysis studios: it wraps a tool model and its window session in studio or
 * inspector widgets and passes those builders to the Qt-free registration.
 */
#include "FeatureAnalysis/Views/DesktopAnalysis.hpp"

#include <QLocale>

#include "AnalysisKit/Localization/AnalysisLocalization.hpp"
#include "AnalysisKit/Views/ToolStudioView.hpp"
#include "DiduzUI/Views/PanelViews.hpp"
#include "FeatureAnalysis/AnalysisFeature.hpp"
#include "FinanceStudio/Views/FinanceViews.hpp"

namespace FeatureAnalysis {

void registerDesktop(DiduzUI::Workspace& workspace) {
    std::vector<std::string> languages;
    for (const QString& l : QLocale().uiLanguages()) languages.push_back(l.toStdString());
    // Has to come before registerFeature, which looks up pane and action titles as it runs and
    // stores the resulting text; languages set afterwards would not change those titles. The list
    // keeps the order of preference that QLocale gives.
    AnalysisKit::AnalysisLocalization::setPreferredLanguages(std::move(languages));
    FinanceStudio::installViews();
    AnalysisFeature::Views views;
    views.studio = [](std::shared_ptr<AnalysisKit::ToolSessionModel> model, DiduzUI::WorkbookSession& session) {
        return std::make_unique<DiduzUI::WidgetPaneView>(new AnalysisKit::ToolStudioView(std::move(model), session));
    };
    views.inspector = [](std::shared_ptr<AnalysisKit::ToolSessionModel> model, DiduzUI::WorkbookSession& session,
                         std::string title, std::optional<std::string> studioPane) {
        return std::make_unique<DiduzUI::WidgetPaneView>(
            new AnalysisKit::ToolInspectorView(std::move(model), session, std::move(title), std::move(studioPane)));
    };
    AnalysisFeature::registerFeature(workspace, std::move(views));
}

}  // namespace FeatureAnalysis
