// Filling the table of single-cell dependents on several threads (a large sheet's registration).

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "DiduzCore/Engine/DepGraph.hpp"
#include "DiduzCore/Model/SplitWork.hpp"

namespace DiduzCore {

namespace {

// Below this many appends the threads cost more than they save.
constexpr std::size_t kParallelAppends = 32768;
// Slots per run at least, so that a run holds the probe runs of its keys: a probe run that leaves its run
// of slots sends its key to the calling thread.
constexpr std::size_t kSlotsPerRun = 4096;

}  // namespace

void CellKeyTable::appendAll(const std::vector<std::vector<Append>>& pieces, std::size_t threads) {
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
void CellKeyTable::appendInRuns(const std::vector<std::vector<Append>>& pieces, std::size_t threads,
                                std::size_t runs) {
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
        const std::vector<Append>& in = pieces[part];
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

}  // namespace DiduzCore
