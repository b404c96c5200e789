#pragma once

// Column widths in characters and points, the interchange format's default sizes, and paper sizes.
//
// A column width in an XLSX file counts characters; one character is 5.25 points (7 pixels at 96 dpi,
// the widest digit of Calibri 11 and Arial 10), whatever the workbook's font, so a width read and
// written again is the same number: 20 characters are 105 points, and 105 points are written as 20.
//
// The default column of a sheet that gives only `baseColWidth` is a rule in whole pixels (see
// defaultColumnPoints).

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

namespace DiduzIO::SheetUnits {

// Points per character of the common default fonts (MDW 7).
inline constexpr double pointsPerColumnUnit = 5.25;
inline constexpr double excelDefaultColumnWidthPoints = 48.0;
// The width in characters a file's columns are compared with when the sheet states no default.
inline constexpr double excelDefaultColumnWidthUnits = 9.140625;
inline constexpr double excelDefaultRowHeightPoints = 15.0;

struct Paper {
    int code;
    std::string_view name;
    double w;
    double h;
};

const std::vector<Paper>& papers();

/// The family a workbook's default font `name` is drawn in, which a file written for another program
/// names so that it draws, and counts column widths in, the font this desktop's grid shows: the desktop's
/// sans-serif family (fontconfig) for the system face (DiduzCore::Workbook::nativeDefaultFontName), which
/// no Linux desktop has under that name; any other name unchanged.
std::string drawnFontFamily(std::string_view name);

/// The maximum digit width in pixels at 96 dpi of `fontName` at `sizePoints`, from the digit advance of
/// the font or of its metric-compatible twin (Arial and Liberation Sans, Calibri and Carlito, ...), so
/// that it does not depend on the fonts of this machine. Names are matched without regard to case; an
/// unknown font is taken to be as wide as Calibri. A size that is not finite and positive counts as 11.
/// At least 1.
int maximumDigitWidth(std::string_view fontName, double sizePoints);

/// The advance of the widest digit of `fontName` at `sizePoints` in pixels at 96 dpi, unrounded; the
/// same font table and rules for odd sizes as maximumDigitWidth. At least 0.5.
double digitWidth(std::string_view fontName, double sizePoints);

/// The width in points of a sheet's default column when the file gives only `baseColWidth` characters
/// (8 when absent): the characters plus 5 pixels of padding, rounded up to a multiple of 8 pixels.
inline double defaultColumnPoints(double baseColWidth) {
    const double mdw = pointsPerColumnUnit / 0.75;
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

}  // namespace DiduzIO::SheetUnits
