#pragma once

// The application-wide settings: formula separators, appearance, the welcome window at launch, the
// pending-formula count above which recalculation moves to the background, the default grid zoom, and
// whether other programs may drive the application over D-Bus. One instance for the process
// (shared()), read once from the user defaults when made; tests make their own over a store of theirs.
//
// Reading never goes back to the store. A value of the wrong type, or a text that is not exactly one
// of the known names, reads as the default; the zoom is clamped to 75 ... 200 when read. Setters store
// their value unchanged (no clamping), write it to the store even when it did not change, and tell the
// observers only when it did. The appearance setter also asks the appearance hook to apply it.
//
// Sessions made after a change use the new values; open windows keep theirs. Main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "DiduzUI/Design/Property.hpp"

namespace Platform {
class UserDefaults;
}

namespace ZelkVedur {

class AppSettings {
  public:
    enum class Separators : std::uint8_t { automatic, comma, semicolon };
    enum class Appearance : std::uint8_t { system, light, dark };

    // The keys in the store.
    static constexpr std::string_view separatorsKey = "separators", appearanceKey = "appearance",
                                      showWelcomeKey = "showWelcome", calcThresholdKey = "calcThreshold",
                                      defaultZoomKey = "defaultZoom", systemAutomationKey = "systemAutomation";

    // Over the standard user defaults of the product.
    static AppSettings& shared();
    explicit AppSettings(Platform::UserDefaults& store);

    Separators separators() const { return separators_; }
    Appearance appearance() const { return appearance_; }
    bool showWelcomeAtLaunch() const { return showWelcome_; }
    std::int64_t backgroundCalcThreshold() const { return calcThreshold_; }
    std::int64_t defaultZoomPercent() const { return defaultZoom_; }
    bool systemAutomation() const { return systemAutomation_; }

    void setSeparators(Separators value);
    void setAppearance(Appearance value);
    void setShowWelcomeAtLaunch(bool value);
    void setBackgroundCalcThreshold(std::int64_t value);
    void setDefaultZoomPercent(std::int64_t value);
    void setSystemAutomation(bool value);

    // The ICU locale a new session gets for the separators: "" (the process's), "en_US" or "fr_CA".
    std::string sessionLocale() const;

    // Told after each change that altered a value.
    DiduzUI::Signal<> changed;
    // Applies an appearance to the running application (set by the toolkit layer).
    std::function<void(Appearance)> applyAppearance;

  private:
    Platform::UserDefaults& store_;
    Separators separators_ = Separators::automatic;
    Appearance appearance_ = Appearance::system;
    bool showWelcome_ = true;
    std::int64_t calcThreshold_ = 20000;
    std::int64_t defaultZoom_ = 100;
    bool systemAutomation_ = false;
};

std::string_view toString(AppSettings::Separators value);
std::string_view toString(AppSettings::Appearance value);
std::optional<AppSettings::Separators> separatorsFromString(std::string_view raw);
std::optional<AppSettings::Appearance> appearanceFromString(std::string_view raw);

}  // namespace ZelkVedur
