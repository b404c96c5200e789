#pragma once

// The inspector pane "Table and Data": the data block at the selection (DataTarget) as a table (name,
// range to resize it, totals row with a function per column, banded rows, Select Table, Convert to Range) or as a plain block with Convert to Table…; the
// filter status with Clear, Sort… and Remove Duplicates…; and one row per column with its profile
// (type, counts, numbers), its missing values with a button to the next one, and a filter button that
// opens the column's filter popover; a column opens to its statistics (and, in a table with a totals row,
// its totals function), and the missing values are listed per column with a button to the next one. Profiles are kept until the sheet, its content, the block or the
// table change, and are read without recalculating: while a background pass runs the pane keeps what it
// showed. Table edits are one undo step each; a refusal is shown as a note and a half-done edit undone.
// Main thread.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QScrollArea>

#include "Audit/Tables/TableProfile.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureAudit/Tables/DataActions.hpp"

class QPushButton;
class QVBoxLayout;

namespace FeatureAudit {

class TablePane : public QScrollArea {
    Q_OBJECT
  public:
    explicit TablePane(DiduzUI::WorkbookSession& session, QWidget* parent = nullptr);
    void refresh();

    struct Profile {
        std::string key;
        std::optional<DataTarget> target;
        std::vector<Audit::ColumnSummary> summaries;
        std::vector<Audit::MissingValues> missing;
        std::pair<std::int64_t, std::int64_t> status{0, 0};
        bool filteredHere = false;  // a filter in force over this very block
        std::set<std::int64_t> filteredColumns;  // offsets that filter holds a criterion for
    };
    const Profile& profile() const { return profile_; }
    // The filter button of a column (for tests and the window's end-to-end driving).
    QPushButton* filterButton(std::int64_t column) const;
    // Selects the next missing cell of the column, wrapping; false when it has none.
    bool nextMissing(std::int64_t column);
    // One table edit as one undo step; a failure becomes the pane's note and is undone.
    void run(const std::string& label, const std::function<void(DiduzCore::CalcEngine&, std::int64_t sheet)>& body);

  private:
    void rebuild(DiduzUI::WorkbookSession& s);
    QWidget* columnRow(const std::optional<DiduzCore::TableDef>& table, std::size_t column, QWidget* parent);
    void missingSection(QVBoxLayout* col, QWidget* parent);
    QWidget* totalsPicker(const DiduzCore::TableDef& table, std::size_t column, const std::string& name, QWidget* parent);

    std::weak_ptr<DiduzUI::WorkbookSession> session_;
    Profile profile_;
    std::optional<std::string> message_;
    std::string loadedTable_, nameText_, rangeText_;  // the table the fields were filled from, and their texts
    std::map<std::int64_t, std::size_t> missingCursor_;
    std::set<std::int64_t> expanded_;  // columns whose statistics are open, by offset
    std::vector<QPushButton*> filterButtons_;
    DiduzUI::Subscription watch_;
    bool queued_ = false;
};

}  // namespace FeatureAudit
