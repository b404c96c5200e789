#pragma once

// The two read-only tables of automation activity: requests the API served ("request-table": time,
// client, method, route, status, duration) and change lines ("change-table": time, author, command,
// workbook, what changed, revision). Both draw what they are given in that order; callers coalesce
// their updates, and a table handed the rows it already shows does nothing. Each column is as wide as
// its heading and its widest text, and the route (or what changed) takes the rest of the width, shortened
// in the middle (at the end) when that is too little. Assistive
// technologies meet each table as a list of its headings and its rows, each row one element named by the
// whole row ("GET /v1/workbooks, 401, Build bot"; "Console, range.write, 1 cell"). The change table draws
// each author as a capsule in its kind's colour with the kind's symbol, a failed line's mark in the
// danger colour before what changed and a preview's chip after it.
//
// Main thread only.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QTreeWidget>

#include "AutomationHTTP/AuditLog.hpp"
#include "FeatureAutomation/Activity/ChangeLines.hpp"

namespace FeatureAutomation {

class RequestTable final : public QTreeWidget {
  public:
    explicit RequestTable(bool showClient, QWidget* parent = nullptr);
    void setEntries(const std::vector<AutomationHTTP::AuditEntry>& entries);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    std::vector<AutomationHTTP::AuditEntry> shown_;
    bool showClient_;
};

class ChangeTable final : public QTreeWidget {
  public:
    // `workbookName` names a workbook for the Workbook column (shown only when given).
    ChangeTable(std::function<std::string(const std::optional<DiduzCommands::WorkbookID>&)> workbookName,
                QWidget* parent = nullptr);
    void setLines(const std::vector<ChangeLine>& lines);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    std::function<std::string(const std::optional<DiduzCommands::WorkbookID>&)> workbookName_;
    std::vector<ChangeLine> shown_;
};

}  // namespace FeatureAutomation
