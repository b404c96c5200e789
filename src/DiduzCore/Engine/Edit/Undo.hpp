#pragma once

// The undo model of the editing operations: one labelled group per undoable step, made of cell changes,
// rewritten blocks of cells, layout changes and whole-workbook snapshots.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "DiduzCore/Engine/DepGraph.hpp"
#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/Cell.hpp"
#include "DiduzCore/Model/CellStore.hpp"
#include "DiduzCore/Model/DefinedName.hpp"
#include "DiduzCore/Model/SheetMeta.hpp"
#include "DiduzCore/Model/Sheet.hpp"

namespace DiduzCore {

class Workbook;

// The whole workbook at one moment: the sheet objects (identity kept) with a copy of their data, the defined
// names and the active sheet. Cell stores share unchanged columns with the live sheets, so a snapshot costs
// one pointer per column until either side changes.
struct WorkbookSnapshot {
    std::vector<std::pair<SheetPtr, SheetData>> sheets;
    std::map<std::string, DefinedName> names;
    std::int64_t activeSheet = 0;
};

// One recorded cell change; an absent cell means that no cell is stored there.
struct UndoCellChange {
    std::int64_t row = 0;
    std::int64_t col = 0;
    std::optional<Cell> before;
    std::optional<Cell> after;
};

// A cell stored at one position.
struct UndoStoredCell {
    std::int64_t row = 0;
    std::int64_t col = 0;
    Cell cell;
};

// One operation of an undo group.
struct UndoOp {
    // Cell changes of one sheet, in first-recorded order.
    struct Cells {
        std::int64_t sheetID = 0;
        std::vector<UndoCellChange> changes;
    };
    // The sheet's whole layout record before and after.
    struct Meta {
        std::int64_t sheetID = 0;
        SheetMeta before;
        SheetMeta after;
    };
    // The whole workbook before and after a reshaping edit.
    // With `shift`, the edit only moved the cells of one sheet that way (rows or columns inserted or
    // deleted).
    struct Snapshot {
        WorkbookSnapshot before;
        WorkbookSnapshot after;
        std::optional<GridShift> shift;
        // With `shift`: the edit did nothing but move the cells and rewrite the references that the
        // shift moves (no structural observer was called), so undo and redo move the graph trusting the
        // records' stored precedents.
        bool rewrittenOnly = false;
        // What structural observers changed beyond the snapshots, in the order filed
        // (CalcEngine::followStructuralStep).
        std::vector<std::function<void(Workbook&, bool redo)>> followers;
    };

    // Every position of a rectangle of one sheet rewritten in one step (a block of values written at once).
    // A per-position record would copy every cell twice; a block write usually lands on empty cells, so
    // this keeps the few cells that were there and the written cells in a cell store of their own, whose
    // column storage the sheet shares (copy-on-write) from the moment it is written, so the written cells
    // cost the history next to nothing until the sheet changes them.
    struct Block {
        std::int64_t sheetID = 0;
        RangeRef area;
        // The cells stored inside the area before the step, as a cell write records them (a spilled cell
        // as its style alone, or nothing), by column and then row. Every other position held no cell.
        std::vector<UndoStoredCell> before;
        // The cells inside the area after the step, and nothing outside it.
        CellStore after;
        // How many positions of the area the step changed (see sameCellContent); the others are left out
        // of the step's count and of its journal.
        std::int64_t changed = 0;

        // The cells of `before` as a store of their own.
        CellStore beforeCells() const;
        // Positions of the area.
        std::int64_t cellCount() const { return (area.r1 - area.r0 + 1) * (area.c1 - area.c0 + 1); }
        // Bytes the record holds, counting the written cells as if the sheet shared none of them: the
        // record itself, its earlier cells, one value per written cell (and a style id per cell in the
        // blocks of rows where any cell is styled) and the bookkeeping of each block of rows.
        std::size_t footprint() const;
    };

    // A layout change is held through a pointer: its two layout records make it many times larger than
    // any other kind, and every operation takes the room of the largest kind, so a group of cell changes
    // would allocate that room for each of its operations. It never changes once recorded, so copies of
    // an operation share it.
    std::variant<Cells, std::shared_ptr<const Meta>, Snapshot, Block> op;

