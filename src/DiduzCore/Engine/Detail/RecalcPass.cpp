// The recalculation pass: the walk over the dirty list, demand-driven evaluation of precedents, cycles,
// the nesting limit, and the cancellation and preemption polls.

#include "DiduzCore/Engine/Detail/RecalcPass.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Evaluator.hpp"
#include "Platform/Dispatch/ParallelLoop.hpp"

namespace DiduzCore {

namespace {

constexpr std::uint64_t pollInterval = 2'000'000;       // ns
constexpr std::uint64_t progressInterval = 50'000'000;  // ns
constexpr std::int32_t maxPollStride = 16;              // polls per clock reading at most

std::uint64_t uptimeNanoseconds() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

Platform::Instant nowInstant() {
    return std::chrono::time_point_cast<std::chrono::duration<double>>(std::chrono::system_clock::now());
}

// Asks the processor to fetch every cache line of a formula record (a record is larger than one line and
// seldom starts on a line boundary). Always inlined: the compiler sees no effect in a function that only
// prefetches, so a call it did not inline would be dropped altogether.
inline __attribute__((always_inline)) void prefetchRecord(const Formula* f) {
    const auto at = reinterpret_cast<const char*>(f);
    __builtin_prefetch(at);
    __builtin_prefetch(at + 64);
    __builtin_prefetch(at + sizeof(Formula) - 1);
}

}  // namespace

RecalcPass::RecalcPass(CalcEngine& engine) : engine_(engine) {}

RecalcPass::~RecalcPass() = default;

ResultsStamp RecalcPass::resultsStamp(std::int64_t sheet, std::int64_t col) const {
    return engine_.dirty_.resultsStamp(sheet, col);
}

StoredFailure* RecalcPass::engineUnwinding() {
    return ctx_ ? &ctx_->unwinding() : nullptr;
}

inline void RecalcPass::holdBatchLock() {
    if (batchLocked_) return;
    engine_.lock_.lock();
    batchLocked_ = true;
    batchLeft_ = batchSize;
}

inline void RecalcPass::releaseBatchLock() {
    if (!batchLocked_) return;
    batchLocked_ = false;
    engine_.lock_.unlock();
}

void RecalcPass::resetStack() {
    evalStack_.clear();
    if (ctx_) {
        ctx_->depth = 0;
        ctx_->unwinding() = nullptr;
    }
}

void RecalcPass::releaseSuspension() {
    if (suspended_.empty()) return;
    for (const auto& [f, key] : suspended_.back())
        if (f->state == FormulaState::suspended) f->state = FormulaState::dirty;
    suspended_.pop_back();
}

void RecalcPass::abandon() {
    for (const auto& [f, key] : evalStack_) f->state = FormulaState::dirty;
    for (const auto& list : suspended_)
        for (const auto& [f, key] : list)
            if (f->state == FormulaState::suspended) f->state = FormulaState::dirty;
    suspended_.clear();
    resetStack();
}

// The formulas in progress when an evaluation failed for good (an unexpected failure, or a cycle whose head
// is no longer known) are no longer queued anywhere: they receive #CALC! and are booked as done, so that no
// formula stays dirty without being queued.
void RecalcPass::failInProgress() {
    auto fail = [&](Formula* f, std::uint64_t key) {
        engine_.store(Value::error(CellError::calc), *f, CellKey::sheet(key), CellKey::row(key),
                      CellKey::col(key));
        f->state = FormulaState::clean;
        engine_.dirty_.settle(CellKey::sheet(key), CellKey::col(key));
        ++evaluatedInPass_;
    };
    const std::vector<StackEntry> stack = std::move(evalStack_);
    for (const auto& [f, key] : stack)
        if (f->state == FormulaState::evaluating) fail(f, key);
    const std::vector<std::vector<StackEntry>> lists = std::move(suspended_);
    for (const auto& list : lists)
        for (const auto& [f, key] : list)
            if (f->state == FormulaState::suspended || f->state == FormulaState::evaluating) fail(f, key);
    suspended_.clear();
    resetStack();
}

// Formula records lie scattered in memory, so the record of the entry a few places ahead in the dirty list
// is looked up and fetched early, and closer (when the record has arrived) its compiled form, or its tree's
// nodes for a formula without one (a compiled form does not read them). No formula record is replaced
// while a pass holds the engine, so the pointer found for an entry stays good until the walk reaches it.
// The ring holds twice the distance, so an entry is not overwritten before it is used.
// The list is in row order, so neighbouring entries mostly lie in the same chunks of rows of a few
// columns: the records are found through one store cursor per column (modulo a few).
class RecalcPass::RecordsAhead {
  public:
    RecordsAhead(const std::vector<SheetPtr>& sheets, const DirtySet::KeyList& list)
        : sheets_(sheets), list_(list) {
        ahead_.fill({SIZE_MAX, nullptr});
    }

