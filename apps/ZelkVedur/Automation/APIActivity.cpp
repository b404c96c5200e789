/*
 * Turns the API service's last known status into the title, state and detail line that the
 * workspace bar shows; a plain mapping that keeps nothing between calls.
 */
#include "Automation/APIActivity.hpp"

#include <string>

namespace ZelkVedur::Automation {

DiduzUI::WorkspaceActivityStatus apiActivityStatus(const std::optional<DiduzAPIHost::ServiceStatus>& status) {
    using Kind = DiduzAPIHost::ServiceStatus::Kind;
    using DiduzUI::ZELK::ActivityState;
    DiduzUI::WorkspaceActivityStatus out;
    out.title = "API";
    // A missing status becomes a default-made ServiceStatus, so what the bar shows without a
    // service rests on that type's default kind.
    const DiduzAPIHost::ServiceStatus s = status.value_or(DiduzAPIHost::ServiceStatus{});
    switch (s.kind) {
        case Kind::running:
            out.state = ActivityState::idle;
            out.detail = "The local automation API listens on 127.0.0.1:" + std::to_string(s.port) + ".";
            break;
        case Kind::failed:
            out.state = ActivityState::error;
            // The service's own message is shown only when the port is not the cause.
            out.detail = s.portInUse ? "The local automation API could not start: port " + std::to_string(s.port) + " is in use."
                                     : "The local automation API failed: " + s.message;
            break;
        case Kind::starting:
            out.state = ActivityState::idle;
            out.detail = "The local automation API is starting.";
            // Starting and running share the idle state; isBusy and the detail text tell them
            // apart.
            out.isBusy = true;
            break;
        case Kind::stopped:
            out.state = ActivityState::off;
            out.detail = "The local automation API is stopped.";
            break;
    }
    return out;
}

}  // namespace ZelkVedur::Automation
