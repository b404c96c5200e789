/*
 * Asks fontconfig for the best match to a pattern and keeps the caller's fallback when that yields
 * no name; each desktop function caches its answer in a static.
 */
#include "Platform/DesktopFonts.hpp"

#include <fontconfig/fontconfig.h>

namespace Platform {

std::string matchedFamily(const char* pattern, std::string_view fallback) {
    std::string family(fallback);
    FcPattern* wanted = FcNameParse(reinterpret_cast<const FcChar8*>(pattern));
    if (!wanted) return family;
    // Both substitutions must precede FcFontMatch, which expects the pattern completed.
    FcConfigSubstitute(nullptr, wanted, FcMatchPattern);
    FcDefaultSubstitute(wanted);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(nullptr, wanted, &result)) {
        FcChar8* name = nullptr;
        // The string belongs to `match`, so it is copied before the pattern is destroyed.
        if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch && name && *name)
            family = reinterpret_cast<const char*>(name);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(wanted);
    return family;
}

const std::string& desktopSansFamily() {
    static const std::string family = matchedFamily("sans-serif", "Liberation Sans");
    return family;
}

const std::string& desktopMonospaceFamily() {
    static const std::string family = matchedFamily("monospace", "Liberation Mono");
    return family;
}

}  // namespace Platform
