#pragma once

// The figure studio: a multi-panel figure built from the workbook's charts. The user adds charts as
// panels, removes and reorders them, edits the selected panel with the chart tabs, previews the figure,
// saves it as a "figure" object (one undo step) and exports it as PDF, PNG or SVG. It edits
// ChartsState.figureDraft, figureObjectID and figureSelectedPanel. The chart library's figure templates lay
// the panels out, and a figure's look can be saved as a named style kept in the workbook and given to
// another figure. The preview fits the pane or is shown at a chosen zoom, and the figure's notes are kept
// beside it for as long as the window is open.

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QWidget>

#include "DiduzCharts/Figure/FigureSpec.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureCharts/Views/ChartInspectorTabs.hpp"

namespace FeatureCharts {

// The studio's view state for one session.
struct FigureViewState {
    // The preview's scale while it is not fitted to the pane; fitted, it is as large as the pane allows,
    // never beyond the figure's own size.
    double zoom = 1.0;
    bool fit = true;
    static constexpr double minZoom = 0.25, maxZoom = 4.0;
    // One step of the zoom buttons: 25% more or less, kept within the bounds.
    static double zoomedIn(double zoom);
    static double zoomedOut(double zoom);
    std::string exportChoiceID = "pdf";
    std::string styleName, noteText;
    bool showChartDetails = false;
    static FigureViewState& of(DiduzUI::WorkbookSession& session);
};

class FigureStudioPane : public QWidget {
    Q_OBJECT
  public:
    explicit FigureStudioPane(DiduzUI::WorkbookSession& session, QWidget* parent = nullptr);
    // Adds the chart object as a panel of the draft (making a draft when there is none).
    bool addPanel(const Platform::Uuid& chartObject);
    void removeSelectedPanel();
    void moveSelectedPanel(int offset);
    // Saves the draft as a figure object; false when there is nothing to save or the sheet refused it.
    bool save();
    bool exportTo(const QString& path);
    // Lays the draft's panels out on a built-in figure template (by id; an unknown id: two columns).
    void applyTemplate(const std::string& id);
    QComboBox& templateChoice() { return *template_; }
    // Keeps the draft's look under the name in the workbook's figure styles (replacing one of that
    // name); false when there is no draft or the stored styles cannot be read.
    bool saveStyle(const std::string& name);
    // Gives the draft the look of the saved style of that name.
    bool applyStyle(const std::string& name);
    QComboBox& styleChoice() { return *style_; }
    QListWidget& panels() { return *panels_; }
    QComboBox& chartChoice() { return *charts_; }
    QLabel& preview() { return *preview_; }
    QPlainTextEdit& notes() { return *notes_; }
    QPushButton& fitButton() { return *fit_; }
    QLabel& zoomLabel() { return *zoomLabel_; }
    // The zoom buttons: a step in or out leaves fitting; fitting the preview again.
    void zoomBy(int steps);
    void fitPreview();
    // The scale the preview was last drawn at.
    double previewScale() const { return previewScale_; }
    ChartInspectorTabs& tabs() { return *tabs_; }

    // Row-major places of the panels: on the grid and page of the built-in template the figure still has
    // (more rows where the panels need them), otherwise on a grid two wide.
    static void layOut(DiduzCharts::FigureSpec& figure);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void refresh();
    void showZoom();
    void editDraft(const std::function<void(DiduzCharts::FigureSpec&)>& f);
    SpecTarget panelTarget();

    DiduzUI::WorkbookSession& session_;
    QListWidget* panels_ = nullptr;
    QComboBox* charts_ = nullptr;
    QComboBox* format_ = nullptr;
    QComboBox* template_ = nullptr;
    QComboBox* style_ = nullptr;
    void showStyles();
    QLineEdit* title_ = nullptr;
    QLabel* preview_ = nullptr;
    QScrollArea* previewScroll_ = nullptr;
    QPlainTextEdit* notes_ = nullptr;
    QPushButton* fit_ = nullptr;
    QPushButton* zoomOut_ = nullptr;
    QPushButton* zoomIn_ = nullptr;
    QLabel* zoomLabel_ = nullptr;
    double previewScale_ = 1.0;
    ChartInspectorTabs* tabs_ = nullptr;
    std::vector<DiduzUI::Subscription> watches_;
    bool refreshing_ = false;
};

}  // namespace FeatureCharts
