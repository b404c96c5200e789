/*
 * Declares the choices and numbers that tune how charts are built, together with the text names of
 * the enums and the defaults of a new chart. Each enum has an EnumNames specialization beside it
 * that lists its names in enumerator order. ChartOptions gathers the settings in one flat value
 * with the data label settings nested inside. Its fields() tuple feeds equality and hash, while
 * the JSON functions in the source file walk a separate list of the same members, so the struct,
 * the tuple and that list have to change together.
 */
#pragma once

// The per-kind settings of a chart. A chart of any kind carries all of them and its builders read
// the ones that concern it. Values are stored as given; the clamps the builders apply are theirs.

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

// The enumerators count up from 0 in the order written, and the name tables below follow the same
// order. Insert or move a value in both places at once, or values and names drift apart.
enum class StackMode { grouped, stacked, percent };
enum class ChartOrientation { automatic, vertical, horizontal };
enum class BinRule { auto_, freedmanDiaconis, sturges, scott, fixedCount, fixedWidth };
enum class HistogramNormalization { count, density, probability };
enum class WhiskerRule { tukey, minMax };
enum class QuartileMethod { inclusive, exclusive, averaged, medianUnbiased };
enum class BandwidthRule { silverman, scott, fixed };
enum class ColorMapName { viridis, magma, plasma, inferno, cividis, rdBu, coolwarm, brBG, blues, greys };
enum class PieLabelMode { none, category, value, percent, categoryPercent, categoryValue };
// DataLabelOptions::hash() feeds in this enum's numeric value, so reordering the enumerators
// changes the hashes.
enum class DataLabelPosition { automatic, above, center, insideEnd, outsideEnd };

// These specializations tie an enum to its stored text. The strings end up in saved JSON, so
// renaming one changes the stored form even when the enumerator keeps its name.
template <>
struct EnumNames<StackMode> {
    // The array size is written by hand. Too many names for it fail to compile, but too few
    // compile and leave an empty string_view at the end, so raise the size and add the name
    // together.
    static constexpr std::array<std::string_view, 3> names{"grouped", "stacked", "percent"};
    static constexpr std::string_view typeName = "StackMode";
};
template <>
struct EnumNames<ChartOrientation> {
    static constexpr std::array<std::string_view, 3> names{"automatic", "vertical", "horizontal"};
    static constexpr std::string_view typeName = "ChartOrientation";
};
// `auto` is a keyword, hence the case's trailing underscore; its stored name is "auto".
template <>
struct EnumNames<BinRule> {
    static constexpr std::array<std::string_view, 6> names{"auto",  "freedmanDiaconis", "sturges",
                                                           "scott", "fixedCount",       "fixedWidth"};
    static constexpr std::string_view typeName = "BinRule";
};
template <>
struct EnumNames<HistogramNormalization> {
    // "density" also appears as a chart kind and "percent" in more than one table; this does no
    // harm, since each enum has its own table.
    static constexpr std::array<std::string_view, 3> names{"count", "density", "probability"};
    static constexpr std::string_view typeName = "HistogramNormalization";
};
template <>
struct EnumNames<WhiskerRule> {
    static constexpr std::array<std::string_view, 2> names{"tukey", "minMax"};
    static constexpr std::string_view typeName = "WhiskerRule";
};
template <>
struct EnumNames<QuartileMethod> {
    static constexpr std::array<std::string_view, 4> names{"inclusive", "exclusive", "averaged", "medianUnbiased"};
    static constexpr std::string_view typeName = "QuartileMethod";
};
template <>
struct EnumNames<BandwidthRule> {
    static constexpr std::array<std::string_view, 3> names{"silverman", "scott", "fixed"};
    static constexpr std::string_view typeName = "BandwidthRule";
};
template <>
struct EnumNames<ColorMapName> {
    static constexpr std::array<std::string_view, 10> names{"viridis", "magma", "plasma",   "inferno", "cividis",
                                                            "rdBu",    "coolwarm", "brBG", "blues",   "greys"};
    static constexpr std::string_view typeName = "ColorMapName";
};
template <>
struct EnumNames<PieLabelMode> {
    static constexpr std::array<std::string_view, 6> names{"none",    "category",        "value",
                                                           "percent", "categoryPercent", "categoryValue"};
    static constexpr std::string_view typeName = "PieLabelMode";
};
template <>
struct EnumNames<DataLabelPosition> {
    static constexpr std::array<std::string_view, 5> names{"automatic", "above", "center", "insideEnd",
                                                           "outsideEnd"};
    static constexpr std::string_view typeName = "DataLabelPosition";
};

// rdBu, coolwarm and brBG.
constexpr bool isDiverging(ColorMapName m) {
    // Lists the maps one by one and not as a range of enumerators, so a new map counts as not
    // diverging until it is added here.
    return m == ColorMapName::rdBu || m == ColorMapName::coolwarm || m == ColorMapName::brBG;
}

// A value nested in ChartOptions::dataLabels, with its own equality, hash and JSON form.
struct DataLabelOptions {
    bool show = false;  // a series' own showDataLabels overrides this
    DataLabelPosition position = DataLabelPosition::automatic;
    std::string numberFormat;  // empty: automatic

