#pragma once

// The calculation engine of one workbook: formula registration and the dependency graph, dirty propagation,
// recalculation passes, result storage with dynamic-array spills, readers for other threads, and the editing
// operations with undo (Engine/Edit).
//
// Locking: `exclusive` (the writer lock) is held by every mutation and every pass; the value lock (`lock`,
// whose mutex is `valueLock`) guards published values, spill maps and pass status for readers on other
// threads. Lock order: `exclusive` before the value lock.
//
// The engine's state lives in helpers of its own (Engine/Detail), each owning its fields and their
// invariants: the dirty set, the registration sets, the spill table, the undo history and the
// recalculation pass. The editing operations (Engine/Edit) are members of the engine and reach the pass
// only through its public face: starting a pass and reading its status.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "DiduzCore/Engine/Concurrency.hpp"
#include "DiduzCore/Engine/DepGraph.hpp"
#include "DiduzCore/Engine/Detail/DirtySet.hpp"
#include "DiduzCore/Engine/Detail/MappedBlocks.hpp"
#include "DiduzCore/Engine/Detail/RecalcPass.hpp"
#include "DiduzCore/Engine/Detail/RegistrationSets.hpp"
#include "DiduzCore/Engine/WorkBudget.hpp"
#include "DiduzCore/Engine/Detail/SpillTable.hpp"
#include "DiduzCore/Engine/Detail/UndoHistory.hpp"
#include "DiduzCore/Engine/Edit/Undo.hpp"
#include "DiduzCore/Engine/EvalHook.hpp"
#include "DiduzCore/Engine/InputParser.hpp"
#include "DiduzCore/Engine/Interrupt.hpp"
#include "DiduzCore/Engine/RefRewrite.hpp"
#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzCore/Model/AST.hpp"
#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/Cell.hpp"
#include "DiduzCore/Model/Formula.hpp"
#include "DiduzCore/Model/Style.hpp"
#include "DiduzCore/Model/Workbook.hpp"

namespace DiduzCore {

class EvalContext;

// The engine's cycle signal: `head` was read while it was itself being evaluated (`onStack`) or suspended.
class CycleUnwind : public EvalControlFailure {
  public:
    CycleUnwind(const Formula* head, bool onStack) : head(head), onStack(onStack) {}
    const char* what() const noexcept override { return "circular reference"; }

    const Formula* head;
    bool onStack;
};

// How `clear` treats the cells of a range.
enum class ClearMode : std::uint8_t { contents, formats, all };

// A direct dependent of a cell.
struct DependentCell {
    std::int64_t sheet = 0;
    CellRef cell;
    friend bool operator==(const DependentCell&, const DependentCell&) = default;
};

// One cell that a range reader reports.
struct CellValueEntry {
    std::int64_t row = 0;
    std::int64_t col = 0;
    Value value;
};
struct CellEntry {
    std::int64_t row = 0;
    std::int64_t col = 0;
    Cell cell;
};

class CalcEngine final : public EvalHook {
  public:
    using StructuralObserver = std::function<void(const RefTransform&, Workbook&)>;
    using ProgressCallback = RecalcPass::ProgressCallback;
    using CancelCallback = RecalcPass::CancelCallback;

    // Estimated cost (cell reads) above which callers recalculate in the background.
    static constexpr std::int64_t suggestedSyncCostLimit = 100'000;

    // Creates the engine and registers every formula of the workbook. With `trustCachedValues` the cached
    // results are kept and nothing is dirty; otherwise every formula starts dirty.
    CalcEngine(WorkbookPtr workbook, std::shared_ptr<FunctionRegistry> registry, bool trustCachedValues);
    ~CalcEngine() override;
    CalcEngine(const CalcEngine&) = delete;
    CalcEngine& operator=(const CalcEngine&) = delete;

    // ---- state ----
    Workbook& workbook() const { return *workbook_; }
    const WorkbookPtr& workbookPtr() const { return workbook_; }
    const std::shared_ptr<FunctionRegistry>& registry() const { return registry_; }
    // The value lock as a lock object, and its mutex.
    EngineLock& lock() { return lock_; }
    OwnerMutex& valueLock() { return lock_.impl(); }
    // The writer lock.
    OwnerMutex& exclusive() { return exclusive_; }

