#pragma once

// How a series looks, and the trend line and error bars it may carry.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "DiduzCharts/Model/DataRef.hpp"
#include "DiduzCharts/Model/EnumNames.hpp"
#include "DiduzCore/Model/RGBA.hpp"

namespace DiduzCharts {

using DiduzCore::RGBA;

enum class LineDash { solid, dash, dot, dashDot };
enum class MarkerShape { automatic, none, circle, square, diamond, triangle, cross, plus };
enum class TrendlineKind { linear, polynomial, exponential, logarithmic, power, movingAverage };
enum class ErrorBarKind { fixed, percent, stddev, stderr_, custom };
enum class ErrorBarDirection { both, plus, minus };

template <>
struct EnumNames<LineDash> {
    static constexpr std::array<std::string_view, 4> names{"solid", "dash", "dot", "dashDot"};
    static constexpr std::string_view typeName = "LineDash";
};
template <>
struct EnumNames<MarkerShape> {
    static constexpr std::array<std::string_view, 8> names{"automatic", "none",     "circle", "square",
                                                           "diamond",   "triangle", "cross",  "plus"};
    static constexpr std::string_view typeName = "MarkerShape";
};
template <>
struct EnumNames<TrendlineKind> {
    static constexpr std::array<std::string_view, 6> names{"linear",      "polynomial", "exponential",
                                                           "logarithmic", "power",      "movingAverage"};
    static constexpr std::string_view typeName = "TrendlineKind";
};
// `stderr` is a macro of <cstdio>, hence the case's trailing underscore; its stored name is "stderr".
template <>
struct EnumNames<ErrorBarKind> {
    static constexpr std::array<std::string_view, 5> names{"fixed", "percent", "stddev", "stderr", "custom"};
    static constexpr std::string_view typeName = "ErrorBarKind";
};
template <>
struct EnumNames<ErrorBarDirection> {
    static constexpr std::array<std::string_view, 3> names{"both", "plus", "minus"};
    static constexpr std::string_view typeName = "ErrorBarDirection";
};

// The dash pattern for a line of width w (raised to 0.5 when thinner, NaN included): alternating
// drawn and skipped lengths in points, starting with a drawn one; empty for a solid line.
std::vector<double> pattern(LineDash dash, double lineWidth);

struct SeriesStyle {
    std::optional<RGBA> color;         // absent: the theme's palette colour for the series
    std::optional<double> lineWidth;   // absent: the theme's lineWidth
    LineDash dash = LineDash::solid;
    MarkerShape marker = MarkerShape::automatic;
    std::optional<double> markerSize;  // absent: the theme's markerSize
    std::optional<double> fillOpacity; // absent: the mark's own default

    auto fields() const { return std::tie(color, lineWidth, dash, marker, markerSize, fillOpacity); }
    friend bool operator==(const SeriesStyle& a, const SeriesStyle& b);
    std::size_t hash() const;
    nlohmann::ordered_json toJSON() const;
    static SeriesStyle fromJSON(const nlohmann::ordered_json& j, std::string_view path = {});
};

struct TrendlineSpec {
    TrendlineKind kind = TrendlineKind::linear;
    std::int64_t order = 2;   // polynomial degree
    std::int64_t period = 3;  // points averaged by movingAverage (drawn as at least 2)
    bool showEquation = false;
    bool showR2 = false;
    std::optional<RGBA> color;  // absent: derived from the series colour
    double lineWidth = 1.25;
    LineDash dash = LineDash::dash;

    static TrendlineSpec make(TrendlineKind kind, std::int64_t order = 2, std::int64_t period = 3,
                              bool showEquation = false, bool showR2 = false);
    static TrendlineSpec linear(bool showEquation = false, bool showR2 = false);
    static TrendlineSpec polynomial(std::int64_t order, bool showEquation = false, bool showR2 = false);
    static TrendlineSpec movingAverage(std::int64_t period);

    auto fields() const { return std::tie(kind, order, period, showEquation, showR2, color, lineWidth, dash); }
    friend bool operator==(const TrendlineSpec& a, const TrendlineSpec& b);
    std::size_t hash() const;
    nlohmann::ordered_json toJSON() const;
    static TrendlineSpec fromJSON(const nlohmann::ordered_json& j, std::string_view path = {});
};

struct ErrorBarSpec {
    ErrorBarKind kind = ErrorBarKind::fixed;
    double value = 1.0;             // amount, percentage or multiplier (unused by custom)
    std::optional<DataRef> plus;    // custom: lengths above each point
    std::optional<DataRef> minus;   // custom: lengths below; absent means those of plus
    ErrorBarDirection direction = ErrorBarDirection::both;
    double capWidth = 5.0;          // points, centred on the bar

    auto fields() const { return std::tie(kind, value, plus, minus, direction, capWidth); }
    friend bool operator==(const ErrorBarSpec& a, const ErrorBarSpec& b);
    std::size_t hash() const;
    nlohmann::ordered_json toJSON() const;
    static ErrorBarSpec fromJSON(const nlohmann::ordered_json& j, std::string_view path = {});
};

}  // namespace DiduzCharts
