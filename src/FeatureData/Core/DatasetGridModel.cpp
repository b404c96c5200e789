#include "FeatureData/Core/DatasetGridModel.hpp"

#include <algorithm>
#include <chrono>

#include "DiduzData/Engine/DataError.hpp"
#include "FeatureData/Support/Fmt.hpp"

namespace FeatureData {

using DiduzData::DataTable;
using DiduzData::DataValue;

// ---- page cache ----

void PageCache::touch(std::int64_t p) {
    const auto it = std::find(order_.begin(), order_.end(), p);
    if (it != order_.end()) order_.erase(it);
    order_.push_back(p);
}

const DataTable* PageCache::page(std::int64_t p) {
    const auto it = pages_.find(p);
    if (it == pages_.end()) return nullptr;
    touch(p);
    return &it->second;
}

std::optional<DataValue> PageCache::value(std::int64_t row, std::int64_t column) {
    if (row < 0 || column < 0) return std::nullopt;
    const std::int64_t p = pageIndex(row);
    const DataTable* t = page(p);
    if (!t) return std::nullopt;
    const auto r = static_cast<std::size_t>(row - p * pageSize_);
    if (r >= t->rowCount || static_cast<std::size_t>(column) >= t->columns.size()) return std::nullopt;
    return t->value(r, static_cast<std::size_t>(column));
}

std::vector<std::int64_t> PageCache::insert(std::int64_t p, DataTable table) {
    pages_[p] = std::move(table);
    touch(p);
    std::vector<std::int64_t> evicted;
    while (static_cast<std::int64_t>(order_.size()) > capacity_) {
        evicted.push_back(order_.front());
        pages_.erase(order_.front());
        order_.pop_front();
    }
    return evicted;
}

// ---- model ----

DatasetGridModel::DatasetGridModel(Platform::MainQueue& main, std::int64_t pageSize, std::int64_t cachedPages)
    : main_(&main), cache_(pageSize, cachedPages), queue_(std::make_unique<Platform::SerialQueue>("zelk.data.grid")) {}

std::shared_ptr<DatasetGridModel> DatasetGridModel::make(Platform::MainQueue& main, std::int64_t pageSize,
                                                         std::int64_t cachedPages) {
    return std::shared_ptr<DatasetGridModel>(new DatasetGridModel(main, pageSize, cachedPages));
}

DatasetGridModel::~DatasetGridModel() {
    liveGeneration_->fetch_add(1);
    if (provider_) queue_->async([provider = provider_] { provider->release(); });
}

void DatasetGridModel::load(GridSource source, std::shared_ptr<PageProvider> provider, std::optional<std::int64_t> knownRows,
                            bool keepQuery) {
    if (provider_ && provider_ != provider) queue_->async([old = provider_] { old->release(); });
    provider_ = std::move(provider);
    GridQuery q = keepQuery ? query_ : GridQuery{};
    q.source = std::move(source);
    apply(std::move(q), true, knownRows);
}

void DatasetGridModel::reload(std::optional<std::int64_t> knownRows) {
    if (provider_) queue_->async([p = provider_] { p->release(); });
    apply(query_, true, knownRows);
}

void DatasetGridModel::toggleSort(const std::string& column, bool extend) {
    GridQuery q = query_;
    q.toggleSort(column, extend);
    apply(std::move(q), false, std::nullopt);
}

void DatasetGridModel::setSort(std::vector<DiduzData::SortSpec> keys) {
    GridQuery q = query_;
    q.sort = std::move(keys);
    apply(std::move(q), false, std::nullopt);
}

void DatasetGridModel::setFilter(const ColumnFilter& filter) {
    GridQuery q = query_;
    q.setFilter(filter);
    apply(std::move(q), false, std::nullopt);
}

void DatasetGridModel::removeFilter(const Platform::Uuid& id) {
    GridQuery q = query_;
    q.removeFilter(id);
    apply(std::move(q), false, std::nullopt);
}

void DatasetGridModel::clearFilters() {
    GridQuery q = query_;
    q.filters.clear();
    apply(std::move(q), false, std::nullopt);
}

void DatasetGridModel::apply(GridQuery query, bool sourceChanged, std::optional<std::int64_t> knownRows) {
    // A sort or filter keeps the row count of the unfiltered source only when nothing filters.
    const std::optional<std::int64_t> keptCount = !sourceChanged && query.filters.empty() && query_.filters.empty() &&
                                                          query.source == query_.source
                                                      ? totalRows_
                                                      : std::nullopt;
    query_ = std::move(query);
    ++generation_;
    liveGeneration_->store(generation_);
    cache_.removeAll();
    wanted_.clear();
    inFlight_.reset();
    error_.reset();
    totalRows_ = query_.filters.empty() ? (knownRows ? knownRows : keptCount) : std::nullopt;
    if (!provider_ || query_.source.isNone()) {
        schema_.clear();
        totalRows_ = 0;
        isLoading_ = false;
        if (onReset) onReset();
        notify();
        return;
    }
    isLoading_ = true;
    if (sourceChanged) schema_.clear();
    if (onReset) onReset();
    notify();
    const std::int64_t g = generation_;
    std::optional<std::vector<DiduzData::ColumnInfo>> knownSchema;
    if (!sourceChanged && !schema_.empty()) knownSchema = schema_;
    const bool countKnown = totalRows_.has_value();
    std::weak_ptr<DatasetGridModel> weak = weak_from_this();
    queue_->async([weak, main = main_, provider = provider_, q = query_, knownSchema, countKnown, g] {
        Result<std::pair<std::vector<DiduzData::ColumnInfo>, std::optional<std::int64_t>>> outcome =
            std::unexpected(std::exception_ptr());
        try {
            auto s = knownSchema ? *knownSchema : provider->schema(q.source);
            std::optional<std::int64_t> n;
            if (!countKnown) n = provider->count(q, s);
            outcome = std::make_pair(std::move(s), n);
        } catch (...) {  // shown as the grid's error
            outcome = std::unexpected(std::current_exception());
        }
        main->post([weak, outcome = std::move(outcome), g]() mutable {
            if (auto self = weak.lock()) self->finishSetup(std::move(outcome), g);
        });
    });
}

void DatasetGridModel::finishSetup(
    Result<std::pair<std::vector<DiduzData::ColumnInfo>, std::optional<std::int64_t>>> outcome, std::int64_t g) {
    if (g != generation_) return;
    isLoading_ = false;
    if (!outcome) {
        error_ = Fmt::error(outcome.error());
        totalRows_ = 0;
        if (onReset) onReset();
        notify();
        return;
    }
    const bool same = outcome->first == schema_;
    schema_ = std::move(outcome->first);
    if (outcome->second) totalRows_ = outcome->second;
    if (same) {
        if (onCountChanged) onCountChanged();
    } else if (onReset) {
        onReset();
    }
    notify();
}

std::optional<DataValue> DatasetGridModel::value(std::int64_t row, std::int64_t column) {
    if (auto v = cache_.value(row, column)) return v;
    if (row >= 0 && !cache_.contains(cache_.pageIndex(row))) request(cache_.pageIndex(row));
    return std::nullopt;
}

void DatasetGridModel::prefetch(std::int64_t lo, std::int64_t hi) {
    if (hi <= lo) return;
    const std::int64_t first = std::max<std::int64_t>(0, lo) / cache_.pageSize();
    const std::int64_t last = std::max<std::int64_t>(0, hi - 1) / cache_.pageSize();
    for (std::int64_t p = first; p <= last; ++p)
        if (!cache_.contains(p)) request(p);
}

void DatasetGridModel::request(std::int64_t page) {
    if (!provider_ || schema_.empty() || page < 0 || inFlight_ == page) return;
    std::erase(wanted_, page);
    wanted_.push_back(page);
    while (wanted_.size() > maxWanted) wanted_.erase(wanted_.begin());
    pump();
}

void DatasetGridModel::pump() {
    if (inFlight_ || wanted_.empty() || !provider_) return;
    const std::int64_t page = wanted_.back();
    wanted_.pop_back();
    inFlight_ = page;
    const std::int64_t g = generation_, n = cache_.pageSize();
    std::weak_ptr<DatasetGridModel> weak = weak_from_this();
    queue_->async([weak, main = main_, provider = provider_, q = query_, s = schema_, page, n, g] {
        const auto start = std::chrono::steady_clock::now();
        Result<DataTable> outcome = std::unexpected(std::exception_ptr());
        try {
            outcome = provider->page(q, s, page * n, n);
        } catch (...) {  // shown as the grid's error
            outcome = std::unexpected(std::current_exception());
        }
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        main->post([weak, page, outcome = std::move(outcome), elapsed, g]() mutable {
            if (auto self = weak.lock()) self->finishPage(page, std::move(outcome), elapsed, g);
        });
    });
}

void DatasetGridModel::finishPage(std::int64_t page, Result<DataTable> outcome, double elapsed, std::int64_t g) {
    if (g != generation_) return;
    inFlight_.reset();
    if (outcome) {
        cache_.insert(page, std::move(*outcome));
        ++pagesFetched_;
        latencies_.push_back(elapsed);
        while (latencies_.size() > 200) latencies_.pop_front();
        if (onRowsLoaded) onRowsLoaded(page * cache_.pageSize(), (page + 1) * cache_.pageSize());
    } else {
        error_ = Fmt::error(outcome.error());
    }
    notify();
    pump();
}

std::string DatasetGridModel::tsv(const DataTable& table, const std::optional<std::vector<std::int64_t>>& columns,
                                  bool includeHeader) {
    return tsvRows(table, nullptr, columns, includeHeader);
}

std::string DatasetGridModel::tsvRows(const DataTable& table, const std::vector<std::size_t>* rows,
                                      const std::optional<std::vector<std::int64_t>>& columns, bool includeHeader) {
    std::vector<std::size_t> cols;
    if (columns) {
        for (auto c : *columns)
            if (c >= 0 && static_cast<std::size_t>(c) < table.columns.size()) cols.push_back(static_cast<std::size_t>(c));
    } else {
        for (std::size_t c = 0; c < table.columns.size(); ++c) cols.push_back(c);
    }
    std::string out;
    const auto field = [&](std::string text) {
        for (char& ch : text)
            if (ch == '\t' || ch == '\n' || ch == '\r') ch = ' ';
        out += text;
    };
    bool firstLine = true;
    const auto line = [&](auto&& write) {
        if (!firstLine) out += '\n';
        firstLine = false;
        for (std::size_t i = 0; i < cols.size(); ++i) {
            if (i) out += '\t';
            write(cols[i]);
        }
    };
    if (includeHeader) line([&](std::size_t c) { field(table.columns[c].name); });
    const auto row = [&](std::size_t r) {
        line([&](std::size_t c) {
            const auto v = table.value(r, c);
            if (!v.isNull()) field(v.text());
        });
    };
    if (rows) {
        for (std::size_t r : *rows)
            if (r < table.rowCount) row(r);
    } else {
        for (std::size_t r = 0; r < table.rowCount; ++r) row(r);
    }
    return out;
}

void DatasetGridModel::copyText(std::vector<std::pair<std::int64_t, std::int64_t>> runs,
                                std::optional<std::vector<std::int64_t>> columns, bool includeHeader, Done<std::string> done) {
    std::erase_if(runs, [](const auto& r) { return r.second <= r.first || r.second <= 0; });
    std::int64_t total = 0;
    for (auto& r : runs) {
        r.first = std::max<std::int64_t>(0, r.first);
        total += r.second - r.first;
    }
    if (!provider_ || runs.empty()) {
        done(std::string());
        return;
    }
    if (total > maxCopyRows) {
        done(std::unexpected(std::make_exception_ptr(DiduzData::DataError::invalidArgument(
            "At most " + Fmt::count(maxCopyRows) + " rows can be copied at a time."))));
        return;
    }
    ++copies_;
    const std::int64_t g = generation_;
    std::weak_ptr<DatasetGridModel> weak = weak_from_this();
    queue_->async([weak, main = main_, provider = provider_, q = query_, s = schema_, live = liveGeneration_, g, runs,
                   columns, includeHeader, done = std::move(done)]() mutable {
        Result<std::string> outcome = std::unexpected(std::exception_ptr());
        try {
            const auto changed = [&] {
                if (live->load() != g)
                    throw DiduzData::DataError::invalidArgument(
                        "The grid changed while the rows were being copied. Nothing was copied.");
            };
            // Runs that lie close together are read as one span, so a selection of alternate rows costs
            // about as much as one run over the same rows.
            std::int64_t lo = runs.front().first, hi = runs.front().second, rows = 0;
            for (const auto& r : runs) {
                lo = std::min(lo, r.first);
                hi = std::max(hi, r.second);
                rows += r.second - r.first;
            }
            const bool span = hi - lo <= std::max<std::int64_t>(4 * rows, 4096);
            std::string text;
            bool first = true;
            const auto append = [&](std::string piece) {
                if (piece.empty()) return;
                if (!first) text += '\n';
                first = false;
                text += piece;
            };
            if (includeHeader) {
                DataTable header = provider->page(q, s, 0, 0);
                append(tsv(header, columns, true));
            }
            if (span) {
                changed();
                const DataTable whole = provider->page(q, s, lo, hi - lo);
                std::vector<std::size_t> picked;
                picked.reserve(static_cast<std::size_t>(rows));
                for (const auto& r : runs)
                    for (std::int64_t i = r.first; i < r.second; ++i) picked.push_back(static_cast<std::size_t>(i - lo));
                append(tsvRows(whole, &picked, columns, false));
            } else {
                for (const auto& r : runs) {
                    changed();
                    append(tsv(provider->page(q, s, r.first, r.second - r.first), columns, false));
                }
            }
            changed();
            outcome = std::move(text);
        } catch (...) {  // handed to the caller on the main thread
            outcome = std::unexpected(std::current_exception());
        }
        main->post([weak, outcome = std::move(outcome), done = std::move(done)]() mutable {
            if (auto self = weak.lock()) --self->copies_;
            done(std::move(outcome));
        });
    });
}

bool DatasetGridModel::waitUntilSettled(std::chrono::milliseconds timeout) {
    return main_->runUntil([this] { return !isLoading_ && !inFlight_ && wanted_.empty() && copies_ == 0; }, timeout);
}

}  // namespace FeatureData
