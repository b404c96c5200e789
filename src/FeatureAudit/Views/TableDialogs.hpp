#pragma once

// The three sheets of the table interface, each over the data block at the selection (DataTarget):
// Convert to Table (range, header, name, totals row), Sort (up to three levels of column and order) and
// Remove Duplicates (the key columns). Each one's action is one undo step through DataActions; a refusal
// is shown in the sheet and nothing is changed. Without a block the sheet says so. Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QWidget>

#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureAudit/Tables/DataActions.hpp"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace FeatureAudit {

class CreateTableDialog : public QWidget {
    Q_OBJECT
  public:
    static void present(DiduzUI::WorkbookSession& session);
    CreateTableDialog(DiduzUI::WorkbookSession& session, std::function<void()> dismiss, QWidget* parent = nullptr);
    // As the Create button: true when the table was made and the sheet closed.
    bool create();
    QLineEdit* rangeField() const { return range_; }
    QLineEdit* nameField() const { return name_; }
    QCheckBox* headerBox() const { return header_; }
    QCheckBox* totalsBox() const { return totals_; }
    QLabel* problem() const { return problem_; }

  private:
    std::weak_ptr<DiduzUI::WorkbookSession> session_;
    std::function<void()> dismiss_;
    QLineEdit* range_ = nullptr;
    QLineEdit* name_ = nullptr;
    QCheckBox* header_ = nullptr;
    QCheckBox* totals_ = nullptr;
    QCheckBox* banded_ = nullptr;
    QLabel* problem_ = nullptr;
};

class SortDialog : public QWidget {
    Q_OBJECT
  public:
    static void present(DiduzUI::WorkbookSession& session);
    SortDialog(DiduzUI::WorkbookSession& session, std::function<void()> dismiss, QWidget* parent = nullptr);
    struct Level {
        QComboBox* column = nullptr;  // first entry "(none)" from the second level on
        QComboBox* order = nullptr;   // "Ascending", "Descending"
    };
    const std::vector<Level>& levels() const { return levels_; }
    // The keys the levels describe, in order (levels without a column are skipped).
    std::vector<Audit::SortColumn> keys() const;
    // As the Sort button.
    bool sort();

  private:
    std::weak_ptr<DiduzUI::WorkbookSession> session_;
    std::function<void()> dismiss_;
    std::optional<DataTarget> target_;
    std::vector<Level> levels_;
};

class RemoveDuplicatesDialog : public QWidget {
    Q_OBJECT
  public:
    static void present(DiduzUI::WorkbookSession& session);
    RemoveDuplicatesDialog(DiduzUI::WorkbookSession& session, std::function<void()> dismiss, QWidget* parent = nullptr);
    const std::vector<QCheckBox*>& columns() const { return columns_; }
    // As the Remove button: the rows removed, or nothing when no column is ticked (nothing done).
    std::optional<std::int64_t> remove();

  private:
    std::weak_ptr<DiduzUI::WorkbookSession> session_;
    std::function<void()> dismiss_;
    std::optional<DataTarget> target_;
    std::vector<QCheckBox*> columns_;
    QLabel* problem_ = nullptr;
};

}  // namespace FeatureAudit
