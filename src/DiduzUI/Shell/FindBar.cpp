#include "DiduzUI/Shell/FindBar.hpp"

#include <algorithm>
#include <tuple>

#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Shell/WindowNotifications.hpp"
#include "DiduzUI/Shell/WorkspaceChrome.hpp"

namespace DiduzUI {

namespace FindRequests {
// The window notification that opens the find bar, whoever posts it (the Find command, the palette's
// find item, a launch option).
void post(WorkbookSession* session) { WindowNotifications::post(WindowNotifications::showFind, session); }
Subscription observe(std::function<void(WorkbookSession*)> observer) {
    return WindowNotifications::observe(std::string(WindowNotifications::showFind), std::move(observer));
}
}  // namespace FindRequests

FindBar::FindBar(WorkbookSession& session) : session_(session) {
    // Only a request for this very session opens this bar: other windows' requests and requests without
    // a session are someone else's.
    requests_ = FindRequests::observe([this](WorkbookSession* s) {
        if (s == &session_) open();
    });
}

void FindBar::runFind(bool advance) {
    hits_ = session_.find(findText, options);
    if (hits_.empty()) {
        index_ = 0;
        if (!findText.empty()) ZELKAccessibility::announce(L("No results"), AnnouncementPriority::medium);
        return;
    }
    if (advance) {
        const auto sheets = static_cast<std::int64_t>(session_.workbook().sheets.size());
        const std::int64_t s = std::clamp<std::int64_t>(session_.sheetIndex(), 0, std::max<std::int64_t>(sheets - 1, 0));
        const auto active = session_.selection().active;
        const auto after = std::tuple(s, active.row, active.col);
        const auto it = std::find_if(hits_.begin(), hits_.end(), [&](const FindHit& h) {
            return std::tuple(h.sheet, h.cell.row, h.cell.col) > after;
        });
        index_ = it == hits_.end() ? 0 : static_cast<std::size_t>(it - hits_.begin());
    } else {
        index_ = std::min(index_, hits_.size() - 1);
    }
    showCurrent();
}

void FindBar::step(int delta) {
    if (hits_.empty()) return runFind(true);
    const auto n = static_cast<std::int64_t>(hits_.size());
    index_ = static_cast<std::size_t>(((static_cast<std::int64_t>(index_) + delta) % n + n) % n);
    showCurrent();
}

void FindBar::showCurrent() {
    const FindHit hit = hits_[index_];
    session_.select(DiduzCore::RangeRef(hit.cell), std::nullopt, hit.sheet);
    session_.scrollTarget = hit.cell;
    session_.invalidate(false);
}

void FindBar::replaceAll() {
    const std::int64_t n = session_.replaceAll(findText, replaceText, options);
    session_.statusMessage.set(L("%d replaced", {FormatArgument(static_cast<long long>(n))}));
    runFind(false);
}

void FindBar::close() {
    shown.set(false);
    ChromeOperations::focusGrid(session_);
}

FindBar::Status FindBar::status() const {
    if (!hits_.empty()) {
        const std::vector<FormatArgument> args{FormatArgument(static_cast<long long>(index_ + 1)),
                                               FormatArgument(static_cast<long long>(hits_.size()))};
        return Status{L("%d of %d", args), L("Result %d of %d", args)};
    }
    // The status follows the field: any text there with no matches to step through reads "No results".
    if (!findText.empty()) return Status{L("No results"), L("No results")};
    return Status{};
}

}  // namespace DiduzUI
