#pragma once

// Where one list of chart values comes from (cells on a named sheet, or values given inline), and
// which value axis and combination mark a series uses.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "DiduzCharts/Model/EnumNames.hpp"
#include "DiduzCore/Model/Address.hpp"

namespace DiduzCharts {

using DiduzCore::RangeRef;

enum class SeriesAxis { primary, secondary };
enum class SeriesKind { line, column, area, scatter };

template <>
struct EnumNames<SeriesAxis> {
    static constexpr std::array<std::string_view, 2> names{"primary", "secondary"};
    static constexpr std::string_view typeName = "SeriesAxis";
};
template <>
struct EnumNames<SeriesKind> {
    static constexpr std::array<std::string_view, 4> names{"line", "column", "area", "scatter"};
    static constexpr std::string_view typeName = "SeriesKind";
};

// A reference to chart data. JSON: exactly one member named after the case:
// {"range": {"diduz": name, "range": {r0, c0, r1, c1}}}, {"literal": {"_0": [numbers]}} or
// {"labels": {"_0": [texts]}}.
class DataRef {
  public:
    struct Range {
        std::string sheet;  // the sheet's name
        RangeRef range;     // as stored: bounds are not normalised
    };
    struct Literal {
        std::vector<double> values;
    };
    struct Labels {
        std::vector<std::string> texts;
    };

    DataRef() : v_(Literal{}) {}
    static DataRef range(std::string sheet, RangeRef r) { return DataRef(Range{std::move(sheet), r}); }
    static DataRef literal(std::vector<double> values) { return DataRef(Literal{std::move(values)}); }
    static DataRef labels(std::vector<std::string> texts) { return DataRef(Labels{std::move(texts)}); }

    const Range* asRange() const { return std::get_if<Range>(&v_); }
    const Literal* asLiteral() const { return std::get_if<Literal>(&v_); }
    const Labels* asLabels() const { return std::get_if<Labels>(&v_); }

    // (rows, cols): (elements, 1) inline, the rectangle's extent for a range. A reversed range
    // counts its extent the other way round; a count beyond the 64-bit range saturates.
    std::pair<std::int64_t, std::int64_t> shape() const;
    std::int64_t count() const;

    // Reals compare by their bits, +0 equal to -0 (see RealCompare.hpp); the case is hashed
    // first as 0 (range), 1 (literal) or 2 (labels).
    friend bool operator==(const DataRef& a, const DataRef& b);
    std::size_t hash() const;

    nlohmann::ordered_json toJSON() const;
    // Fails with "Invalid number of keys found, expected one." unless exactly one of the three
    // case members is present (other members are ignored).
    static DataRef fromJSON(const nlohmann::ordered_json& j, std::string_view path = {});

  private:
    template <class T>
    explicit DataRef(T v) : v_(std::move(v)) {}
    std::variant<Range, Literal, Labels> v_;
};

}  // namespace DiduzCharts

template <>
struct std::hash<DiduzCharts::DataRef> {
    std::size_t operator()(const DiduzCharts::DataRef& r) const { return r.hash(); }
};
