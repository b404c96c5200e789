#pragma once

// The view model behind every dataset grid: what is shown (a GridQuery), its columns and row count, and
// a small least-recently-used cache of row pages. A grid asks for single cells; the model loads the page
// that holds a cell the first time it is asked for, one page at a time, on its own serial queue, through
// its page provider.
//
// Each change of what is shown raises `generation`; work started for an older generation still runs to
// its end on the queue, but its outcome is dropped on arrival. Queued work holds the model weakly and
// locks it only in the main-queue continuation, so a worker never runs the model's destructor.
//
// Main thread only (the queue given at creation runs the provider calls).

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DiduzUI/Design/Property.hpp"
#include "FeatureData/Core/DataWorkspace.hpp"
#include "FeatureData/Core/GridQuery.hpp"
#include "FeatureData/Core/PageProvider.hpp"

namespace FeatureData {

class PageCache {
  public:
    PageCache(std::int64_t pageSize, std::int64_t capacity)
        : pageSize_(std::max<std::int64_t>(1, pageSize)), capacity_(std::max<std::int64_t>(1, capacity)) {}
    std::int64_t pageSize() const { return pageSize_; }
    std::int64_t capacity() const { return capacity_; }
    std::int64_t pageIndex(std::int64_t row) const { return row / pageSize_; }
    std::size_t count() const { return pages_.size(); }
    // Least recently used first.
    const std::deque<std::int64_t>& cachedPages() const { return order_; }
    bool contains(std::int64_t page) const { return pages_.contains(page); }
    // The page, marked as used; null when not cached.
    const DiduzData::DataTable* page(std::int64_t p);
    std::optional<DiduzData::DataValue> value(std::int64_t row, std::int64_t column);
    // Caches the page; answers the pages evicted to stay within capacity.
    std::vector<std::int64_t> insert(std::int64_t p, DiduzData::DataTable table);
    void removeAll() {
        pages_.clear();
        order_.clear();
    }

  private:
    void touch(std::int64_t p);
    std::int64_t pageSize_, capacity_;
    std::map<std::int64_t, DiduzData::DataTable> pages_;
    std::deque<std::int64_t> order_;
};

class DatasetGridModel : public std::enable_shared_from_this<DatasetGridModel> {
  public:
    static constexpr std::int64_t defaultPageSize = 200;
    static constexpr std::int64_t defaultCachedPages = 24;
    static constexpr std::size_t maxWanted = 4;
    // Rows copied as text at one time.
    static constexpr std::int64_t maxCopyRows = 200'000;

    static std::shared_ptr<DatasetGridModel> make(Platform::MainQueue& main, std::int64_t pageSize = defaultPageSize,
                                                  std::int64_t cachedPages = defaultCachedPages);
    ~DatasetGridModel();

    // ---- observed state; `changed` fires after each change ----
    DiduzUI::Signal<> changed;
    const GridQuery& query() const { return query_; }
    const std::vector<DiduzData::ColumnInfo>& schema() const { return schema_; }
    std::optional<std::int64_t> totalRows() const { return totalRows_; }
    std::int64_t displayedRows() const { return totalRows_.value_or(0); }
    bool isLoading() const { return isLoading_; }
    // Shows what it can: nothing is loading and, unless the grid shows nothing, failed or has no rows, a
    // page of rows is in the cache.
    bool hasSettled() const {
        if (query_.source.isNone()) return true;
        if (isLoading_) return false;
        return error_ || totalRows_.value_or(0) == 0 || cache_.count() > 0;
    }
    const std::optional<std::string>& error() const { return error_; }
    std::int64_t generation() const { return generation_; }
    const std::deque<double>& latencies() const { return latencies_; }
    std::int64_t pagesFetched() const { return pagesFetched_; }
    std::int64_t pageSize() const { return cache_.pageSize(); }
    std::size_t cachedPageCount() const { return cache_.count(); }
    const PageCache& cache() const { return cache_; }
    const GridSource& source() const { return query_.source; }
    const std::vector<std::int64_t>& wanted() const { return wanted_; }
    std::optional<std::int64_t> inFlight() const { return inFlight_; }

