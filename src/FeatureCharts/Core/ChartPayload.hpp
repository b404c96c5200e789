#pragma once

// The stored content of a chart object: the chart definition as JSON, optionally opened by a fixed
// marker saying that the chart keeps its own theme in dark and light appearance (a pinned theme). Every
// reader and writer of chart objects goes through here. Also the kinds' names and symbols and the seven
// families the picker and the insert actions group them in. Pure functions, any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzCharts/Figure/FigureSpec.hpp"
#include "DiduzCharts/Model/ChartSpec.hpp"
#include "DiduzCore/Model/SheetObject.hpp"

namespace FeatureCharts {

using DiduzCharts::ChartKind;
using DiduzCharts::ChartSpec;
using DiduzCharts::FigureSpec;

struct ChartValue {
    ChartSpec spec;
    bool pinTheme = false;

    // The theme to draw with: the stored one when pinned, else its variant for the appearance; in dark
    // appearance the built-in dark background becomes #171B2B with grid colour #2A3047.
    DiduzCharts::ChartTheme effectiveTheme(bool dark) const;
    // The spec with that theme.
    ChartSpec resolved(bool dark) const;
    friend bool operator==(const ChartValue&, const ChartValue&) = default;
};

enum class ChartFamily { comparison, trend, distribution, relationship, composition, financial, matrix };

inline constexpr std::array<ChartFamily, 7> allFamilies{ChartFamily::comparison,   ChartFamily::trend,
                                                        ChartFamily::distribution, ChartFamily::relationship,
                                                        ChartFamily::composition,  ChartFamily::financial,
                                                        ChartFamily::matrix};
std::string_view toString(ChartFamily family);  // "comparison", ...
std::optional<ChartFamily> chartFamilyFromString(std::string_view raw);  // exact
std::string_view title(ChartFamily family);       // "Comparison", ..., "Matrix & Surface"
const std::vector<ChartKind>& kinds(ChartFamily family);

namespace ChartPayload {

inline constexpr std::string_view pinPrefix = "{\"zelkPinTheme\":true,";

// Nothing when the definition cannot be encoded.
std::optional<std::vector<std::uint8_t>> encode(const ChartValue& value);
// Nothing when the bytes are not a chart definition.
std::optional<ChartValue> decode(const std::vector<std::uint8_t>& payload);
std::optional<ChartValue> decode(std::string_view payload);
// Only objects of kind exactly "chart" (resp. "figure").
std::optional<ChartValue> chart(const DiduzCore::SheetObject& object);
std::optional<FigureSpec> figure(const DiduzCore::SheetObject& object);
// The title when it is not empty, else the kind's name.
std::string name(const ChartSpec& spec);
std::string_view kindName(ChartKind kind);
std::string_view kindSymbol(ChartKind kind);

}  // namespace ChartPayload

}  // namespace FeatureCharts
