#pragma once

// Turns the rows of a pivot's grouping-sets statement into a PivotResult: ordered axes with group
// headers, subtotals and grand totals, the slot matrices, and the positional show-as modes (running
// total, difference and percent difference) that the statement cannot compute.
//
// Rows arrive in chunks (add), so a result far past the cell limit stops as soon as the count of
// distinct leaf paths alone proves it too large, long before the whole result would be in memory.

#include <cstdint>
#include <functional>
#include <unordered_map>

#include "DiduzData/Engine/DataError.hpp"
#include "DiduzData/Pivot/PivotResult.hpp"

namespace DiduzData::Pivot {

inline constexpr std::int64_t maxPivotCells = 20'000'000;

class PivotLayoutBuilder {
  public:
    PivotLayoutBuilder(PivotSpec spec, PivotSQL sql, std::int64_t maxCells = maxPivotCells);
    // Reads one chunk of the statement's rows (columns by position). Throws DataError::tooLarge once the
    // result is certain to pass the cell limit.
    void add(const DataTable& rows);
    // Throws DataError::tooLarge, or invalidArgument for a show-as field that is on neither axis.
    PivotResult build();
    // The refusal of the whole table, for a result refused before all its rows were read: its size from
    // the number of distinct row paths of 1, 2, ... R keys and of column paths of 1, ... C keys.
    DataError refusal(const std::vector<std::int64_t>& rowPaths,
                      const std::vector<std::int64_t>& columnPaths) const;
    // The display label of one key of `field`.
    static std::string label(const DataValue& key, const PivotField& field);

  private:
    struct PathHash {
        std::size_t operator()(const std::vector<DataValue>& p) const noexcept { return pathHash(p); }
    };
    struct PathEq {
        bool operator()(const std::vector<DataValue>& a, const std::vector<DataValue>& b) const noexcept { return samePath(a, b); }
    };
    // Each distinct path of an axis, numbered in the order first seen.
    using PathIds = std::unordered_map<std::vector<DataValue>, std::uint32_t, PathHash, PathEq>;
    using Totals = std::function<const std::optional<double>*(const std::vector<DataValue>&)>;

    std::vector<PivotAxisItem> axis(const PathIds& paths, const std::vector<PivotField>& fields, bool isRow, const Totals& total) const;
    void applyShowAs(PivotResult& result) const;
    void checkLimit(std::size_t rows, std::size_t columns) const;
    DataError tooLarge(std::size_t rows, std::size_t columns) const;
    // The items of an axis with `paths` distinct paths of 1, 2, ... keys: its groups or subtotals, its
    // items and its grand total, as the axis builder lays them out.
    std::size_t axisItems(const std::vector<std::int64_t>& paths, bool isRow) const;
    static std::uint32_t intern(PathIds& ids, const std::vector<DataValue>& path, bool& added);
    // The raw values of the group (row path, column path), then its shown values; nothing when the
    // statement returned no such group.
    const std::optional<double>* groupValues(const std::vector<DataValue>& row, const std::vector<DataValue>& col) const;
    const std::optional<double>* groupValues(std::uint32_t rowID, std::uint32_t colID) const;

    PivotSpec spec_;
    PivotSQL sql_;
    std::int64_t maxCells_;
    PathIds rowPaths_, colPaths_;
    std::vector<DataValue> rowScratch_, colScratch_;
    std::unordered_map<std::uint64_t, std::size_t> groupAt_;  // (row id << 32 | column id) -> first slot in values_
    std::vector<std::optional<double>> values_;             // 2 x the value count per group: raw, then shown
    std::size_t rowLeaves_ = 0, colLeaves_ = 0;
    std::int64_t groups_ = 0;
};

}  // namespace DiduzData::Pivot