    // The record at a key, or null.
    [[gnu::always_inline]] Formula* recordAt(std::uint64_t key) {
        const auto sheet = static_cast<std::size_t>(CellKey::sheet(key));
        if (sheet >= sheets_.size()) return nullptr;
        const std::int64_t col = CellKey::col(key);
        return sheets_[sheet]
            ->cells()
            .lookup(CellKey::row(key), col, cursors_[static_cast<std::size_t>(col) & 15])
            .formula;
    }

    // Fetches ahead of entry `i` of the list and answers that entry's record, or null. Inlined: the walk
    // calls it once per formula.
    [[gnu::always_inline]] Formula* advance(std::size_t i) {
        if (i + lookAhead < list_.size()) {
            Formula* next = recordAt(list_[i + lookAhead]);
            if (next) prefetchRecord(next);
            ahead_[(i + lookAhead) % ringSize] = {i + lookAhead, next};
        }
        // A few places closer (the record has arrived): its compiled form or else the tree's nodes.
        if (const auto& [at, f] = ahead_[(i + codeAhead) % ringSize]; at == i + codeAhead && f) {
            if (f->codeState == 1) {
                // Every line of the compiled form (a cell read takes two steps, so it spans a few).
                const auto code = reinterpret_cast<std::uintptr_t>(f->code.data());
                const std::uintptr_t end =
                    code + std::min<std::size_t>(f->code.size(), 32) * sizeof(FormulaStep);
                for (std::uintptr_t line = code & ~std::uintptr_t{63}; line < end; line += 64)
                    __builtin_prefetch(reinterpret_cast<const void*>(line));
            } else {
                f->prefetchExpr();
            }
        }
        const auto& [aheadIndex, aheadFormula] = ahead_[i % ringSize];
        return aheadIndex == i ? aheadFormula : recordAt(list_[i]);
    }

  private:
    static constexpr std::size_t lookAhead = 8;
    static constexpr std::size_t codeAhead = 5;
    static constexpr std::size_t ringSize = 2 * lookAhead;