    std::int64_t formulaCount() const { return registered_.count(); }
    std::int64_t maxDepth = 1500;
    // With `recalcThreads` other than 1, a pass first evaluates the dirty formulas that only read cells on
    // several threads, each as soon as the formulas it reads are booked, when at least `parallelMinimum` of
    // them qualify; the rest (volatile formulas, cycles, spills, references built at run time, and whatever
    // reads those) follow on the pass's own thread as before, with the same results. `recalcThreads`
    // bounds the threads: 0 (the default) for the processors the process may run on, 1 for every pass
    // serial.
    std::int64_t recalcThreads = 0;
    std::int64_t parallelMinimum = 4096;
    // The work each formula the engine evaluates may do across all its calls (lambda invocations,
    // regular-expression matching); a formula read on the way has a budget of its own.
    WorkBudget formulaBudget;
    std::map<std::string, StructuralObserver> structuralObservers;
    // What an observer changes outside the sheets and the defined names (which the step's snapshots hold),
    // such as a feature's attachment, it hands back as a follower from inside its call: undo calls the
    // follower with false once the sheets are restored, redo with true, and a failed edit with false
    // before its error passes on. Dropped when the step is not recorded (undo recording suspended).
    using StructuralFollower = std::function<void(Workbook&, bool redo)>;
    void followStructuralStep(StructuralFollower follower) { structuralFollowers_.push_back(std::move(follower)); }

    // Read access to the bookkeeping (owners of the engine, tests).
    const DepGraph& graph() const { return graph_; }
    std::vector<std::uint64_t> dirtyList() const { return {dirty_.list().begin(), dirty_.list().end()}; }
    const std::vector<std::map<std::int64_t, std::int64_t>>& dirtyCols() const { return dirty_.columns(); }
    std::int64_t pendingDirty() const { return dirty_.pending(); }
    const std::unordered_set<std::uint64_t>& volatiles() const { return registered_.volatiles(); }
    const std::set<std::uint64_t>& visibilityCells() const { return registered_.visibility(); }
    const std::set<std::uint64_t>& tableCells() const { return registered_.tables(); }
    // Copies taken under the value lock.
    std::map<std::uint64_t, RangeRef> spills();
    std::map<std::uint64_t, RangeRef> blocked();

    // ---- registration (caller holds `exclusive`) ----
    void rebuildGraph(bool trustCachedValues);
    void registerFormula(const FormulaPtr& formula, std::int64_t sheet, std::int64_t row, std::int64_t col,
                         bool markDirty);
    void unregisterFormula(const FormulaPtr& formula, std::int64_t sheet, std::int64_t row, std::int64_t col);

    struct Precedents {
        std::vector<AreaRef> areas;
        bool isVolatile = false;
        bool usesTables = false;
        bool usesVisibility = false;  // calls SUBTOTAL or AGGREGATE in its own tree
        bool usesNames = false;       // reads a defined name (or a name that might become one)
    };
    Precedents collectPrecedents(const Expr& expr, std::int64_t sheet, CellRef cell);
    // Function names met by one collecting thread: whether each is registered, and volatile.
    using FunctionMemo = std::unordered_map<std::string, std::optional<bool>>;
    // registerFormula with the formula's precedents already collected.
    void registerCollected(const FormulaPtr& formula, std::int64_t sheet, std::int64_t row, std::int64_t col,
                           bool markDirty, Precedents p);

    // The precedent areas of the formula at a cell (under the value lock); empty without a formula.
    std::vector<AreaRef> precedents(std::int64_t sheet, std::int64_t row, std::int64_t col);
    // Direct dependents of a cell, without duplicates, ascending by cell key. Takes no lock.
    std::vector<DependentCell> dependents(std::int64_t sheet, std::int64_t row, std::int64_t col) const;

    // Whether the graph and the registration sets hold exactly what a rebuild over the current workbook
    // would give (tests and debugging; changes nothing).
    bool graphMatchesRebuild();

    // ---- dirty propagation ----
    void propagate(std::int64_t sheet, std::int64_t row, std::int64_t col);
    void markAllDirty();
    void markVisibilityDependents();
    void refreshTableDependents();
    void scheduleAnchor(std::uint64_t key);
    // Books one formula of (sheet, col) as settled (see DirtySet::settle).
    void settle(std::int64_t sheet, std::int64_t col) { dirty_.settle(sheet, col); }
    bool hasPendingWork();
    std::int64_t pendingCount();
    std::int64_t pendingCost(std::int64_t limit);
    std::uint64_t generation();
    bool isRecalculating();
    // The results stamp of column `col` of the sheet at index `sheet` (see ResultsStamp), for caches of
    // what is read from a range outside a pass. Owner thread, with no pass running.
    ResultsStamp columnResults(std::int64_t sheet, std::int64_t col) const { return dirty_.resultsStamp(sheet, col); }

