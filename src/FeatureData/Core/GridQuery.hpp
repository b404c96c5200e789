#pragma once

// What a dataset grid shows (a source, sort keys and column filters) and the DuckDB SQL that counts and
// pages it. Plain values: no state, no threads.
//
// The user's SQL is wrapped as "(" + text + "\n)" so that a query ending in a "--" comment still closes.
// Paging an SQL source orders by the sort keys and then every other non-blob column, and with no sort
// keys by every non-blob column, so that consecutive pages of a GROUP BY, DISTINCT or JOIN result (whose
// order DuckDB does not keep from one run to the next) neither repeat nor miss rows; the grid model pages
// such sources from a relation made once per generation (see EnginePageProvider).
//
// Every failure is a DiduzData::DataError::invalidArgument carrying the user's sentence.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "DiduzData/Engine/DataTable.hpp"
#include "DiduzData/Engine/Filters.hpp"
#include "Platform/Uuid.hpp"

namespace FeatureData {

struct GridSource {
    struct None {
        friend bool operator==(const None&, const None&) = default;
    };
    struct Dataset {
        std::string name;
        friend bool operator==(const Dataset&, const Dataset&) = default;
    };
    struct SQL {
        std::string text;
        friend bool operator==(const SQL&, const SQL&) = default;
    };
    struct Rows {
        Platform::Uuid id;
        friend bool operator==(const Rows&, const Rows&) = default;
    };
    std::variant<None, Dataset, SQL, Rows> value;

    static GridSource none() { return {None{}}; }
    static GridSource dataset(std::string name) { return {Dataset{std::move(name)}}; }
    static GridSource sql(std::string text) { return {SQL{std::move(text)}}; }
    static GridSource rows() { return {Rows{Platform::Uuid::random()}}; }

    bool isQueryable() const { return std::holds_alternative<Dataset>(value) || std::holds_alternative<SQL>(value); }
    bool isNone() const { return std::holds_alternative<None>(value); }
    const std::string* datasetName() const;
    const std::string* sqlText() const;
    friend bool operator==(const GridSource&, const GridSource&) = default;
};

struct ColumnFilter {
    enum class Kind { contains, equals, range, isNull, isNotNull };

    Platform::Uuid id = Platform::Uuid::random();
    std::string column;
    Kind kind = Kind::contains;
    std::string text;   // the value (contains, equals) or the lower bound (range), as typed
    std::string upper;  // the upper bound (range)

    ColumnFilter() = default;
    ColumnFilter(std::string column, Kind kind, std::string text = {}, std::string upper = {})
        : column(std::move(column)), kind(kind), text(std::move(text)), upper(std::move(upper)) {}

    // The condition for a column of `type`; nothing when the filter lets every row through.
    std::optional<DiduzData::FilterCondition> condition(DiduzData::DataType type) const;
    // A typed constant read from `text` for a column of `type`; throws "“%@” is not %@.".
    static DiduzData::DataValue constant(const std::string& text, DiduzData::DataType type);
    // "amount ≥ 10", "city contains “par”", ...
    std::string summary() const;
    static std::string title(Kind kind);
    // The kinds offered for a column type, the default first.
    static std::vector<Kind> kinds(DiduzData::DataType type);
    static std::string_view rawValue(Kind kind);
    static std::optional<Kind> kindFromRaw(std::string_view raw);

    friend bool operator==(const ColumnFilter&, const ColumnFilter&) = default;
};

struct GridQuery {
    GridSource source = GridSource::none();
    std::vector<DiduzData::SortSpec> sort;
    std::vector<ColumnFilter> filters;

    // A plain toggle cycles the column through ascending, descending and unsorted and drops every other
    // key; an extending toggle appends the column as least significant key or cycles it in its place.
    void toggleSort(const std::string& column, bool extend);
    // Replaces the filter with the same id in its place, else appends.
    void setFilter(const ColumnFilter& filter);
    void removeFilter(const Platform::Uuid& id);

    // Surrounding white space and trailing semicolons removed.
    static std::string strip(const std::string& sql);
    // The filters' conditions as one group, or nothing when none restricts; throws for a filter on a
    // column the schema lacks, or a value that cannot be read.
    std::optional<DiduzData::FilterGroup> filterGroup(const std::vector<DiduzData::ColumnInfo>& schema) const;
    // "SELECT * FROM" the relation, WHERE the filters, ORDER BY the keys; with `stableTies` every other
    // non-blob column follows the keys (and orders the result alone when there are no keys).
    std::string selectSQL(const std::vector<DiduzData::ColumnInfo>& schema, bool stableTies) const;
    std::string countSQL(const std::vector<DiduzData::ColumnInfo>& schema) const;
    // selectSQL with stable ties, LIMIT and OFFSET (negative numbers written as 0).
    std::string pageSQL(const std::vector<DiduzData::ColumnInfo>& schema, std::int64_t offset, std::int64_t limit) const;
    // The relation the SQL reads: the quoted dataset name, or the wrapped SQL with the alias zelk_q.
    std::string relationSQL() const;
    // The ORDER BY terms (keys checked against the schema, then the ties), empty when there are none.
    std::vector<std::string> orderTerms(const std::vector<DiduzData::ColumnInfo>& schema, bool stableTies) const;
    // The user's SQL as a parenthesised subquery: "(" + strip(text) + "\n)".
    static std::string wrapped(const std::string& sql);

    friend bool operator==(const GridQuery&, const GridQuery&) = default;
};

}  // namespace FeatureData
