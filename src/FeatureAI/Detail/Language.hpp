#pragma once

// Whether the application speaks French to the user: the first language of LANGUAGE, else the locale
// of LC_ALL, LC_MESSAGES or LANG, begins with "fr".

#include <cstdlib>
#include <string_view>

namespace FeatureAI::Detail {

inline bool prefersFrench() {
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        if (v && *v) return std::string_view(v).starts_with("fr");
    }
    return false;
}

}  // namespace FeatureAI::Detail
