/*
 * Maps aggregate functions and join kinds to their names and back, writes the SQL call of an
 * aggregate and picks its result column's name. The conversions use enumerators as indexes into
 * the name arrays, so both must keep the same order.
 */
#include "DiduzData/Transform/TransformOptions.hpp"

#include "DiduzData/Engine/SQL.hpp"

namespace DiduzData::Transform {

std::string_view toString(AggregateFunction f) noexcept { return aggregateFunctionNames[static_cast<std::size_t>(f)]; }

// The inverse of toString(), by exact match; an unknown name gives nullopt.
std::optional<AggregateFunction> aggregateFunctionFromString(std::string_view s) noexcept {
    for (std::size_t i = 0; i < aggregateFunctionNames.size(); ++i)
        if (aggregateFunctionNames[i] == s) return static_cast<AggregateFunction>(i);
    return std::nullopt;
}

std::string_view toString(JoinKind k) noexcept { return joinKindNames[static_cast<std::size_t>(k)]; }

std::optional<JoinKind> joinKindFromString(std::string_view s) noexcept {
    for (std::size_t i = 0; i < joinKindNames.size(); ++i)
        if (joinKindNames[i] == s) return static_cast<JoinKind>(i);
    return std::nullopt;
}

std::string aggregateSQL(AggregateFunction f, const std::optional<std::string>& column,
                         const std::optional<std::string>& orderBy) {
    const std::string arg = column ? SQL::ident(*column) : std::string("*");
    const std::string order = orderBy ? " ORDER BY " + *orderBy : std::string();
    switch (f) {
        case AggregateFunction::sum: return "sum(" + arg + ")";
        // With a column, SQL counts only rows where it is not null; without one, it counts them
        // all.
        case AggregateFunction::count: return column ? "count(" + arg + ")" : "count(*)";
        case AggregateFunction::average: return "avg(" + arg + ")";
        case AggregateFunction::min: return "min(" + arg + ")";
        case AggregateFunction::max: return "max(" + arg + ")";
        // The sample form, which divides by n - 1, as does var_samp below.
        case AggregateFunction::stddev: return "stddev_samp(" + arg + ")";
        case AggregateFunction::variance: return "var_samp(" + arg + ")";
        case AggregateFunction::median: return "median(" + arg + ")";
        case AggregateFunction::distinctCount: return "count(DISTINCT " + arg + ")";
        // With orderBy "t", the call ends in " ORDER BY t)".
        case AggregateFunction::first: return "first(" + arg + order + ")";
        case AggregateFunction::last: return "last(" + arg + order + ")";
        // Ignores the column, unlike count.
        case AggregateFunction::countRows: return "count(*)";
    }
    return "count(*)";
}

// An average of price is named "average_price".
std::string Aggregation::outputName() const {
    if (name) return *name;
    if (!column) return "count";
    return std::string(toString(function)) + "_" + *column;
}

}  // namespace DiduzData::Transform
