#pragma once

// A multi-panel figure: charts placed on a grid of a page, sharing a theme and typography. This
// is the stored record and its JSON form; laying figures out and drawing them is separate.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "DiduzCharts/Model/ChartSpec.hpp"
#include "DiduzCharts/Model/EnumNames.hpp"

namespace DiduzCharts {

enum class PanelLabelStyle { none, parenLower, lower, upper, parenUpper };
enum class FigureFormat { pdf, svg, png };

template <>
struct EnumNames<PanelLabelStyle> {
    static constexpr std::array<std::string_view, 5> names{"none", "parenLower", "lower", "upper", "parenUpper"};
    static constexpr std::string_view typeName = "PanelLabelStyle";
};
template <>
struct EnumNames<FigureFormat> {
    static constexpr std::array<std::string_view, 3> names{"pdf", "svg", "png"};
    static constexpr std::string_view typeName = "FigureFormat";
};

// The label of the panel at a zero-based index: letters as in column names (a ... z, aa, ab, ...),
// lower or upper case, with or without parentheses; empty for none (and for a negative index).
std::string panelLabel(PanelLabelStyle style, std::int64_t index);

struct FigureTypography {
    std::string family = "Helvetica Neue";
    double baseSize = 8;  // points
    // The chart typography of every panel: the defaults scaled to the base size, the title at 1.25 × base.
    ChartTypography chartTypography() const;

    friend bool operator==(const FigureTypography& a, const FigureTypography& b);
    std::size_t hash() const;
    nlohmann::ordered_json toJSON() const;
    static FigureTypography fromJSON(const nlohmann::ordered_json& j, std::string_view path = {});
};

struct FigureExportPreset {
    FigureFormat format = FigureFormat::pdf;
    double dpi = 300;
    double scale() const { return dpi / 72; }  // pixels per point of a raster export
    std::string_view fileExtension() const { return EnumNames<FigureFormat>::names[static_cast<std::size_t>(format)]; }

    friend bool operator==(const FigureExportPreset& a, const FigureExportPreset& b);
    std::size_t hash() const;
    nlohmann::ordered_json toJSON() const;
    static FigureExportPreset fromJSON(const nlohmann::ordered_json& j, std::string_view path = {});
};

struct FigurePanel {
    Platform::Uuid id = Platform::Uuid::random();
    ChartSpec chart;
    std::int64_t row = 0;  // positions and spans are stored as given; layout clamps them
    std::int64_t col = 0;
    std::int64_t rowSpan = 1;
    std::int64_t colSpan = 1;
    std::string label;  // empty: the figure's panelLabelStyle supplies one

    auto fields() const { return std::tie(id, chart, row, col, rowSpan, colSpan, label); }
    friend bool operator==(const FigurePanel& a, const FigurePanel& b);
    std::size_t hash() const;
    // Every member is written and required.
    nlohmann::ordered_json toJSON() const;
    static FigurePanel fromJSON(const nlohmann::ordered_json& j, std::string_view path = {});
};

struct FigureSpec {
    static constexpr std::int64_t currentSchema = 1;
    static constexpr std::string_view objectKind = "figure";
    static constexpr double pointsPerMillimetre = 72 / 25.4;

    std::int64_t schema = currentSchema;
    Platform::Uuid id = Platform::Uuid::random();
    std::string title;
    std::vector<FigurePanel> panels;
    std::int64_t rows = 1;
    std::int64_t cols = 1;
    double width = 480;  // points
    double height = 320;
    bool shareX = false;
    bool shareY = false;
    double hGutter = 14;
    double vGutter = 14;
    double margin = 8;
    FigureTypography typography;
    ChartTheme theme = ChartTheme::light();
    PanelLabelStyle panelLabelStyle = PanelLabelStyle::parenLower;
    FigureExportPreset exportPreset;

    double widthMM() const { return width / pointsPerMillimetre; }
    double heightMM() const { return height / pointsPerMillimetre; }
    void setWidthMM(double mm) { width = mm * pointsPerMillimetre; }
    void setHeightMM(double mm) { height = mm * pointsPerMillimetre; }
    // One new panel per chart for the first rows × cols charts, placed row by row; the rest dropped.
    void setPanels(const std::vector<ChartSpec>& charts);
    // The sheet object carrying the figure: named `name`, else the title, else "Figure".
    DiduzCore::SheetObject sheetObject(std::optional<std::string> name, double x, double y) const;
    // The figure stored in `object`; absent unless its kind is exactly "figure" and it decodes.
    static std::optional<FigureSpec> fromSheetObject(const DiduzCore::SheetObject& object);
    // Applies ChartSpec::mapRanges to every panel's chart, in panel order.
    void mapRanges(const ChartSpec::RangeTransform& transform);

    auto fields() const {
        return std::tie(schema, id, title, panels, rows, cols, width, height, shareX, shareY, hGutter, vGutter,
                        margin, typography, theme, panelLabelStyle, exportPreset);
    }
    friend bool operator==(const FigureSpec& a, const FigureSpec& b);
    std::size_t hash() const;
    nlohmann::ordered_json toJSON() const;
    static FigureSpec fromJSON(const nlohmann::ordered_json& j, std::string_view path = {});

    std::string encoded() const;
    // Completed from the default figure (a fresh id each time); panels from the panel template;
    // schema is always currentSchema. Throws DiduzCore::DecodingError.
    static FigureSpec decoded(std::string_view bytes);
};

}  // namespace DiduzCharts
