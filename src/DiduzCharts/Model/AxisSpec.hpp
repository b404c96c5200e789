#pragma once

// The stored settings of a chart's axes and legend. Values are kept as given (a negative
// minorTicks or min above max included); the axis layout decides what to make of them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include <nlohmann/json.hpp>

#include "DiduzCharts/Model/EnumNames.hpp"

namespace DiduzCharts {

enum class AxisScale { linear, log10, log2, date };

template <>
struct EnumNames<AxisScale> {
    static constexpr std::array<std::string_view, 4> names{"linear", "log10", "log2", "date"};
    static constexpr std::string_view typeName = "AxisScale";
};

constexpr bool isLog(AxisScale s) { return s == AxisScale::log10 || s == AxisScale::log2; }

enum class LegendPosition {
    automatic,
    none,
    top,
    bottom,
    left,
    right,
    insideTopLeft,
    insideTopRight,
    insideBottomLeft,
    insideBottomRight,
};

template <>
struct EnumNames<LegendPosition> {
    static constexpr std::array<std::string_view, 10> names{
        "automatic",     "none",           "top",           "bottom",           "left",
        "right",         "insideTopLeft",  "insideTopRight", "insideBottomLeft", "insideBottomRight"};
    static constexpr std::string_view typeName = "LegendPosition";
};

constexpr bool isInside(LegendPosition p) {
    return p == LegendPosition::insideTopLeft || p == LegendPosition::insideTopRight ||
           p == LegendPosition::insideBottomLeft || p == LegendPosition::insideBottomRight;
}

struct AxisSpec {
    std::string title;
    std::string unit;                  // shown after the title, see displayTitle()
    std::optional<double> min;         // absent: from the data
    std::optional<double> max;
    std::optional<double> majorStep;   // absent: automatic
    std::int64_t minorTicks = 0;       // minor ticks between two major ticks
    AxisScale scale = AxisScale::linear;
    std::string numberFormat;          // empty: automatic formatting
    bool gridlines = true;
    bool minorGridlines = false;
    bool reversed = false;
    std::optional<double> labelRotation;  // degrees; absent: automatic
    bool visible = true;
    std::optional<bool> includeZero;   // absent: the axis layout chooses

    // "title (unit)", or whichever of the two is not empty.
    std::string displayTitle() const;

    auto fields() const {
        return std::tie(title, unit, min, max, majorStep, minorTicks, scale, numberFormat, gridlines, minorGridlines,
                        reversed, labelRotation, visible, includeZero);
    }
    friend bool operator==(const AxisSpec& a, const AxisSpec& b);
    std::size_t hash() const;
    // Absent optional members are left out; they are the only members a reader does not require.
    nlohmann::ordered_json toJSON() const;
    static AxisSpec fromJSON(const nlohmann::ordered_json& j, std::string_view path = {});
};

struct LegendSpec {
    LegendPosition position = LegendPosition::automatic;
    bool showForSingleSeries = false;

    friend bool operator==(const LegendSpec&, const LegendSpec&) = default;
    std::size_t hash() const;
    nlohmann::ordered_json toJSON() const;
    static LegendSpec fromJSON(const nlohmann::ordered_json& j, std::string_view path = {});
};

}  // namespace DiduzCharts
