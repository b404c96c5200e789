/*
 * Keeps the settings in memory as a copy of the user defaults: the constructor fills the fields
 * from the store, and from then on the setters are what change them. The two enumerated settings
 * travel as text, translated through name tables that are indexed by the enumerator's value. The
 * setters share one order: update the field, write the store, then emit. An observer that reads a
 * setting back while handling the signal therefore finds the new value.
 */
#include "Shell/AppSettings.hpp"

#include <algorithm>
#include <array>

#include "Platform/UserDefaults.hpp"

namespace ZelkVedur {

namespace {

// The position in each table is the enumerator's numeric value, so the order must follow the
// enum's declaration: separatorNames[1] is "comma" because Separators::comma is 1. The texts are
// also the stored form, so changing one makes settings saved under the old text read as the
// default.
constexpr std::array<std::string_view, 3> separatorNames{"automatic", "comma", "semicolon"};
constexpr std::array<std::string_view, 3> appearanceNames{"system", "light", "dark"};

// Casts the index of the matching name back to the enumerator. The comparison is exact, so "dark"
// gives index 2 and Appearance::dark, while "Dark" gives nothing.
template <class E, std::size_t N>
std::optional<E> fromNames(const std::array<std::string_view, N>& names, std::string_view raw) {
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == raw) return static_cast<E>(i);
    return std::nullopt;
}

}  // namespace

// at() throws for a value outside the enumerators instead of reading past the table.
std::string_view toString(AppSettings::Separators value) { return separatorNames.at(static_cast<std::size_t>(value)); }
std::string_view toString(AppSettings::Appearance value) { return appearanceNames.at(static_cast<std::size_t>(value)); }
std::optional<AppSettings::Separators> separatorsFromString(std::string_view raw) {
    return fromNames<AppSettings::Separators>(separatorNames, raw);
}
std::optional<AppSettings::Appearance> appearanceFromString(std::string_view raw) {
    return fromNames<AppSettings::Appearance>(appearanceNames, raw);
}

AppSettings& AppSettings::shared() {
    static AppSettings settings(Platform::UserDefaults::shared());
    return settings;
}

AppSettings::AppSettings(Platform::UserDefaults& store) : store_(store) {
    // A missing key leaves the member's initial value in place; a text that is present but unknown
    // goes through value_or. Both end at automatic.
    if (auto raw = store_.getString(separatorsKey)) separators_ = separatorsFromString(*raw).value_or(Separators::automatic);
    if (auto raw = store_.getString(appearanceKey)) appearance_ = appearanceFromString(*raw).value_or(Appearance::system);
    showWelcome_ = store_.getBool(showWelcomeKey).value_or(true);
    calcThreshold_ = store_.getInt(calcThresholdKey).value_or(20000);
    // A stored 500 is held as 200 and a stored 10 as 75; the store itself keeps its number. The
    // explicit type lets the int literals mix with the stored 64-bit value.
    defaultZoom_ = std::clamp<std::int64_t>(store_.getInt(defaultZoomKey).value_or(100), 75, 200);
    systemAutomation_ = store_.getBool(systemAutomationKey).value_or(false);
}

namespace {
// Compares before assigning, since afterwards the old value is gone and no setter could tell
// whether to emit.
template <class T>
bool assign(T& held, T value) {
    const bool differs = held != value;
    held = value;
    return differs;
}
}  // namespace

void AppSettings::setSeparators(Separators value) {
    const bool differs = assign(separators_, value);
    store_.setString(separatorsKey, toString(value));
    if (differs) changed.emit();
}

void AppSettings::setAppearance(Appearance value) {
    const bool differs = assign(appearance_, value);
    store_.setString(appearanceKey, toString(value));
    // An empty std::function throws when called, hence the test. The hook runs even for an
    // unchanged value, and before the signal, so observers are told after it has returned.
    if (applyAppearance) applyAppearance(value);
    if (differs) changed.emit();
}

void AppSettings::setShowWelcomeAtLaunch(bool value) {
    const bool differs = assign(showWelcome_, value);
    store_.setBool(showWelcomeKey, value);
    if (differs) changed.emit();
}

void AppSettings::setBackgroundCalcThreshold(std::int64_t value) {
    const bool differs = assign(calcThreshold_, value);
    store_.setInt(calcThresholdKey, value);
    if (differs) changed.emit();
}

void AppSettings::setDefaultZoomPercent(std::int64_t value) {
    const bool differs = assign(defaultZoom_, value);
    store_.setInt(defaultZoomKey, value);
    if (differs) changed.emit();
}

void AppSettings::setSystemAutomation(bool value) {
    const bool differs = assign(systemAutomation_, value);
    store_.setBool(systemAutomationKey, value);
    if (differs) changed.emit();
}

std::string AppSettings::sessionLocale() const {
    switch (separators_) {
    case Separators::automatic: return {};
    case Separators::comma: return "en_US";
    // Canadian French writes decimals with a comma, which leaves the semicolon to separate
    // arguments.
    case Separators::semicolon: return "fr_CA";
    }
    // Reached only by a value outside the enumerators; without it such a value would run off the
    // end of the function.
    return {};
}

}  // namespace ZelkVedur
