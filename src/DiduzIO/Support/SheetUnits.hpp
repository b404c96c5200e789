#pragma once

// Column widths in characters and points, the interchange format's default sizes, and paper sizes.
//
// A column width in an XLSX file counts characters of the maximum digit width (MDW): the widest of the
// digits 0-9 of the workbook's default font on a 96 dpi screen. The file format turns a stored width w
// into pixels as ((256 w + trunc(128 / MDW)) / 256) × MDW: the characters plus a little padding.
// Calibri 11 and Arial 10, the defaults of most files, have digits 7.43 and 7.42 pixels wide.
//
// The grid lays text out with unhinted metrics, so a digit takes its exact advance, not a whole number
// of pixels: the widths use that advance as MDW, so that a column of 10 characters holds ten digits of
// the default font, and a file shows at the widths the other spreadsheet on this desktop gives it (it
// measures characters the same way). The final truncation to whole pixels of the format's rule is left
// out: the grid places columns at fractional pixels anyway (points × dpi / 72), and without it every
// width survives a save and a read unchanged.
//
// The default column of a sheet that gives only `baseColWidth` is a rule in whole pixels (see
// defaultColumnPoints), with the MDW rounded to whole pixels.

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

namespace DiduzIO::SheetUnits {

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

/// Points per width unit for a workbook whose default font is `fontName` at `sizePoints`: what one more
/// character adds to a column (the padding is not counted).
inline double pointsPerCharacter(std::string_view fontName, double sizePoints) {
    return digitWidth(fontName, sizePoints) * 0.75;
}

/// The points (at 100 % zoom) of a column whose stored XLSX width is `width` characters of digits
/// `mdw` pixels wide (see above). 0 for a width that is not positive; rounded to 4 decimals.
inline double columnPoints(double width, double mdw) {
    if (!(width > 0)) return 0;
    const double pixels = (256 * width + std::trunc(128 / mdw)) / 256 * mdw;
    return std::round(pixels * 0.75 * 10'000.0) / 10'000.0;
}

/// The stored XLSX width of a column `points` wide: the inverse of columnPoints, so that a width
/// written and read again is the same (to 4 decimals of a point). Of the widths that read back as these
/// points, the one with the fewest decimals is written, so a width read from a file ("20", "8.43") is
/// written back as it stood rather than as the inverse's last digits (19.99999389…). 0 for a column
/// narrower than the padding.
inline double columnWidthForPoints(double points, double mdw) {
    const double width = (points / 0.75 * 256 / mdw - std::trunc(128 / mdw)) / 256;
    if (!(width > 0)) return 0;
    double scale = 1;
    for (int decimals = 0; decimals <= 12; ++decimals, scale *= 10) {
        const double shorter = std::round(width * scale) / scale;
        if (shorter > 0 && columnPoints(shorter, mdw) == points) return shorter;
    }
    return width;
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

}  // namespace DiduzIO::SheetUnits