    // ---- spills ----
    void store(const Value& value, Formula& formula, std::int64_t sheet, std::int64_t row, std::int64_t col);
    // Book or take out a spill or blocked rectangle; the caller holds the value lock.
    void setSpill(std::uint64_t key, std::optional<RangeRef> area) { spills_.setSpill(key, area); }
    void setBlocked(std::uint64_t key, std::optional<RangeRef> area) { spills_.setBlocked(key, area); }
    void touchSpills(std::int64_t sheet, std::int64_t row, std::int64_t col);
    std::optional<RangeRef> spillArea(std::int64_t sheet, CellRef cell);

    // ---- recalculation ----
    RecalcStats recalculate(ProgressCallback progress = nullptr, CancelCallback isCancelled = nullptr);
    // Evaluates an expression as if it stood in that cell.
    Value evaluate(const Expr& expr, std::int64_t sheet, CellRef at);
    // As evaluate, but never recalculates first: reads the values as they stand (pending formulas keep
    // their last values). Takes only the value lock, so a caller already inside `read` (which holds it)
    // never waits for a background pass, and a pass never waits for it beyond the read.
    Value evaluateWithoutRecalc(const Expr& expr, std::int64_t sheet, CellRef at);
    // Parses formula text (no leading "=") and evaluates it; #NAME? when it does not parse.
    Value evaluate(std::string_view text, std::int64_t sheet, CellRef at,
                   const FormulaSyntax& syntax = FormulaSyntax::canonical);

    // EvalHook: those of the running pass (the pass's own evaluation context calls the pass directly).
    void ensureClean(const AreaRef& area) override { pass_.ensureClean(area); }
    Value cleanValue(const Sheet& sheet, std::int64_t sheetIndex, std::int64_t row, std::int64_t col) override {
        return pass_.cleanValue(sheet, sheetIndex, row, col);
    }
    bool shouldStop() override { return pass_.shouldStop(); }
    StoredFailure* engineUnwinding() override { return pass_.engineUnwinding(); }

    // ---- readers (any thread; value lock only) ----
    template <class F>
    auto read(F&& body) -> std::invoke_result_t<F&> {
        std::lock_guard guard(lock_);
        return body();
    }
    Value value(std::int64_t sheet, std::int64_t row, std::int64_t col);
    std::optional<Cell> cell(std::int64_t sheet, std::int64_t row, std::int64_t col);
    std::vector<CellValueEntry> values(std::int64_t sheet, const RangeRef& range);
    std::vector<CellEntry> cells(std::int64_t sheet, const RangeRef& range);

    // ---- transactions and undo ----
    // Runs `body` as one undoable step (nested transactions join the outermost one).
    template <class F>
    auto transaction(std::string_view label, F&& body) -> std::invoke_result_t<F&> {
        beginTransaction(label);
        struct Closer {
            CalcEngine* e;
            ~Closer() { e->endTransaction(); }
        } closer{this};
        return body();
    }
    // Runs `body` with undo recording suspended.
    template <class F>
    auto withoutUndoRecording(F&& body) -> std::invoke_result_t<F&> {
        PreemptingLockGuard guard(exclusive_);
        UndoHistory::Suspension suspension{history_};
        return body();
    }
    std::optional<std::string> undo();
    std::optional<std::string> redo();
    bool canUndo() const { return !history_.undoStack().empty(); }
    bool canRedo() const { return !history_.redoStack().empty(); }
    std::optional<std::string> undoLabel() const { return history_.undoLabel(); }
    std::optional<std::string> redoLabel() const { return history_.redoLabel(); }
    // The author of the step that undo (redo) would take back (do again); empty when none is named.
    std::string undoAuthor() const { return canUndo() ? history_.undoStack().back().author : std::string(); }
    std::string redoAuthor() const { return canRedo() ? history_.redoStack().back().author : std::string(); }
    std::optional<EditStepStats> lastUndoStep() const { return history_.lastUndoStep(); }
    std::optional<EditStepStats> lastRedoStep() const { return history_.lastRedoStep(); }
    void clearUndoHistory();
    std::int64_t undoLimit() const { return history_.limit(); }
    // A negative limit counts as 0.
    void setUndoLimit(std::int64_t limit) { history_.setLimit(limit); }
    std::int64_t changeCount() const { return history_.changeCount(); }
    // Where undo and redo have brought the history (UndoHistory::position).
    std::uint64_t historyPosition() const { return history_.position(); }
    std::int64_t txDepth() const { return history_.depth(); }
    bool recordingSuspended() const { return history_.recordingSuspended(); }
    const std::deque<UndoGroup>& undoStack() const { return history_.undoStack(); }
    const std::deque<UndoGroup>& redoStack() const { return history_.redoStack(); }
    // Makes the open step leave out the layout changes that left a sheet's layout as it was, so that a step
    // of such changes alone is not filed; outside a transaction it does nothing.
    void omitUnchangedLayout() {
        if (UndoGroup* group = history_.openGroup()) group->omitsUnchangedLayout = true;
    }
    // The open group (the edit journal reads it); null outside a transaction.
    UndoGroup* openGroup() { return history_.openGroup(); }
    // Turns the pending cell changes of a group into `cells` operations.
    static void flushCells(UndoGroup& group) { UndoHistory::flushCells(group); }
    // Applies a group backwards (undo) or forwards (redo).
    void applyGroup(const UndoGroup& group, bool forward);

