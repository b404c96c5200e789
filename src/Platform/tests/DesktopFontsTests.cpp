// The families fontconfig chooses for generic faces and for fonts this machine lacks, under the tests' own
// font configuration (DejaVu, Liberation and the Crosextra fonts, with Debian's default rules).

#include <gtest/gtest.h>

#include "Platform/DesktopFonts.hpp"

namespace {

TEST(DesktopFonts, GenericFacesAndMissingFontsMatchInstalledFamilies) {
    EXPECT_EQ(Platform::desktopSansFamily(), "DejaVu Sans");
    EXPECT_EQ(Platform::desktopMonospaceFamily(), "DejaVu Sans Mono");
    const struct {
        const char* pattern;
        const char* family;
    } cases[] = {
        {"serif", "DejaVu Serif"},
        {"Arial", "Liberation Sans"},  // metric-compatible twins stand in for the fonts files name
        {"Calibri", "Carlito"},
        {"Times New Roman", "Liberation Serif"},
        {"Helvetica Neue", "DejaVu Sans"},  // no twin: the sans-serif default
    };
    for (const auto& c : cases) EXPECT_EQ(Platform::matchedFamily(c.pattern, "fallback"), c.family) << c.pattern;
}

}  // namespace
