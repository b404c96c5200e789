// Column profiles: every column's aggregates in one scan, then one grouped scan per column for its most
// frequent values.

#include <algorithm>

#include "DiduzData/Engine/DataEngine.hpp"
#include "DiduzData/Engine/DataError.hpp"
#include "DiduzData/Engine/SQL.hpp"

namespace DiduzData {

// Builds one SELECT with the aggregates of all chosen columns and reads its single row back by
// alias. Each alias ends in the column's position in chosen, so c0 and d0 belong to the first one,
// whatever its name; both loops must number the columns alike. The result follows the relation's
// column order, not that of the request.
std::vector<ColumnProfile> DataEngine::profile(const std::string& name, const std::optional<std::vector<std::string>>& columns,
                                               std::int64_t topValues) {
    const auto rel = reading(std::nullopt, [&](DuckConnection& c, const ReadCheck&) { return relation(c, name); });
    if (!rel) throw DataError::datasetNotFound(name);
    std::vector<ColumnInfo> chosen;
    // A requested name that the relation does not have is passed over without an error; if no
    // column is left, the profile is empty.
    for (const auto& c : rel->columns)
        if (!columns || std::find(columns->begin(), columns->end(), c.name) != columns->end()) chosen.push_back(c);
    if (chosen.empty()) return {};
    // inner computes the aggregates and outer selects from them. The nesting lets the list q0 be
    // computed once and then split into qa0, qb0 and qc0.
    std::string inner = "count(*) AS n", outer = "n";
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        const std::string q = SQL::ident(chosen[i].name), n = std::to_string(i);
        inner += ", count(" + q + ") AS c" + n + ", approx_count_distinct(" + q + ") AS d" + n;
        outer += ", c" + n + ", d" + n;
        // Blobs get no mn and mx aliases, so value() below answers null for their minimum and
        // maximum.
        if (chosen[i].type != DataType::blob) {
            inner += ", min(" + q + ") AS mn" + n + ", max(" + q + ") AS mx" + n;
            outer += ", mn" + n + ", mx" + n;
        }
        // A boolean is cast to 0 or 1, so its mean is the share of true among the non-null values:
        // true, true, false and null give about 0.67.
        if (isNumeric(chosen[i].type) || chosen[i].type == DataType::boolean) {
            const std::string x = "CAST(" + q + " AS DOUBLE)";
            // Whole and decimal numbers are averaged over their exact sum; a sum of doubles drifts in the last digits.
            const std::string mean = chosen[i].type == DataType::boolean || chosen[i].type == DataType::double_ ? x : q;
            inner += ", avg(" + mean + ") AS av" + n + ", stddev_samp(" + x + ") AS sd" + n + ", quantile_cont(" + x +
                     ", [0.25, 0.5, 0.75]) AS q" + n;
            // DuckDB counts list elements from 1, so [1] is the 0.25 quantile, [2] the median and
            // [3] the 0.75 quantile.
            outer += ", av" + n + ", sd" + n + ", q" + n + "[1] AS qa" + n + ", q" + n + "[2] AS qb" + n + ", q" + n +
                     "[3] AS qc" + n;
        }
    }
    const std::string table = SQL::ident(name);
    const DataTable row = query("SELECT " + outer + " FROM (SELECT " + inner + " FROM " + table + ")");
    // An alias that was not selected gives a null value, so the loop below can ask for every
    // statistic without repeating the type tests above.
    const auto value = [&](const std::string& col) -> DataValue {
        const DataColumn* c = row.column(col);
        return c && row.rowCount > 0 ? (*c)[0] : DataValue();
    };
    const auto number = [&](const std::string& col) { return value(col).doubleValue(); };
    const auto integer = [&](const std::string& col) { return static_cast<std::int64_t>(number(col).value_or(0)); };
    const std::int64_t n = integer("n");
    std::vector<ColumnProfile> out;
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        const std::string k = std::to_string(i);
        ColumnProfile p;
        p.name = chosen[i].name;
        p.type = chosen[i].type;
        p.declaredType = chosen[i].declaredType;
        p.count = n;
        // count(column) skips nulls while count(*) does not: 10 rows with 7 values give 3 nulls.
        p.nullCount = n - integer("c" + k);
        // The sketch can overshoot; there are never more distinct values than values.
        p.distinctApprox = std::min(integer("d" + k), integer("c" + k));
        p.min = value("mn" + k);
        p.max = value("mx" + k);
        p.mean = number("av" + k);
        p.stddev = number("sd" + k);
        p.q25 = number("qa" + k);
        p.median = number("qb" + k);
        p.q75 = number("qc" + k);
        if (topValues >= 1 && p.type != DataType::blob) {
            const std::string q = SQL::ident(p.name);
            // Equal counts are ordered by the value itself, so the choice at the LIMIT does not
            // vary between runs on the same data.
            const DataTable top = query("SELECT " + q + ", count(*) AS zelk_n FROM " + table + " WHERE " + q +
                                        " IS NOT NULL GROUP BY 1 ORDER BY 2 DESC, 1 LIMIT " + std::to_string(topValues));
            for (std::size_t r = 0; r < top.rowCount; ++r)
                p.topValues.push_back({top.value(r, 0), static_cast<std::int64_t>(top.value(r, 1).doubleValue().value_or(0))});
        }
        out.push_back(std::move(p));
    }
    return out;
}

}  // namespace DiduzData
