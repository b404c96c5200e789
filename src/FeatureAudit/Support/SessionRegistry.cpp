/*
 * Finds the live session of a workbook and turns references and cell values into text and back.
 * note fills a map keyed by workbook address, and session reads it, trusting an entry only while
 * its weak pointer locks and still leads to that workbook. Navigator parses typed text into a
 * target that reveal can then select and scroll to. The text helpers read the session's workbook
 * and change nothing.
 */
#include "FeatureAudit/Support/SessionRegistry.hpp"

#include "DiduzCore/Formula/Printer.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "FeatureAudit/Support/AuditLocalization.hpp"

namespace FeatureAudit {

using DiduzUI::WorkbookSession;

SessionRegistry& SessionRegistry::shared() {
    static SessionRegistry registry;
    return registry;
}

void SessionRegistry::note(const WorkbookSession& session) {
    const DiduzCore::Workbook* key = &session.workbook();
    // An entry for this very session ends the call; an expired one, or one for another session at
    // the same address, is replaced below.
    if (auto it = sessions_.find(key); it != sessions_.end())
        if (auto live = it->second.lock(); live && live.get() == &session) return;
    std::erase_if(sessions_, [](const auto& entry) { return entry.second.expired(); });
    // A session not yet held by a shared pointer (being built) cannot be recorded weakly.
    std::weak_ptr<WorkbookSession> weak = const_cast<WorkbookSession&>(session).weak_from_this();
    // Storing an empty weak pointer would leave an entry that can never be found, so the session
    // has to be noted again once it is owned.
    if (weak.expired()) return;
    sessions_[key] = std::move(weak);
}

std::shared_ptr<WorkbookSession> SessionRegistry::session(const DiduzCore::Workbook& workbook) const {
    auto it = sessions_.find(&workbook);
    if (it == sessions_.end()) return nullptr;
    auto live = it->second.lock();
    // The address of a freed workbook can be reused: the entry counts only for its own workbook object.
    if (live && &live->workbook() != &workbook) return nullptr;
    return live;
}

namespace Navigator {

std::optional<NavigatorTarget> parse(std::string_view text, const WorkbookSession& session) {
    // Splitting at the last "!" leaves an earlier one inside the sheet name. Without any, the text
    // refers to the session's current sheet.
    const std::size_t bang = text.rfind('!');
    if (bang == std::string_view::npos) {
        auto r = DiduzCore::RangeRef::fromA1(text);
        if (!r) return std::nullopt;
        return NavigatorTarget{session.sheetIndex(), *r};
    }
    std::string name(text.substr(0, bang));
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    if (name.size() > 1 && name.front() == '\'' && name.back() == '\'') {
        std::string inner = name.substr(1, name.size() - 2), out;
        for (std::size_t i = 0; i < inner.size(); ++i) {
            out += inner[i];
            // A doubled quote stands for one: the first is copied and its twin skipped, so 'Bob''s
            // sheet' gives Bob's sheet.
            if (inner[i] == '\'' && i + 1 < inner.size() && inner[i + 1] == '\'') ++i;
        }
        name = std::move(out);
    }
    const auto sheet = session.workbook().sheetIndex(std::string_view(name));
    if (!sheet) return std::nullopt;
    auto r = DiduzCore::RangeRef::fromA1(text.substr(bang + 1));
    if (!r) return std::nullopt;
    return NavigatorTarget{*sheet, *r};
}

bool reveal(WorkbookSession& session, std::int64_t sheet, const DiduzCore::RangeRef& range) {
    // Checked before anything is touched, so a stale sheet index leaves selection and scroll
    // position as they were.
    if (sheet < 0 || sheet >= static_cast<std::int64_t>(session.workbook().sheets.size())) return false;
    session.select(range, std::nullopt, sheet);
    session.scrollTarget = range.topLeft();
    session.invalidate(false);
    return true;
}

}  // namespace Navigator

std::string shortAddress(const WorkbookSession& session, std::int64_t sheet, const DiduzCore::RangeRef& range) {
    const auto& sheets = session.workbook().sheets;
    // An index outside the workbook falls through to the plain address instead of reading past the
    // sheet list.
    if (sheet >= 0 && sheet != session.sheetIndex() && sheet < static_cast<std::int64_t>(sheets.size()))
        return DiduzCore::FormulaPrinter::quoteSheet(sheets[static_cast<std::size_t>(sheet)]->name()) + "!" + range.a1();
    return range.a1();
}

std::string previewText(const DiduzCore::Value& value) {
    if (const auto* a = value.arrayValue())
        return "{" + std::to_string(a->rows()) + "\u00D7" + std::to_string(a->cols()) + "}";
    if (value.isBlank()) return T("(blank)");
    return value.description();
}

std::string displayText(const WorkbookSession& session, std::int64_t sheet, DiduzCore::CellRef cell) {
    const auto& wb = session.workbook();
    if (sheet < 0 || sheet >= static_cast<std::int64_t>(wb.sheets.size())) return {};
    const auto& s = *wb.sheets[static_cast<std::size_t>(sheet)];
    const DiduzCore::Value v = s.value(cell.row, cell.col);
    if (v.isBlank()) return T("(blank)");
    const auto& style = wb.styles[s.styleID(cell.row, cell.col)];
    std::string text;
    if (const auto& provider = session.workspace().displayProvider)
        text = provider->display(v, style.numberFormat, std::nullopt, wb.date1904).text;
    // Without a provider, or when the number format yields no text, the raw value is described, so
    // a non-blank cell is not shown as nothing merely because of its format.
    return text.empty() ? previewText(v) : text;
}

}  // namespace FeatureAudit
