#pragma once

// The user's locale as the environment names it, read one way for every part of the program: LC_ALL,
// then LC_MESSAGES, then LANG, the first that is set and not empty (an empty variable counts as unset).

#include <functional>
#include <string>

#include <unicode/locid.h>

namespace Platform {

// Reads one environment variable; null when it is unset.
using EnvironmentLookup = std::function<const char*(const char*)>;

// The variable's value that names the locale ("fr_FR.UTF-8"); empty when none is set.
std::string userLocaleVariable(const EnvironmentLookup& lookup);
std::string userLocaleVariable();

// That value as an ICU locale: the codeset and modifier dropped ("fr_FR.UTF-8" → fr_FR); "C", "POSIX"
// and no value give en_US_POSIX.
icu::Locale userLocale(const EnvironmentLookup& lookup);
icu::Locale userLocale();

// Makes userLocale() the process's default ICU locale. Call at start-up, before other threads run.
void adoptUserLocale();

}  // namespace Platform
