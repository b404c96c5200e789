#pragma once

// The feature's kit for code that works with a window's session: the registry that finds the live session
// of a workbook, the reading of typed references, and the texts panes show for cells and ranges.
// Main thread only, except where a function says otherwise.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/Value.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"

namespace FeatureAudit {

// Sessions by the identity of their workbook object, held weakly: the registry keeps nothing alive, and
// every entry is confirmed through weak_ptr::lock() before use.
class SessionRegistry {
  public:
    static SessionRegistry& shared();
    SessionRegistry() = default;

    // Records the session under its workbook; a session already recorded changes nothing, any other
    // note first drops the entries of sessions that are gone.
    void note(const DiduzUI::WorkbookSession& session);
    // The live session recorded for that workbook object, or null. Never changes the map.
    std::shared_ptr<DiduzUI::WorkbookSession> session(const DiduzCore::Workbook& workbook) const;
    std::size_t entryCount() const { return sessions_.size(); }

  private:
    std::map<const DiduzCore::Workbook*, std::weak_ptr<DiduzUI::WorkbookSession>> sessions_;
};

struct NavigatorTarget {
    std::int64_t sheet = 0;
    DiduzCore::RangeRef range;
    friend bool operator==(const NavigatorTarget&, const NavigatorTarget&) = default;
};

namespace Navigator {
// B7, Data!A1:C9, 'Bob''s sheet'!D4 (the last "!" separates; no trimming); nothing on any failure.
std::optional<NavigatorTarget> parse(std::string_view text, const DiduzUI::WorkbookSession& session);
// Selects the range on the sheet with no separate active cell, scrolls to its top-left cell and redraws;
// nothing for a sheet index outside the workbook. Returns whether it moved.
bool reveal(DiduzUI::WorkbookSession& session, std::int64_t sheet, const DiduzCore::RangeRef& range);
}  // namespace Navigator

// The range as a user types it: sheet-qualified only when it lies on another sheet than the active one.
std::string shortAddress(const DiduzUI::WorkbookSession& session, std::int64_t sheet, const DiduzCore::RangeRef& range);
// The cell's text as the grid shows it; "(blank)" for an empty cell, empty for a sheet that does not exist.
std::string displayText(const DiduzUI::WorkbookSession& session, std::int64_t sheet, DiduzCore::CellRef cell);
// {3×2} for an array, "(blank)" for a blank, else the value's description. Any thread.
std::string previewText(const DiduzCore::Value& value);

}  // namespace FeatureAudit