    // ---- cell writes ----
    void writeCell(std::int64_t sheet, std::int64_t row, std::int64_t col, std::optional<Cell> cell);
    void set(std::int64_t sheet, std::int64_t row, std::int64_t col, const CellInput& input);
    void set(std::int64_t sheet, std::string_view a1, const CellInput& input);
    // True when the text parses; positions outside the grid or the sheet list are not written (false).
    bool setFormula(std::int64_t sheet, std::int64_t row, std::int64_t col, std::string_view text,
                    const FormulaSyntax& syntax = FormulaSyntax::canonical);
    // Writes a block of plain values (Edit/CellBlock.hpp) with the outcome of set() of each value, column
    // by column (CellInput::value, or CellInput::blank() for a blank), followed by setStyle() of each of
    // the block's formats in order, as one step labelled `label` (joining an open transaction). The undo
    // step holds the block as one compact operation. Throws std::out_of_range for a sheet index outside
    // the workbook or an area off the grid, std::invalid_argument for a format range outside the area,
    // and what the style checks of setStyle throw, all before anything is written.
    void writeBlock(std::string_view label, std::int64_t sheet, const struct CellBlock& block);
    // Throws the parser's error before anything is written.
    void setInput(std::int64_t sheet, std::int64_t row, std::int64_t col, std::string_view text,
                  const InputParser& parser);
    std::string inputText(std::int64_t sheet, std::int64_t row, std::int64_t col,
                          const FormulaSyntax& syntax = FormulaSyntax::canonical);
    // Runs a reshaping edit between two whole-workbook snapshots and rebuilds the graph. With `shift`, the
    // edit moves cells of one sheet only as the shift says (rows or columns inserted or deleted): the graph
    // is then moved along instead of rebuilt, with the same result. Without one, a body that keeps the
    // sheet list (objects, order, names) and the defined names counts as a shift of nothing.
    void structural(std::string_view label, const std::function<void()>& body,
                    const std::optional<GridShift>& shift = std::nullopt);
    // Puts the workbook back to a snapshot and rebuilds the graph (every formula dirty).
    void restore(const WorkbookSnapshot& snapshot);
    WorkbookSnapshot captureSnapshot() const;

    // ---- styles, clearing, layout and merges ----
    void setStyle(std::int64_t sheet, const RangeRef& range, const std::function<void(CellStyle&)>& mutation);
    void setStyle(std::int64_t sheet, std::int64_t row, std::int64_t col, const CellStyle& style);
    void clear(std::int64_t sheet, const RangeRef& range, ClearMode mode);
    void editMeta(std::int64_t sheet, const std::function<void(SheetMeta&)>& mutation);
    void merge(std::int64_t sheet, const RangeRef& range);
    void unmerge(std::int64_t sheet, const RangeRef& range);

    // --- Structural edits (rows, columns, sheets, names, moves) ---
    // Each runs as one undoable structural step (whole-workbook snapshots, graph rebuilt with every
    // formula dirty); inside an open transaction it joins that transaction's step. A refused edit
    // changes nothing and records nothing. If anything fails while an edit runs, the workbook is put
    // back as it was before the edit and the error passes on.
    using ExprRewrite = std::function<Expr(const Expr& expr, std::string_view formulaSheet)>;
    using TextRewrite = std::function<std::string(std::string_view text, std::string_view formulaSheet)>;

