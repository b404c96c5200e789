#include "DiduzCore/Engine/Detail/DirtySet.hpp"

#include <algorithm>
#include <bit>
#include <memory>
#include <utility>
#include <atomic>
#include <span>
#include <vector>

#include "DiduzCore/Engine/DepGraph.hpp"
#include "Platform/Dispatch/ParallelLoop.hpp"

namespace DiduzCore {

namespace {

// Sorts keys ascending by digits of up to 11 bits, least significant first (stable passes), each digit
// starting at the next bit in which the keys differ: a pass over many columns of many sheets varies in the
// column, row and sheet bits only, which three passes cover.
void sortByDigits(std::span<std::uint64_t> list) {
    if (list.size() < 2048) {
        std::sort(list.begin(), list.end());
        return;
    }
    std::uint64_t any = 0, all = ~std::uint64_t{0};
    for (const std::uint64_t k : list) {
        any |= k;
        all &= k;
    }
    std::uint64_t varying = any ^ all;
    constexpr unsigned digitBits = 11;
    constexpr std::size_t buckets = std::size_t{1} << digitBits;
    const auto spare = std::make_unique_for_overwrite<std::uint64_t[]>(list.size());
    std::uint64_t* from = list.data();
    std::uint64_t* to = spare.get();
    const std::size_t n = list.size();
    std::vector<std::size_t> start(buckets);
    while (varying != 0) {
        const unsigned shift = static_cast<unsigned>(std::countr_zero(varying));
        varying = shift + digitBits >= 64 ? 0 : varying & (~std::uint64_t{0} << (shift + digitBits));
        std::fill(start.begin(), start.end(), 0);
        for (std::size_t i = 0; i < n; ++i) ++start[(from[i] >> shift) & (buckets - 1)];
        std::size_t at = 0;
        for (std::size_t& c : start) at += std::exchange(c, at);
        for (std::size_t i = 0; i < n; ++i) to[start[(from[i] >> shift) & (buckets - 1)]++] = from[i];
        std::swap(from, to);
    }
    if (from != list.data()) std::copy(from, from + n, list.data());
}

constexpr std::size_t kMaxMergedRuns = 64;

// Sorts keys made of the ascending runs that begin at `starts` (offsets into `list`, the last one its
// end): few runs are merged, which is much cheaper than sorting; many are sorted by digits. Neighbouring
// runs are merged in pairs, from the list into spare room and back, until one is left.
void sortRuns(std::span<std::uint64_t> list, std::vector<std::size_t> starts) {
    if (starts.size() > kMaxMergedRuns + 1) {
        sortByDigits(list);
        return;
    }
    if (starts.size() <= 2) return;
    const auto spare = std::make_unique_for_overwrite<std::uint64_t[]>(list.size());
    std::uint64_t* from = list.data();
    std::uint64_t* to = spare.get();
    while (starts.size() > 2) {
        std::vector<std::size_t> merged{0};
        std::size_t r = 0;
        for (; r + 2 < starts.size(); r += 2) {
            std::merge(from + starts[r], from + starts[r + 1], from + starts[r + 1], from + starts[r + 2],
                       to + starts[r]);
            merged.push_back(starts[r + 2]);
        }
        if (r + 1 < starts.size()) {  // a last run without a partner
            std::copy(from + starts[r], from + starts[r + 1], to + starts[r]);
            merged.push_back(starts[r + 1]);
        }
        std::swap(from, to);
        starts = std::move(merged);
    }
    if (from != list.data()) std::copy(from, from + list.size(), list.data());
}

// Sorts the dirty list ascending. Marking walks the stores sheet by sheet and column by column, so the
// list is mostly a few ascending runs (one per column of formulas) for each sheet, one sheet after the
// other. A key's sheet is its highest bits, so when the list comes sheet by sheet, each sheet's stretch
// is sorted on its own, on several threads when there are many keys of several sheets.
void sortDirtyList(std::span<std::uint64_t> list) {
    constexpr std::size_t parallelFrom = 1 << 16;
    // Where the ascending runs begin, and where each sheet's stretch begins while the list comes sheet by
    // sheet; each then ends with the list's end. A long list is scanned in pieces on several threads,
    // each listing the run starts and the changes of sheet of its stretch, joined in order.
    std::vector<std::size_t> starts{0}, sheets{0};
    bool bySheet = true;
    if (list.size() > 1) {
        struct Found {
            std::vector<std::size_t> starts;
            std::vector<std::pair<std::size_t, bool>> sheetChanges;  // where, and whether the key is lower
        };
        const Platform::WorkPlan plan = Platform::WorkPlan::of(list.size() - 1, parallelFrom, 64);
        std::vector<Found> found(plan.pieces);
        Platform::splitWork(plan, [&](std::size_t, std::size_t index, std::size_t begin, std::size_t end) {
            Found& f = found[index];
            for (std::size_t i = begin + 1; i < end + 1; ++i) {
                const bool lower = list[i] < list[i - 1];
                if (lower) f.starts.push_back(i);
                if (CellKey::sheet(list[i]) != CellKey::sheet(list[i - 1])) f.sheetChanges.emplace_back(i, lower);
            }
        });
        for (const Found& f : found) {
            starts.insert(starts.end(), f.starts.begin(), f.starts.end());
            // A sheet after a later one (a lower key) ends the list's coming sheet by sheet.
            for (const auto& [i, lower] : f.sheetChanges) {
                if (!bySheet) break;
                if (lower) bySheet = false;
                else sheets.push_back(i);
            }
        }
    }
    starts.push_back(list.size());
    sheets.push_back(list.size());
    if (starts.size() <= kMaxMergedRuns + 1 || list.size() < parallelFrom) {
        sortRuns(list, std::move(starts));
        return;
    }
    if (!bySheet || sheets.size() == 2) {
        sortByDigits(list);
        return;
    }
    Platform::splitWork(Platform::WorkPlan::of(sheets.size() - 1, 1, 64),
                        [&](std::size_t, std::size_t, std::size_t begin, std::size_t end) {
                            for (std::size_t k = begin; k < end; ++k) {
                                const std::size_t from = sheets[k], to = sheets[k + 1];
                                // The list's runs that begin inside the stretch, after a first one from
                                // its start (a run may go on from one sheet into the next).
                                std::vector<std::size_t> local{0};
                                for (auto r = std::upper_bound(starts.begin(), starts.end(), from);
                                     r != starts.end() && *r < to; ++r)
                                    local.push_back(*r - from);
                                local.push_back(to - from);
                                sortRuns(std::span(list).subspan(from, to - from), std::move(local));
                            }
                        });
}

// Identities of dirty sets: never 0, never the same twice in one process.
std::atomic<std::uint64_t> lastIdentity{0};

}  // namespace

void DirtySet::growSettled(std::int64_t sheet, std::int64_t col) {
    if (col < 0 || col >= Limits::maxCols) return;
    auto& counts = settled_[static_cast<std::size_t>(sheet)];
    counts.resize(static_cast<std::size_t>(col) + 1, 0);
    ++counts.back();
}

std::int64_t& DirtySet::columnCount(std::size_t sheet, std::int64_t col) {
    if (slots_.size() <= sheet) slots_.resize(sheet + 1);
    auto& slots = slots_[sheet];
    if (col >= 0 && col < Limits::maxCols) {
        const auto at = static_cast<std::size_t>(col);
        if (slots.size() <= at) slots.resize(at + 1, nullptr);
        if (std::int64_t* count = slots[at]) return *count;
        std::int64_t& count = columns_[sheet].try_emplace(col, 0).first->second;
        slots[at] = &count;
        return count;
    }
    return columns_[sheet][col];
}

void DirtySet::mark(Formula& f, std::uint64_t key) {
    if (f.state != FormulaState::clean) return;
    f.state = FormulaState::dirty;
    list_.push_back(key);
    const auto sheet = static_cast<std::size_t>(CellKey::sheet(key));
    if (sheet < columns_.size()) ++columnCount(sheet, CellKey::col(key));
    // Only the owner of the engine's writer lock changes the count, so a plain read and write suffice
    // (other threads only read it).
    pending_.store(pending_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

// The keys come a column at a time (a store is walked column by column), so a column's count is looked
// up once per run of keys rather than once per key.
void DirtySet::addMarked(std::span<const std::uint64_t> keys) {
    const std::size_t from = list_.size();
    list_.insert(list_.end(), keys.begin(), keys.end());
    bookAdded(from);
}

void DirtySet::bookAdded(std::size_t from) {
    const std::span<const std::uint64_t> keys = std::span(list_).subspan(from);
    const auto sameColumn = [](std::uint64_t a, std::uint64_t b) {
        return CellKey::sheet(a) == CellKey::sheet(b) && CellKey::col(a) == CellKey::col(b);
    };
    // The runs of keys of one column, found in pieces on several threads for a long list (a run that
    // crosses from one piece into the next is counted in two parts), then counted in their columns.
    struct Run {
        std::uint64_t key;
        std::size_t count;
    };
    const Platform::WorkPlan plan = Platform::WorkPlan::of(keys.size(), 1 << 16, 64);
    std::vector<std::vector<Run>> runs(plan.pieces);
    Platform::splitWork(plan, [&](std::size_t, std::size_t index, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end;) {
            std::size_t j = i + 1;
            while (j < end && sameColumn(keys[i], keys[j])) ++j;
            runs[index].push_back({keys[i], j - i});
            i = j;
        }
    });
    for (const std::vector<Run>& piece : runs)
        for (const Run& r : piece) {
            const auto sheet = static_cast<std::size_t>(CellKey::sheet(r.key));
            if (sheet < columns_.size()) columnCount(sheet, CellKey::col(r.key)) += static_cast<std::int64_t>(r.count);
        }
    pending_.store(pending_.load(std::memory_order_relaxed) + static_cast<std::int64_t>(keys.size()),
                   std::memory_order_relaxed);
}

void DirtySet::settleColumn(std::int64_t sheet, std::int64_t col) {
    if (sheet < 0 || sheet >= static_cast<std::int64_t>(columns_.size())) return;
    const auto s = static_cast<std::size_t>(sheet);
    auto& cols = columns_[s];
    if (s < slots_.size() && col >= 0 && static_cast<std::size_t>(col) < slots_[s].size()) {
        std::int64_t*& slot = slots_[s][static_cast<std::size_t>(col)];
        if (slot) {
            if (*slot < 2) {
                cols.erase(col);
                slot = nullptr;
            } else {
                --*slot;
            }
            return;
        }
    }
    auto it = cols.find(col);
    if (it == cols.end()) return;
    if (it->second < 2) {
        cols.erase(it);
    } else {
        --it->second;
    }
}

void DirtySet::settleColumnCounts(std::int64_t sheet, std::int64_t col, std::int64_t n) {
    if (n < 1) return;
    countSettled(sheet, col);
    const auto s = static_cast<std::size_t>(sheet), c = static_cast<std::size_t>(col);
    if (s < settled_.size() && c < settled_[s].size()) settled_[s][c] += static_cast<std::uint64_t>(n - 1);
    if (sheet < 0 || s >= columns_.size()) return;
    auto& cols = columns_[s];
    if (s < slots_.size() && c < slots_[s].size()) {
        if (std::int64_t*& slot = slots_[s][c]) {
            if (*slot > n) {
                *slot -= n;
            } else {
                cols.erase(col);
                slot = nullptr;
            }
            return;
        }
    }
    auto it = cols.find(col);
    if (it == cols.end()) return;
    if (it->second > n) {
        it->second -= n;
    } else {
        cols.erase(it);
    }
}

void DirtySet::reset(std::size_t sheets) {
    list_.clear();
    pending_.store(0, std::memory_order_relaxed);
    columns_.assign(sheets, {});
    slots_.clear();
    settled_.assign(sheets, {});
    identity_ = lastIdentity.fetch_add(1, std::memory_order_relaxed) + 1;
}

void DirtySet::sortList() {
    sortDirtyList(list_);
}

void DirtySet::sortKeys(std::vector<std::uint64_t>& keys) {
    sortDirtyList(keys);
}

void DirtySet::dropWalked(std::size_t n) {
    list_.erase(list_.begin(), list_.begin() + static_cast<std::ptrdiff_t>(std::min(n, list_.size())));
}

}  // namespace DiduzCore
