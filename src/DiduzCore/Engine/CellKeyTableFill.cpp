// Filling the table of single-cell dependents on several threads (a large sheet's registration).

#include <algorithm>
#include <cstdint>
#include <exception>
#include <span>
#include <utility>
#include <vector>

#include "DiduzCore/Engine/DepGraph.hpp"
#include "DiduzCore/Engine/Detail/MappedBlocks.hpp"
#include "DiduzCore/Model/SplitWork.hpp"

namespace DiduzCore {

namespace {

// Below this many appends the threads cost more than they save.
constexpr std::size_t kParallelAppends = 32768;
// Slots per run at least, so that a run holds the probe runs of its keys: a probe run that leaves its run
// of slots sends its key to the calling thread.
constexpr std::size_t kSlotsPerRun = 4096;
// Buckets of a parallel count at most (an entry's bucket is kept in 16 bits, with one value for none).
constexpr std::size_t kMaxBuckets = 4096;
constexpr std::uint16_t kNoBucket = 0xFFFF;

// The distinct values of a sorted run.
std::size_t distinctSorted(const std::uint64_t* begin, const std::uint64_t* end) {
    std::size_t n = 0;
    for (const std::uint64_t* at = begin; at != end; ++at)
        if (at == begin || *at != at[-1]) ++n;
    return n;
}

}  // namespace

void CellKeyTable::appendAll(const std::vector<std::vector<Append>>& pieces, std::size_t threads) {
    const Batch spans(pieces.begin(), pieces.end());
    appendAll(spans, threads);
}

void CellKeyTable::appendAll(std::span<const Piece> pieces, std::size_t threads) {
    std::size_t total = 0;
    for (const auto& piece : pieces) total += piece.size();
    const std::size_t runs = std::min(threads * WorkPlan::kPiecesPerThread, slots_.size() / kSlotsPerRun);
    if (threads > 1 && runs > 1 && total >= kParallelAppends) {
        appendInRuns(pieces, threads, runs);
        return;
    }
    for (const auto& piece : pieces)
        for (const Append& a : piece) (*this)[a.key].push_back(a.dependent);
}

// Each piece's entries are sorted by the run of slots their key's probe starts in (a counting sort), then
// each run is filled by one thread, which probes only inside its run and takes new keys only while the
// run's share of the table's room lasts. What is left (a probe that would leave its run, a run out of room)
// is appended afterwards on this thread, in order. An entry is left exactly when its key is neither found
// nor placed inside the run, and then every later entry of that key is left too (slots only fill up, and
// the run's room only shrinks), so each list still gets its dependents in the order of the entries.
void CellKeyTable::appendInRuns(std::span<const Piece> pieces, std::size_t threads, std::size_t runs) {
    struct Item {
        std::uint64_t key;
        std::uint64_t dependent;
        std::size_t home;
    };
    const std::size_t size = slots_.size(), mask = size - 1;
    auto runOf = [&](std::size_t home) { return home * runs / size; };
    auto runBegin = [&](std::size_t r) { return (size * r + runs - 1) / runs; };

    WorkPlan byPiece;
    byPiece.items = byPiece.pieces = pieces.size();
    byPiece.threads = std::min(threads, pieces.size());
    // The storage is taken on this thread: a pool thread's allocator keeps what is freed for that thread,
    // which would raise the process's peak for the rest of its run.
    std::vector<std::vector<Item>> items(pieces.size());
    for (std::size_t part = 0; part < pieces.size(); ++part) items[part].reserve(pieces[part].size());
    std::vector<std::vector<std::size_t>> starts(pieces.size());
    splitWork(byPiece, [&](std::size_t, std::size_t part, std::size_t, std::size_t) {
        const Piece in = pieces[part];
        std::vector<std::size_t>& at = starts[part];
        at.assign(runs + 1, 0);
        for (const Append& a : in) ++at[runOf(hash(a.key) & mask) + 1];
        for (std::size_t r = 0; r < runs; ++r) at[r + 1] += at[r];
        std::vector<std::size_t> fill(at.begin(), at.end() - 1);
        std::vector<Item>& out = items[part];
        out.resize(in.size());
        for (const Append& a : in) {
            const std::size_t home = hash(a.key) & mask;
            out[fill[runOf(home)]++] = Item{a.key, a.dependent, home};
        }
    });

    // Keys the table takes before it must grow, shared out by the runs' sizes.
    const std::size_t room = size / 2 > size_ ? size / 2 - size_ : 0;
    std::vector<std::vector<Item>> left(runs);
    std::vector<std::size_t> placed(runs, 0);
    WorkPlan byRun;
    byRun.items = byRun.pieces = runs;
    byRun.threads = std::min(threads, runs);
    {
        // A thread stopped by a failed allocation leaves its count untold: the size is then counted from
        // the slots.
        struct Recount {
            CellKeyTable& table;
            const int failures = std::uncaught_exceptions();
            ~Recount() {
                if (std::uncaught_exceptions() == failures) return;
                table.size_ = static_cast<std::size_t>(
                    std::count_if(table.slots_.begin(), table.slots_.end(),
                                  [](const value_type& slot) { return slot.first != kEmpty; }));
            }
        } recount{*this};
        splitWork(byRun, [&](std::size_t, std::size_t r, std::size_t, std::size_t) {
            const std::size_t begin = runBegin(r), end = runBegin(r + 1);
            const std::size_t share = room * (end - begin) / size;
            // Counted and listed here and handed over at the end: neighbouring runs' counts and lists share
            // cache lines.
            std::size_t taken = 0;
            std::vector<Item> later;
            // Appends one entry inside the run; false when it is left for later.
            auto append = [&](const Item& item) {
                for (std::size_t at = item.home; at < end; ++at) {
                    value_type& slot = slots_[at];
                    if (slot.first == item.key) {
                        slot.second.push_back(item.dependent);
                        return true;
                    }
                    if (slot.first != kEmpty) continue;
                    if (taken == share) return false;
                    slot.first = item.key;
                    slot.second.push_back(item.dependent);
                    ++taken;
                    return true;
                }
                return false;
            };
            constexpr std::size_t kAhead = 8;
            for (std::size_t part = 0; part < items.size(); ++part) {
                const Item* const lo = items[part].data() + starts[part][r];
                const Item* const hi = items[part].data() + starts[part][r + 1];
                for (const Item* it = lo; it != hi; ++it) {
                    if (hi - it > static_cast<std::ptrdiff_t>(kAhead))
                        __builtin_prefetch(&slots_[it[kAhead].home], 1);
                    if (!append(*it)) later.push_back(*it);
                }
            }
            placed[r] = taken;
            left[r] = std::move(later);
        });
        for (const std::size_t n : placed) size_ += n;
    }
    for (const auto& run : left)
        for (const Item& item : run) (*this)[item.key].push_back(item.dependent);
}

// A build's single cells are a few million entries, read by two or three formulas each. The absent keys
// are sorted out into buckets by a mix of their bits (a counting sort over the pieces, on several threads),
// and each bucket's are counted on their own; the storage is taken on this thread (see appendInRuns).
std::size_t CellKeyTable::countAbsent(std::span<const Batch> batches, std::size_t threads) const {
    std::vector<const Piece*> pieces;
    std::size_t total = 0;
    for (const Batch& batch : batches) {
        for (const Piece& piece : batch) {
            if (piece.empty()) continue;
            pieces.push_back(&piece);
            total += piece.size();
        }
    }
    if (total < kParallelAppends) {
        std::vector<std::uint64_t> keys;
        for (const Piece* piece : pieces)
            for (const Append& a : *piece)
                if (locate(a.key) == npos) keys.push_back(a.key);
        std::sort(keys.begin(), keys.end());
        return distinctSorted(keys.data(), keys.data() + keys.size());
    }
    // Enough buckets that each one's set stays in a core's cache (on one thread too: it beats sorting).
    threads = std::max<std::size_t>(threads, 1);
    const std::size_t buckets = std::min(threads * 32, kMaxBuckets);
    auto bucketOf = [buckets](std::uint64_t key) {
        const std::uint64_t mixed = (key * 0x9E3779B97F4A7C15ULL) >> 32;
        return static_cast<std::uint16_t>((mixed * buckets) >> 32);
    };
    std::vector<std::size_t> firstEntry(pieces.size() + 1, 0);
    for (std::size_t p = 0; p < pieces.size(); ++p) firstEntry[p + 1] = firstEntry[p] + pieces[p]->size();
    // Each entry's bucket, kNoBucket for a key the table holds; and each piece's count per bucket.
    // The large arrays are mappings of their own (see MappedBlocks: from the heap, the megabytes stayed
    // with the process after the count), left uninitialised: every entry is written on the pool's threads
    // before it is read.
    Detail::MappedBlocks<std::uint16_t> bucketStorage;
    std::uint16_t* const bucket = bucketStorage.take(total);
    std::vector<std::size_t> counts(pieces.size() * buckets, 0);
    WorkPlan byPiece;
    byPiece.items = byPiece.pieces = pieces.size();
    byPiece.threads = std::min(threads, pieces.size());
    splitWork(byPiece, [&](std::size_t, std::size_t p, std::size_t, std::size_t) {
        std::uint16_t* into = bucket + firstEntry[p];
        std::size_t* count = counts.data() + p * buckets;
        const bool empty = size_ == 0;
        for (const Append& a : *pieces[p]) {
            const std::uint16_t b = empty || locate(a.key) == npos ? bucketOf(a.key) : kNoBucket;
            *into++ = b;
            if (b != kNoBucket) ++count[b];
        }
    });
    // Where each piece's keys of each bucket go: buckets one after the other, pieces in order inside each.
    std::vector<std::size_t> bucketStart(buckets + 1, 0);
    std::size_t absent = 0;
    for (std::size_t b = 0; b < buckets; ++b) {
        bucketStart[b] = absent;
        for (std::size_t p = 0; p < pieces.size(); ++p) {
            const std::size_t n = counts[p * buckets + b];
            counts[p * buckets + b] = absent;
            absent += n;
        }
    }
    bucketStart[buckets] = absent;
    Detail::MappedBlocks<std::uint64_t> keyStorage;
    std::uint64_t* const keys = keyStorage.take(absent);
    splitWork(byPiece, [&](std::size_t, std::size_t p, std::size_t, std::size_t) {
        const std::uint16_t* from = bucket + firstEntry[p];
        std::size_t* at = counts.data() + p * buckets;
        for (const Append& a : *pieces[p]) {
            const std::uint16_t b = *from++;
            if (b != kNoBucket) keys[at[b]++] = a.key;
        }
    });
    // Each bucket's keys go into a set of open addressing in the thread's scratch (a few tens of kilobytes:
    // sorting them instead took most of the count's time).
    std::size_t largest = 0;
    for (std::size_t b = 0; b < buckets; ++b) largest = std::max(largest, bucketStart[b + 1] - bucketStart[b]);
    std::size_t setSlots = 16;
    while (setSlots < 2 * largest) setSlots *= 2;
    WorkPlan byBucket;
    byBucket.items = byBucket.pieces = buckets;
    byBucket.threads = std::min(threads, buckets);
    std::vector<std::vector<std::uint64_t>> sets(byBucket.threads, std::vector<std::uint64_t>(setSlots));
    std::vector<std::size_t> distinct(buckets, 0);
    splitWork(byBucket, [&](std::size_t thread, std::size_t b, std::size_t, std::size_t) {
        const std::size_t count = bucketStart[b + 1] - bucketStart[b];
        std::size_t slots = 16;
        while (slots < 2 * count) slots *= 2;
        std::uint64_t* const set = sets[thread].data();
        std::fill(set, set + slots, kEmpty);
        const std::size_t mask = slots - 1;
        std::size_t found = 0;
        for (std::size_t k = bucketStart[b]; k < bucketStart[b + 1]; ++k) {
            const std::uint64_t key = keys[k];
            for (std::size_t i = ((key * 0xBF58476D1CE4E5B9ULL) >> 32) & mask;; i = (i + 1) & mask) {
                if (set[i] == key) break;
                if (set[i] == kEmpty) {
                    set[i] = key;
                    ++found;
                    break;
                }
            }
        }
        distinct[b] = found;
    });
    std::size_t n = 0;
    for (const std::size_t d : distinct) n += d;
    return n;
}

}  // namespace DiduzCore
