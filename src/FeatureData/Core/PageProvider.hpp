#pragma once

// Where a dataset grid reads its rows from. Every call runs on the grid model's own serial queue, one at
// a time, so a provider needs no lock for its own state.
//
// EnginePageProvider pages the data engine:
//   - a dataset without sort keys or filters: the engine's preview, on the reader connection;
//   - a sorted or filtered dataset: its first pages straight from the engine (a top-N query), later
//     pages from a relation made once for that query, holding the sorted and filtered rows in order;
//   - an SQL source: always from such a relation, so that every page, the count and every copy read one
//     fixed result whatever order DuckDB would give a GROUP BY, DISTINCT or JOIN on another run.
// The relation is an internal table of the engine, dropped when the query changes and on release().
// Pages and counts of it are read on the reader connection.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DiduzData/Engine/DataEngine.hpp"
#include "FeatureData/Core/GridQuery.hpp"

namespace FeatureData {

class PageProvider {
  public:
    virtual ~PageProvider() = default;
    virtual std::vector<DiduzData::ColumnInfo> schema(const GridSource& source) = 0;
    virtual DiduzData::DataTable page(const GridQuery& query, const std::vector<DiduzData::ColumnInfo>& schema,
                                      std::int64_t offset, std::int64_t limit) = 0;
    virtual std::int64_t count(const GridQuery& query, const std::vector<DiduzData::ColumnInfo>& schema) = 0;
    // Drops what the provider made for earlier queries (on the model's queue).
    virtual void release() {}
};

class EnginePageProvider final : public PageProvider {
  public:
    // Pages below this row of a sorted or filtered dataset are read without a relation.
    static constexpr std::int64_t directRows = 400;

    explicit EnginePageProvider(std::shared_ptr<DiduzData::DataEngine> engine) : engine_(std::move(engine)) {}
    ~EnginePageProvider() override { release(); }

    std::vector<DiduzData::ColumnInfo> schema(const GridSource& source) override;
    DiduzData::DataTable page(const GridQuery& query, const std::vector<DiduzData::ColumnInfo>& schema,
                              std::int64_t offset, std::int64_t limit) override;
    std::int64_t count(const GridQuery& query, const std::vector<DiduzData::ColumnInfo>& schema) override;
    void release() override;

    // The relation that holds the query's rows, made when needed (tests and benchmarks).
    const std::string& relationFor(const GridQuery& query, const std::vector<DiduzData::ColumnInfo>& schema);
    const std::shared_ptr<DiduzData::DataEngine>& engine() const { return engine_; }

  private:
    DiduzData::DataTable readRelation(const std::string& relation, std::int64_t offset, std::int64_t limit);

    std::shared_ptr<DiduzData::DataEngine> engine_;
    std::optional<GridQuery> madeFor_;
    std::string relation_;
    std::optional<std::int64_t> relationRows_;
};

class StaticPageProvider final : public PageProvider {
  public:
    explicit StaticPageProvider(DiduzData::DataTable table) : table_(std::move(table)) {}
    std::vector<DiduzData::ColumnInfo> schema(const GridSource&) override { return table_.schema(); }
    DiduzData::DataTable page(const GridQuery&, const std::vector<DiduzData::ColumnInfo>&, std::int64_t offset,
                              std::int64_t limit) override;
    std::int64_t count(const GridQuery&, const std::vector<DiduzData::ColumnInfo>&) override {
        return static_cast<std::int64_t>(table_.rowCount);
    }

  private:
    DiduzData::DataTable table_;
};

// Rows lo ..< hi of a table (within it): columns keep their names and types.
DiduzData::DataTable sliceTable(const DiduzData::DataTable& table, std::size_t lo, std::size_t hi);
// The given rows of a table, in the order given (each inside the table); columns keep their names and types.
DiduzData::DataTable pickRows(const DiduzData::DataTable& table, const std::vector<std::size_t>& rows);

}  // namespace FeatureData