    // Rows and columns: `count` empty rows (columns) before `at`, or rows (columns) `at` ... `at` + `count`
    // - 1 deleted. Throws std::out_of_range for a sheet index outside the workbook, std::invalid_argument
    // for a negative position or count, a block past the sheet's edge, or an insertion that would push
    // cells with content off the sheet; nothing changes then.
    void insertRows(std::int64_t sheet, std::int64_t at, std::int64_t count);
    void deleteRows(std::int64_t sheet, std::int64_t at, std::int64_t count);
    void insertCols(std::int64_t sheet, std::int64_t at, std::int64_t count);
    void deleteCols(std::int64_t sheet, std::int64_t at, std::int64_t count);

    // Rewrites every formula of the workbook (cells, conditional formats, validations, defined names)
    // for the transform, then tells every structural observer. Runs inside a structural bracket.
    void rewriteFormulas(const RefTransform& t);
    // The same for a row or column edit that moves cells by `shift` (the transform's own edit): a rewritten
    // formula whose tree is plain gets its precedents moved from its predecessor's along with it, and the
    // graph's move that follows takes them instead of collecting them again.
    void rewriteFormulas(const RefTransform& t, const GridShift& shift);
    // The walk itself with the given rewrites; calls no observer.
    void rewriteFormulas(const ExprRewrite& expr, const TextRewrite& text);
    // A sheet's layout record after a row or column insertion or deletion.
    static void transformMeta(SheetMeta& meta, const RefTransform& t);

    // Sheets. `addSheet` and `duplicateSheet` return the new sheet's index. The new (or moved) sheet
    // becomes active unless `activate` is `keepActive`, which keeps the sheet that was active; either
    // way the choice is part of the recorded step, so undo and redo give back exactly both states.
    enum class Activation { activate, keepActive };
    std::int64_t addSheet(std::optional<std::string> name = std::nullopt,
                          std::optional<std::int64_t> at = std::nullopt, Activation activate = Activation::activate);
    // Does nothing for an index outside the sheets or for the only sheet.
    void removeSheet(std::int64_t at);
    // False, changing nothing, for an index outside the sheets, an invalid name or one another sheet has.
    bool renameSheet(std::int64_t at, std::string_view name);
    // Does nothing unless both indexes name sheets and differ.
    void moveSheet(std::int64_t from, std::int64_t to, Activation activate = Activation::activate);
    // Throws std::out_of_range for an index outside the sheets.
    std::int64_t duplicateSheet(std::int64_t at, Activation activate = Activation::activate);

    // Defined names (not checked here).
    void setDefinedName(const DefinedName& name);
    void removeDefinedName(std::string_view name, std::optional<std::int64_t> sheetID = std::nullopt);

    // Moves the block `from` so that its top-left cell lands on `to`; references follow. Does nothing for a
    // zero offset or a block that would leave the sheet. Throws std::out_of_range for a bad sheet index.
    void move(std::int64_t sheet, const RangeRef& from, const CellRef& to);
    // --- end structural edits ---

    // --- Content edits (journal, rules, clipboard, sort, fill) ---
    // Types named with `struct` here are declared in their own headers under Engine/Edit: EditJournal.hpp
    // (EditJournal, EditJournalScope, PendingFormula), Clipboard.hpp (CellClip). Include those to call these.

    // Edit journal. `journaled` runs `body(const EditJournalScope&)` inside one transaction labelled `label`,
    // with undo recording on; without `commit`, or when the body throws, every recorded change made by the
    // body is reverted and the undo stack, the redo stack and `changeCount` are left exactly as they were.
    // Defined in EditJournal.hpp.
    template <class F>
    decltype(auto) journaled(std::string_view label, bool commit, F&& body);
    // What the open group recorded from operation `since` on (flushes its pending cells); empty without one.
    struct EditJournal journal(std::int64_t since);
    // Formulas still waiting for calculation, in first-marking order (owner thread, no lock).
    std::vector<struct PendingFormula> pendingFormulas() const;

    // Clipboard (Clipboard.hpp). `paste` and `pasteText` check the target sheet's protection first and
    // throw EditRuleViolation, changing nothing, when it refuses. All three throw std::out_of_range for a
    // sheet index outside the workbook; `copy` and `paste` also for a range (target) that leaves the grid.
    enum class PasteMode : std::uint8_t { all, values, formulas, formats };
    struct CellClip copy(std::int64_t sheet, const RangeRef& range);
    RangeRef paste(const struct CellClip& clip, std::int64_t sheet, const RangeRef& into, PasteMode mode,
                   bool transpose = false, bool skipBlanks = false);
    RangeRef pasteText(const std::vector<std::vector<std::string>>& rows, std::int64_t sheet,
                       const CellRef& at, const InputParser& parser);