    // Defaulted, so a new member joins the comparison by itself, but hash(), toJSON() and
    // fromJSON() name their members and must be extended by hand.
    friend bool operator==(const DataLabelOptions&, const DataLabelOptions&) = default;
    std::size_t hash() const;
    nlohmann::ordered_json toJSON() const;
    static DataLabelOptions fromJSON(const nlohmann::ordered_json& j, std::string_view path = {});
};

// The initial values are those of a freshly made chart. They do not fill gaps when reading:
// fromJSON() starts from them but then visits every member, and one that is not optional is
// expected in the input.
struct ChartOptions {
    StackMode stacking = StackMode::grouped;
    ChartOrientation orientation = ChartOrientation::automatic;
    double barGap = 0.28;
    double barCornerRadius = 1.5;
    bool smoothing = false;
    bool connectGaps = false;
    bool decimation = true;
    BinRule binRule = BinRule::auto_;
    // Held and written whatever binRule says, as is binWidth, so switching the rule back and forth
    // loses neither number.
    std::int64_t binCount = 10;
    double binWidth = 1.0;
    HistogramNormalization histogramNormalization = HistogramNormalization::count;
    WhiskerRule whiskerRule = WhiskerRule::tukey;
    QuartileMethod quartileMethod = QuartileMethod::inclusive;
    bool showMean = false;
    BandwidthRule bandwidthRule = BandwidthRule::silverman;
    // Likewise kept under every bandwidthRule.
    double bandwidth = 1.0;
    std::int64_t densityPoints = 200;
    bool violinInnerBox = true;
    ColorMapName colorMap = ColorMapName::viridis;
    bool colorMapReversed = false;
    // Optional because any number could be a real limit: a stored 0 is different from no limit
    // given. Each end is set on its own, so one may be present without the other.
    std::optional<double> colorMin;
    std::optional<double> colorMax;
    bool showColorBar = true;
    bool heatmapCellLabels = false;
    std::int64_t contourLevelCount = 8;
    std::vector<double> contourLevels;  // kept in the order given
    bool contourFilled = true;
    bool contourLines = true;
    double surfaceAzimuth = -55.0;
    double surfaceElevation = 28.0;
    bool surfaceWireframe = true;
    double donutHole = 0.58;
    PieLabelMode pieLabelMode = PieLabelMode::categoryPercent;
    // A value of 90 starts at 3 o'clock.
    double pieStartAngle = 0.0;  // degrees clockwise from 12 o'clock
    // The list {0, 4} names the first and the fifth bar. It is not optional, so an empty list is
    // still written, as an empty array.
    std::vector<std::int64_t> waterfallTotals;  // 0-based bar indices
    // Unset differs from any colour, a fully transparent one included, and leaves the key out of
    // the JSON.
    std::optional<RGBA> increaseColor;
    std::optional<RGBA> decreaseColor;
    std::optional<RGBA> totalColor;
    bool waterfallConnectors = true;
    std::optional<RGBA> candleUpColor;
    std::optional<RGBA> candleDownColor;
    bool candleHollowUp = false;
    double bubbleMaxDiameter = 44.0;
    double bubbleMinDiameter = 4.0;
    double bandOpacity = 0.18;
    bool radarFilled = true;
    double treemapPadding = 1.5;
    // Written as one nested object under "dataLabels" and read back by
    // DataLabelOptions::fromJSON() with that member's path.
    DataLabelOptions dataLabels;

    auto fields() const {
        // std::tie holds references to the members and copies nothing, vectors included, so the
        // tuple must not outlive this object. A member missing here would be ignored by equality
        // and hash although it is still saved.
        return std::tie(stacking, orientation, barGap, barCornerRadius, smoothing, connectGaps, decimation, binRule,
                        binCount, binWidth, histogramNormalization, whiskerRule, quartileMethod, showMean,
                        bandwidthRule, bandwidth, densityPoints, violinInnerBox, colorMap, colorMapReversed, colorMin,
                        colorMax, showColorBar, heatmapCellLabels, contourLevelCount, contourLevels, contourFilled,
                        contourLines, surfaceAzimuth, surfaceElevation, surfaceWireframe, donutHole, pieLabelMode,
                        pieStartAngle, waterfallTotals, increaseColor, decreaseColor, totalColor,
                        waterfallConnectors, candleUpColor, candleDownColor, candleHollowUp, bubbleMaxDiameter,
                        bubbleMinDiameter, bandOpacity, radarFilled, treemapPadding, dataLabels);
    }
    // Built on fields() in the source file and not defaulted, so a new member is compared only
    // once it is in the tuple.
    friend bool operator==(const ChartOptions& a, const ChartOptions& b);
    std::size_t hash() const;
    // All 48 members; the seven optional ones (colorMin, colorMax and the five colours) only when
    // set, and those are the only members a reader does not require.
    nlohmann::ordered_json toJSON() const;
    // The path says where j sits in a larger document and is extended for each member; the default
    // is for options read on their own.
    static ChartOptions fromJSON(const nlohmann::ordered_json& j, std::string_view path = {});
};

}  // namespace DiduzCharts