    const std::vector<SheetPtr>& sheets_;
    const DirtySet::KeyList& list_;  // the dirty list itself, which the walk may lengthen
    std::array<CellStore::Cursor, 16> cursors_;
    std::array<std::pair<std::size_t, Formula*>, ringSize> ahead_;
};

RecalcStats RecalcPass::run(const ProgressCallback& progress, const CancelCallback& isCancelled,
                            bool preemptible) {
    const std::uint64_t start = uptimeNanoseconds();
    RecalcStats stats;
    stats.generation = publishStart();
    struct Finish {
        RecalcPass* p;
        ~Finish() { p->publishEnd(); }
    } finish{this};

    engine_.markVolatiles();
    if (engine_.dirty_.pending() < 1) {
        engine_.dirty_.clearList();
        return stats;
    }

    openContext();
    struct DropContext {
        RecalcPass* p;
        ~DropContext() { p->closeContext(); }
    } dropContext{this};
    startPolls(progress, isCancelled, preemptible, start);

    const WalkEnd end = walkDirtyList(stats);
    engine_.dirty_.dropWalked(end.walked);

    if (end.stoppedByPoll) stats.preempted = stopIsPreemption_;
    stats.remaining = engine_.dirty_.pending();
    stats.evaluated = evaluatedInPass_;
    stats.seconds = static_cast<double>(uptimeNanoseconds() - start) / 1e9;
    if (progress) progress(stats.evaluated, stats.evaluated + stats.remaining);
    return stats;
}

std::uint64_t RecalcPass::publishStart() {
    std::lock_guard lk(engine_.lock_);
    ++generation_;
    running_ = true;
    publishedPending_ = engine_.dirty_.pending();
    return generation_;
}

void RecalcPass::publishEnd() {
    std::lock_guard lk(engine_.lock_);
    running_ = false;
    publishedPending_ = engine_.dirty_.pending();
}

void RecalcPass::openContext() {
    ctx_ =
        std::make_unique<EvalContext>(engine_.workbook_, engine_.registry_, 0, CellRef(0, 0), nowInstant());
    ctx_->setHook(static_cast<EvalHook*>(this));
    // cleanValue answers a clean formula's record value and any other cell's stored value.
    ctx_->cachedCellReads = true;
}

void RecalcPass::closeContext() {
    releaseBatchLock();
    abandon();
    ctx_.reset();
    cancelCheck_ = nullptr;
    progressReport_ = nullptr;
}

void RecalcPass::startPolls(const ProgressCallback& progress, const CancelCallback& isCancelled,
                            bool preemptible, std::uint64_t start) {
    evaluatedInPass_ = 0;
    cancelCheck_ = isCancelled;
    progressReport_ = progress;
    passPreemptible_ = preemptible;
    stopRequested_ = false;
    stopIsPreemption_ = false;
    nextPoll_ = start + pollInterval;
    nextProgress_ = start + progressInterval;
    lastClockRead_ = start;
    pollStride_ = 1;
    pollCountdown_ = 0;
    polledAt_ = -1;
}

// Compiling depends on nothing but a record's tree. On a first pass over a loaded workbook it was about
// half of the walk's time, on one thread; compiled beforehand, the formulas also take the walk's quick path
// from the first pass on (the walk compiles a formula only on reaching it through its general evaluation).
void RecalcPass::compileAhead(std::span<const std::uint64_t> list) {
    constexpr std::size_t minimum = 4096;
    if (list.size() < minimum) return;
    const std::vector<SheetPtr>& sheets = engine_.workbook_->sheets;
    const Platform::WorkPlan plan = Platform::WorkPlan::of(list.size(), 2048);
    Platform::splitWork(plan, [&](std::size_t, std::size_t, std::size_t begin, std::size_t end) {
        std::array<CellStore::Cursor, 16> cursors;
        for (std::size_t i = begin; i < end; ++i) {
            const std::uint64_t key = list[i];
            const auto sheet = static_cast<std::size_t>(CellKey::sheet(key));
            if (sheet >= sheets.size()) continue;
            const std::int64_t col = CellKey::col(key);
            CellStore::Cursor& cursor = cursors[static_cast<std::size_t>(col) & 15];
            Formula* f = sheets[sheet]->cells().lookup(CellKey::row(key), col, cursor).formula;
            if (f && f->state != FormulaState::clean) EvalContext::compileOnce(*f);
        }
    });
}

RecalcPass::WalkEnd RecalcPass::walkDirtyList(RecalcStats& stats) {
    engine_.dirty_.sortList();
    const DirtySet::KeyList& dirtyList = engine_.dirty_.list();
    const std::int64_t budget = 64 * std::max<std::int64_t>(1, engine_.dirty_.pending()) + 100'000;
    WalkEnd end;
    bool compiled = false;
    if (!evaluateReadyInParallel(dirtyList, stats, compiled)) {
        stats.cancelled = true;
        end.stoppedByPoll = true;
        return end;
    }
    if (!compiled) compileAhead(dirtyList);
    // When the threads booked every formula, the walk would only find each entry's record clean.
    if (engine_.dirty_.pending() < 1) {
        end.walked = dirtyList.size();
        return end;
    }
    RecordsAhead ahead(engine_.workbook_->sheets, dirtyList);
    std::vector<std::uint64_t> work;
    for (; end.walked < dirtyList.size(); ++end.walked) {
        const std::size_t i = end.walked;
        if (evaluatedInPass_ > budget) {
            stats.budgetExceeded = true;
            break;
        }
        // evalCell polls at the same multiples of 4; one poll per count is enough.
        if (evaluatedInPass_ % 4 == 0 && polledAt_ != evaluatedInPass_ && shouldStop()) {
            stats.cancelled = true;
            end.stoppedByPoll = true;
            break;
        }
        Formula* const first = ahead.advance(i);
        const Quick quick = tryQuick(first, dirtyList[i]);
        if (quick == Quick::done) continue;
        if (quick == Quick::stopped ||
            !evaluateEntry(first, dirtyList[i], quick == Quick::failed, ahead, work)) {
            stats.cancelled = true;
            end.stoppedByPoll = true;
            break;
        }
    }
    releaseBatchLock();
    return end;
}

// Most formulas are compiled and read nothing but numbers: those are evaluated right here (with the poll
// that follows every fourth evaluation). Nothing is in progress at this point of the walk.
inline RecalcPass::Quick RecalcPass::tryQuick(Formula* first, std::uint64_t key) {
    if (!(first && first->state == FormulaState::dirty && first->codeState == 1 && !first->spill &&
          engine_.spills_.noneBlocked() && evalStack_.empty() && suspended_.empty() && !ctx_->unwinding()))
        return Quick::notTried;
    holdBatchLock();
    if (!quickCell(*first, key)) return Quick::failed;
    if (stopDue()) {
        releaseBatchLock();
        abandon();
        return Quick::stopped;
    }
    if (--batchLeft_ <= 0) releaseBatchLock();
    return Quick::done;
}

bool RecalcPass::evaluateEntry(Formula* first, std::uint64_t key, bool numbersTried, RecordsAhead& ahead,
                               std::vector<std::uint64_t>& work) {
    work.clear();
    work.push_back(key);
    while (!work.empty()) {
        const std::uint64_t top = work.back();
        const bool isFirst = work.size() == 1 && top == key;
        Formula* f = isFirst ? first : ahead.recordAt(top);
        if (!f || f->state == FormulaState::clean) {
            work.pop_back();
            releaseSuspension();
            continue;
        }
        try {
            holdBatchLock();
            evalCell(*f, top, numbersTried && isFirst);
            numbersTried = false;
            if (--batchLeft_ <= 0) releaseBatchLock();
            work.pop_back();
            releaseSuspension();
        } catch (const EvalInterrupt& in) {
            releaseBatchLock();
            suspendInProgress();
            work.push_back(CellKey::make(in.sheet, in.row, in.col));
        } catch (const CycleUnwind& cycle) {
            releaseBatchLock();
            if (!resolveCycle(cycle, work)) {
                failInProgress();
                work.clear();
            }
        } catch (const EvalCancelled&) {
            releaseBatchLock();
            abandon();
            work.clear();
            return false;
        } catch (...) {
            releaseBatchLock();
            failInProgress();
            work.clear();
        }
    }
    return true;
}

void RecalcPass::suspendInProgress() {
    for (const auto& [g, key] : evalStack_) g->state = FormulaState::suspended;
    suspended_.push_back(evalStack_);
    resetStack();
}

bool RecalcPass::resolveCycle(const CycleUnwind& cycle, std::vector<std::uint64_t>& work) {
    if (cycle.onStack) return false;
    resetStack();
    for (std::size_t j = 0; j < suspended_.size(); ++j) {
        auto& list = suspended_[j];
        for (std::size_t e = 0; e < list.size(); ++e) {
            if (list[e].first != cycle.head) continue;
            for (std::size_t jj = j; jj < suspended_.size(); ++jj) {
                for (std::size_t ee = (jj == j ? e : 0); ee < suspended_[jj].size(); ++ee) {
                    auto [g, key] = suspended_[jj][ee];
                    if (g->state != FormulaState::suspended) continue;
                    engine_.store(Value::error(CellError::circular), *g, CellKey::sheet(key),
                                  CellKey::row(key), CellKey::col(key));
                    g->state = FormulaState::clean;
                    engine_.dirty_.settle(CellKey::sheet(key), CellKey::col(key));
                    ++evaluatedInPass_;
                }
            }
            suspended_.resize(j + 1);
            suspended_[j].resize(e);
            if (work.size() > j + 2) work.resize(j + 2);
            return true;
        }
    }
    return false;
}

// Stores an evaluated formula's result and books it as done.
inline void RecalcPass::finishCell(Formula& formula, Value&& v, std::int64_t sheet, std::int64_t row,
                                   std::int64_t col) {
    // A scalar result of a formula that neither spills nor is blocked is stored as `store` stores it
    // (normalising leaves such a value as it is), without its general checks, under the pass's held value
    // lock or under a lock of its own.
    if (!formula.spill && engine_.spills_.noneBlocked() && !v.isArray() && !v.isBlank() && !v.isLambda()) {
        if (batchLocked_) {
            formula.value = std::move(v);
        } else {
            std::lock_guard guard(engine_.lock_);
            formula.value = std::move(v);
        }
    } else {
        engine_.store(v, formula, sheet, row, col);
    }
    evalStack_.pop_back();
    booked(formula, sheet, col);
}

inline void RecalcPass::booked(Formula& formula, std::int64_t sheet, std::int64_t col) {
    formula.state = FormulaState::clean;
    engine_.dirty_.settle(sheet, col);
    ++evaluatedInPass_;
}

inline bool RecalcPass::stopDue() {
    if (evaluatedInPass_ % 4 != 0) return false;
    polledAt_ = evaluatedInPass_;
    return shouldStop();
}

inline void RecalcPass::pollAfterCell() {
    if (!stopDue()) return;
    ctx_->unwinding() = std::make_exception_ptr(EvalCancelled());
    throw EvalCancelled();
}

// Stores and books the result as finishCell does for a scalar (the caller has checked that the formula does
// not spill and that nothing is blocked, and holds the value lock); the run reads only clean formulas and
// stored values, so the formula never needs to be marked as in progress.
inline bool RecalcPass::quickCell(Formula& formula, std::uint64_t key) {
    const std::int64_t sheet = CellKey::sheet(key);
    const CellStore& cells = engine_.workbook_->sheets[static_cast<std::size_t>(sheet)]->cells();
    if (!ctx_->runNumberCode(formula.code, cells, formula.value)) return false;
    booked(formula, sheet, CellKey::col(key));
    return true;
}

void RecalcPass::evalCell(Formula& formula, std::uint64_t key, bool numbersTried) {
    EvalContext& c = *ctx_;
    const std::int64_t sheet = CellKey::sheet(key), row = CellKey::row(key), col = CellKey::col(key);
    formula.state = FormulaState::evaluating;
    evalStack_.emplace_back(&formula, key);

    Value v;
    std::exception_ptr thrown;
    {
        // The bindings are saved only when there are any (a formula read from inside LET or a lambda): a
        // formula starts with none, and most formulas are evaluated with none around them. The context is
        // given back before the result is stored (storing does not read it).
        struct Restore {
            EvalContext& c;
            std::int64_t sheet;
            CellRef cell;
            std::optional<EvalContext::Env> env;
            WorkBudget work;
            explicit Restore(EvalContext& c) : c(c), sheet(c.sheet), cell(c.cell), work(c.work) {}
            Restore(const Restore&) = delete;
            Restore& operator=(const Restore&) = delete;
            ~Restore() {
                c.sheet = sheet;
                c.cell = cell;
                c.work = work;
                if (env) {
                    c.env = std::move(*env);
                } else if (!c.env.empty()) {
                    c.env.clear();
                }
                --c.depth;
            }
        } restore(c);
        if (!c.env.empty()) restore.env.emplace().swap(c.env);
        c.sheet = sheet;
        c.cell = CellRef(row, col);
        c.work = engine_.formulaBudget;
        ++c.depth;

        try {
            if (formula.codeState == 0 && !formula.keepsStoredValue)
                formula.codeState = EvalContext::compile(formula.expr(), formula.code) ? 1 : 2;
            if (formula.keepsStoredValue) [[unlikely]] {
                v = engine_.keptResult(formula, sheet, row, col);
            } else if (formula.codeState == 1) {
                v = c.runCode(formula.code, numbersTried);
            } else {
                releaseBatchLock();
                v = c.derefCatching(formula.expr());
            }
        } catch (...) {
            thrown = std::current_exception();
        }
    }
    if (thrown || c.unwinding()) [[unlikely]] {
        finishUnwound(formula, key, std::move(thrown));
        return;
    }
    finishCell(formula, std::move(v), sheet, row, col);
    pollAfterCell();
}

// evalCell after a failure or a stored unwinding failure (set by a deeper evaluation whose error an
// error-handling function swallowed): a cycle gives the circular error, anything else goes on unwinding.
void RecalcPass::finishUnwound(Formula& formula, std::uint64_t key, std::exception_ptr thrown) {
    EvalContext& c = *ctx_;
    if (!thrown) thrown = c.unwinding();
    std::optional<CycleUnwind> cycle;
    try {
        std::rethrow_exception(thrown);
    } catch (const CycleUnwind& cu) {
        cycle.emplace(cu.head, cu.onStack);
    } catch (...) {
        c.unwinding() = thrown;
        throw;
    }
    bool rethrowCycle = false;
    if (cycle->head == &formula && cycle->onStack) {
        c.unwinding() = nullptr;
    } else {
        c.unwinding() = std::make_exception_ptr(CycleUnwind(cycle->head, cycle->onStack));
        rethrowCycle = true;
    }
    finishCell(formula, Value::error(CellError::circular), CellKey::sheet(key), CellKey::row(key),
               CellKey::col(key));
    if (rethrowCycle) throw CycleUnwind(cycle->head, cycle->onStack);
    pollAfterCell();
}

void RecalcPass::evalPrecedent(Formula& f, std::int64_t sheet, std::int64_t row, std::int64_t col) {
    if (f.state == FormulaState::clean) return;
    EvalContext& c = *ctx_;
    if (c.unwinding()) std::rethrow_exception(c.unwinding());
    if (f.state == FormulaState::evaluating || f.state == FormulaState::suspended) {
        const bool onStack = f.state == FormulaState::evaluating;
        c.unwinding() = std::make_exception_ptr(CycleUnwind(&f, onStack));
        throw CycleUnwind(&f, onStack);
    }
    if (c.depth >= engine_.maxDepth) {
        c.unwinding() = std::make_exception_ptr(EvalInterrupt(sheet, row, col));
        throw EvalInterrupt(sheet, row, col);
    }
    // A precedent's evaluation may take long (a whole chain of them): readers are let in first.
    releaseBatchLock();
    evalCell(f, CellKey::make(sheet, row, col));
}

// One lookup of the cell serves both the dirty check and the read. A formula that is not clean is evaluated
// under the same conditions as ensureClean's (a pass context, pending work, its column counted), and the
// cell is then read again, since storing a result may have changed the store.
Value RecalcPass::cleanValue(const Sheet& s, std::int64_t sheet, std::int64_t row, std::int64_t col) {
    // Formulas evaluated one after the other mostly read the same cells of a few columns, or their cells
    // row after row.
    CellStore::Cursor& cursor =
        readCursors_[(static_cast<std::size_t>(col) ^ static_cast<std::size_t>(sheet) * 7) %
                     readCursors_.size()];
    const CellStore::Found found = s.cells().lookup(row, col, cursor);
    if (!found.value) return Value();
    Formula* f = found.formula;
    if (!f) return *found.value;
    if (f->state == FormulaState::clean || !ctx_ || engine_.dirty_.pending() < 1) return f->value;
    const DirtySet::ColumnCounts* cols = engine_.dirty_.columnsOf(sheet);
    if (!cols || !cols->contains(col)) return f->value;
    evalPrecedent(*f, sheet, row, col);
    return s.value(row, col);
}

void RecalcPass::ensureClean(const AreaRef& area) {
    if (!ctx_ || engine_.dirty_.pending() < 1) return;
    if (area.sheet < 0 || area.sheet >= static_cast<std::int64_t>(engine_.workbook_->sheets.size())) return;
    const std::int64_t sheet = area.sheet;

    auto handle = [&](Formula& f, std::int64_t row, std::int64_t col) { evalPrecedent(f, sheet, row, col); };

    const RangeRef& r = area.range;
    // A sheet added without a graph rebuild has no dirty bookkeeping, hence nothing marked.
    const DirtySet::ColumnCounts* counts = engine_.dirty_.columnsOf(sheet);
    if (!counts) return;
    const DirtySet::ColumnCounts& cols = *counts;
    if (r.isSingleCell()) {
        // Every formula that is not clean is counted in its column until it is settled, so a column
        // without a count holds nothing to evaluate.
        if (cols.empty() || !cols.count(r.c0)) return;
        if (Formula* f = engine_.formulaAt(sheet, r.r0, r.c0)) handle(*f, r.r0, r.c0);
        return;
    }

    if (cols.empty()) return;
    struct Found {
        std::int64_t row;
        std::int64_t col;
        FormulaPtr formula;
    };
    std::vector<Found> found;
    const CellStore& store = engine_.workbook_->sheets[static_cast<std::size_t>(sheet)]->cells();
    auto collectColumn = [&](std::int64_t col) {
        store.forEach(RangeRef(r.r0, col, r.r1, col),
                      [&](std::int64_t row, std::int64_t cc, const CellView& v) {
                          if (v.formula && v.formula->state != FormulaState::clean)
                              found.push_back(Found{row, cc, v.formula});
                      });
    };
    if (static_cast<std::int64_t>(cols.size()) < r.cols()) {
        for (auto it = cols.lower_bound(r.c0); it != cols.end() && it->first <= r.c1; ++it)
            collectColumn(it->first);
    } else {
        for (std::int64_t col = r.c0; col <= r.c1; ++col)
            if (cols.count(col)) collectColumn(col);
    }
    for (const Found& f : found) handle(*f.formula, f.row, f.col);
}

bool RecalcPass::shouldStop() {
    if (!ctx_) return false;
    if (stopRequested_) return true;
    // Reading the clock costs more than a quick formula, so while polls follow each other within a
    // small part of the poll interval, only every few polls read it; a slow stretch (a long formula, or
    // a long function loop between its checks) goes back to reading it at every poll.
    if (pollCountdown_ > 0) {
        --pollCountdown_;
        return false;
    }
    const std::uint64_t t = uptimeNanoseconds();
    if (t - lastClockRead_ < pollInterval / 32) {
        pollStride_ = std::min(pollStride_ * 2, maxPollStride);
    } else {
        pollStride_ = 1;
    }
    lastClockRead_ = t;
    pollCountdown_ = pollStride_ - 1;
    if (t < nextPoll_) return false;
    nextPoll_ = t + pollInterval;
    // The callbacks below may wait for other threads, which may be waiting for a reader.
    releaseBatchLock();
    {
        std::lock_guard lk(engine_.lock_);
        publishedPending_ = engine_.dirty_.pending();
    }
    if (t >= nextProgress_) {
        nextProgress_ = t + progressInterval;
        if (progressReport_) progressReport_(evaluatedInPass_, evaluatedInPass_ + engine_.dirty_.pending());
    }
    if (passPreemptible_ && engine_.exclusive_.preemptWaiters() > 0) {
        stopRequested_ = true;
        stopIsPreemption_ = true;
        return true;
    }
    if (cancelCheck_ && cancelCheck_()) stopRequested_ = true;
    return stopRequested_;
}

}  // namespace DiduzCore
