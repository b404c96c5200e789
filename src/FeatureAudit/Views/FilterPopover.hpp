#pragma once

// The filter of one column of a data block: its distinct values to tick (with a search that ignores case
// and accents, and the blanks), or one or two conditions. Apply stores the column's criterion through
// DataActions::setFilter (one undo step); Clear removes it. Shown as a popup under a column's filter
// button in the table pane, or as a sheet for the active cell's column. Values are read without waiting
// for a background pass: while one runs the popover opens with the values it can see. Main thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QFrame>

#include "Audit/Tables/TableProfile.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureAudit/Tables/DataActions.hpp"
#include "FeatureAudit/Tables/FilterModel.hpp"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QSpinBox;
class QStackedWidget;

namespace FeatureAudit {

class FilterPopover : public QFrame {
    Q_OBJECT
  public:
    // A popup under `anchor` for the target's column.
    static FilterPopover* popup(DiduzUI::WorkbookSession& session, const DataTarget& target, std::int64_t column, QWidget* anchor);
    // The sheet for the active cell's column of the block at the selection; a message when there is none.
    static void present(DiduzUI::WorkbookSession& session);

    FilterPopover(DiduzUI::WorkbookSession& session, DataTarget target, std::int64_t column, std::function<void()> dismiss,
                  QWidget* parent = nullptr);
    ColumnFilterModel& model() { return model_; }
    const std::vector<std::string>& allValues() const { return values_; }
    // The "Filter type" segmented control and its segment of a mode.
    QWidget& modePicker() { return *mode_; }
    QAbstractButton* modeSegment(ColumnFilterModel::Mode mode) const;
    // The list as the model's search and ticks have it (after a change made through model()).
    void reload();
    // As the buttons.
    void apply();
    void clear();

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void fillList();
    void countSelected();

    std::weak_ptr<DiduzUI::WorkbookSession> session_;
    DataTarget target_;
    std::int64_t column_;
    std::function<void()> dismiss_;
    ColumnFilterModel model_;
    std::vector<std::string> values_;
    std::map<std::string, std::int64_t> counts_;
    std::int64_t blankCount_ = 0;
    bool hasBlanks_ = false, isDate_ = false, date1904_ = false;
    QStackedWidget* modes_ = nullptr;
    QWidget* mode_ = nullptr;
    QButtonGroup* modeSegments_ = nullptr;
    QLineEdit* search_ = nullptr;
    QListWidget* list_ = nullptr;
    QCheckBox* second_ = nullptr;
    QLabel* selected_ = nullptr;
    QComboBox* op1_ = nullptr;
    QComboBox* op2_ = nullptr;
    QLineEdit* text1_ = nullptr;
    QLineEdit* text2_ = nullptr;
    QComboBox* join_ = nullptr;
    QComboBox *topBottom_ = nullptr, *topUnit_ = nullptr;
    QSpinBox* topCount_ = nullptr;
    Audit::InferredColumnType type_ = Audit::InferredColumnType::empty;
};

}  // namespace FeatureAudit
