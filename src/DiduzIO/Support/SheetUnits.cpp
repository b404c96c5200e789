#include "DiduzIO/Support/SheetUnits.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "DiduzCore/Model/Workbook.hpp"
#include "Platform/DesktopFonts.hpp"

namespace DiduzIO::SheetUnits {

namespace {

struct DigitAdvance {
    std::string_view family;  // lower case
    double em;                // advance of the widest digit, in ems
};

// Digit advances read from the fonts' horizontal metrics. Metric-compatible families share a row's
// value: Liberation Sans, Arimo and Nimbus Sans are Arial's and Helvetica's widths, Carlito is
// Calibri's, Caladea is Cambria's, Liberation Serif and Tinos are Times New Roman's, Liberation Mono and
// Cousine are Courier New's.
constexpr std::array kDigitAdvances = {
    DigitAdvance{"arial", 1139.0 / 2048},           DigitAdvance{"helvetica", 1139.0 / 2048},
    DigitAdvance{"helvetica neue", 1139.0 / 2048},  DigitAdvance{"liberation sans", 1139.0 / 2048},
    DigitAdvance{"arimo", 1139.0 / 2048},           DigitAdvance{"nimbus sans", 1139.0 / 2048},
    DigitAdvance{"calibri", 1038.0 / 2048},         DigitAdvance{"carlito", 1038.0 / 2048},
    DigitAdvance{"cambria", 0.517},                 DigitAdvance{"caladea", 0.517},
    DigitAdvance{"times new roman", 1024.0 / 2048}, DigitAdvance{"times", 1024.0 / 2048},
    DigitAdvance{"liberation serif", 1024.0 / 2048}, DigitAdvance{"tinos", 1024.0 / 2048},
    DigitAdvance{"nimbus roman", 1024.0 / 2048},    DigitAdvance{"courier new", 1229.0 / 2048},
    DigitAdvance{"courier", 1229.0 / 2048},         DigitAdvance{"liberation mono", 1229.0 / 2048},
    DigitAdvance{"cousine", 1229.0 / 2048},         DigitAdvance{"dejavu sans", 1303.0 / 2048},
    DigitAdvance{"dejavu serif", 1303.0 / 2048},    DigitAdvance{"dejavu sans mono", 1233.0 / 2048},
    DigitAdvance{"noto sans", 0.572},               DigitAdvance{"noto serif", 0.559},
};

constexpr double kCalibriDigit = 1038.0 / 2048;

}  // namespace

std::string drawnFontFamily(std::string_view name) {
    if (name == DiduzCore::Workbook::nativeDefaultFontName) return Platform::desktopSansFamily();
    return std::string(name);
}

double digitWidth(std::string_view fontName, double sizePoints) {
    std::string key(fontName);
    std::ranges::transform(key, key.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    double em = kCalibriDigit;
    for (const auto& row : kDigitAdvances)
        if (row.family == key) em = row.em;
    const double size = std::isfinite(sizePoints) && sizePoints > 0 ? std::min(sizePoints, 409.0) : 11.0;
    return std::max(0.5, size * 96.0 / 72.0 * em);
}

int maximumDigitWidth(std::string_view fontName, double sizePoints) {
    return std::max(1, static_cast<int>(std::lround(digitWidth(fontName, sizePoints))));
}

const std::vector<Paper>& papers() {
    static const std::vector<Paper> table = {
        {1, "Letter", 612, 792},    {3, "Tabloid", 792, 1224},  {5, "Legal", 612, 1008},
        {7, "Executive", 522, 756}, {8, "A3", 841.89, 1190.55}, {9, "A4", 595.28, 841.89},
        {11, "A5", 419.53, 595.28}, {12, "B4", 728.5, 1031.81}, {13, "B5", 515.91, 728.5},
    };
    return table;
}

}  // namespace DiduzIO::SheetUnits
