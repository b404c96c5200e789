/*
 * Turns a pivot definition's enums and captions into text and back, writes the SQL of its
 * aggregate calls, and moves the whole definition to and from JSON bytes. The enum conversions all
 * rest on the constant name tables, where an entry's position is the enumerator's numeric value,
 * so a table and its enum have to change together. Captions prefer what the user named and
 * otherwise derive a title from the field, its grouping or its aggregation. Apart from those
 * tables there is no shared state, so calls may come in any order.
 */
#include "DiduzData/Pivot/PivotSpec.hpp"

#include <algorithm>
#include <cctype>

#include "DiduzData/Pivot/PivotJSON.hpp"
#include "Platform/Json.hpp"

namespace DiduzData::Pivot {
namespace {

constexpr std::array<std::string_view, 4> datePartNames = {"year", "quarter", "month", "day"};
// Entries follow the order of PivotAggregation, as do the titles below. An extra entry fails to
// compile, but a missing one only leaves an empty string at the end of the array.
constexpr std::array<std::string_view, aggregationCount> aggregationNames = {
    "sum", "count", "countNumbers", "average", "min", "max", "stddevSample", "stddevPopulation",
    "varianceSample", "variancePopulation", "median", "distinctCount", "product"};
constexpr std::array<std::string_view, aggregationCount> aggregationTitles = {
    "Sum", "Count", "Count Numbers", "Average", "Min", "Max", "StdDev", "StdDevp", "Var", "Varp",
    "Median", "Distinct Count", "Product"};
constexpr std::array<std::string_view, 2> layoutNames = {"compact", "tabular"};

// Matches exactly, case included, and casts the index found: "quarter" sits at index 1 and becomes
// DatePart::quarter, while "Quarter" gives nullopt.
template <class E, std::size_t N>
std::optional<E> fromName(const std::array<std::string_view, N>& names, std::string_view s) noexcept {
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == s) return static_cast<E>(i);
    return std::nullopt;
}

}  // namespace

std::string_view toString(DatePart p) noexcept { return datePartNames[static_cast<std::size_t>(p)]; }
std::optional<DatePart> datePartFromString(std::string_view s) noexcept { return fromName<DatePart>(datePartNames, s); }
std::string_view toString(PivotAggregation a) noexcept { return aggregationNames[static_cast<std::size_t>(a)]; }
std::optional<PivotAggregation> aggregationFromString(std::string_view s) noexcept {
    return fromName<PivotAggregation>(aggregationNames, s);
}
std::string_view title(PivotAggregation a) noexcept { return aggregationTitles[static_cast<std::size_t>(a)]; }
std::string_view toString(PivotLayout l) noexcept { return layoutNames[static_cast<std::size_t>(l)]; }
std::optional<PivotLayout> layoutFromString(std::string_view s) noexcept { return fromName<PivotLayout>(layoutNames, s); }

// Counts through the numeric values, which works because the enumerators run from 0 to
// aggregationCount - 1 without gaps.
std::array<PivotAggregation, aggregationCount> allAggregations() noexcept {
    std::array<PivotAggregation, aggregationCount> out{};
    for (std::size_t i = 0; i < aggregationCount; ++i) out[i] = static_cast<PivotAggregation>(i);
    return out;
}

// The expression is pasted in as it stands, so identifiers in it must already be quoted.
std::string aggregateSQL(PivotAggregation a, std::string_view x) {
    const std::string e(x);
    switch (a) {
        case PivotAggregation::sum: return "sum(" + e + ")";
        case PivotAggregation::count: return "count(" + e + ")";
        // TRY_CAST turns what does not read as a number into NULL, and count skips NULL: the cells
        // "12", "abc" and NULL count as 1.
        case PivotAggregation::countNumbers: return "count(TRY_CAST(" + e + " AS DOUBLE))";
        case PivotAggregation::average: return "avg(" + e + ")";
        case PivotAggregation::min: return "min(" + e + ")";
        case PivotAggregation::max: return "max(" + e + ")";
        case PivotAggregation::stddevSample: return "stddev_samp(" + e + ")";
        case PivotAggregation::stddevPopulation: return "stddev_pop(" + e + ")";
        case PivotAggregation::varianceSample: return "var_samp(" + e + ")";
        case PivotAggregation::variancePopulation: return "var_pop(" + e + ")";
        case PivotAggregation::median: return "median(" + e + ")";
        case PivotAggregation::distinctCount: return "count(DISTINCT " + e + ")";
        case PivotAggregation::product: return "product(" + e + ")";
    }
    // Reached only for a value outside the enum, since each enumerator returns from the switch.
    return "sum(" + e + ")";
}

std::string PivotField::title() const {
    if (caption) return *caption;
    if (!grouping) return name;
    if (std::holds_alternative<Bin>(*grouping)) return name + " (bins)";
    // The part comes from datePartNames, whose entries are not empty, so part[0] exists; "quarter"
    // on the field Date gives "Date (Quarter)".
    std::string part(toString(std::get<DatePart>(*grouping)));
    part[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(part[0])));
    return name + " (" + part + ")";
}

std::string PivotSpec::sourceRelationName() const {
    if (const auto* d = std::get_if<DatasetSource>(&source)) return d->name;
    // Dropping the dashes and lowering the case gives one spelling per id, so the name is the same
    // each time it is derived.
    std::string hex;
    for (char c : id.string())
        if (c != '-') hex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return std::string(relationPrefix) + hex;
}

std::string PivotSpec::valueTitle(std::size_t index) const {
    // at() throws std::out_of_range for an index past the last value field.
    const PivotValue& v = values.at(index);
    if (v.name) return *v.name;
    // A calculated field is found by exact name and hides a source column of that name; its
    // aggregation is left out of the caption.
    const bool calculated = std::any_of(calculatedFields.begin(), calculatedFields.end(),
                                        [&](const PivotCalculatedField& c) { return c.name == v.field; });
    if (calculated) return v.field;
    return std::string(title(v.aggregation)) + " of " + v.field;
}

std::vector<std::uint8_t> PivotSpec::payload() const {
    // nlohmann's objects keep their members sorted, so the compact dump lists keys in ascending order.
    // The stored form escapes forward slashes as "\/"; outside strings a JSON text has no slash.
    const std::string text = JSON::encode(*this).dump();
    // The reserve covers the text without slashes; each slash adds one byte, so "a/b" is stored as
    // a\/b. Parsing undoes the escape.
    std::vector<std::uint8_t> out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '/') out.push_back('\\');
        out.push_back(static_cast<std::uint8_t>(c));
    }
    return out;
}

PivotSpec PivotSpec::fromPayload(std::span<const std::uint8_t> bytes) {
    // The view borrows the caller's bytes without copying them, so they have to stay alive during
    // the call.
    return JSON::decodeSpec(JSON::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
}

}  // namespace DiduzData::Pivot
