#pragma once

// The sheet that creates or edits one conditional-format rule: the rule type, the ranges, the controls of
// the chosen type, the highlight style and stop-if-true, bound to a RuleEditorModel. Save builds the rule
// through the model; a problem is shown and nothing is stored. An edited rule is remembered by its sheet and
// its original value, so a rule reordered, changed or removed while the sheet is open is never overwritten
// by mistake: when the original is gone the sheet says so and offers to add the rule as a new one. Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureAudit/Rules/RuleActions.hpp"
#include "FeatureAudit/Rules/RuleEditorModel.hpp"

namespace FeatureAudit {

class RuleEditorSheet : public QWidget {
    Q_OBJECT
  public:
    // A new rule of `type` over the target ranges, or the given rule of the active sheet, in a 520 × 590 sheet.
    static void present(DiduzUI::WorkbookSession& session, std::optional<DiduzCore::ConditionalFormat> editing,
                        RuleEditorModel::RuleType type);

    RuleEditorSheet(DiduzUI::WorkbookSession& session, std::optional<DiduzCore::ConditionalFormat> editing,
                    RuleEditorModel::RuleType type, std::function<void()> dismiss, QWidget* parent = nullptr);
    RuleEditorModel& model() { return model_; }
    // The title of a threshold kind ("num" reads "Number"); a kind outside the list is shown as it is.
    static std::string pointKindTitle(const std::string& kind);
    // Rebuilds the controls from the model (after a change of type, or a model changed by a caller).
    void reload();
    // As the Save button: true when the rule was stored and the sheet closed.
    bool save();
    // As the "Add as New Rule" button shown once the edited rule is gone.
    bool saveAsNew();

  private:
    void buildTypeControls(QVBoxLayout* layout);
    void buildStyleControls(QVBoxLayout* layout);
    void showProblem(const std::string& text, bool offerAdd);

    void refreshPreview();
    std::weak_ptr<DiduzUI::WorkbookSession> session_;
    class RulePreview* preview_ = nullptr;
    QLabel* previewText_ = nullptr;
    std::optional<RuleEditorModel> shown_;  // the working copy the preview last showed
    std::optional<RuleActions::RuleOrigin> origin_;
    RuleEditorModel model_;
    std::function<void()> dismiss_;
    QWidget* controls_ = nullptr;
    QLabel* problem_ = nullptr;
    QPushButton* addNew_ = nullptr;
    QPushButton* save_ = nullptr;
};

}  // namespace FeatureAudit
