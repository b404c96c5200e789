#pragma once

// The look of a chart: its typography, series palette, colours and line sizes, the ten built-in
// themes, light and dark variants, and the series-colour rule. Plain values; nothing is validated.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "DiduzCharts/Model/EnumNames.hpp"
#include "DiduzCore/Model/RGBA.hpp"

namespace DiduzCharts {

using DiduzCore::RGBA;

enum class FontWeight { regular, medium, semibold, bold };
enum class GridStyle { solid, dashed, dotted, none };  // none: no gridlines

template <>
struct EnumNames<FontWeight> {
    static constexpr std::array<std::string_view, 4> names{"regular", "medium", "semibold", "bold"};
    static constexpr std::string_view typeName = "FontWeight";
};
template <>
struct EnumNames<GridStyle> {
    static constexpr std::array<std::string_view, 4> names{"solid", "dashed", "dotted", "none"};
    static constexpr std::string_view typeName = "GridStyle";
};

// Font sizes in points.
struct ChartTypography {
    std::string family = "Helvetica Neue";
    double title = 15;
    double subtitle = 11;
    double axisTitle = 10.5;
    double tickLabel = 9.5;  // the base size of scaled(to:)
    double legend = 10;
    double dataLabel = 8.5;
    double annotation = 9.5;
    double panelLabel = 12;
    FontWeight titleWeight = FontWeight::semibold;

    ChartTypography() = default;
    // The default sizes and weight with `family`, scaled to `base`.
    ChartTypography(std::string family, double base);

    // Every size multiplied by size / tickLabel, and tickLabel exactly `size`. A tick-label size of
    // 0 gives non-finite sizes; renderers treat those as their defaults.
    ChartTypography scaled(double size) const;

    auto fields() const {
        return std::tie(family, title, subtitle, axisTitle, tickLabel, legend, dataLabel, annotation, panelLabel,
                        titleWeight);
    }
    friend bool operator==(const ChartTypography& a, const ChartTypography& b);
    std::size_t hash() const;

    // Every member is written and required.
    nlohmann::ordered_json toJSON() const;
    static ChartTypography fromJSON(const nlohmann::ordered_json& j, std::string_view path = {});
};

// Widths and lengths in points.
struct ChartTheme {
    std::string name;  // the key of named(); its " Dark" suffix drives variant()
    bool isDark = false;
    ChartTypography fonts;
    std::vector<RGBA> palette;
    RGBA background;
    std::optional<RGBA> plotBackground;
    RGBA textColor;
    RGBA secondaryTextColor;
    RGBA axisColor;
    RGBA gridColor;
    GridStyle gridStyle = GridStyle::solid;
    double gridWidth = 0;
    double axisWidth = 0;
    bool valueAxisLine = false;
    double tickLength = 0;
    bool plotFrame = false;
    double lineWidth = 0;
    double markerSize = 0;
    RGBA positiveColor;
    RGBA negativeColor;
    RGBA neutralColor;  // also the default colour of annotations
    std::optional<double> padding;

    // Built-in themes, each built once on first use.
    static const ChartTheme& light();
    static const ChartTheme& dark();
    static const ChartTheme& okabeIto();
    static const ChartTheme& okabeItoDark();
    static const ChartTheme& publication();
    static const ChartTheme& minimal();
    static const ChartTheme& financial();
    static const ChartTheme& presentation();
    static const ChartTheme& presentationDark();
    static const ChartTheme& monochrome();
    // Light, Dark, Okabe–Ito, Okabe–Ito Dark, Publication, Minimal, Financial, Presentation,
    // Presentation Dark, Monochrome.
    static const std::vector<ChartTheme>& presets();
    // The first preset whose name equals `text` ignoring ASCII letter case; nothing otherwise.
    static std::optional<ChartTheme> named(std::string_view text);

    // This theme adapted to a dark (true) or light (false) appearance; unchanged when isDark
    // already matches.
    ChartTheme variant(bool dark) const;
    // The palette colour for a series index: indexes cycle, negative ones count from the end;
    // #2E6FDB for an empty palette.
    RGBA color(std::int64_t index) const;

    auto fields() const {
        return std::tie(name, isDark, fonts, palette, background, plotBackground, textColor, secondaryTextColor,
                        axisColor, gridColor, gridStyle, gridWidth, axisWidth, valueAxisLine, tickLength, plotFrame,
                        lineWidth, markerSize, positiveColor, negativeColor, neutralColor, padding);
    }
    friend bool operator==(const ChartTheme& a, const ChartTheme& b);
    std::size_t hash() const;

    // Every member is written except an absent plotBackground or padding; those two are the only
    // optional members when reading.
    nlohmann::ordered_json toJSON() const;
    static ChartTheme fromJSON(const nlohmann::ordered_json& j, std::string_view path = {});
};

}  // namespace DiduzCharts