    // Sorting the rows of a range by key columns (one step "Sort", only when the order changes). Throws
    // std::out_of_range for a sheet index outside the workbook or a range that leaves the grid.
    struct SortKey {
        std::int64_t column = 0;  // sheet column index
        bool ascending = true;
        friend bool operator==(const SortKey&, const SortKey&) = default;
    };
    void sort(std::int64_t sheet, const RangeRef& range, const std::vector<SortKey>& keys, bool hasHeader);

    // Fill series (one step "Fill"), and copying the top row / left column into the rest of a range ("Fill
    // Down", "Fill Right"). Throw std::out_of_range for a sheet index outside the workbook; a fill whose
    // ranges do not fit (see the fill rules) does nothing.
    void fill(std::int64_t sheet, const RangeRef& source, const RangeRef& into);
    void fillDown(std::int64_t sheet, const RangeRef& range);
    void fillRight(std::int64_t sheet, const RangeRef& range);

  private:
    // State of one journaled run, saved when it begins.
    struct JournalFrame {
        std::int64_t mark = 0;
        bool savedSuspended = false;
        std::int64_t nextSheetID = 0;
        std::size_t undoDepth = 0;
        std::size_t redoDepth = 0;
        std::int64_t changeCount = 0;
    };
    JournalFrame openJournal();
    // Evaluation proper, for a caller that holds the writer or the value lock.
    Value evaluateHeld(const Expr& expr, std::int64_t sheet, CellRef at);
    // Puts the recording flag back; with `revert`, first reverts everything the run did.
    void closeJournal(const JournalFrame& frame, bool revert);
    void revertOpenGroup(std::int64_t mark);
    // `paste` without the protection check (fill down and right use it); returns the range written.
    RangeRef pasteCells(const struct CellClip& clip, std::int64_t sheet, const RangeRef& into, PasteMode mode,
                        bool transpose, bool skipBlanks);

  public:
    // --- end content edits ---

  private:
    // The pass runs the engine's own phases of a recalculation: marking volatile formulas dirty, finding
    // formula records, storing results.
    friend class RecalcPass;

    // dirty bookkeeping
    // Marks every clean volatile formula dirty, with its dependents (the start of a pass).
    void markVolatiles();
    Formula* formulaAt(std::uint64_t key) const;
    Formula* formulaAt(std::int64_t sheet, std::int64_t row, std::int64_t col) const;
    void addEdges(const std::vector<AreaRef>& areas, std::uint64_t key);
    void removeEdges(const std::vector<AreaRef>& areas, std::uint64_t key);

    // spills
    void clearSpillArea(std::int64_t sheet, std::uint64_t key, const RangeRef& area,
                        std::vector<CellRef>& cleared);
    void afterClearing(std::int64_t sheet, const std::vector<CellRef>& cleared,
                       const std::optional<RangeRef>& keep);
    void removeSpillOf(Formula& formula, std::uint64_t key);
    // Marks dirty every array anchor of the sheet that spills or is blocked, after its merges or tables
    // changed: a merge or table over a spill area blocks it, and one that goes frees it.
    void retrySpills(std::int64_t sheet);
    // What a formula that keeps its stored value (Formula::keepsStoredValue) gives when it is evaluated:
    // that value, or for an array formula whose area the file stored, the array its area holds (the
    // anchor's value first, the spill cells' values after it), so that storing it leaves every cell as
    // it was read. The pass's thread; reads the sheet's cells.
    Value keptResult(const Formula& formula, std::int64_t sheet, std::int64_t row, std::int64_t col) const;
    // Whether `area` is the area such a formula's stored array already spills over: a cell typed over it
    // then neither blocks it nor is written over, and the other cells keep their stored values.
    static bool keptArea(const Formula& formula, const RangeRef& area);

