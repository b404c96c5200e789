#pragma once

// The figure studio: a multi-panel figure built from the workbook's charts. The user adds charts as
// panels, removes and reorders them, edits the selected panel with the chart tabs, previews the figure,
// saves it as a "figure" object (one undo step) and exports it as PDF, PNG or SVG. The page comes from a
// built-in template or a figure style saved in the workbook (and the current look can be saved as one);
// a typed note is added to the selected panel, whose annotations the chart tabs edit. It edits
// ChartsState.figureDraft, figureObjectID and figureSelectedPanel.

#include <QComboBox>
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
    double zoom = 1.0;
    bool fit = true;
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
    // The draft on a built-in template's page (by id), keeping its panels.
    bool applyTemplate(const std::string& id);
    // FigureViewState.noteText as a text note on the selected panel.
    bool addNote();
    // The draft's look saved in the workbook under FigureViewState.styleName; a saved style applied.
    bool saveStyle();
    bool applyStyle(const std::string& name);
    QComboBox& templates() { return *template_; }
    QComboBox& styles() { return *styles_; }
    QLineEdit& noteField() { return *note_; }
    QLineEdit& styleNameField() { return *styleName_; }
    QListWidget& panels() { return *panels_; }
    QComboBox& chartChoice() { return *charts_; }
    QLabel& preview() { return *preview_; }
    ChartInspectorTabs& tabs() { return *tabs_; }

  private:
    void refresh();
    void editDraft(const std::function<void(DiduzCharts::FigureSpec&)>& f);
    SpecTarget panelTarget();

    DiduzUI::WorkbookSession& session_;
    QListWidget* panels_ = nullptr;
    QComboBox* charts_ = nullptr;
    QComboBox *format_ = nullptr, *template_ = nullptr, *styles_ = nullptr;
    QLineEdit *note_ = nullptr, *styleName_ = nullptr;
    QLineEdit* title_ = nullptr;
    QLabel* preview_ = nullptr;
    ChartInspectorTabs* tabs_ = nullptr;
    std::vector<DiduzUI::Subscription> watches_;
    bool refreshing_ = false;
};

}  // namespace FeatureCharts
