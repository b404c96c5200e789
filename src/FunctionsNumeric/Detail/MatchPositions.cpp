#include "FunctionsNumeric/Detail/MatchPositions.hpp"

#include <array>
#include <bit>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace FunctionsNumeric::Detail {

namespace {

// A column range of constants, by content.
struct RangeKey {
    Grid::ContentStamp stamp;
    std::int64_t r0 = 0;
    std::int64_t rows = 0;
    friend bool operator==(const RangeKey&, const RangeKey&) = default;
};

// A criterion by its source value, compared exactly (a number by its bits, a text by its bytes).
struct CriterionKey {
    Value::Kind kind = Value::Kind::blank;
    std::uint64_t bits = 0;  // a number's bits, a boolean, an error's code
    std::string text;
    bool prefix = false;
    friend bool operator==(const CriterionKey&, const CriterionKey&) = default;
};

struct CriterionHash {
    std::size_t operator()(const CriterionKey& k) const noexcept {
        std::size_t h = std::hash<std::string>{}(k.text);
        h ^= std::hash<std::uint64_t>{}(k.bits) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        return h ^ (static_cast<std::size_t>(k.kind) << 1) ^ static_cast<std::size_t>(k.prefix);
    }
};

std::optional<CriterionKey> criterionKey(const Criteria& criteria) {
    const Value& v = criteria.source();
    CriterionKey key;
    key.kind = v.kind();
    key.prefix = criteria.prefix();
    switch (v.kind()) {
        case Value::Kind::number:
            key.bits = std::bit_cast<std::uint64_t>(v.asNumber());
            return key;
        case Value::Kind::text:
            key.text = std::string(v.textView());
            return key;
        case Value::Kind::boolean:
            key.bits = v.asBool() ? 1 : 0;
            return key;
        case Value::Kind::error:
            key.bits = static_cast<std::uint64_t>(v.asError());
            return key;
        default:
            return std::nullopt;
    }
}

// Per thread: the lists of a few ranges, each list of one criterion. A range is taken in on its second
// meeting (its first, when another thread has lists of it); its lists are made, or taken from the other
// threads', as their criteria come, up to a bound on the rows kept. The ranges are
// enough for one criteria column on each of a few dozen sheets, which the threads of a parallel pass meet
// in turn.
struct Cache {
    static constexpr int ranges = 32;
    static constexpr std::size_t maxKeptRows = std::size_t{1} << 22;  // per range
    static constexpr std::size_t maxTotalRows = std::size_t{1} << 24;  // over all ranges
    static constexpr std::size_t maxLists = 4096;                      // per range

    struct Entry {
        RangeKey key;
        std::unordered_map<CriterionKey, std::shared_ptr<const MatchPositions::Rows>, CriterionHash> lists;
        std::size_t keptRows = 0;
        std::uint64_t lastUse = 0;
        bool used = false;
    };
    std::array<Entry, ranges> entries;
    std::array<std::optional<RangeKey>, 64> seen;
    std::size_t nextSeen = 0;
    std::uint64_t clock = 0;
    std::size_t keptTotal = 0;

    // The entry of the range, taking it in when it was met before, here or (`metElsewhere`) by another
    // thread; null otherwise.
    template <class MetElsewhere>
    Entry* entry(const RangeKey& key, MetElsewhere&& metElsewhere) {
        for (Entry& e : entries) {
            if (e.used && e.key == key) {
                e.lastUse = ++clock;
                return &e;
            }
        }
        bool met = false;
        for (const auto& k : seen) met = met || (k && *k == key);
        if (!met && !metElsewhere()) {
            seen[nextSeen] = key;
            nextSeen = (nextSeen + 1) % seen.size();
            return nullptr;
        }
        Entry* slot = &entries.front();
        for (Entry& e : entries)
            if (!e.used || e.lastUse < slot->lastUse) slot = &e;
        keptTotal -= slot->keptRows;
        *slot = Entry{key, {}, 0, ++clock, true};
        return slot;
    }
};

// The lists every thread has made, by range and criterion, so that the threads of a parallel pass, which
// meet the same ranges and criteria in turn, make each list once: a thread that lacks a list asks here
// before it scans, and a range met here counts as met by every thread. A list is the same whichever
// thread makes it (the content stamp fixes what the range holds). Bounded as one thread's cache is.
class SharedLists {
  public:
    using List = std::shared_ptr<const MatchPositions::Rows>;