    // undo
    void beginTransaction(std::string_view label);
    void endTransaction();
    void record(std::int64_t sheetID, std::int64_t row, std::int64_t col, const std::optional<Cell>& before,
                const std::optional<Cell>& after) {
        history_.record(sheetID, row, col, before, after);
    }
    void stripSpills();
    // After a structural edit's body: the spill cells of the arrays stripSpills kept whose anchor the edit
    // removed (or whose area it destroyed) go as well. Caller holds the value lock.
    void dropOrphanSpills();
    // With `shift`, the snapshot differs from the live workbook by that shift of cells (the undo or redo of
    // a row or column edit), and the graph is moved along instead of rebuilt; `rewrittenOnly` as for
    // shiftGraph.
    void restoreSnapshot(const WorkbookSnapshot& snapshot,
                         const std::optional<GridShift>& shift = std::nullopt, bool rewrittenOnly = false);
    // Registers the formulas of the live workbook after a shift, reusing what the graph knew of the
    // workbook `before` (the cell stores it was built over). Gives up (false) when the workbooks do not
    // correspond as the shift says; the caller then rebuilds. `rewrittenOnly` tells that the two differ
    // by nothing but the shift and the row or column rewrite of references (the undo or redo of such an
    // edit), so that a live record is its predecessor, was rewritten from it or is the one it was
    // rewritten from, and its stored precedents are those it was last registered with in that state.
    bool shiftGraph(const GridShift& shift, const std::vector<CellStore>& before, bool rewrittenOnly = false);
    // Empties what registration fills (dirty set, registration sets, spill table), sizes the dirty
    // columns to the sheets, zeroes the formula count and renews the scratch context; the graph itself is
    // left to the caller. Answers the formula count it had.
    std::int64_t resetRegistration();
    std::int32_t mapStyle(std::unordered_map<std::int32_t, std::int32_t>& cache, std::int32_t id,
                          const std::function<void(CellStyle&)>& mutation);
    void styleRange(std::int64_t sheet, const RangeRef& range,
                    const std::function<void(CellStyle&)>& mutation);
    void writeInput(std::int64_t sheet, std::int64_t row, std::int64_t col, const CellInput& input);
    // Arrays whose area is kept rather than computed (Edit/CellWrites.cpp): the array a file stored for a
    // function this program lacks, whose cells cannot be computed again, and a legacy array formula, which
    // fills the area it was entered into. Undo has to give such an anchor its area back and a stored array
    // its cells, where an ordinary spill is simply computed again.
    // Whether the record anchors a kept area at (row, col).
    static bool anchorsKeptArea(const Formula& formula, std::int64_t row, std::int64_t col);
    // Whether the cell at (row, col) is a cell of a stored array other than its anchor.
    bool inStoredArray(std::int64_t sheet, std::int64_t row, std::int64_t col) const;
    // What undo puts back for `old`, the cell stored at (row, col) before an edit: a spill cell of a computed
    // array as its style alone (or nothing), a cell of a stored array as it is, the anchor of a kept area as
    // a record of its own that keeps the area (so that the live record's later changes do not reach it).
    std::optional<Cell> undoState(std::int64_t sheet, std::int64_t row, std::int64_t col,
                                  const Cell& old) const;
    // The cells of the stored array anchored by `formula` at (row, col) that an edit of the anchor clears:
    // all its spill cells but the anchor, and but those inside `skip`; none for any other record.
    std::vector<std::pair<CellRef, Cell>> storedArrayCells(
        std::int64_t sheet, const Formula& formula, std::int64_t row, std::int64_t col,
        const std::optional<RangeRef>& skip = std::nullopt) const;
    // Records each of those cells as it is before and as clearing leaves it.
    void recordStoredArray(std::int64_t sheet, const Formula& formula, std::int64_t row, std::int64_t col,
                           const std::optional<RangeRef>& skip = std::nullopt);
    // Set while applyGroup restores a step: a written anchor of a kept area then keeps its area.
    // (CalcEngine::writeCell; a record written back in place keeps its area the same way.)
    bool restoring_ = false;
    // Puts `cells` (cells inside `area` only) in place of whatever `area` of the sheet holds, as writeCell()
    // of every position would, recording nothing (Edit/BlockWrites.cpp).
    void applyBlock(std::int64_t sheet, const RangeRef& area, const CellStore& cells);

    WorkbookPtr workbook_;
    std::shared_ptr<FunctionRegistry> registry_;
    EngineLock lock_;
    OwnerMutex exclusive_;

    DepGraph graph_;
    DirtySet dirty_;
    RegistrationSets registered_;
    SpillTable spills_;  // under the value lock

