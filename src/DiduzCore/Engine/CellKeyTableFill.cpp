// Filling the table of single-cell dependents on several threads (a large sheet's registration).

#include <algorithm>
#include <bit>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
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

// The cells of one sheet that a count's entries name lie in rows r0 ... r1 and columns c0 ... c1.
struct Box {
    std::int64_t r0 = std::numeric_limits<std::int64_t>::max(), r1 = -1;
    std::int64_t c0 = std::numeric_limits<std::int64_t>::max(), c1 = -1;
    void take(std::int64_t r, std::int64_t c) {
        r0 = std::min(r0, r);
        r1 = std::max(r1, r);
        c0 = std::min(c0, c);
        c1 = std::max(c1, c);
    }
    void take(const Box& b) {
        if (b.r1 < 0) return;
        take(b.r0, b.c0);
        take(b.r1, b.c1);
    }
    std::uint64_t cells() const {
        return r1 < 0 ? 0 : static_cast<std::uint64_t>(r1 - r0 + 1) * static_cast<std::uint64_t>(c1 - c0 + 1);
    }
};
// Sheets a count by boxes takes at most (a key's sheet beyond them leaves the count to the buckets).
constexpr std::size_t kMaxBoxSheets = 1024;

// The distinct absent keys of the groups' entries counted as bits of one map per sheet over the box its
// keys lie in, when those maps, one for each thread, take at most a word for each entry: the cells a
// build's formulas read lie in the sheets' used areas, so the maps are a few kilobytes a sheet, and two
// passes over the entries (the boxes, then the bits) replace the buckets' three and their arrays of
// 10 bytes an entry. `present(key)` tells a key the table holds. None when the maps would be larger.
template <class Present>
std::optional<std::size_t> countInBoxes(const std::vector<const CellKeyTable::Piece*>& pieces,
                                        const std::vector<std::size_t>& firstPiece, std::size_t total,
                                        std::size_t threads, Present&& present) {
    const std::size_t groups = firstPiece.size() - 1;
    WorkPlan byGroup;
    byGroup.items = byGroup.pieces = groups;
    byGroup.threads = std::min(threads, groups);
    // The boxes' storage is taken on this thread (see appendInRuns); a group that names more sheets grows
    // its own.
    std::vector<std::vector<Box>> boxes(groups);
    for (auto& b : boxes) b.reserve(64);
    std::vector<std::uint8_t> beyond(groups, 0);
    splitWork(byGroup, [&](std::size_t, std::size_t g, std::size_t, std::size_t) {
        std::vector<Box>& own = boxes[g];
        for (std::size_t p = firstPiece[g]; p < firstPiece[g + 1]; ++p) {
            for (const CellKeyTable::Append& a : *pieces[p]) {
                const auto sheet = static_cast<std::size_t>(CellKey::sheet(a.key));
                if (sheet >= kMaxBoxSheets) {
                    beyond[g] = 1;
                    return;
                }
                if (present(a.key)) continue;
                if (sheet >= own.size()) own.resize(sheet + 1);
                own[sheet].take(CellKey::row(a.key), CellKey::col(a.key));
            }
        }
    });
    if (std::find(beyond.begin(), beyond.end(), 1) != beyond.end()) return std::nullopt;
    std::vector<Box> sheets;
    for (const auto& own : boxes) {
        if (own.size() > sheets.size()) sheets.resize(own.size());
        for (std::size_t s = 0; s < own.size(); ++s) sheets[s].take(own[s]);
    }
    // Each sheet's map starts at a word of its own.
    std::vector<std::size_t> firstWord(sheets.size() + 1, 0);
    for (std::size_t s = 0; s < sheets.size(); ++s) {
        const std::uint64_t words = (sheets[s].cells() + 63) / 64;
        if (words > total) return std::nullopt;
        firstWord[s + 1] = firstWord[s] + static_cast<std::size_t>(words);
        if (firstWord[s + 1] > total) return std::nullopt;
    }
    const std::size_t words = firstWord.back();
    if (words == 0) return 0;
    if (words * byGroup.threads > total) return std::nullopt;
    Detail::MappedBlocks<std::uint64_t> storage;
    std::uint64_t* const maps = storage.take(words * byGroup.threads);  // mapped zeroed
    splitWork(byGroup, [&](std::size_t thread, std::size_t g, std::size_t, std::size_t) {
        std::uint64_t* const map = maps + thread * words;
        for (std::size_t p = firstPiece[g]; p < firstPiece[g + 1]; ++p) {
            for (const CellKeyTable::Append& a : *pieces[p]) {
                if (present(a.key)) continue;
                const auto sheet = static_cast<std::size_t>(CellKey::sheet(a.key));
                const Box& box = sheets[sheet];
                const auto bit = static_cast<std::uint64_t>(CellKey::row(a.key) - box.r0) *
                                     static_cast<std::uint64_t>(box.c1 - box.c0 + 1) +
                                 static_cast<std::uint64_t>(CellKey::col(a.key) - box.c0);
                map[firstWord[sheet] + bit / 64] |= std::uint64_t{1} << (bit % 64);
            }
        }
    });
    const WorkPlan byWords = WorkPlan::of(words, 4096, threads);
    std::vector<std::size_t> found(byWords.pieces, 0);
    splitWork(byWords, [&](std::size_t, std::size_t part, std::size_t begin, std::size_t end) {
        std::size_t n = 0;
        for (std::size_t w = begin; w < end; ++w) {
            std::uint64_t bits = 0;
            for (std::size_t t = 0; t < byGroup.threads; ++t) bits |= maps[t * words + w];
            n += static_cast<std::size_t>(std::popcount(bits));
        }
        found[part] = n;
    });
    std::size_t n = 0;
    for (const std::size_t f : found) n += f;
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

// A build's single cells are a few million entries, read by two or three formulas each. They are counted
// as bits of a map of each sheet's box of cells when those are small (countInBoxes); else the absent keys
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
    threads = std::max<std::size_t>(threads, 1);
    // The pieces are taken in groups of about the same number of entries, a few for each thread: the
    // count asks nothing of the order, and a bucket's offsets are then worked out for a few dozen groups
    // instead of for every piece of every batch (thousands of them on many threads).
    const std::size_t groups = std::min(pieces.size(), threads * WorkPlan::kPiecesPerThread);
    std::vector<std::size_t> firstPiece(groups + 1, pieces.size());
    std::vector<std::size_t> firstEntry(groups + 1, total);
    {
        std::size_t g = 0, seen = 0;
        for (std::size_t p = 0; p < pieces.size() && g < groups; ++p) {
            if (seen >= total * g / groups) {
                firstPiece[g] = p;
                firstEntry[g] = seen;
                ++g;
            }
            seen += pieces[p]->size();
        }
        for (; g < groups; ++g) {
            firstPiece[g] = pieces.size();
            firstEntry[g] = total;
        }
    }
    if (const auto n = countInBoxes(pieces, firstPiece, total, threads,
                                    [this](std::uint64_t key) { return locate(key) != npos; }))
        return *n;
    // Enough buckets that each one's set stays in a core's cache (on one thread too: it beats sorting).
    const std::size_t buckets = std::min(threads * 32, kMaxBuckets);
    auto bucketOf = [buckets](std::uint64_t key) {
        const std::uint64_t mixed = (key * 0x9E3779B97F4A7C15ULL) >> 32;
        return static_cast<std::uint16_t>((mixed * buckets) >> 32);
    };
    // Each entry's bucket, kNoBucket for a key the table holds; and each group's count per bucket.
    // The large arrays are mappings of their own (see MappedBlocks: from the heap, the megabytes stayed
    // with the process after the count), left uninitialised: every entry is written on the pool's threads
    // before it is read.
    Detail::MappedBlocks<std::uint16_t> bucketStorage;
    std::uint16_t* const bucket = bucketStorage.take(total);
    std::vector<std::size_t> counts(groups * buckets, 0);
    WorkPlan byGroup;
    byGroup.items = byGroup.pieces = groups;
    byGroup.threads = std::min(threads, groups);
    splitWork(byGroup, [&](std::size_t, std::size_t g, std::size_t, std::size_t) {
        std::uint16_t* into = bucket + firstEntry[g];
        std::size_t* count = counts.data() + g * buckets;
        const bool empty = size_ == 0;
        for (std::size_t p = firstPiece[g]; p < firstPiece[g + 1]; ++p) {
            for (const Append& a : *pieces[p]) {
                const std::uint16_t b = empty || locate(a.key) == npos ? bucketOf(a.key) : kNoBucket;
                *into++ = b;
                if (b != kNoBucket) ++count[b];
            }
        }
    });
    // Where each group's keys of each bucket go: buckets one after the other, groups in order inside each.
    // Worked out a group at a time, in the order the counts lie.
    std::vector<std::size_t> bucketStart(buckets + 1, 0);
    for (std::size_t g = 0; g < groups; ++g)
        for (std::size_t b = 0; b < buckets; ++b) bucketStart[b + 1] += counts[g * buckets + b];
    for (std::size_t b = 0; b < buckets; ++b) bucketStart[b + 1] += bucketStart[b];
    const std::size_t absent = bucketStart[buckets];
    {
        std::vector<std::size_t> next(bucketStart.begin(), bucketStart.end() - 1);
        for (std::size_t g = 0; g < groups; ++g) {
            std::size_t* const count = counts.data() + g * buckets;
            for (std::size_t b = 0; b < buckets; ++b) {
                const std::size_t n = count[b];
                count[b] = next[b];
                next[b] += n;
            }
        }
    }
    Detail::MappedBlocks<std::uint64_t> keyStorage;
    std::uint64_t* const keys = keyStorage.take(absent);
    splitWork(byGroup, [&](std::size_t, std::size_t g, std::size_t, std::size_t) {
        const std::uint16_t* from = bucket + firstEntry[g];
        std::size_t* at = counts.data() + g * buckets;
        for (std::size_t p = firstPiece[g]; p < firstPiece[g + 1]; ++p) {
            for (const Append& a : *pieces[p]) {
                const std::uint16_t b = *from++;
                if (b != kNoBucket) keys[at[b]++] = a.key;
            }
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
