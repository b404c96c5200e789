#pragma once

// The recalculation pass of one engine: the walk over the dirty list, the demand-driven evaluation of the
// precedents a formula reads, cycles, the nesting limit, the cancellation and preemption polls, and the
// pass status that readers on other threads see.
//
// The pass is the hook of the evaluation context it runs formulas in. Its state is touched only by the
// thread that runs the pass, which holds the engine's writer lock, except the published status
// (`running`, `generation`, `publishedPending`), which is under the engine's value lock.

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "DiduzCore/Engine/EvalHook.hpp"
#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/CellStore.hpp"
#include "DiduzCore/Model/Value.hpp"

namespace DiduzCore {

class CalcEngine;
class CycleUnwind;
class EvalContext;
class Formula;
class Sheet;

// What one recalculation pass did.
struct RecalcStats {
    std::int64_t evaluated = 0;  // formulas evaluated, cycle members included
    double seconds = 0;          // start of the pass to the end of its loop
    bool cancelled = false;      // stopped early (cancelled or preempted)
    std::int64_t remaining = 0;  // formulas still pending when the pass ended
    bool budgetExceeded = false;
    std::uint64_t generation = 0;  // the pass's number; 0 when no pass ran
    bool preempted = false;        // a waiting writer stopped the pass
    std::int64_t parallel = 0;     // of `evaluated`, those evaluated on several threads before the walk
};

class RecalcPass final : public EvalHook {
  public:
    using ProgressCallback = std::function<void(std::int64_t done, std::int64_t total)>;
    using CancelCallback = std::function<bool()>;

    explicit RecalcPass(CalcEngine& engine);
    ~RecalcPass() override;
    RecalcPass(const RecalcPass&) = delete;
    RecalcPass& operator=(const RecalcPass&) = delete;

    // Whether a pass is in progress (its evaluation context exists); for the owner of the writer lock.
    bool active() const { return ctx_ != nullptr; }
    // Runs one pass. The caller holds the engine's writer lock and runs on a deep-stack thread. With
    // `preemptible`, a writer waiting for the lock stops the pass at its next poll.
    RecalcStats run(const ProgressCallback& progress, const CancelCallback& isCancelled, bool preemptible);

    // The published status; the caller holds the engine's value lock.
    bool running() const { return running_; }
    std::uint64_t generation() const { return generation_; }
    std::int64_t publishedPending() const { return publishedPending_; }

    // EvalHook
    void ensureClean(const AreaRef& area) override;
    Value cleanValue(const Sheet& sheet, std::int64_t sheetIndex, std::int64_t row, std::int64_t col) override;
    bool shouldStop() override;
    StoredFailure* engineUnwinding() override;
    ResultsStamp resultsStamp(std::int64_t sheet, std::int64_t col) const override;

  private:
    using StackEntry = std::pair<Formula*, std::uint64_t>;
    class RecordsAhead;
    // Where the walk over the dirty list ended: the entries it walked, and whether a poll stopped it.
    struct WalkEnd {
        std::size_t walked = 0;
        bool stoppedByPoll = false;
    };
    // What tryQuick did with the walk's own entry.
    enum class Quick : std::uint8_t {
        done,      // evaluated and booked
        stopped,   // evaluated and booked, and the poll that follows says stop (nothing is in progress)
        failed,    // quickCell found an operand that is not a plain number: the general evaluation follows
        notTried,  // the formula or the moment does not qualify
    };

