// Block writes: a rectangle of plain values written into a sheet in one step, recorded for undo as the
// rectangle, the few cells it held before and the written cells in a store of their own (UndoOp::Block),
// and the replacement of a rectangle's cells that applies such a record either way.

#include <algorithm>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Edit/CellBlock.hpp"
#include "DiduzCore/Engine/Edit/EditRules.hpp"
#include "DiduzCore/Model/ColumnBlocks.hpp"
#include "DiduzCore/Model/ColumnWriter.hpp"
#include "DiduzCore/Model/SplitWork.hpp"

namespace DiduzCore {

namespace {

// A position in column-major order (column, then row), the order in which blocks are written and walked.
std::uint64_t columnMajor(std::int64_t row, std::int64_t col) {
    return (static_cast<std::uint64_t>(col) << 20) | static_cast<std::uint64_t>(row);
}

// The cells stored inside `area`, by column and then row.
std::vector<UndoStoredCell> storedCells(const CellStore& store, const RangeRef& area) {
    std::vector<UndoStoredCell> out;
    store.forEach(area, [&](std::int64_t r, std::int64_t c, const CellView& v) {
        out.push_back(UndoStoredCell{r, c, Cell(v)});
    });
    return out;
}

// The style a position takes from its row or column when its own style is 0 (see Sheet::styleID).
std::int32_t inheritedStyle(const SheetMeta& meta, std::int64_t row, std::int64_t col) {
    if (auto it = meta.rowStyles.find(row); it != meta.rowStyles.end()) return it->second;
    if (auto it = meta.colStyles.find(col); it != meta.colStyles.end()) return it->second;
    return 0;
}

// Whether setStyle handles a range by the layout record's row or column styles as well as by its cells;
// such formats of a block are applied by setStyle itself after the values.
bool styledByLayout(const RangeRef& range) { return range.isWholeColumns() || range.isWholeRows(); }

// The formats of a block that cover one column, swept down its rows: at each row, the formats whose
// rows hold it, in the block's order.
class FormatSweep {
  public:
    FormatSweep(const std::vector<CellBlock::Format>& formats, std::int64_t col) {
        for (std::size_t i = 0; i < formats.size(); ++i) {
            const RangeRef& r = formats[i].range;
            if (!styledByLayout(r) && r.c0 <= col && col <= r.c1) waiting_.push_back(Span{r.r0, r.r1, i});
        }
        std::stable_sort(waiting_.begin(), waiting_.end(), [](const Span& a, const Span& b) { return a.r0 < b.r0; });
    }
    bool empty() const { return waiting_.empty(); }

    // The own style of the cell at `row` after the formats that cover it, from `own` before them.
    template <class Restyle, class Inherited>
    std::int32_t apply(std::int64_t row, std::int32_t own, Restyle& restyle, Inherited& inherited) {
        for (; next_ < waiting_.size() && waiting_[next_].r0 <= row; ++next_) {
            const Span s = waiting_[next_];
            active_.insert(std::upper_bound(active_.begin(), active_.end(), s,
                                            [](const Span& a, const Span& b) { return a.index < b.index; }),
                           s);
        }
        std::erase_if(active_, [&](const Span& s) { return s.r1 < row; });
        for (const Span& s : active_) own = restyle(s.index, own != 0 ? own : inherited(row));
        return own;
    }

