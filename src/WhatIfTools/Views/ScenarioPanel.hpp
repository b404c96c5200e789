#pragma once

// The scenario manager's panel: the stored scenarios with Apply, an inline editor of their values and
// Delete (after a confirmation whose default is Cancel); a new scenario captured from the current values of
// the changing cells; the result cells; the comparison of the result cells across scenarios, computed in
// the background and written as a report on request; and a feedback line. The panel holds only interface
// state: the scenarios live in the workbook, read again on every change of the session. Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QWidget>

#include "DiduzUI/Design/Property.hpp"
#include "Platform/Uuid.hpp"
#include "WhatIf/Scenario.hpp"
#include "WhatIfTools/ScenarioSummaryTask.hpp"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace DiduzUI {
class WorkbookSession;
}

namespace AnalysisKit {
class CellField;
}

namespace WhatIfTools {

class ScenarioPanel : public QWidget {
    Q_OBJECT
  public:
    // `confirm(title, message)` answers a destructive question; by default a dialog whose default is Cancel.
    ScenarioPanel(DiduzUI::WorkbookSession& session, bool compact, QWidget* parent = nullptr);
    ~ScenarioPanel() override;
    std::function<bool(const std::string& title, const std::string& message)> confirm;

    // Reads the stored set again and redraws the list; asks for a new comparison when the key changed.
    void refresh();
    void capture();
    void setResults();
    void apply(const WhatIf::Scenario& s);
    void toggleEdit(const WhatIf::Scenario& s);
    void saveValues(const WhatIf::Scenario& s);
    void remove(const WhatIf::Scenario& s);
    void writeSummary();

    QLineEdit* nameField() const { return name_; }
    QLineEdit* commentField() const { return comment_; }
    AnalysisKit::CellField* cellsField() const { return cells_; }
    AnalysisKit::CellField* resultsField() const { return results_; }
    QLabel* feedback() const { return feedback_; }
    QWidget* summaryArea() const { return summaryHost_; }
    const std::optional<std::string>& summaryError() const { return summaryError_; }
    bool hasSummary() const { return summary_ != nullptr; }
    std::map<int, std::string>& drafts() { return drafts_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    // A cell list committed in one of the fields: stored (and shown) with the active sheet's name where it
    // names none.
    void keepChosen(AnalysisKit::CellField* field, std::string& slot, std::string text);
    void build();
    void rebuildList(const WhatIf::ScenarioSet& set);
    void rebuildSummary(bool anyScenario);
    QWidget* scenarioRow(const WhatIf::Scenario& s);
    QWidget* editor(const WhatIf::Scenario& s);
    void succeed(std::string status);
    void fail(std::string message);

    DiduzUI::WorkbookSession& session_;
    bool compact_;
    std::string cellsText_, resultText_;
    bool resultTextLoaded_ = false;
    std::optional<Platform::Uuid> editing_;
    std::map<int, std::string> drafts_;
    std::optional<std::string> status_, failure_;
    std::shared_ptr<const AnalysisKit::ToolResult> summary_;
    std::optional<std::string> summaryError_;
    bool anyScenario_ = false;

    QVBoxLayout* list_;
    QLineEdit* name_;
    QLineEdit* comment_;
    AnalysisKit::CellField* cells_;
    AnalysisKit::CellField* results_;
    QLabel* feedback_;
    QVBoxLayout* summaryBox_;
    QWidget* summaryHost_ = nullptr;
    QPushButton* write_;
    std::unique_ptr<ScenarioSummaryTask> task_;
    DiduzUI::Subscription listener_;
    bool refreshing_ = false;
};

}  // namespace WhatIfTools
