/*
 * Checks which environment variable names the user's locale and which ICU locale comes of it. The
 * environment is passed in as a lookup function, so the tests never touch the variables of the
 * process.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Platform/UserLocale.hpp"

namespace {

struct Case {
    std::map<std::string, std::string> environment;  // a variable absent here is unset
    std::string variable;                            // the value that names the locale
    std::string language;                            // the ICU locale's language
};

TEST(UserLocaleTests, FirstSetAndNonEmptyOfLcAllLcMessagesLang) {
    // An empty variable counts as unset and the search goes on to the next. A set one wins even if
    // it is C, which gives English despite a French LANG; so does having nothing set.
    const Case cases[] = {
        {{}, "", "en"},
        {{{"LANG", "fr_FR.UTF-8"}}, "fr_FR.UTF-8", "fr"},
        {{{"LC_ALL", ""}, {"LANG", "fr_FR.UTF-8"}}, "fr_FR.UTF-8", "fr"},
        {{{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "fr_CA.UTF-8"}}, "fr_CA.UTF-8", "fr"},
        {{{"LC_ALL", "en_GB.UTF-8"}, {"LANG", "fr_FR.UTF-8"}}, "en_GB.UTF-8", "en"},
        {{{"LC_MESSAGES", "fr_BE@euro"}, {"LANG", "en_US.UTF-8"}}, "fr_BE@euro", "fr"},
        {{{"LC_ALL", ""}, {"LC_MESSAGES", "de_DE"}, {"LANG", "fr_FR"}}, "de_DE", "de"},
        {{{"LC_ALL", "C"}, {"LANG", "fr_FR.UTF-8"}}, "C", "en"},
        {{{"LANG", "POSIX"}}, "POSIX", "en"},
        {{{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", ""}}, "", "en"},
        {{{"LANG", "fr"}}, "fr", "fr"},
    };
    for (const auto& c : cases) {
        const Platform::EnvironmentLookup lookup = [&](const char* name) -> const char* {
            const auto it = c.environment.find(name);
            // Null means unset, as with getenv, and differs from an empty value. The pointer stays
            // valid because the map outlives the lookup.
            return it == c.environment.end() ? nullptr : it->second.c_str();
        };
        std::string shown;
        for (const auto& [k, v] : c.environment) shown += k + "=" + v + " ";
        EXPECT_EQ(Platform::userLocaleVariable(lookup), c.variable) << shown;
        EXPECT_STREQ(Platform::userLocale(lookup).getLanguage(), c.language.c_str()) << shown;
    }
    const Platform::EnvironmentLookup canada = [](const char* name) -> const char* {
        // The other variables are set but empty here, so LANG must still be reached.
        return std::string_view(name) == "LANG" ? "fr_CA.UTF-8" : "";
    };
    EXPECT_STREQ(Platform::userLocale(canada).getCountry(), "CA");
}

}  // namespace