  private:
    struct Span {
        std::int64_t r0, r1;
        std::size_t index;
    };
    std::vector<Span> waiting_;  // by first row
    std::vector<Span> active_;   // by position in the block's formats
    std::size_t next_ = 0;
};

// The cells a block write leaves in column `col` of its area, stored into `out`: each value with the own
// style of the cell it replaces (`priors`, the earlier cells of the column in row order), restyled by the
// block's formats (except those setStyle applies itself), a cell only where there is a value or a style.
// `restyle(format, id)` maps a style id through one format. Built in the store's own blocks of rows, each
// filled once and handed over whole.
template <class Restyle>
void columnCells(CellStore& out, const Sheet& sheet, const CellBlock& block, std::int64_t col,
                 std::span<const UndoStoredCell> priors, Restyle& restyle) {
    const RangeRef& area = block.area;
    ColumnWriter writer(out);
    std::vector<Value> slots(static_cast<std::size_t>(std::min(ColumnBlocks::kBlockRows, area.r1 - area.r0 + 1)));
    std::vector<std::int32_t> styles;
    FormatSweep formats(block.formats, col);
    const auto inherited = [&](std::int64_t row) { return inheritedStyle(sheet.meta(), row, col); };
    std::size_t p = 0;  // the next earlier cell
    for (std::int64_t row = area.r0; row <= area.r1;) {
        const std::int64_t index = ColumnBlocks::blockOf(row);
        const std::int64_t end = std::min(area.r1, ColumnBlocks::firstRowOf(index + 1) - 1);
        const std::span<Value> run(slots.data(), static_cast<std::size_t>(end - row + 1));
        for (Value& v : run) v = Value();
        block.fill(col - area.c0, row - area.r0, run);
        ColumnWriter::Presence present{};
        ColumnWriter::Values values;
        values.reserve(run.size());
        styles.clear();
        bool styled = false;
        for (std::size_t i = 0; i < run.size(); ++i) {
            const std::int64_t r = row + static_cast<std::int64_t>(i);
            std::int32_t own = 0;
            while (p < priors.size() && priors[p].row < r) ++p;
            if (p < priors.size() && priors[p].row == r) own = priors[p].cell.style;
            if (!formats.empty()) own = formats.apply(r, own, restyle, inherited);
            if (run[i].isBlank() && own == 0) continue;
            const int offset = ColumnBlocks::offsetOf(r);
            present[static_cast<std::size_t>(offset >> 6)] |= std::uint64_t{1} << (offset & 63);
            values.push_back(std::move(run[i]));
            styles.push_back(own);
            styled = styled || own != 0;
        }
        if (!values.empty())
            writer.appendBlock(col, index, present, values,
                               styled ? std::span<const std::int32_t>(styles) : std::span<const std::int32_t>());
        row = end + 1;
    }
}

// The cells a block write leaves inside its area (see columnCells), and nothing outside it. Without
// formats (whose styles are interned one by one) a large block's columns are built on several threads,
// each into a store of its own, and then moved into one.
template <class Restyle>
CellStore blockCells(const Sheet& sheet, const CellBlock& block, const std::vector<UndoStoredCell>& priors,
                     Restyle&& restyle) {
    // Below this many positions a block is written by the calling thread alone.
    constexpr std::int64_t kParallelPositions = 65'536;
    const RangeRef& area = block.area;
    const auto width = static_cast<std::size_t>(area.c1 - area.c0 + 1);
    const auto priorsOf = [&](std::int64_t col) {
        const auto byCol = [](const UndoStoredCell& s, std::int64_t c) { return s.col < c; };
        const auto first = std::lower_bound(priors.begin(), priors.end(), col, byCol);
        const auto last = std::lower_bound(first, priors.end(), col + 1, byCol);
        return std::span<const UndoStoredCell>(first, last);
    };
    CellStore out;
    const std::int64_t positions = (area.r1 - area.r0 + 1) * static_cast<std::int64_t>(width);
    if (!block.formats.empty() || width < 2 || positions < kParallelPositions) {
        for (std::int64_t col = area.c0; col <= area.c1; ++col) columnCells(out, sheet, block, col, priorsOf(col), restyle);
        return out;
    }
    const WorkPlan plan = WorkPlan::of(width, 1);
    std::vector<CellStore> parts(plan.pieces);
    splitWork(plan, [&](std::size_t, std::size_t piece, std::size_t begin, std::size_t end) {
        for (std::size_t j = begin; j < end; ++j) {
            const std::int64_t col = area.c0 + static_cast<std::int64_t>(j);
            columnCells(parts[piece], sheet, block, col, priorsOf(col), restyle);
        }
    });
    for (std::size_t piece = 0; piece < plan.pieces; ++piece)
        for (std::size_t j = plan.begin(piece); j < plan.end(piece); ++j)
            out.adoptColumn(area.c0 + static_cast<std::int64_t>(j), parts[piece]);
    return out;
}

// Replaces rows r0 ... r1 of column `col` of `live` by the cells `target` holds there. The common case, a
// column with nothing stored from r0 on (or a few cells in the rows, none below), takes the target's
// column storage over from `donor` (a copy of `target`, which loses the column) so that both stores share
// it; otherwise the column is rebuilt from the cells around the rows and the target's.
void replaceRows(CellStore& live, CellStore& donor, const CellStore& target, std::int64_t col, std::int64_t r0,
                 std::int64_t r1) {
    // A removal moves the packed cells of its block, so only a few are taken out one by one.
    constexpr std::size_t kFewCells = 16;
    std::vector<std::int64_t> inside;
    bool many = false;
    live.forEach(RangeRef(r0, col, r1, col), [&](std::int64_t r, std::int64_t, const CellView&) {
        if (inside.size() == kFewCells) {
            many = true;
            return false;
        }
        inside.push_back(r);
        return true;
    });
    bool below = false;
    if (r1 + 1 < Limits::maxRows)
        live.forEach(RangeRef(r1 + 1, col, Limits::maxRows - 1, col), [&](std::int64_t, std::int64_t, const CellView&) {
            below = true;
            return false;
        });
    if (!many && !below) {
        for (std::int64_t r : inside) live.remove(r, col);
        live.adoptColumn(col, donor);
        return;
    }
    std::vector<std::pair<std::int64_t, Cell>> cells;
    const auto take = [&](std::int64_t r, std::int64_t, const CellView& v) { cells.emplace_back(r, Cell(v)); };
    if (r0 > 0) live.forEach(RangeRef(0, col, r0 - 1, col), take);
    target.forEach(RangeRef(r0, col, r1, col), take);
    if (below) live.forEach(RangeRef(r1 + 1, col, Limits::maxRows - 1, col), take);
    live.replaceColumn(col, std::move(cells));
}

// Calls visit(row) for the rows r0 ... r1 of column `col` where `a` or `b` stores a cell with content, in
// ascending order, once each.
template <class Visit>
void forEachContentRow(const CellStore& a, const CellStore& b, std::int64_t col, std::int64_t r0, std::int64_t r1,
                       Visit&& visit) {
    std::vector<std::int64_t> rows;
    const auto take = [&](std::int64_t r, std::int64_t, const CellView& v) {
        if (v.hasContent()) rows.push_back(r);
    };
    a.forEach(RangeRef(r0, col, r1, col), take);
    const auto middle = static_cast<std::ptrdiff_t>(rows.size());
    b.forEach(RangeRef(r0, col, r1, col), take);
    std::inplace_merge(rows.begin(), rows.begin() + middle, rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (std::int64_t r : rows) visit(r);
}

// The positions of a block record whose cell after the step is not the same as before.
std::int64_t changedPositions(const UndoOp::Block& b) {
    std::int64_t changed = 0;
    for (const UndoStoredCell& s : b.before)
        if (!sameCellContent(s.cell, b.after.cell(s.row, s.col))) ++changed;
    const auto earlier = [&](std::int64_t row, std::int64_t col) {
        return std::binary_search(b.before.begin(), b.before.end(), UndoStoredCell{row, col, Cell()},
                                  [](const UndoStoredCell& x, const UndoStoredCell& y) {
                                      return x.col != y.col ? x.col < y.col : x.row < y.row;
                                  });
    };
    b.after.forEach(b.area, [&](std::int64_t row, std::int64_t col, const CellView& v) {
        if (!earlier(row, col) && !sameCellContent(std::nullopt, Cell(v))) ++changed;
    });
    return changed;
}

}  // namespace

void CalcEngine::writeBlock(std::string_view label, std::int64_t sheet, const CellBlock& block) {
    const RangeRef& area = block.area;
    if (sheet < 0 || sheet >= static_cast<std::int64_t>(workbook_->sheets.size()))
        throw std::out_of_range("No sheet at index " + std::to_string(sheet));
    if (area.r0 < 0 || area.c0 < 0 || area.r1 < area.r0 || area.c1 < area.c0 || area.r1 >= Limits::maxRows ||
        area.c1 >= Limits::maxCols)
        throw std::out_of_range("The block lies outside the grid");
    if (!block.fill) throw std::invalid_argument("The block has no values");
    for (const CellBlock::Format& f : block.formats) {
        const RangeRef& r = f.range;
        if (r.r1 < r.r0 || r.c1 < r.c0 || !area.contains(r.r0, r.c0) || !area.contains(r.r1, r.c1))
            throw std::invalid_argument("A format range of the block lies outside it");
        if (!f.mutation) throw std::invalid_argument("A format of the block changes nothing");
        EditRules::checkStyleEdit(*workbook_, sheet, r);
    }
    transaction(label, [&] {
        Sheet& sh = *workbook_->sheets[static_cast<std::size_t>(sheet)];
        std::vector<UndoStoredCell> priors = storedCells(sh.cells(), area);
        // One cache per format, as one setStyle call keeps one.
        std::vector<std::unordered_map<std::int32_t, std::int32_t>> caches(block.formats.size());
        const auto restyle = [&](std::size_t format, std::int32_t id) {
            return mapStyle(caches[format], id, block.formats[format].mutation);
        };
        const CellStore written = blockCells(sh, block, priors, restyle);
        if (UndoGroup* group = history_.recordingGroup()) {
            // Cell changes recorded so far come first, so that undo takes them back after the block.
            // So do the cells of a stored array outside the area whose anchor the block replaces.
            for (const UndoStoredCell& s : priors)
                if (s.cell.formula) recordStoredArray(sheet, *s.cell.formula, s.row, s.col, area);
            flushCells(*group);
            // Each earlier cell as a cell write records it.
            std::vector<UndoStoredCell> before;
            before.reserve(priors.size());
            for (UndoStoredCell& s : priors)
                if (std::optional<Cell> kept = undoState(sheet, s.row, s.col, s.cell))
                    before.push_back(UndoStoredCell{s.row, s.col, std::move(*kept)});
            UndoOp::Block op{sh.id(), area, std::move(before), written};
            op.changed = changedPositions(op);
            // A block that leaves every position as it was is no part of the step.
            if (op.changed > 0) group->ops.emplace_back(std::move(op));
        }
        applyBlock(sheet, area, written);
        for (const CellBlock::Format& f : block.formats)
            if (styledByLayout(f.range)) styleRange(sheet, f.range, f.mutation);
    });
}

void CalcEngine::applyBlock(std::int64_t sheet, const RangeRef& area, const CellStore& cells) {
    UndoHistory::Suspension suspension{history_};
    Sheet& sh = *workbook_->sheets[static_cast<std::size_t>(sheet)];

    // Formulas and spilled cells, on either side, take the general cell write: it registers and
    // unregisters formulas and clears and reschedules spills. They are few; every other position holds
    // or gets a plain cell, whose write is the store's change, the spills it touches and its dependants.
    std::vector<std::uint64_t> general;
    const auto note = [&](std::int64_t r, std::int64_t c, const CellView& v) {
        if (v.formula || v.isSpill) general.push_back(columnMajor(r, c));
    };
    sh.cells().forEach(area, note);
    cells.forEachFormula(note);
    cells.forEachSpillMark(note);
    std::sort(general.begin(), general.end());
    general.erase(std::unique(general.begin(), general.end()), general.end());
    // The formula records the writes registered: undo gives a kept area's anchor a record of its own, which
    // the column replacement below must not put the step's record back over.
    std::vector<std::pair<CellRef, Cell>> registeredCells;
    for (std::uint64_t key : general) {
        const auto row = static_cast<std::int64_t>(key & 0xFFFFF), col = static_cast<std::int64_t>(key >> 20);
        std::optional<Cell> incoming = cells.cell(row, col);
        const FormulaPtr given = incoming ? incoming->formula : nullptr;
        writeCell(sheet, row, col, std::move(incoming));
        if (given)
            if (std::optional<Cell> stored = sh.cells().cell(row, col); stored && stored->formula != given)
                registeredCells.emplace_back(CellRef(row, col), std::move(*stored));
    }
    const auto isGeneral = [&, next = std::size_t{0}](std::int64_t row, std::int64_t col) mutable {
        const std::uint64_t key = columnMajor(row, col);
        while (next < general.size() && general[next] < key) ++next;
        return next < general.size() && general[next] == key;
    };

    // A plain position whose content comes or goes may block or free a spill (found before the store
    // changes, while its earlier content can still be seen).
    if (!spills_.empty()) {
        auto touched = isGeneral;
        for (std::int64_t col = area.c0; col <= area.c1; ++col)
            forEachContentRow(sh.cells(), cells, col, area.r0, area.r1, [&](std::int64_t row) {
                if (!touched(row, col)) touchSpills(sheet, row, col);
            });
    }

    CellStore donor = cells;
    for (std::int64_t col = area.c0; col <= area.c1; ++col) {
        std::lock_guard guard(lock_);
        replaceRows(sh.cells(), donor, cells, col, area.r0, area.r1);
    }
    if (!registeredCells.empty()) {
        std::lock_guard guard(lock_);
        for (auto& [pos, c] : registeredCells) sh.cells().set(pos.row, pos.col, std::move(c));
    }

    // Every position's dependants, as a cell write marks them; nothing depends on anything in an empty graph.
    if (graph_.singles().empty() && graph_.ranges().empty()) return;
    std::vector<std::uint64_t> deps;
    auto skipped = isGeneral;
    for (std::int64_t col = area.c0; col <= area.c1; ++col)
        for (std::int64_t row = area.r0; row <= area.r1; ++row) {
            if (skipped(row, col)) continue;
            deps.clear();
            graph_.dependents(sheet, row, col, deps);
            if (!deps.empty()) propagate(sheet, row, col);
        }
}

CellStore UndoOp::Block::beforeCells() const {
    CellStore out;
    // By column and then row: every cell lands below those of its column already stored.
    for (const UndoStoredCell& s : before) out.appendCell(s.row, s.col, s.cell);
    return out;
}

std::size_t UndoOp::Block::footprint() const {
    // The fixed part of one stored block of rows: its entry in the column, its presence bitmap, its value
    // array's header and its shared ownership.
    constexpr std::size_t kBlockBookkeeping = 128;
    std::size_t bytes = sizeof(Block) + before.capacity() * sizeof(UndoStoredCell);
    for (std::int64_t col : after.columnIndexes()) {
        std::int64_t index = -1;
        std::size_t cells = 0;
        bool styled = false;
        const auto close = [&] {
            if (index >= 0) bytes += kBlockBookkeeping + cells * (sizeof(Value) + (styled ? sizeof(std::int32_t) : 0));
        };
        after.forEach(RangeRef(0, col, Limits::maxRows - 1, col), [&](std::int64_t r, std::int64_t, const CellView& v) {
            if (ColumnBlocks::blockOf(r) != index) {
                close();
                index = ColumnBlocks::blockOf(r);
                cells = 0;
                styled = false;
            }
            ++cells;
            styled = styled || v.style != 0;
        });
        close();
    }
    return bytes;
}

}  // namespace DiduzCore
