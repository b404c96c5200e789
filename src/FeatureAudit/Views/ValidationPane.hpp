#pragma once

// The inspector pane of data validation: the rule of the active cell loaded into a form (kind, operator,
// bounds, list items or source, custom formula, blanks and drop-down), buttons to apply it to the selection
// or remove validation from it, the active cell's drop-down items to pick from, and the sheet's invalid
// cells (scanned again only when the sheet or its content changes). The form reloads when
// the sheet, the selection or the rule of the active cell changes. Every change is one undo step through
// ValidationActions. Main thread.

#include <memory>
#include <optional>
#include <string>

#include <QScrollArea>

#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureAudit/Validation/ValidationActions.hpp"
#include "FeatureAudit/Validation/ValidationEditorModel.hpp"

class QLabel;

namespace FeatureAudit {

class ValidationPane : public QScrollArea {
    Q_OBJECT
  public:
    explicit ValidationPane(DiduzUI::WorkbookSession& session, QWidget* parent = nullptr);
    void refresh();
    ValidationEditorModel& model() { return model_; }
    // As the buttons: true when the rule was stored (or validation removed).
    bool applyToSelection();
    void removeFromSelection();
    // Picks drop-down item `index` for the active cell.
    bool choose(int index);

  private:
    void rebuild(DiduzUI::WorkbookSession& s);

    // The invalid cells of the sheet, scanned again only when the sheet or its content changes.
    const std::optional<ValidationActions::Violations>& violations(DiduzUI::WorkbookSession& s);

    std::weak_ptr<DiduzUI::WorkbookSession> session_;
    std::string violationsKey_;
    std::optional<ValidationActions::Violations> violations_;
    ValidationEditorModel model_;
    std::string key_;
    std::optional<DiduzCore::DataValidation> loaded_;  // the active cell's rule the form was loaded from
    QLabel* problem_ = nullptr;
    DiduzUI::Subscription watch_;
    bool queued_ = false;
};

}  // namespace FeatureAudit
