#pragma once

// Requests that one window's views act on, posted process-wide with the session of the window that is
// to act (the rename of the active sheet's tab, opening the find bar). Each observer compares the
// posted session with its own and ignores the others; a post without a session reaches observers as
// none. Main thread only; observers are called synchronously, in the order they subscribed.

#include <functional>
#include <string>
#include <string_view>

#include "DiduzUI/Design/Property.hpp"

namespace DiduzUI {

class WorkbookSession;

namespace WindowNotifications {

// The names: the rename request is the design system's `zelkRenameSheet`.
inline constexpr std::string_view showFind = "ai.tarnwick.zelk.diduz.showFind";

void post(std::string_view name, WorkbookSession* session);
[[nodiscard]] Subscription observe(std::string name, std::function<void(WorkbookSession*)> observer);

}  // namespace WindowNotifications

}  // namespace DiduzUI
