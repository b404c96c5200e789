/*
 * Turns the locale name found in the environment into an ICU locale; the overloads without a
 * parameter pass std::getenv as the lookup.
 */
#include "Platform/UserLocale.hpp"

#include <cstdlib>

namespace Platform {

std::string userLocaleVariable(const EnvironmentLookup& lookup) {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = lookup(name);
        if (value && *value) return value;
    }
    return {};
}

std::string userLocaleVariable() {
    return userLocaleVariable([](const char* name) { return std::getenv(name); });
}

icu::Locale userLocale(const EnvironmentLookup& lookup) {
    std::string name = userLocaleVariable(lookup);
    // Cut before the comparison below, so that "C.UTF-8" becomes "C" and matches; without either
    // character the whole name stays.
    name = name.substr(0, name.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") return icu::Locale("en_US_POSIX");
    icu::Locale locale = icu::Locale::createCanonical(name.c_str());
    return locale.isBogus() ? icu::Locale("en_US_POSIX") : locale;
}

icu::Locale userLocale() {
    return userLocale([](const char* name) { return std::getenv(name); });
}

void adoptUserLocale() {
    // ICU calls do nothing when handed a failure code, so this must start as success.
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(userLocale(), status);
}

}  // namespace Platform
