#pragma once

// The inspector pane of data validation: the selected cells (with "Has a rule" when the active cell has
// one), the active cell's list items to pick from, the rule of the active cell loaded into a form (kind,
// operator, bounds, list items or source, custom formula, blanks and drop-down, and the messages: input
// title and message, alert style, error title and message) with a live problem note, "Apply" (or
// "Update" over an existing rule) and "Remove"; the sheet's rules, each with a way to go to it and to
// delete it; and, with "Circle invalid data" on, the sheet's invalid cells (scanned again only when the
// sheet or its content changes). The form reloads when the sheet, the selection or the rule of the active
// cell changes, and keeps what was typed otherwise. Every change is one undo step through
// ValidationActions. Main thread.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QScrollArea>

#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureAudit/Validation/ValidationActions.hpp"
#include "FeatureAudit/Validation/ValidationEditorModel.hpp"

class QPushButton;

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

    bool messagesOpen() const { return showMessages_; }
    bool circling() const { return circle_; }

  private:
    void rebuild(DiduzUI::WorkbookSession& s);
    void rebuildSoon();
    // The problem note and the apply button from the form as it stands.
    void updateState();
    QWidget* rulesSection(DiduzUI::WorkbookSession& s, QWidget* parent);
    QWidget* invalidSection(DiduzUI::WorkbookSession& s, QWidget* parent);

    // The invalid cells of the sheet, scanned again only when the sheet or its content changes.
    const std::optional<ValidationActions::Violations>& violations(DiduzUI::WorkbookSession& s);

    std::weak_ptr<DiduzUI::WorkbookSession> session_;
    std::string violationsKey_;
    std::optional<ValidationActions::Violations> violations_;
    ValidationEditorModel model_;
    std::string key_;
    std::optional<DiduzCore::DataValidation> loaded_;  // the active cell's rule the form was loaded from
    std::vector<DiduzCore::DataValidation> listed_;      // the sheet's rules as the list shows them
    bool showMessages_ = false;
    bool circle_ = false;
    QWidget* noteBox_ = nullptr;
    QWidget* problemNote_ = nullptr;
    QPushButton* apply_ = nullptr;
    DiduzUI::Subscription watch_;
    bool queued_ = false;
};

}  // namespace FeatureAudit