    // The context precedent collection resolves names, tables and sheets in.
    std::unique_ptr<EvalContext> scratch_;
    // The graph's build: a sheet with at least kParallelCollection formulas has their precedents
    // collected on several threads (see registerInBatches).
    // The cell store holds every record for the whole build, so an entry counts no reference (a count
    // touched twice per formula was a cache miss on each record, twice).
    // Rows and columns are below 2^20 and 2^14 (the grid limits): 16 bytes an entry, not 24, for a list that
    // holds every formula of a group of sheets while they register.
    struct GraphEntry {
        std::int32_t row;
        std::int32_t col;
        Formula* formula;
        static GraphEntry of(std::int64_t row, std::int64_t col, Formula* formula) {
            return {static_cast<std::int32_t>(row), static_cast<std::int32_t>(col), formula};
        }
    };
    static constexpr std::size_t kParallelCollection = 32768;
    // Large sheets next to each other are gathered and registered together, up to this many formulas (the
    // list of entries lives while they register: 16 bytes a formula).
    static constexpr std::size_t kLargeGroup = 262144;
    // In a list of several sheets' formulas, the entries from the span before's end to `end` are those of
    // `sheet`.
    struct SheetSpan {
        std::int64_t sheet;
        std::size_t end;
        // The sheet of the entry at `i` of the list, walking `spans` from `k` on (entries taken in order).
        static std::int64_t of(std::span<const SheetSpan> spans, std::size_t& k, std::size_t i) {
            while (k + 1 < spans.size() && i >= spans[k].end) ++k;
            return spans[k].sheet;
        }
    };
    // What a formula of a batch needs registered beyond its precedents.
    static constexpr std::uint8_t kUsesVolatile = 1, kUsesVisibility = 2, kUsesTables = 4, kUsesNames = 8,
                                  kUsesSpill = 16;
    // A range precedent a piece of a batch listed (in the list the batch collected, which the record then
    // keeps), and its formula's key.
    using RangeEntry = DepGraph::RangeAppend;
    // The edges that batches listed and the graph has yet to take: the one-cell precedents batch by batch,
    // the range precedents in order.
    struct PendingEdges {
        std::vector<CellKeyTable::Batch> singles;
        // Where the pieces of `singles` lie: a block for each batch, and the lists of pieces that read more
        // than the block's room.
        Detail::MappedBlocks<CellKeyTable::Append> storage;
        std::vector<std::vector<CellKeyTable::Append>> overflow;
        // The range precedents in order, the lists in turn.
        std::vector<std::vector<RangeEntry>> ranges;
    };
    // The precedents are appended to `pending`, for addPending.
    void registerInBatches(std::span<const GraphEntry> entries, std::span<const SheetSpan> sheets, bool markDirty,
                           PendingEdges& pending);
    void registerLargeSheets(const std::vector<std::size_t>& sheets, bool markDirty, PendingEdges& pending);
    // Adds the edges the batches listed to the graph, on several threads, and empties the lists.
    void addPending(PendingEdges& pending);
    void registerTheRest(std::span<const GraphEntry> entries, std::size_t first, std::span<const SheetSpan> sheets,
                         const std::vector<std::uint8_t>& more);
    static void takeCollected(Formula& formula, Precedents& collected, bool markDirty);
    // Until the constructor returns: no one else can hold the value lock or read a record through it.
    bool unpublished_ = true;
    // registerCollected for a record at `key`; the caller holds the value lock (the `Held` form) or not.
    void registerRecord(Formula& formula, std::uint64_t key, bool markDirty, Precedents p);
    void registerRecordHeld(Formula& formula, std::uint64_t key, bool markDirty, Precedents p);
    void noteSpill(const GraphEntry& e, std::int64_t sheet);
    Precedents collectIn(EvalContext& ctx, const Expr& expr, std::int64_t sheet, CellRef cell,
                         FunctionMemo* memo = nullptr);
    RecalcPass pass_{*this};

    UndoHistory history_;
    // Fresh records of the last row or column rewrite whose precedents were moved from their predecessors'
    // (fresh, predecessor), in the order of the walk, with the shift they were made for; taken by the next
    // shiftGraph, and dropped when the structural bracket ends (the records are held by the live workbook
    // and the bracket's snapshot until then).
    struct MovedRecords {
        GridShift shift;
        std::vector<std::pair<const Formula*, const Formula*>> records;
        // Parallel to `records`: 1 where the predecessor's precedents all survive the shift and stay
        // distinct, so that the moved graph already holds the fresh record's edges.
        std::vector<std::uint8_t> exact;
    };
    MovedRecords movedRecords_;
    // Filed by structural observers while a structural step runs (followStructuralStep).
    std::vector<StructuralFollower> structuralFollowers_;
};

}  // namespace DiduzCore