    bool knows(const RangeKey& range) {
        std::lock_guard lock(mutex_);
        return find(range) != nullptr;
    }
    List get(const RangeKey& range, const CriterionKey& criterion) {
        std::lock_guard lock(mutex_);
        Entry* e = find(range);
        if (!e) return nullptr;
        auto it = e->lists.find(criterion);
        return it == e->lists.end() ? nullptr : it->second;
    }
    void put(const RangeKey& range, const CriterionKey& criterion, const List& rows) {
        std::lock_guard lock(mutex_);
        Entry* e = find(range);
        if (!e) {
            e = &entries_.front();
            for (Entry& x : entries_)
                if (!x.used || x.lastUse < e->lastUse) e = &x;
            keptTotal_ -= e->keptRows;
            *e = Entry{range, {}, 0, ++clock_, true};
        }
        if (e->lists.size() >= Cache::maxLists || e->keptRows + rows->size() > Cache::maxKeptRows ||
            keptTotal_ + rows->size() > Cache::maxTotalRows)
            return;
        if (e->lists.emplace(criterion, rows).second) {
            e->keptRows += rows->size();
            keptTotal_ += rows->size();
        }
    }

  private:
    using Entry = Cache::Entry;
    Entry* find(const RangeKey& range) {
        for (Entry& e : entries_) {
            if (e.used && e.key == range) {
                e.lastUse = ++clock_;
                return &e;
            }
        }
        return nullptr;
    }

    std::mutex mutex_;
    std::array<Entry, Cache::ranges> entries_;
    std::uint64_t clock_ = 0;
    std::size_t keptTotal_ = 0;
};

SharedLists& sharedLists() {
    static SharedLists lists;
    return lists;
}

std::atomic<std::uint64_t> madeLists{0};

}  // namespace

std::uint64_t MatchPositions::listsMade() { return madeLists.load(std::memory_order_relaxed); }

std::shared_ptr<const MatchPositions::Rows> MatchPositions::find(EvalContext& ctx, const CriterionPair& pair) {
    const Grid& grid = pair.grid;
    const Criteria& criteria = pair.criteria;
    if (!grid.isSheetBacked() || grid.cols != 1 || grid.rows < minRows || grid.rows > maxRows) return nullptr;
    if (criteria.matchesBlank() || grid.range.r0 < 0 || grid.range.c0 < 0) return nullptr;
    std::optional<CriterionKey> criterion = criterionKey(criteria);
    if (!criterion) return nullptr;
    const Grid::ContentStamp stamp = grid.contentStamp(ctx);
    if (!stamp.known()) return nullptr;
    thread_local Cache cache;
    const RangeKey range{stamp, grid.range.r0, grid.rows};
    Cache::Entry* entry = cache.entry(range, [&] { return sharedLists().knows(range); });
    if (!entry) return nullptr;
    if (auto it = entry->lists.find(*criterion); it != entry->lists.end()) return it->second;
    std::shared_ptr<const Rows> kept = sharedLists().get(range, *criterion);
    if (!kept) {
        auto rows = std::make_shared<Rows>();
        auto walked = grid.forEachStored(ctx, [&](std::int64_t row, std::int64_t, const Value& v) -> Eval<void> {
            if (criteria.matches(v)) rows->push_back(static_cast<std::int32_t>(row));
            return {};
        });
        if (!walked) return nullptr;
        madeLists.fetch_add(1, std::memory_order_relaxed);
        kept = std::move(rows);
        sharedLists().put(range, *criterion, kept);
    }
    if (entry->lists.size() < Cache::maxLists && entry->keptRows + kept->size() <= Cache::maxKeptRows &&
        cache.keptTotal + kept->size() <= Cache::maxTotalRows) {
        entry->keptRows += kept->size();
        cache.keptTotal += kept->size();
        entry->lists.emplace(std::move(*criterion), kept);
    }
    return kept;
}


}  // namespace FunctionsNumeric::Detail
