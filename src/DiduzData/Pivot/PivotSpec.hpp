#pragma once

// The definition of one pivot table: where its rows come from, the fields on the row and column axes,
// the value fields with their aggregation and display mode, filters, calculated fields, totals and layout.
// Plain values compared member by member; the engine reports whatever a definition gets wrong when it is
// computed, so a stored definition reads back exactly as it was written.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "DiduzCore/Model/Address.hpp"
#include "DiduzData/Engine/DataValue.hpp"
#include "DiduzData/Engine/Filters.hpp"
#include "Platform/Uuid.hpp"

namespace DiduzData::Pivot {

#define ZELK_PIVOT_EQ(T) friend bool operator==(const T&, const T&) = default

struct DatasetSource {
    std::string name;
    ZELK_PIVOT_EQ(DatasetSource);
};
// A rectangle of a worksheet of the same workbook, found by the sheet's stable id.
struct RangeSource {
    std::int64_t sheetID = 0;
    DiduzCore::RangeRef range;
    bool hasHeader = true;
    std::vector<std::int64_t> dateColumns;  // offsets from the range's first column
    ZELK_PIVOT_EQ(RangeSource);
};
using PivotSource = std::variant<DatasetSource, RangeSource>;

enum class DatePart { year, quarter, month, day };
inline constexpr std::array<DatePart, 4> allDateParts = {DatePart::year, DatePart::quarter, DatePart::month, DatePart::day};
std::string_view toString(DatePart p) noexcept;
std::optional<DatePart> datePartFromString(std::string_view s) noexcept;

struct Bin {
    double start = 0, size = 1;
    ZELK_PIVOT_EQ(Bin);
};
using PivotGrouping = std::variant<DatePart, Bin>;

struct LabelSort {
    bool ascending = true;
    ZELK_PIVOT_EQ(LabelSort);
};
struct ValueSort {
    std::int64_t index = 0;
    bool ascending = true;
    ZELK_PIVOT_EQ(ValueSort);
};
using PivotSort = std::variant<LabelSort, ValueSort>;

struct PivotField {
    std::string name;
    std::optional<PivotGrouping> grouping;
    PivotSort sort = LabelSort{};
    std::optional<std::string> caption;
    // The caption, else the name with the suffix of its grouping: "Date (Quarter)", "Price (bins)".
    std::string title() const;
    ZELK_PIVOT_EQ(PivotField);
};

enum class PivotAggregation {
    sum, count, countNumbers, average, min, max, stddevSample, stddevPopulation, varianceSample,
    variancePopulation, median, distinctCount, product
};
inline constexpr std::size_t aggregationCount = 13;
std::string_view toString(PivotAggregation a) noexcept;
std::optional<PivotAggregation> aggregationFromString(std::string_view s) noexcept;
std::string_view title(PivotAggregation a) noexcept;
// The aggregate call over an expression the caller has made safe.
std::string aggregateSQL(PivotAggregation a, std::string_view expression);
std::array<PivotAggregation, aggregationCount> allAggregations() noexcept;

struct PreviousItem {
    ZELK_PIVOT_EQ(PreviousItem);
};
struct BaseItem {
    DataValue value;
    ZELK_PIVOT_EQ(BaseItem);
};
using PivotBaseItem = std::variant<PreviousItem, BaseItem>;

namespace ShowAs {
struct None { ZELK_PIVOT_EQ(None); };
struct PercentOfGrandTotal { ZELK_PIVOT_EQ(PercentOfGrandTotal); };
struct PercentOfRowTotal { ZELK_PIVOT_EQ(PercentOfRowTotal); };
struct PercentOfColumnTotal { ZELK_PIVOT_EQ(PercentOfColumnTotal); };
struct RunningTotal { std::string field; ZELK_PIVOT_EQ(RunningTotal); };
struct DifferenceFrom { std::string field; PivotBaseItem base; ZELK_PIVOT_EQ(DifferenceFrom); };
struct PercentDifferenceFrom { std::string field; PivotBaseItem base; ZELK_PIVOT_EQ(PercentDifferenceFrom); };
}  // namespace ShowAs
using PivotShowAs = std::variant<ShowAs::None, ShowAs::PercentOfGrandTotal, ShowAs::PercentOfRowTotal,
                                 ShowAs::PercentOfColumnTotal, ShowAs::RunningTotal, ShowAs::DifferenceFrom,
                                 ShowAs::PercentDifferenceFrom>;

struct PivotValue {
    std::string field;  // a source column, or a calculated field's name (which wins)
    PivotAggregation aggregation = PivotAggregation::sum;
    PivotShowAs showAs = ShowAs::None{};
    std::optional<std::string> numberFormat;
    std::optional<std::string> name;
    ZELK_PIVOT_EQ(PivotValue);
};

namespace FilterKinds {
struct Include { std::vector<DataValue> values; ZELK_PIVOT_EQ(Include); };
struct Exclude { std::vector<DataValue> values; ZELK_PIVOT_EQ(Exclude); };
struct Condition { CompareOp op = CompareOp::equal; std::vector<DataValue> values; ZELK_PIVOT_EQ(Condition); };
struct Top {
    std::int64_t count = 10;
    std::int64_t valueIndex = 0;
    bool bottom = false;
    ZELK_PIVOT_EQ(Top);
};
}  // namespace FilterKinds
using PivotFilterKind = std::variant<FilterKinds::Include, FilterKinds::Exclude, FilterKinds::Condition, FilterKinds::Top>;

struct PivotFilter {
    std::string field;
    std::optional<PivotGrouping> grouping;
    PivotFilterKind kind;
    ZELK_PIVOT_EQ(PivotFilter);
};

struct PivotCalculatedField {
    std::string name;
    std::string expression;  // over source column names, evaluated over their sums
    ZELK_PIVOT_EQ(PivotCalculatedField);
};

enum class PivotLayout { compact, tabular };
std::string_view toString(PivotLayout l) noexcept;
std::optional<PivotLayout> layoutFromString(std::string_view s) noexcept;

struct PivotSpec {
    Platform::Uuid id;
    std::string name;
    PivotSource source;
    std::vector<PivotField> rows;
    std::vector<PivotField> columns;
    std::vector<PivotValue> values;
    std::vector<PivotFilter> filters;
    std::vector<PivotCalculatedField> calculatedFields;
    bool showSubtotals = true;
    bool showRowGrandTotals = true;
    bool showColumnGrandTotals = true;
    PivotLayout layout = PivotLayout::compact;

    static constexpr std::string_view objectKind = "pivot";
    static constexpr std::string_view relationPrefix = "zelk_pivot_";

    // The relation the pivot reads: the dataset's name, or "zelk_pivot_" and the id's 32 lower-case hex
    // digits for a sheet range loaded into the engine.
    std::string sourceRelationName() const;
    // The caption of value field `index` (which must exist): its name, else the field alone when it names
    // a calculated field, else "Sum of Amount".
    std::string valueTitle(std::size_t index) const;
    // The definition as a sheet-object payload: compact JSON with sorted keys. Throws
    // Platform::JsonDecodeError when a number cannot be written (a bin bound that is not finite).
    std::vector<std::uint8_t> payload() const;
    // Throws Platform::JsonDecodeError for bytes that are not a definition.
    static PivotSpec fromPayload(std::span<const std::uint8_t> bytes);
    ZELK_PIVOT_EQ(PivotSpec);
};

#undef ZELK_PIVOT_EQ

}  // namespace DiduzData::Pivot
