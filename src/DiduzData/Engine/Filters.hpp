#pragma once

// Structured row filters and sort keys that become DuckDB SQL. Every value enters the SQL only as a
// quoted literal and every column name only as a quoted identifier.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzData/Engine/DataValue.hpp"

namespace DiduzData {

enum class CompareOp {
    equal, notEqual, less, lessOrEqual, greater, greaterOrEqual, contains, notContains, startsWith, endsWith,
    matchesRegex, isNull, isNotNull, isIn, notIn, between
};
std::string_view toString(CompareOp op) noexcept;
std::optional<CompareOp> compareOpFromString(std::string_view name) noexcept;

struct FilterCondition {
    std::string column;
    CompareOp op = CompareOp::equal;
    std::vector<DataValue> values;
    bool caseInsensitive = false;

    // The boolean SQL of the condition applied to an expression the caller made safe. Throws
    // DataError::invalidArgument when the op needs more values than given.
    std::string sql(std::string_view expression) const;
    // The same on the quoted column, qualified by the quoted qualifier when given.
    std::string sqlOnColumn(const std::optional<std::string>& qualifier = std::nullopt) const;
    friend bool operator==(const FilterCondition&, const FilterCondition&) = default;
};

struct FilterGroup {
    enum class Mode { all, any };
    Mode mode = Mode::all;
    std::vector<FilterCondition> conditions;

    // The WHERE condition of the group: "TRUE" without conditions, else every condition joined by AND
    // (all) or OR (any), in parentheses.
    std::string sql(const std::optional<std::string>& qualifier = std::nullopt) const;
    // The columns the conditions use, in order, repeats kept.
    std::vector<std::string> columns() const;
    friend bool operator==(const FilterGroup&, const FilterGroup&) = default;
};

struct SortSpec {
    std::string column;
    bool ascending = true;
    std::optional<bool> nullsFirst;  // absent: nulls last

    // One ORDER BY item; never throws (a column that cannot be quoted names nothing).
    std::string sql() const;
    friend bool operator==(const SortSpec&, const SortSpec&) = default;
};

}  // namespace DiduzData