    UndoOp(Cells c) : op(std::move(c)) {}                               // NOLINT(google-explicit-constructor)
    UndoOp(Meta m) : op(std::make_shared<const Meta>(std::move(m))) {}  // NOLINT(google-explicit-constructor)
    UndoOp(Snapshot s) : op(std::move(s)) {}                            // NOLINT(google-explicit-constructor)
    UndoOp(Block b) : op(std::move(b)) {}                               // NOLINT(google-explicit-constructor)

    const Cells* cells() const { return std::get_if<Cells>(&op); }
    const Meta* meta() const {
        const auto* m = std::get_if<std::shared_ptr<const Meta>>(&op);
        return m ? m->get() : nullptr;
    }
    const Snapshot* snapshot() const { return std::get_if<Snapshot>(&op); }
    const Block* block() const { return std::get_if<Block>(&op); }
};

// Whether a position holds the same after a change as before: the same style and spill mark, the same
// value (texts byte for byte, numbers bit for bit) and the same formula (one record, or records of equal
// expressions). No cell is the same as a cell holding nothing (blank, default style, no spill mark).
// Defined in UndoHistory.cpp.
bool sameCellContent(const std::optional<Cell>& before, const std::optional<Cell>& after);

// The cell key inside an undo group: row << 14 | column.
struct UndoCellKey {
    UndoCellKey() = delete;
    static constexpr std::uint64_t make(std::int64_t row, std::int64_t col) {
        return (static_cast<std::uint64_t>(row) << 14) | static_cast<std::uint64_t>(col);
    }
    static constexpr std::int64_t row(std::uint64_t key) {
        return static_cast<std::int64_t>((key >> 14) & 0xFFFFF);
    }
    static constexpr std::int64_t col(std::uint64_t key) { return static_cast<std::int64_t>(key & 0x3FFF); }
};

// One undoable step.
struct UndoGroup {
    struct Pending {
        std::optional<Cell> before;
        std::optional<Cell> after;
    };

    std::string label;
    // Unique within its engine's history, given when the step is opened; it stays with the step as undo
    // and redo move it between the stacks.
    std::uint64_t serial = 0;
    // Who made the step when it was another program (an API client, a script), as the user knows it;
    // empty for the user's own steps.
    std::string author;
    std::vector<UndoOp> ops;
    // Whether layout changes that left the layout as it was are left out when the step is filed (the
    // steps of commands and of the window's edits); otherwise each is kept as an operation.
    bool omitsUnchangedLayout = false;
    // sheet id -> cell key -> first before-state and last after-state since the last flush
    std::unordered_map<std::int64_t, std::unordered_map<std::uint64_t, Pending>> pendingCells;
    // (sheet id, cell key) in the order of first recording since the last flush
    std::vector<std::pair<std::int64_t, std::uint64_t>> cellOrder;

    UndoGroup() = default;
    explicit UndoGroup(std::string label) : label(std::move(label)) {}
};

// Frees dropped history steps that hold workbook snapshots on a worker thread of its own, so that an edit
// which drops the redo history does not wait for the records and cell storage only that history kept.
// Everything such a step shares with the live workbook is reference-counted atomically, so the worker
// only ever frees what nothing else can reach. Defined in Transactions.cpp.
class HistoryReleaser;

// Where one undo step changed cells: a sheet and the smallest rectangle holding every cell the step wrote
// there. A view that shows other cells, or another sheet, need not be drawn again for the step.
struct EditStepArea {
    std::int64_t sheetID = 0;
    RangeRef area;
    friend bool operator==(const EditStepArea&, const EditStepArea&) = default;
};

// The areas a step changed, a sheet at most once; none when it changed a sheet's layout or reshaped the
// workbook (then it may have changed anything). Defined in UndoHistory.cpp.
std::optional<std::vector<EditStepArea>> changedAreas(const UndoGroup& group);

// What one undo step holds.
struct EditStepStats {
    std::string label;
    std::int64_t cellCount = 0;
    std::int64_t metaCount = 0;
    std::int64_t structuralCount = 0;

    friend bool operator==(const EditStepStats&, const EditStepStats&) = default;
    std::size_t hash() const {
        std::size_t h = std::hash<std::string>{}(label);
        for (std::int64_t v : {cellCount, metaCount, structuralCount})
            h = h * 1000003u ^ std::hash<std::int64_t>{}(v);
        return h;
    }
};

}  // namespace DiduzCore

template <>
struct std::hash<DiduzCore::EditStepStats> {
    std::size_t operator()(const DiduzCore::EditStepStats& v) const { return v.hash(); }
};
