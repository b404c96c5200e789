#pragma once

// The three sheets of the table interface, each over the data block at the selection (DataTarget):
// Convert to Table (range, header, name, totals row), Sort (up to eight levels of column and order, and
// the header switch) and Remove Duplicates (the key columns, a preview of the rows that go, then the
// result). Each one's action is one undo step through DataActions; a refusal is shown in the sheet and
// nothing is changed. Sort and Remove Duplicates open only over a block of data. Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QWidget>

#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureAudit/Tables/DataActions.hpp"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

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
    // As "Use Selection": the selection's primary range, its far edges clipped to the sheet's used cells
    // (whole columns become their used rows), then the header detected for it.
    void useSelection();
    // The names the Columns preview shows for a range: none for one wider than 500 columns.
    std::optional<std::vector<std::string>> columnNames(const DiduzCore::RangeRef& range) const;
    // The Columns preview's pills, one per column name (the first 24), or nothing while the range text
    // is no range.
    QWidget* preview() const { return preview_; }

  private:
    void refreshPreview();
    std::weak_ptr<DiduzUI::WorkbookSession> session_;
    std::function<void()> dismiss_;
    QWidget* preview_ = nullptr;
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
    // Beeps and says "Select a cell inside the data to sort." without data around the selection.
    static void present(DiduzUI::WorkbookSession& session);
    // Over the block around the selection, its first level on the active cell's column.
    SortDialog(DiduzUI::WorkbookSession& session, std::function<void()> dismiss, QWidget* parent = nullptr);
    struct Level {
        QLabel* caption = nullptr;       // "Sort by", then "Then by"
        QComboBox* column = nullptr;     // the column names, each with its offset as data
        QComboBox* order = nullptr;      // "Ascending", "Descending"
        QAbstractButton* remove = nullptr;
    };
    static constexpr std::size_t maxLevels = 8;
    const std::vector<Level>& levels() const { return levels_; }
    QCheckBox* headerBox() const { return header_; }
    QPushButton* addButton() const { return add_; }
    // As "Add Level" (nothing at the limit) and the remove button of level i (nothing for the last level).
    void addLevel();
    void removeLevel(std::size_t i);
    // The levels in order.
    const std::vector<Audit::SortColumn>& keys() const { return keys_; }
    // The column of a new level: the smallest offset below `count` no level uses, else 0.
    static std::int64_t nextColumn(const std::vector<Audit::SortColumn>& keys, std::int64_t count);
    // As the Sort button.
    bool sort();

  private:
    void rebuild();
    std::weak_ptr<DiduzUI::WorkbookSession> session_;
    std::function<void()> dismiss_;
    DataTarget target_;
    std::vector<Audit::SortColumn> keys_;
    std::vector<std::string> names_;
    std::vector<Level> levels_;
    QWidget* levelBox_ = nullptr;
    QCheckBox* header_ = nullptr;
    QPushButton* add_ = nullptr;
};

class RemoveDuplicatesDialog : public QWidget {
    Q_OBJECT
  public:
    // Beeps and says "Select a cell inside the data first." without data around the selection.
    static void present(DiduzUI::WorkbookSession& session);
    RemoveDuplicatesDialog(DiduzUI::WorkbookSession& session, std::function<void()> dismiss, QWidget* parent = nullptr);
    const std::vector<QCheckBox*>& columns() const { return columns_; }
    QCheckBox* headerBox() const { return header_; }
    // The note under the columns: the preview, or the result once the rows are removed.
    QWidget* note() const { return note_; }
    QString noteText() const;
    QPushButton* confirmButton() const { return confirm_; }
    QPushButton* cancelButton() const { return cancel_; }
    void selectAll(bool on);
    // The rows a removal with the ticked columns would delete (duplicates that hold content).
    std::int64_t pending() const;
    // As the Remove Duplicates button: the rows removed, or nothing when no column is ticked (nothing
    // done). The dialog stays open with the result and a Done button.
    std::optional<std::int64_t> remove();

  private:
    void refresh();
    std::vector<std::int64_t> ticked() const;
    std::weak_ptr<DiduzUI::WorkbookSession> session_;
    std::function<void()> dismiss_;
    DataTarget target_;
    std::optional<std::string> result_;
    std::vector<QCheckBox*> columns_;
    QCheckBox* header_ = nullptr;
    QWidget* noteBox_ = nullptr;
    QWidget* note_ = nullptr;
    QPushButton* confirm_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace FeatureAudit
