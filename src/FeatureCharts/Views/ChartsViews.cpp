#include "FeatureCharts/Views/ChartsViews.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>

#include "DiduzUI/Views/PanelViews.hpp"
#include "FeatureCharts/Core/ChartsFeature.hpp"
#include "FeatureCharts/Render/ChartExporter.hpp"
#include "FeatureCharts/Views/ChartInspectorPane.hpp"
#include "FeatureCharts/Views/ChartPickerDialog.hpp"
#include "FeatureCharts/Views/ChartViewerPane.hpp"
#include "FeatureCharts/Views/FigureStudioPane.hpp"

namespace FeatureCharts {

namespace {

template <class W>
auto pane() {
    return [](DiduzUI::WorkbookSession& s) -> std::unique_ptr<DiduzUI::PaneView> {
        return std::make_unique<DiduzUI::WidgetPaneView>(new W(s));
    };
}

void exportAllPanel(DiduzUI::WorkbookSession& session) {
    QWidget* host = QApplication::activeWindow();
    QFileDialog panel(host, "Choose a folder: one file is written per chart, named after the chart.");
    panel.setFileMode(QFileDialog::Directory);
    panel.setOption(QFileDialog::ShowDirsOnly);
    panel.setLabelText(QFileDialog::Accept, "Export");
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) return;
    const QString folder = panel.selectedFiles().front();
    if (folder.isEmpty()) return;
    QStringList titles;
    for (const auto& c : ChartExporter::choices()) titles << QString::fromUtf8(c.title.data(), static_cast<qsizetype>(c.title.size()));
    bool ok = false;
    const QString picked = QInputDialog::getItem(host, "Export All Charts", "Format", titles, 0, false, &ok);
    if (!ok) return;
    const auto index = static_cast<std::size_t>(std::max<qsizetype>(0, titles.indexOf(picked)));
    ChartExporter::runExportAll(session, folder.toStdString(), ChartExporter::choices()[index]);
}

}  // namespace

void registerChartViews(DiduzUI::Workspace& workspace) {
    ChartsFeature::Builders b;
    b.inspector = pane<ChartInspectorPane>();
    b.viewer = pane<ChartViewerPane>();
    b.figure = pane<FigureStudioPane>();
    b.presentPicker = [](DiduzUI::WorkbookSession& s) { ChartPickerDialog::present(s); };
    b.exportAllPanel = exportAllPanel;
    ChartsFeature::registerAll(workspace, std::move(b));
}

}  // namespace FeatureCharts
