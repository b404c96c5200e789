/*
 * Groups a table's rows by the chosen columns and computes aggregates for each group. The JSON
 * list is first turned into Aggregate records and the output names are checked; one pass over the
 * rows then collects row indexes under each distinct key, and a pass over the groups builds the
 * result. Groups come out in order of first appearance, with key values ahead of aggregates,
 * matching the column order.
 */
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "HalyxAgents/Builtin/DataTransform.hpp"
#include "HalyxAgents/Builtin/DataValues.hpp"

namespace HalyxAgents::DataTransform {

using HalyxCore::JSONValue;

namespace {

// An empty column occurs only with "count" and means that whole rows are counted.
struct Aggregate {
    std::string function;
    std::optional<std::size_t> column;
    std::string columnName;
    std::string name;
};

// Without "as", a sum over "price" is named "sum_price" and a count without a column "count". An
// empty list yields a single row count.
std::vector<Aggregate> readAggregates(const Table& table, const JSONValue::Array& list) {
    static constexpr std::string_view functions[] = {"count", "sum", "mean", "min", "max"};
    std::vector<Aggregate> out;
    for (const auto& element : list) {
        const auto* fn = element.objectValue() ? element["function"] : nullptr;
        const auto* fnText = fn ? fn->stringValue() : nullptr;
        if (!fnText || std::find(std::begin(functions), std::end(functions), *fnText) == std::end(functions))
            throw ToolError("each aggregate needs \u201Cfunction\u201D: count, sum, mean, min or max.");
        Aggregate a{*fnText, std::nullopt, {}, {}};
        const auto* col = element["column"];
        if (col && col->stringValue()) {
            a.columnName = existing(*col->stringValue(), table);
            a.column = table.index(a.columnName);
        } else if (a.function != "count") {
            throw ToolError("the aggregate \u201C" + a.function + "\u201D needs a \u201Ccolumn\u201D.");
        }
        const auto* as = element["as"];
        if (as && as->stringValue()) a.name = *as->stringValue();
        else a.name = a.column ? a.function + "_" + a.columnName : "count";
        out.push_back(std::move(a));
    }
    if (out.empty()) out.push_back({"count", std::nullopt, {}, "count"});
    return out;
}

// A count without a column takes every row, while one with a column skips nulls and rows too short
// to reach it: five rows with two nulls give 3.
JSONValue aggregate(const Aggregate& a, const Table& table, const std::vector<std::size_t>& rows) {
    if (!a.column) return JSONValue(double(rows.size()));
    std::vector<const Cell*> values;
    for (std::size_t r : rows) {
        const Row& row = table.rows[r];
        if (*a.column < row.size() && row[*a.column] && !row[*a.column]->isNull()) values.push_back(&row[*a.column]);
    }
    if (a.function == "count") return JSONValue(double(values.size()));
    // Cells with no numeric reading are skipped and left out of the divisor, so 10, 20 and such a
    // cell have a mean of 15. With no numbers at all, the sum is 0 and the mean null.
    if (a.function == "sum" || a.function == "mean") {
        double total = 0;
        std::size_t n = 0;
        for (const Cell* c : values)
            if (const auto d = numeric(*c)) {
                total += *d;
                ++n;
            }
        // Finite cells can still add up past the range of a double, which would leave an infinity
        // in the result.
        if (!std::isfinite(total))
            throw ToolError("the " + a.function + " of \u201C" + a.columnName + "\u201D is too large to represent.");
        if (a.function == "sum") return JSONValue(total);
        return n == 0 ? JSONValue(nullptr) : JSONValue(total / double(n));
    }
    if (values.empty()) return JSONValue(nullptr);
    const Cell* best = values.front();
    SortKey bestKey = sortKey(*best);
    // A later value replaces the best only when it compares strictly lower or higher, so the
    // earliest of equal values is kept.
    const int wanted = a.function == "min" ? -1 : 1;
    for (std::size_t k = 1; k < values.size(); ++k) {
        SortKey key = sortKey(*values[k]);
        if (compareKeys(key, bestKey) == wanted) {
            best = values[k];
            bestKey = std::move(key);
        }
    }
    return **best;
}

}  // namespace

Table group(const Table& table, const std::vector<std::string>& by, const JSONValue::Array& aggregates) {
    const auto aggs = readAggregates(table, aggregates);
    Table out;
    out.columns = by;
    for (const auto& a : aggs) out.columns.push_back(a.name);
    // Catches two default names that coincide, such as two sums of one column, as well as a name
    // repeated in by.
    std::unordered_set<std::string> seen;
    for (const auto& c : out.columns)
        if (!seen.insert(c).second)
            throw ToolError("two output columns would have the same name; set \u201Cas\u201D on the aggregates.");
    std::vector<std::size_t> byColumns;
    // The index is dereferenced unchecked, so every name in by must already be a column of the
    // table.
    for (const auto& b : by) byColumns.push_back(*table.index(b));
    // Maps each key to its position in groups; the vector holds the order, which the hash map does
    // not keep. Rows with keys A, B, A give A the indexes 0 and 2, and B the index 1.
    std::unordered_map<RowKey, std::size_t, RowKeyHash> groupOf;
    std::vector<std::pair<RowKey, std::vector<std::size_t>>> groups;
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        RowKey key = rowKey(table.rows[r], byColumns);
        // The map stores its own copy of the key, so the local one can still be moved into groups.
        // The size passed is the position that push_back is about to fill.
        auto [it, fresh] = groupOf.try_emplace(key, groups.size());
        if (fresh) groups.push_back({std::move(key), {}});
        groups[it->second].second.push_back(r);
    }
    for (auto& [key, rows] : groups) {
        Row row;
        row.reserve(out.columns.size());
        // Moving the key's values out is fine here, as aggregate reads from the table and groupOf
        // is no longer consulted.
        for (auto& v : key) row.emplace_back(std::move(v));
        for (const auto& a : aggs) row.emplace_back(aggregate(a, table, rows));
        out.rows.push_back(std::move(row));
    }
    return out;
}

}  // namespace HalyxAgents::DataTransform
