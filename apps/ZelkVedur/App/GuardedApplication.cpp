#include "App/GuardedApplication.hpp"

#include <cstdio>
#include <exception>

namespace ZelkVedur {

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        report(e.what());
    } catch (...) {
        report("an unknown error");
    }
    return true;  // the event was dealt with: its handler failed and the failure was reported
}

void GuardedApplication::report(const std::string& what) noexcept {
    std::fprintf(stderr, "ZelkVedur: an action failed: %s\n", what.c_str());
    if (!onFailure) return;
    try {
        onFailure(what);
    } catch (...) {
        // Reporting must not fail the event loop in its turn.
    }
}

}  // namespace ZelkVedur
