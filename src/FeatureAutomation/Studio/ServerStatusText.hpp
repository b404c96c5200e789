#pragma once

// What the studio's server status label says about the API's state: its text, its tone, its symbol and
// the value a screen reader hears. The studio's tab bar and the API settings page show the same label.

#include <string>

#include "DiduzAPIHost/AutomationAPIService.hpp"

namespace FeatureAutomation {

struct ServerStatusLook {
    enum class Tone : std::uint8_t { success, warning, tertiary, danger };
    std::string text;              // "127.0.0.1:47821", "Starting…", "API off", "Port 8080 is in use", "API failed"
    Tone tone = Tone::tertiary;
    std::string symbol;            // the symbol name
    bool monospaced = false;       // only the running address
    std::string accessibilityValue;  // "Running on 127.0.0.1:47821" while running, else the text
    bool offersKillSwitch = false;   // while starting or running
};

ServerStatusLook serverStatusLook(const DiduzAPIHost::ServiceStatus& status);

}  // namespace FeatureAutomation
