// Moving the dependency graph along with a row or column insertion or deletion.

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "DiduzCore/Engine/DepGraph.hpp"
#include "DiduzCore/Model/SplitWork.hpp"

namespace DiduzCore {

namespace {

// One-cell keys per thread for remapping the lists of a shift.
constexpr std::size_t kRemapPerThread = 16384;

// The helpers below run once per list or slot of a shift, inside its loops, so they are always inlined.

// Moves the dependents of a list where the shift puts them, dropping those it drops.
// A range's list or a cell's.
template <class List>
inline __attribute__((always_inline)) void remapList(const GridShift& m, List& list) {
    auto out = list.begin();
    for (const std::uint64_t d : list) {
        if (CellKey::sheet(d) != m.sheet) {
            *out++ = d;
        } else if (const auto moved = m.mapKey(d)) {
            *out++ = *moved;
        }
    }
    list.erase(out, list.end());
}

// Where the shift puts a one-cell precedent key: keys of other sheets stay.
inline __attribute__((always_inline)) std::optional<std::uint64_t> targetOf(const GridShift& m,
                                                                            std::uint64_t key) {
    return CellKey::sheet(key) == m.sheet ? m.mapKey(key) : key;
}

// Empties a slot of the old array as the rebuild reads it: the key its list moves to, or none (an empty
// slot, or a list that stays behind, whose storage is freed).
inline __attribute__((always_inline)) std::optional<std::uint64_t> takeSlot(const GridShift& m,
                                                                            CellKeyTable::value_type& slot) {
    auto& [key, list] = slot;
    if (key == CellKeyTable::kEmpty) return std::nullopt;
    const auto to = list.empty() ? std::nullopt : targetOf(m, key);
    key = CellKeyTable::kEmpty;
    if (!to && list.onHeap()) CellKeyTable::List().swap(list);
    return to;
}

}  // namespace

void DepGraph::shift(const GridShift& m) {
    // Positions in the lists change, so the side indexes are dropped (they are rebuilt on demand).
    dropHotLists();
    shiftSingles(m);
    shiftRanges(m);
    dropEmptySheets();
}

// One-cell precedents: dependents everywhere, keys on the shifted sheet. A first pass over the slots remaps
// each list where it lies (fetching the lists a few slots ahead). When no key moves, only the lists that
// emptied are taken out; otherwise the table is rebuilt in a second pass that moves (not copies) each list
// to its key's new slot. The mapping is one to one, so no two lists meet.
void DepGraph::shiftSingles(const GridShift& m) {
    WorkPlan plan = WorkPlan::of(singles_.size(), kRemapPerThread);
    plan.items = singles_.slots_.size();
    bool moves = false;
    const std::vector<std::uint64_t> emptied = remapSingleLists(m, plan, moves);
    if (!moves) {
        for (const std::uint64_t key : emptied) singles_.erase(key);
    } else {
        rebuildSingles(m, plan, singles_.size() - emptied.size());
    }
}

// The lists are remapped on several threads for a large table, each over a run of slots; the keys whose
// lists emptied are answered in slot order. `moves` tells whether any key of a list that stays moves.
std::vector<std::uint64_t> DepGraph::remapSingleLists(const GridShift& m, const WorkPlan& plan, bool& moves) {
    using Table = CellKeyTable;
    auto& slots = singles_.slots_;
    constexpr std::size_t kAhead = 16;
    std::vector<std::vector<std::uint64_t>> emptiedIn(plan.pieces);
    std::vector<std::uint8_t> movesIn(plan.pieces, 0);
    splitWork(plan, [&](std::size_t, std::size_t part, std::size_t begin, std::size_t end) {
        bool moved = false;
        for (std::size_t i = begin; i < end; ++i) {
            if (i + kAhead < end && slots[i + kAhead].first != Table::kEmpty)
                __builtin_prefetch(slots[i + kAhead].second.data());
            auto& [key, list] = slots[i];
            if (key == Table::kEmpty) continue;
            remapList(m, list);
            if (list.empty()) {
                emptiedIn[part].push_back(key);
            } else if (!moved && CellKey::sheet(key) == m.sheet) {
                const auto to = m.mapKey(key);
                moved = !to || *to != key;
            }
        }
        movesIn[part] = moved ? 1 : 0;
    });
    moves = std::find(movesIn.begin(), movesIn.end(), 1) != movesIn.end();
    std::vector<std::uint64_t> emptied = std::move(emptiedIn[0]);
    for (std::size_t p = 1; p < plan.pieces; ++p)
        emptied.insert(emptied.end(), emptiedIn[p].begin(), emptiedIn[p].end());
    return emptied;
}

// Moves every list that stays to its key's slot in a fresh array sized for `remaining` keys.
void DepGraph::rebuildSingles(const GridShift& m, const WorkPlan& plan, std::size_t remaining) {
    using Table = CellKeyTable;
    using List = Table::List;
    auto& slots = singles_.slots_;
    // The new slots: the array the last rebuild left, when it has the size needed.
    Table next;
    const std::size_t capacity = Table::capacityFor(remaining);
    if (singlesSpare_.size() == capacity) {
        next.slots_.swap(singlesSpare_);
    } else {
        next.slots_.assign(capacity, Table::value_type(Table::kEmpty, List{}));
    }
    singlesSpare_ = {};
    auto& into = next.slots_;
    const std::size_t mask = into.size() - 1;
    constexpr std::size_t kPlaceAhead = 8;
    if (plan.threads > 1) {
        next.size_ = placeSinglesInParallel(m, slots, into, plan);
    } else {
        for (std::size_t i = 0; i < slots.size(); ++i) {
            if (i + kPlaceAhead < slots.size() && slots[i + kPlaceAhead].first != Table::kEmpty)
                if (const auto ahead = targetOf(m, slots[i + kPlaceAhead].first))
                    __builtin_prefetch(&into[Table::hash(*ahead) & mask], 1);
            // The old array is emptied as it is read, and kept for the next rebuild (a shift is often
            // undone by one of the same size).
            const auto to = takeSlot(m, slots[i]);
            if (!to) continue;
            std::size_t at = Table::hash(*to) & mask;
            while (into[at].first != Table::kEmpty) at = (at + 1) & mask;
            into[at].first = *to;
            into[at].second = std::move(slots[i].second);
            ++next.size_;
        }
    }
    singlesSpare_ = std::move(slots);
    singles_ = std::move(next);
}

// The parallel rebuild: the keys are read in runs of source slots and sorted by the run of destination
// slots their home lies in; each destination run is filled by one thread, probing only inside it, and the
// few keys whose probe would leave their run are placed afterwards on this thread. Every key then lies at or
// after its home with no empty slot between, as linear probing needs. Answers the keys placed.
std::size_t DepGraph::placeSinglesInParallel(const GridShift& m, CellKeyTable::Slots& from,
                                             CellKeyTable::Slots& into, const WorkPlan& work) {
    using Table = CellKeyTable;
    struct Item {
        std::size_t from;
        std::uint64_t to;
        std::size_t home;
        std::size_t run;
    };
    const std::size_t size = into.size(), mask = size - 1, runs = work.pieces;
    auto runOf = [&](std::size_t home) { return home * runs / size; };
    auto runBegin = [&](std::size_t r) { return (size * r + runs - 1) / runs; };
    // Each piece's keys, grouped by run in slot order (a counting sort), and where each run starts.
    std::vector<std::vector<Item>> items(work.pieces);
    std::vector<std::vector<std::size_t>> starts(work.pieces);
    splitWork(work, [&](std::size_t, std::size_t part, std::size_t begin, std::size_t end) {
        std::vector<Item> found;
        std::vector<std::size_t>& at = starts[part];
        at.assign(runs + 1, 0);
        for (std::size_t i = begin; i < end; ++i) {
            const auto to = takeSlot(m, from[i]);
            if (!to) continue;
            const std::size_t home = Table::hash(*to) & mask;
            found.push_back(Item{i, *to, home, runOf(home)});
            ++at[found.back().run + 1];
        }
        for (std::size_t r = 0; r < runs; ++r) at[r + 1] += at[r];
        std::vector<std::size_t> fill(at.begin(), at.end() - 1);
        std::vector<Item>& out = items[part];
        out.resize(found.size());
        for (const Item& item : found) out[fill[item.run]++] = item;
    });
    WorkPlan byRun = work;
    byRun.items = runs;
    byRun.pieces = runs;
    std::vector<std::vector<Item>> left(runs);
    std::vector<std::size_t> placed(runs, 0);
    splitWork(byRun, [&](std::size_t, std::size_t r, std::size_t, std::size_t) {
        const std::size_t end = runBegin(r + 1);
        for (std::size_t part = 0; part < items.size(); ++part) {
            const auto lo = items[part].begin() + static_cast<std::ptrdiff_t>(starts[part][r]);
            const auto hi = items[part].begin() + static_cast<std::ptrdiff_t>(starts[part][r + 1]);
            for (auto it = lo; it != hi; ++it) {
                if (it + 8 < hi) __builtin_prefetch(&into[(it + 8)->home], 1);
                std::size_t at = it->home;
                while (at < end && into[at].first != Table::kEmpty) ++at;
                if (at == end) {
                    left[r].push_back(*it);
                    continue;
                }
                into[at].first = it->to;
                into[at].second = std::move(from[it->from].second);
                ++placed[r];
            }
        }
    });
    std::size_t count = 0;
    for (std::size_t r = 0; r < runs; ++r) {
        count += placed[r];
        for (const Item& item : left[r]) {
            std::size_t at = item.home;
            while (into[at].first != Table::kEmpty) at = (at + 1) & mask;
            into[at].first = item.to;
            into[at].second = std::move(from[item.from].second);
            ++count;
        }
    }
    return count;
}

// Ranges: dependents on every sheet, the ranges themselves on the shifted sheet.
void DepGraph::shiftRanges(const GridShift& m) {
    for (auto& [sheet, rs] : ranges_) {
        const bool shifted = sheet == m.sheet;
        std::vector<std::pair<RangeRef, RangeNode>> movedRanges;
        for (auto it = rs.deps.begin(); it != rs.deps.end();) {
            remapList(m, it->second);
            std::optional<AreaRef> area = AreaRef(sheet, it->first);
            if (shifted) area = m.mapArea(*area);
            if (it->second.empty() || !area) {
                rs.unindex(it->first);
                it = rs.deps.erase(it);
            } else if (!RangeRefKeyEqual{}(area->range, it->first)) {
                rs.unindex(it->first);
                auto next = std::next(it);
                movedRanges.emplace_back(area->range, rs.deps.extract(it));
                it = next;
            } else {
                ++it;
            }
        }
        placeMovedRanges(sheet, rs, movedRanges);
    }
}

// Puts the ranges that moved back in: one that became a single cell joins that cell's list, one that came
// to coincide with a stored range joins that range's list, any other is stored and indexed under its new
// bounds.
void DepGraph::placeMovedRanges(std::int64_t sheet, SheetRanges& rs,
                                std::vector<std::pair<RangeRef, RangeNode>>& movedRanges) {
    for (auto& [range, node] : movedRanges) {
        if (range.r0 == range.r1 && range.c0 == range.c1) {
            auto single = singles_.find(CellKey::make(sheet, range.r0, range.c0));
            if (single == singles_.end()) {
                const auto& list = node.mapped();
                singles_.emplace(CellKey::make(sheet, range.r0, range.c0),
                                 CellKeyTable::List(list.begin(), list.end()));
            } else {
                single->second.insert(single->second.end(), node.mapped().begin(), node.mapped().end());
            }
            continue;
        }
        auto existing = rs.deps.find(range);
        if (existing != rs.deps.end()) {
            existing->second.insert(existing->second.end(), node.mapped().begin(), node.mapped().end());
            continue;
        }
        node.key() = range;
        auto placed = rs.deps.insert(std::move(node)).position;
        rs.index(placed->first, &placed->second);
    }
}

void DepGraph::dropEmptySheets() {
    for (auto it = ranges_.begin(); it != ranges_.end();) {
        if (it->second.deps.empty()) {
            it = ranges_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace DiduzCore
