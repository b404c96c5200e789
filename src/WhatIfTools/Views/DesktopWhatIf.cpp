#include "WhatIfTools/Views/DesktopWhatIf.hpp"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "DiduzUI/Views/PanelViews.hpp"
#include "FeatureAnalysis/AnalysisFeature.hpp"
#include "WhatIfTools/Support.hpp"
#include "WhatIfTools/Views/MonteCarloEditor.hpp"
#include "WhatIfTools/Views/ScenarioPanel.hpp"
#include "WhatIfTools/WhatIfToolList.hpp"

namespace WhatIfTools {

void registerDesktop() {
    WhatIfToolList::Views views;
    views.monteCarloEditor = [](const AnalysisKit::ToolFormContext& context) -> std::unique_ptr<DiduzUI::PaneView> {
        return std::make_unique<DiduzUI::WidgetPaneView>(new MonteCarloEditor(context, false));
    };
    views.scenarioPanel = [](DiduzUI::WorkbookSession& session) -> std::unique_ptr<DiduzUI::PaneView> {
        return std::make_unique<DiduzUI::WidgetPaneView>(new ScenarioPanel(session, false));
    };
    views.confirmReplaceScenarios = [](DiduzUI::WorkbookSession&) {
        QMessageBox box(QMessageBox::Warning, QString::fromStdString(T("Replace the stored scenarios with the example?")),
                        QString::fromStdString(T("The workbook's scenarios and result cells are replaced. This cannot be undone.")),
                        QMessageBox::NoButton, QApplication::activeWindow());
        auto* replace = box.addButton(QString::fromStdString(T("Replace")), QMessageBox::DestructiveRole);
        auto* cancel = box.addButton(QString::fromStdString(T("Cancel")), QMessageBox::RejectRole);
        box.setDefaultButton(cancel);
        box.exec();
        return box.clickedButton() == static_cast<QAbstractButton*>(replace);
    };
    WhatIfToolList::setViews(std::move(views));
    FeatureAnalysis::AnalysisFeature::addTools(FeatureAnalysis::AnalysisFeature::whatIfPane, WhatIfToolList::all);
}

}  // namespace WhatIfTools