    // The phases of a pass (run): publishing the start, opening the evaluation context, starting the
    // polls, walking the dirty list, closing the context, publishing the end.
    std::uint64_t publishStart();
    void publishEnd();
    void openContext();
    void closeContext();
    void startPolls(const ProgressCallback& progress, const CancelCallback& isCancelled, bool preemptible,
                    std::uint64_t start);
    // Sorts the dirty list and evaluates its entries in order, until the list ends, the budget is used up
    // or a poll says stop (stats.cancelled; stats.budgetExceeded).
    WalkEnd walkDirtyList(RecalcStats& stats);
    // Builds the compiled form of every formula of a long dirty list that has none yet, on the pool's
    // threads, before the walk; a short list is left to the walk, which compiles a formula when it meets it.
    void compileAhead(std::span<const std::uint64_t> list);
    // Before the walk: the dirty formulas that only read cells, on the pool's threads, each as soon as
    // the formulas it reads are booked (Detail/ReadyLevels.hpp, RecalcPassParallel.cpp); the rest stays
    // dirty for the walk. False when a poll between chunks said stop. `compiled` tells whether the plan
    // built the compiled form of every formula of the list (compileAhead's work).
    bool evaluateReadyInParallel(std::span<const std::uint64_t> list, RecalcStats& stats, bool& compiled);
    // The threads the parallel phase may use: the processors the process may run on, at most the
    // engine's `recalcThreads` when that is set.
    std::size_t parallelThreads() const;
    // One entry of the walk through quickCell, when the formula qualifies and nothing is in progress.
    Quick tryQuick(Formula* first, std::uint64_t key);
    // One entry of the walk through the general evaluation: the formula, after the cells the nesting limit
    // made it wait for (each evaluated from the shallowest depth), with cycles resolved. False when a
    // cancellation stopped it.
    bool evaluateEntry(Formula* first, std::uint64_t key, bool numbersTried, RecordsAhead& ahead,
                       std::vector<std::uint64_t>& work);
    // The nesting limit was reached: every formula in progress is suspended, to be resumed after the cell
    // named by the interrupt.
    void suspendInProgress();
    // A cycle signal that reached the walk. When its head is among the suspended formulas, the suspended
    // formulas from the head on receive the circular error and the walk resumes below them; false when the
    // head is on the stack or not found.
    bool resolveCycle(const CycleUnwind& cycle, std::vector<std::uint64_t>& work);

    // With `numbersTried`, quickCell has just failed on the formula (its run on plain numbers is not
    // repeated).
    void evalCell(Formula& formula, std::uint64_t key, bool numbersTried = false);
    // A pass's evaluation of a compiled formula from its walk whose operands are all plain numbers and
    // booleans: stored and booked as evalCell would, without its general machinery. False, changing
    // nothing but the steps' remembered cell positions, when the general evaluation is needed.
    bool quickCell(Formula& formula, std::uint64_t key);
    void finishUnwound(Formula& formula, std::uint64_t key, std::exception_ptr thrown);
    void finishCell(Formula& formula, Value&& v, std::int64_t sheet, std::int64_t row, std::int64_t col);
    // A formula whose result is stored: clean, settled and counted.
    void booked(Formula& formula, std::int64_t sheet, std::int64_t col);
    // The poll after every fourth evaluation of a pass: whether it is to stop.
    bool stopDue();
    // stopDue() raising the cancellation signal.
    void pollAfterCell();
    // A formula that is not clean, read by the formula being evaluated: evaluated now, or the cycle or
    // nesting signal thrown.
    void evalPrecedent(Formula& formula, std::int64_t sheet, std::int64_t row, std::int64_t col);
    void resetStack();
    void releaseSuspension();
    void abandon();
    void failInProgress();

    // A pass holds the value lock across a few formulas evaluated one after the other from its walk
    // (readers wait at most for those few); it lets go before anything that may take long: evaluating a
    // precedent, a formula without compiled form, the callbacks of a poll, and at the end of the walk.
    void holdBatchLock();
    void releaseBatchLock();
    static constexpr std::int32_t batchSize = 32;

    CalcEngine& engine_;
    std::unique_ptr<EvalContext> ctx_;
    std::vector<StackEntry> evalStack_;
    std::vector<std::vector<StackEntry>> suspended_;

    std::int64_t evaluatedInPass_ = 0;
    std::int64_t polledAt_ = -1;  // evaluatedInPass_ at evalCell's last poll
    bool batchLocked_ = false;
    std::int32_t batchLeft_ = 0;
    CancelCallback cancelCheck_;
    ProgressCallback progressReport_;
    bool passPreemptible_ = false;
    bool stopRequested_ = false;
    bool stopIsPreemption_ = false;
    std::uint64_t nextPoll_ = 0;
    std::uint64_t nextProgress_ = 0;
    // While polls come fast, the clock is read only at every `pollStride_`-th poll (see shouldStop).
    std::uint64_t lastClockRead_ = 0;
    std::int32_t pollStride_ = 1;
    std::int32_t pollCountdown_ = 0;

    // The store cursors of cleanValue (its reads are all on the pass's thread).
    std::array<CellStore::Cursor, 32> readCursors_;

    std::uint64_t generation_ = 0;       // under the value lock
    bool running_ = false;               // under the value lock
    std::int64_t publishedPending_ = 0;  // under the value lock
};

}  // namespace DiduzCore
