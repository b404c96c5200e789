#pragma once

// The inspector pane of the active sheet's conditional formats: an add menu (the rule editor or a preset),
// the scope (rules touching the selection, or the whole sheet), a summary, and one row per rule in priority
// order with its description, ranges and buttons to move, edit and delete it. The pane keeps no copy of the
// rules: it re-reads the sheet whenever the session changes, and every change goes through RuleActions as
// one undo step. Main thread.

#include <memory>
#include <optional>
#include <vector>
#include <string>

#include <QScrollArea>

#include "DiduzCore/Model/ConditionalFormat.hpp"
#include "DiduzCore/Model/Table.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"

namespace FeatureAudit {

class RulesPane : public QScrollArea {
    Q_OBJECT
  public:
    explicit RulesPane(DiduzUI::WorkbookSession& session, QWidget* parent = nullptr);
    // Rebuilds when the sheet, its rules, the selection or the scope changed since the last build.
    void refresh();
    void setWholeSheet(bool whole);
    bool wholeSheet() const { return wholeSheet_; }
    // The name of the table whose banded rows the rule paints, or none.
    static std::optional<std::string> bandingTable(const DiduzCore::ConditionalFormat& rule,
                                                   const std::vector<DiduzCore::TableDef>& tables);

  private:
    void rebuild(DiduzUI::WorkbookSession& s);
    QWidget* disabledRow(const DiduzCore::ConditionalFormat& rule, std::size_t place, QWidget* parent);
    QWidget* ruleRow(DiduzUI::WorkbookSession& s, std::size_t index, std::size_t position, std::size_t total,
                     const DiduzCore::ConditionalFormat& rule, QWidget* parent);

    std::weak_ptr<DiduzUI::WorkbookSession> session_;
    bool wholeSheet_ = false;
    std::string key_;
    DiduzUI::Subscription watch_;
    bool queued_ = false;
};

}  // namespace FeatureAudit
