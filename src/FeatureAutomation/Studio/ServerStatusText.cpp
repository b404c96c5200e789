/*
 * Maps each kind of API state to the label that shows it. The running case returns early because
 * its spoken value differs from its text; the other kinds leave the switch and share the last
 * step, which copies the text as the spoken value.
 */
#include "FeatureAutomation/Studio/ServerStatusText.hpp"

namespace FeatureAutomation {

ServerStatusLook serverStatusLook(const DiduzAPIHost::ServiceStatus& status) {
    using Kind = DiduzAPIHost::ServiceStatus::Kind;
    using Tone = ServerStatusLook::Tone;
    ServerStatusLook look;
    switch (status.kind) {
        case Kind::running:
            look = {"127.0.0.1:" + std::to_string(status.port), Tone::success, "circle.fill", true, {}, true};
            // Reads look.text, so it has to follow the assignment of the whole struct.
            look.accessibilityValue = "Running on " + look.text;
            return look;
        case Kind::starting: look = {"Starting\u2026", Tone::warning, "circle.dotted", false, {}, true}; break;
        case Kind::stopped: look = {"API off", Tone::tertiary, "circle", false, {}, false}; break;
        case Kind::failed:
            // The message of another failure is the settings page's to show; the label stays short.
            look = {status.portInUse ? "Port " + std::to_string(status.port) + " is in use" : std::string("API failed"), Tone::danger,
                    "exclamationmark.triangle.fill", false, {}, false};
            break;
    }
    look.accessibilityValue = look.text;
    return look;
}

}  // namespace FeatureAutomation