    std::function<void()> onReset;
    std::function<void(std::int64_t lo, std::int64_t hi)> onRowsLoaded;
    std::function<void()> onCountChanged;

    void load(GridSource source, std::shared_ptr<PageProvider> provider, std::optional<std::int64_t> knownRows = std::nullopt,
              bool keepQuery = false);
    void reload(std::optional<std::int64_t> knownRows = std::nullopt);
    void toggleSort(const std::string& column, bool extend);
    void setSort(std::vector<DiduzData::SortSpec> keys);
    void setFilter(const ColumnFilter& filter);
    void removeFilter(const Platform::Uuid& id);
    void clearFilters();

    // The cell when its page is cached (a null cell reads as the null value); otherwise nothing, and the
    // page is requested.
    std::optional<DiduzData::DataValue> value(std::int64_t row, std::int64_t column);
    bool isLoaded(std::int64_t row) const { return row >= 0 && cache_.contains(cache_.pageIndex(row)); }
    void prefetch(std::int64_t lo, std::int64_t hi);

    // Tab-separated text of the rows of `runs` (each [lo, hi), in the order given), of `columns` (all when
    // none), with a header line when asked. The query, schema and generation are taken at the call; when
    // the grid changes before the copy is done, it ends with the message "The grid changed while the rows
    // were being copied. Nothing was copied.". More than maxCopyRows rows are refused.
    void copyText(std::vector<std::pair<std::int64_t, std::int64_t>> runs, std::optional<std::vector<std::int64_t>> columns,
                  bool includeHeader, Done<std::string> done);
    static std::string tsv(const DiduzData::DataTable& table, const std::optional<std::vector<std::int64_t>>& columns,
                           bool includeHeader);
    // The same for the rows listed (indexes into the table, in the order given), or all rows without a list.
    static std::string tsvRows(const DiduzData::DataTable& table, const std::vector<std::size_t>* rows,
                               const std::optional<std::vector<std::int64_t>>& columns, bool includeHeader);

    // Runs the main queue until nothing is loading or wanted (tests, scripts).
    bool waitUntilSettled(std::chrono::milliseconds timeout);

  private:
    DatasetGridModel(Platform::MainQueue& main, std::int64_t pageSize, std::int64_t cachedPages);
    void apply(GridQuery query, bool sourceChanged, std::optional<std::int64_t> knownRows);
    void finishSetup(Result<std::pair<std::vector<DiduzData::ColumnInfo>, std::optional<std::int64_t>>> outcome,
                     std::int64_t generation);
    void request(std::int64_t page);
    void pump();
    void finishPage(std::int64_t page, Result<DiduzData::DataTable> outcome, double elapsed, std::int64_t generation);
    void notify() { changed.emit(); }

    Platform::MainQueue* main_;
    GridQuery query_;
    std::vector<DiduzData::ColumnInfo> schema_;
    std::optional<std::int64_t> totalRows_;
    bool isLoading_ = false;
    std::optional<std::string> error_;
    std::int64_t generation_ = 0;
    // The generation as workers may read it: a copy in progress stops when it moves.
    std::shared_ptr<std::atomic<std::int64_t>> liveGeneration_ = std::make_shared<std::atomic<std::int64_t>>(0);
    std::deque<double> latencies_;
    std::int64_t pagesFetched_ = 0;
    PageCache cache_;
    std::shared_ptr<PageProvider> provider_;
    std::vector<std::int64_t> wanted_;
    std::optional<std::int64_t> inFlight_;
    int copies_ = 0;
    // Last member: destroyed first, draining the provider calls still queued.
    std::unique_ptr<Platform::SerialQueue> queue_;
};

}  // namespace FeatureData
