/*
 * Keeps each map of anchor rectangles in step with its cell index, and finds the spill over a cell
 * by taking the anchor from the index and its rectangle from the map.
 */
#include "DiduzCore/Engine/Detail/SpillTable.hpp"

namespace DiduzCore {

void SpillTable::set(Areas& areas, DepGraph& index, std::uint64_t key, const std::optional<RangeRef>& area) {
    auto it = areas.find(key);
    if (it != areas.end() && area && it->second == *area) return;
    const std::int64_t sheet = CellKey::sheet(key);
    if (it != areas.end()) {
        // The index entry is taken out by its old rectangle, so this must run before the map entry
        // holding that rectangle is erased.
        index.remove(AreaRef(sheet, it->second), key);
        areas.erase(it);
    }
    if (area) {
        areas.emplace(key, *area);
        index.add(AreaRef(sheet, *area), key);
    }
}

void SpillTable::clear() {
    spills_.clear();
    blocked_.clear();
    spillIndex_.clear();
    blockedIndex_.clear();
}

std::optional<RangeRef> SpillTable::spillAt(std::int64_t sheet, CellRef cell) const {
    if (spills_.empty()) return std::nullopt;
    if (!cell.isValid() || sheet < 0) return std::nullopt;
    std::vector<std::uint64_t> anchors;
    spillIndex_.dependents(sheet, cell.row, cell.col, anchors);
    if (anchors.empty()) return std::nullopt;
    auto it = spills_.find(anchors.front());
    if (it == spills_.end()) return std::nullopt;
    return it->second;
}

}  // namespace DiduzCore
