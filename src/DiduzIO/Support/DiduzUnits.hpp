#pragma once

// Column widths in characters and points, the interchange format's default sizes, and paper sizes.

#include <cmath>
#include <string_view>
#include <vector>

namespace DiduzIO::DiduzUnits {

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

inline double columnWidth(double fromPoints) {
    return fromPoints / pointsPerColumnUnit;
}
// Width times 5.25, rounded half away from zero to 4 decimals.
inline double points(double fromColumnWidth) {
    return std::round(fromColumnWidth * pointsPerColumnUnit * 10'000.0) / 10'000.0;
}

}  // namespace DiduzIO::DiduzUnits
