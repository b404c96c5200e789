#include "DiduzUI/Shell/WindowNotifications.hpp"

#include <map>
#include <memory>

namespace DiduzUI::WindowNotifications {

namespace {

// One signal per name, made on first use; never removed, so a handle outliving a post is harmless.
Signal<WorkbookSession*>& signal(std::string_view name) {
    static std::map<std::string, std::unique_ptr<Signal<WorkbookSession*>>, std::less<>> signals;
    auto it = signals.find(name);
    if (it == signals.end())
        it = signals.emplace(std::string(name), std::make_unique<Signal<WorkbookSession*>>()).first;
    return *it->second;
}

}  // namespace

void post(std::string_view name, WorkbookSession* session) { signal(name).emit(session); }

Subscription observe(std::string name, std::function<void(WorkbookSession*)> observer) {
    return signal(name).subscribe([observer = std::move(observer)](WorkbookSession* const& s) { observer(s); });
}

}  // namespace DiduzUI::WindowNotifications
