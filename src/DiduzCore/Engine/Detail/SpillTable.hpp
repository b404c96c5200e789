#pragma once

// The spill table: for each formula whose array result spills, the rectangle it occupies (anchor
// included), and for each formula whose spill is blocked, the rectangle it would occupy; with an index
// from a cell to the anchors whose rectangle covers it.
//
// Invariant: the index holds exactly the booked rectangles, each under its anchor's key. The table has no
// lock of its own: the engine changes it under both its writer lock and its value lock, and readers on
// other threads read it under the value lock.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "DiduzCore/Engine/DepGraph.hpp"
#include "DiduzCore/Model/Address.hpp"

namespace DiduzCore {

class SpillTable {
  public:
    using Areas = std::map<std::uint64_t, RangeRef>;

    // Books the spill rectangle of the anchor at `key`, or takes it out (nullopt).
    void setSpill(std::uint64_t key, std::optional<RangeRef> area) { set(spills_, spillIndex_, key, area); }
    // The same for a blocked spill.
    void setBlocked(std::uint64_t key, std::optional<RangeRef> area) {
        set(blocked_, blockedIndex_, key, area);
    }
    // Takes everything out.
    void clear();

    const Areas& spills() const { return spills_; }
    const Areas& blocked() const { return blocked_; }
    bool empty() const { return spills_.empty() && blocked_.empty(); }
    bool noneBlocked() const { return blocked_.empty(); }
    bool anyBlocked() const { return !blocked_.empty(); }
    bool isBlocked(std::uint64_t key) const { return !blocked_.empty() && blocked_.count(key) != 0; }

    // Appends the anchors whose spill rectangle, then those whose blocked rectangle, covers the cell.
    void anchorsAt(std::int64_t sheet, std::int64_t row, std::int64_t col,
                   std::vector<std::uint64_t>& into) const {
        spillIndex_.dependents(sheet, row, col, into);
        blockedIndex_.dependents(sheet, row, col, into);
    }
    // Appends the anchors whose blocked rectangle covers the cell.
    void blockedAt(std::int64_t sheet, std::int64_t row, std::int64_t col,
                   std::vector<std::uint64_t>& into) const {
        blockedIndex_.dependents(sheet, row, col, into);
    }
    // The spill rectangle that covers a cell, if any.
    std::optional<RangeRef> spillAt(std::int64_t sheet, CellRef cell) const;

  private:
    static void set(Areas& areas, DepGraph& index, std::uint64_t key, const std::optional<RangeRef>& area);

    Areas spills_;
    Areas blocked_;
    DepGraph spillIndex_;
    DepGraph blockedIndex_;
};

}  // namespace DiduzCore
