/*
 * Calls the supplied start-up steps in a fixed order and, separately, decides what a launch
 * without files opens. The welcome choice depends on a process-wide provider slot, empty until
 * filled.
 */
#include "Shell/AppController.hpp"

namespace ZelkVedur {

std::optional<WelcomeProvider>& Welcome::provider() {
    static std::optional<WelcomeProvider> installed;
    return installed;
}

const std::vector<std::string>& AppController::stepOrder() {
    static const std::vector<std::string> order = {"registerFeatures", "installCommandHooks", "installAutomation",
                                                   "installDisplayProvider", "buildMenuBar", "applyAppearance"};
    return order;
}

void AppController::start() {
    // Keep this list in the same order as stepOrder(), which is not consulted here. An unset step
    // is skipped, because calling an empty std::function throws.
    const std::function<void()>* steps[] = {&steps_.registerFeatures,       &steps_.installCommandHooks,
                                            &steps_.installAutomation,      &steps_.installDisplayProvider,
                                            &steps_.buildMenuBar,           &steps_.applyAppearance};
    for (const auto* step : steps)
        if (*step) (*step)();
}

AppController::AtLaunch AppController::untitledDecision(const LaunchOptions& options, bool showWelcome,
                                                        bool welcomeProviderInstalled) {
    // Suppression is tested first and so beats the welcome setting.
    if (options.suppressUntitled() || options.testing) return AtLaunch::nothing;
    if (showWelcome && welcomeProviderInstalled) return AtLaunch::welcome;
    return AtLaunch::untitled;
}

}  // namespace ZelkVedur
