// The edit journal: journaled runs, reading the open group as a journal, reverting it to a mark, and the
// list of formulas waiting for calculation.

#include "DiduzCore/Engine/Edit/EditJournal.hpp"

#include <unordered_set>

#include "DiduzCore/Engine/DepGraph.hpp"

namespace DiduzCore {

namespace {

// Exposes the open undo group as before/after records and rolls it back to a mark. openJournal
// records the mark, which is the group's operation count, together with the sheet id counter,
// stack depths and change count. journal reads operations from a mark onward, and closeJournal,
// when asked to revert, undoes them and puts the recorded state back. flushCells runs on the group
// before its operations are counted or read, so that marks and positions refer to the same list.
EditJournal::Structure structureOf(const WorkbookSnapshot& s) {
    EditJournal::Structure out;
    out.sheets.reserve(s.sheets.size());
    for (const auto& [sheet, data] : s.sheets)
        out.sheets.push_back(EditJournal::Structure::SheetState{sheet->id(), data});
    out.names = s.names;
    out.activeSheet = s.activeSheet;
    return out;
}

// Every position of a block that the step changed, column by column and top to bottom, as the cell writes
// of the block.
EditJournal::Entry::Cells blockEdits(const UndoOp::Block& b) {
    EditJournal::Entry::Cells cells{b.sheetID, {}};
    cells.edits.reserve(static_cast<std::size_t>(b.changed));
    // The cursor moves only on a match, so `before` must be sorted by column, then row, as the
    // loops run. With earlier cells at (2,0) and (0,1), it waits through rows 0 and 1 of column 0,
    // matches row 2, then matches the top of column 1. An entry out of that order would hold up
    // all those after it.
    std::size_t p = 0;  // the next earlier cell
    for (std::int64_t col = b.area.c0; col <= b.area.c1; ++col) {
        for (std::int64_t row = b.area.r0; row <= b.area.r1; ++row) {
            EditJournal::CellEdit edit{row, col, std::nullopt, b.after.cell(row, col)};
            if (p < b.before.size() && b.before[p].col == col && b.before[p].row == row)
                edit.before = b.before[p++].cell;
            if (!sameCellContent(edit.before, edit.after)) cells.edits.push_back(std::move(edit));
        }
    }
    return cells;
}

EditJournal::Entry entryOf(const UndoOp& op) {
    if (const auto* c = op.cells()) {
        EditJournal::Entry::Cells cells{c->sheetID, {}};
        cells.edits.reserve(c->changes.size());
        for (const UndoCellChange& ch : c->changes)
            cells.edits.push_back(EditJournal::CellEdit{ch.row, ch.col, ch.before, ch.after});
        return EditJournal::Entry{std::move(cells)};
    }
    if (const auto* b = op.block()) return EditJournal::Entry{blockEdits(*b)};
    if (const auto* m = op.meta())
        return EditJournal::Entry{EditJournal::Entry::Meta{m->sheetID, m->before, m->after}};
    // What is none of the three kinds above is taken for a snapshot and dereferenced unchecked, so
    // a new kind of operation needs its own branch before this line.
    const auto* s = op.snapshot();
    return EditJournal::Entry{
        EditJournal::Entry::StructureChange{structureOf(s->before), structureOf(s->after), s->shift}};
}

}  // namespace

CalcEngine::JournalFrame CalcEngine::openJournal() {
    JournalFrame frame;
    frame.savedSuspended = history_.recordingSuspended();
    // Recording goes on even if the caller had suspended it, because both the journal and the
    // revert work from recorded operations.
    history_.setRecordingSuspended(false);
    if (UndoGroup* open = history_.openGroup()) {
        // Flushing before the count keeps cell changes made ahead of the run below the mark, where
        // a revert does not reach them.
        flushCells(*open);
        frame.mark = static_cast<std::int64_t>(open->ops.size());
    }
    frame.nextSheetID = workbook_->nextSheetID();
    frame.undoDepth = history_.undoStack().size();
    frame.redoDepth = history_.redoStack().size();
    frame.changeCount = history_.changeCount();
    return frame;
}

void CalcEngine::closeJournal(const JournalFrame& frame, bool revert) {
    // Puts the caller's suspension flag back on every way out, including an exception thrown
    // during the revert.
    struct Restorer {
        UndoHistory& h;
        bool saved;
        ~Restorer() { h.setRecordingSuspended(saved); }
    } restorer{history_, frame.savedSuspended};
    if (!revert) return;

    revertOpenGroup(frame.mark);
    workbook_->restoreNextSheetID(frame.nextSheetID);

    // Undo and redo run by the body moved groups between the stacks and changed the workbook without
    // recording into the open group: move them back, applying each again, so that the workbook, both
    // stacks and the change count are exactly as they were at the mark.
    const std::deque<UndoGroup>& undoStack = history_.undoStack();
    const std::deque<UndoGroup>& redoStack = history_.redoStack();
    // An equal total means that groups only changed sides. With depths 3 and 1 at the mark, two
    // undos in the body leave 1 and 3, and the second loop redoes two groups. If the totals
    // differ, the stacks stay as they are.
    if (undoStack.size() + redoStack.size() == frame.undoDepth + frame.redoDepth) {
        while (undoStack.size() > frame.undoDepth) {
            UndoGroup group = std::move(*history_.takeUndo());
            applyGroup(group, false);
            history_.pushRedo(std::move(group));
        }
        while (undoStack.size() < frame.undoDepth && !redoStack.empty()) {
            UndoGroup group = std::move(*history_.takeRedo());
            applyGroup(group, true);
            history_.pushUndo(std::move(group));
        }
    }
    history_.restoreChangeCount(frame.changeCount);
}

void CalcEngine::revertOpenGroup(std::int64_t mark) {
    UndoGroup* open = history_.openGroup();
    if (!open) return;
    flushCells(*open);
    if (mark < 0) mark = 0;
    const auto held = static_cast<std::int64_t>(open->ops.size());
    if (held <= mark) return;
    // The operations leave the open group before they are undone: with five operations and a mark
    // of 2, operations 2 to 4 move into `removed` and 0 and 1 stay.
    UndoGroup removed(open->label);
    removed.ops.assign(std::make_move_iterator(open->ops.begin() + mark),
                       std::make_move_iterator(open->ops.end()));
    open->ops.erase(open->ops.begin() + mark, open->ops.end());
    applyGroup(removed, false);
}

// Not const, because it flushes the group first. The operations are copied and stay in the group,
// so a body can read its journal repeatedly and still be reverted. A negative `since` reads from
// the start; one at or past the end gives an empty journal.
EditJournal CalcEngine::journal(std::int64_t since) {
    EditJournal out;
    UndoGroup* open = history_.openGroup();
    if (!open) return out;
    flushCells(*open);
    if (since < 0) since = 0;
    const auto held = static_cast<std::int64_t>(open->ops.size());
    if (held <= since) return out;
    out.entries.reserve(static_cast<std::size_t>(held - since));
    for (auto i = static_cast<std::size_t>(since); i < open->ops.size(); ++i)
        out.entries.push_back(entryOf(open->ops[i]));
    return out;
}

std::vector<PendingFormula> CalcEngine::pendingFormulas() const {
    std::vector<PendingFormula> out;
    if (pendingDirty() <= 0) return out;
    std::unordered_set<std::uint64_t> seen;
    const auto sheetCount = static_cast<std::int64_t>(workbook_->sheets.size());
    // The list is filtered, not trusted to be current: repeated keys, sheet indexes outside the
    // workbook, and cells without a formula or with a clean one are skipped. The result keeps the
    // list's order.
    for (std::uint64_t key : dirty_.list()) {
        if (!seen.insert(key).second) continue;
        const std::int64_t sheet = CellKey::sheet(key);
        if (sheet < 0 || sheet >= sheetCount) continue;
        const std::int64_t row = CellKey::row(key);
        const std::int64_t col = CellKey::col(key);
        const auto stored = workbook_->sheets[static_cast<std::size_t>(sheet)]->cells().find(row, col);
        if (!stored || !stored->formula || stored->formula->state == FormulaState::clean) continue;
        out.push_back(PendingFormula{sheet, row, col, stored->formula});
    }
    return out;
}

}  // namespace DiduzCore
