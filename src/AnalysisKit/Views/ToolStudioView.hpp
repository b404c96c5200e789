#pragma once

// A studio: the tools listed by group on the left, the selected tool's panel on the right; and the compact
// inspector form of the same model, with a tool picker and a button that opens the full studio. The
// selection lives in the model, so every view of one model follows it. Main thread only.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QWidget>

#include "AnalysisKit/Model/ToolRunner.hpp"

class QComboBox;
class QScrollArea;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace DiduzUI {
class WorkbookSession;
}

namespace AnalysisKit {

class ToolPanel;

class ToolStudioView : public QWidget {
    Q_OBJECT
  public:
    ToolStudioView(std::shared_ptr<ToolSessionModel> model, DiduzUI::WorkbookSession& session, QWidget* parent = nullptr);
    ToolPanel* panel() const { return panel_; }
    QPushButton* row(const std::string& toolID) const;

    static constexpr int listWidth = 228;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void refresh();
    bool narrowNow() const;
    std::shared_ptr<ToolSessionModel> model_;
    DiduzUI::WorkbookSession& session_;
    std::map<std::string, QPushButton*> rows_;
    QScrollArea* detail_;
    ToolPanel* panel_ = nullptr;
    std::string shown_;
    // Where the detail is narrower than the side-by-side form needs, the panel takes the inspector's
    // stacked layout instead of scrolling the detail sideways.
    bool narrow_ = false;
    int wideNeeds_ = 0;  // the width the selected tool's side-by-side panel needs; 0 until it was built
    DiduzUI::Subscription watch_;
};

class ToolInspectorView : public QWidget {
    Q_OBJECT
  public:
    ToolInspectorView(std::shared_ptr<ToolSessionModel> model, DiduzUI::WorkbookSession& session, std::string title,
                      std::optional<std::string> studioPane, QWidget* parent = nullptr);
    ToolPanel* panel() const { return panel_; }

  private:
    void refresh();
    std::shared_ptr<ToolSessionModel> model_;
    DiduzUI::WorkbookSession& session_;
    QComboBox* picker_;
    QScrollArea* detail_;
    ToolPanel* panel_ = nullptr;
    std::string shown_;
    DiduzUI::Subscription watch_;
};

}  // namespace AnalysisKit
