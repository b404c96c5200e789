#pragma once

// The SQL of one pivot table over its source relation: one statement with GROUPING SETS that gives every
// cell, every subtotal level and both grand totals (plus the three percentage modes as window functions),
// and drill statements that list the source rows behind one pair of row and column items. Construction
// validates the definition against the source's columns; nothing here runs SQL.
//
// Aliases: "src" the source; "r<i>", "c<j>" the row and column keys; "x<n>" the inputs; "gr", "gc" the
// grouping ids (bit 2^(R-1-i) set when row field i is rolled up); "a<k>" raw and "p<k>" shown values;
// "base0", "base<m>", "top<m>" the filtered source and the top-N chain; "agg" the aggregation.

#include <optional>
#include <string>
#include <vector>

#include "DiduzData/Engine/DataTable.hpp"
#include "DiduzData/Pivot/PivotSpec.hpp"

namespace DiduzData::Pivot {

class PivotSQL {
  public:
    // Throws DataError::invalidArgument: no value field, unknown fields, bad bins, refused calculated
    // fields.
    PivotSQL(PivotSpec spec, std::vector<ColumnInfo> schema, std::string relation);

    const PivotSpec& spec() const noexcept { return spec_; }
    const std::vector<ColumnInfo>& schema() const noexcept { return schema_; }
    const std::string& relation() const noexcept { return relation_; }
    const std::vector<std::string>& inputs() const noexcept { return inputs_; }
    const std::vector<std::string>& aggregates() const noexcept { return aggregates_; }
    // The text columns that values and calculated fields read as numbers, in first-use order. Their cells
    // that do not read as a number are left out of the sums, averages and extremes.
    const std::vector<std::string>& textColumns() const noexcept { return textColumns_; }
    // For a text column: one row of the count of its non-empty cells that are not numbers, the zero-based
    // source row of the first of them (null without row ids) and that cell's text. Nothing for columns of
    // other types.
    std::optional<std::string> skippedCellsSQL(const std::string& column, bool withRowIDs) const;

    // Result columns by position: row keys, column keys, gr, gc, a0..., p0...
    std::string aggregationSQL() const;
    // One row: the number of distinct row paths of 1, 2, ... R keys, then of column paths of 1, ... C keys.
    std::string axisPathCountsSQL() const;
    struct Drill {
        std::string sql;
        std::vector<DataValue> parameters;
    };
    // The source rows under a row path and a column path (at most R and C keys); a null key selects the
    // rows whose group value is null.
    Drill drillSQL(const std::vector<DataValue>& rowKeys, const std::vector<DataValue>& colKeys) const;

    // The expression of a field under its grouping. Keys of columns that lose precision on their way out
    // of the engine (nanosecond and zone-aware timestamps) group on their text, so a drill finds them again.
    std::string groupExpression(const std::string& name, const std::optional<PivotGrouping>& grouping) const;
    // The schema's name for a field: exact match first, then ignoring case.
    std::string column(const std::string& name) const;
    std::string filterSQL() const;
    struct Top {
        std::string cte;
        std::string expression;
    };
    struct Bases {
        std::vector<std::string> ctes;
        std::string last;
        std::vector<Top> tops;
    };
    Bases baseCTEs() const;

  private:
    const ColumnInfo& columnInfo(const std::string& name) const;
    std::string fieldExpression(const std::string& name, const std::optional<PivotGrouping>& grouping, bool asKey) const;
    std::string calculated(const PivotCalculatedField& field);
    std::string input(const std::string& column);
    std::string sourceRef() const;
    void addRollup(PivotAggregation a, const std::string& x, const std::string& aggregate);
    // The aggregations that take values of any type as they are.
    static bool countsValues(PivotAggregation a) noexcept;
    // The input x of column `name` as a number: itself for numeric columns, TRY_CAST for text and
    // booleans. Throws DataError::invalidArgument for dates, times and binary columns.
    std::string numbers(const std::string& name, const std::string& x);

    PivotSpec spec_;
    std::vector<ColumnInfo> schema_;
    std::string relation_;
    std::vector<std::string> inputs_;
    std::vector<std::string> aggregates_;
    std::vector<std::string> textColumns_;
    // When every value combines from partial results (sums, counts, extremes, averages) and there is an
    // axis field, the statement aggregates at full detail first and rolls the partials up.
    bool rollupable_ = true;
    std::vector<std::string> partials_;
    std::vector<std::string> rollups_;
};

}  // namespace DiduzData::Pivot
