#pragma once

// Column widths in characters and points, the interchange format's default sizes, and paper sizes.
//
// A column width in an XLSX file counts characters of the maximum digit width (MDW): the widest of the
// digits 0-9 of the workbook's default font, in whole pixels on a 96 dpi screen. One character is then
// MDW × 0.75 points. Calibri 11 and Arial 10, the defaults of most files, both have an MDW of 7 pixels,
// so a character is 5.25 points and the default column of 8.43 characters is 64 pixels wide.

#include <cmath>
#include <string_view>
#include <vector>

namespace DiduzIO::DiduzUnits {

// Points per character of the common default fonts (MDW 7).
inline constexpr double pointsPerColumnUnit = 5.25;
inline constexpr double excelDefaultColumnWidthPoints = 48.0;
inline constexpr double excelDefaultRowHeightPoints = 15.0;

struct Paper {
    int code;
    std::string_view name;
    double w;
    double h;
};

const std::vector<Paper>& papers();

/// The maximum digit width in pixels at 96 dpi of `fontName` at `sizePoints`, from the digit advance of
/// the font or of its metric-compatible twin (Arial and Liberation Sans, Calibri and Carlito, ...), so
/// that it does not depend on the fonts of this machine. Names are matched without regard to case; an
/// unknown font is taken to be as wide as Calibri. A size that is not finite and positive counts as 11.
/// At least 1.
int maximumDigitWidth(std::string_view fontName, double sizePoints);

/// Points per width unit for a workbook whose default font is `fontName` at `sizePoints`.
inline double pointsPerCharacter(std::string_view fontName, double sizePoints) {
    return maximumDigitWidth(fontName, sizePoints) * 0.75;
}

/// The width in points of a sheet's default column when the file gives only `baseColWidth` characters
/// (8 when absent): the characters plus 5 pixels of padding, rounded up to a multiple of 8 pixels.
inline double defaultColumnPoints(double baseColWidth, int mdw) {
    const double pixels = std::ceil((baseColWidth * mdw + 5) / 8) * 8;
    return pixels * 0.75;
}

inline double columnWidth(double fromPoints, double perCharacter = pointsPerColumnUnit) {
    return fromPoints / perCharacter;
}
// Width times the points per character, rounded half away from zero to 4 decimals.
inline double points(double fromColumnWidth, double perCharacter = pointsPerColumnUnit) {
    return std::round(fromColumnWidth * perCharacter * 10'000.0) / 10'000.0;
}

}  // namespace DiduzIO::DiduzUnits
