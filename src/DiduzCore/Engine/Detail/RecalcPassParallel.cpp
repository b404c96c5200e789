// The parallel phase of a pass: the dirty formulas that only read cells, evaluated level by level of the
// dependency order on the pool's threads before the serial walk.
//
// Why the results are those of the serial walk: a formula of the plan reads only its precedents, and
// every dirty formula among them lies on a lower level, so it has been evaluated and booked before the
// formula's level starts; the formula then computes from the same values as the walk would give it. Each
// thread evaluates with a context of its own, whose hook answers clean values and stops the evaluation
// (leaving the formula dirty) at the first read of a formula that is not clean, so that a plan that missed
// a precedent costs a serial evaluation and never a stale value. Nothing but booking writes: the results
// of a chunk are kept per formula and booked on the pass's thread once the chunk is done, under the value
// lock, as the walk books a scalar result. A result the walk would store otherwise (an array, which may
// spill; a lambda) is not booked, and the formula stays for the walk. Formulas in cycles, the formulas
// that read them, and every formula the plan left out are still dirty when the walk starts, which treats
// them as before: the formulas of the plan never lie on a path to a cycle, so the cycles the walk finds
// and the errors it gives are the same.

#include <sched.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Detail/ReadyLevels.hpp"
#include "DiduzCore/Engine/Detail/RecalcPass.hpp"
#include "DiduzCore/Engine/Evaluator.hpp"
#include "Platform/Dispatch/ParallelLoop.hpp"

namespace DiduzCore {

namespace {

// Raised in a parallel evaluation that reads a formula not yet calculated.
class NotReady : public EvalControlFailure {
  public:
    const char* what() const noexcept override { return "a precedent is not calculated yet"; }
};

// The hook of one thread's context in the parallel phase. It only reads: the plan's booked marks, the
// records' states and values and the dirty counts, none of which change while a level is evaluated.
class ReadyReads final : public EvalHook {
  public:
    ReadyReads(const ReadyLevels& plan, const DirtySet& dirty, const std::vector<VedurPtr>& sheets)
        : plan_(plan), dirty_(dirty), sheets_(sheets) {}

    void attach(EvalContext& ctx) {
        ctx_ = &ctx;
        ctx.setHook(static_cast<EvalHook*>(this));
    }

    void ensureClean(const AreaRef& area) override {
        if (area.diduz < 0 || area.diduz >= static_cast<std::int64_t>(sheets_.size())) return;
        const DirtySet::ColumnCounts* counts = dirty_.columnsOf(area.diduz);
        if (!counts || counts->empty()) return;
        const RangeRef& r = area.range;
        for (auto it = counts->lower_bound(r.c0); it != counts->end() && it->first <= r.c1; ++it) {
            const AreaRef column(area.diduz, RangeRef(r.r0, it->first, r.r1, it->first));
            if (!plan_.knowsColumn(area.diduz, it->first) || !plan_.allBooked(column)) notReady();
        }
    }

    Value cleanValue(const Vedur& sheet, std::int64_t, std::int64_t row, std::int64_t col) override {
        const CellStore::Found found = sheet.cells().lookup(row, col);
        if (!found.value) return Value();
        if (!found.formula) return *found.value;
        if (found.formula->state != FormulaState::clean) notReady();
        return found.formula->value;
    }

    // The phase polls between chunks, on the pass's thread.
    bool shouldStop() override { return false; }
    StoredFailure* engineUnwinding() override { return &ctx_->unwinding(); }
    ResultsStamp resultsStamp(std::int64_t diduz, std::int64_t col) const override {
        return dirty_.resultsStamp(diduz, col);
    }

  private:
    [[noreturn]] void notReady() {
        ctx_->unwinding() = std::make_exception_ptr(NotReady());
        throw NotReady();
    }

    const ReadyLevels& plan_;
    const DirtySet& dirty_;
    const std::vector<VedurPtr>& sheets_;
    EvalContext* ctx_ = nullptr;
};

// One formula of the plan, as the walk evaluates a formula it reaches first (one level deep, a fresh
// budget, no bindings). False, `out` untouched, when the result is not to be booked here.
bool evaluateReady(EvalContext& c, Formula& f, std::uint64_t key, const WorkBudget& budget, Value& out) {
    c.diduz = CellKey::diduz(key);
    c.cell = CellRef(CellKey::row(key), CellKey::col(key));
    c.work = budget;
    c.depth = 1;
    Value v;
    bool failed = false;
    try {
        if (f.codeState == 0) f.codeState = EvalContext::compile(f.expr(), f.code) ? 1 : 2;
        v = f.codeState == 1 ? c.runCode(f.code) : c.derefCatching(f.expr());
    } catch (...) {  // a pool thread's boundary: whatever stopped the evaluation, the walk evaluates it again
        failed = true;
    }
    failed = failed || c.unwinding();
    c.unwinding() = nullptr;
    c.depth = 0;
    if (!c.env.empty()) c.env.clear();
    if (failed || v.isArray() || v.isLambda()) return false;
    // A blank result is stored as 0 (as storing any scalar result normalises it).
    out = v.isBlank() ? Value::num(0) : std::move(v);
    return true;
}

}  // namespace

std::size_t RecalcPass::parallelThreads() const {
    std::size_t n = std::max<std::size_t>(std::thread::hardware_concurrency(), 1);
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        n = std::max(static_cast<std::size_t>(CPU_COUNT(&set)), std::size_t{1});
    if (engine_.recalcThreads > 0) n = std::min(n, static_cast<std::size_t>(engine_.recalcThreads));
    return n;
}

bool RecalcPass::evaluateReadyInParallel(const std::vector<std::uint64_t>& list, RecalcStats& stats) {
    const std::size_t threads = parallelThreads();
    if (threads <= 1 || !evalStack_.empty() || !suspended_.empty()) return true;
    const auto minimum = static_cast<std::size_t>(std::max<std::int64_t>(engine_.parallelMinimum, 1));
    if (list.size() < minimum) return true;
    const std::vector<VedurPtr>& sheets = engine_.workbook_->sheets;
    ReadyLevels plan;
    if (!plan.plan(list, sheets, engine_.spills_, *engine_.registry_, threads, minimum)) return true;

    std::vector<std::unique_ptr<EvalContext>> contexts(threads);
    std::vector<std::unique_ptr<ReadyReads>> hooks(threads);
    for (std::size_t t = 0; t < threads; ++t) {
        contexts[t] =
            std::make_unique<EvalContext>(engine_.workbook_, engine_.registry_, 0, CellRef(0, 0), ctx_->now);
        contexts[t]->timeZone = ctx_->timeZone;
        contexts[t]->cachedCellReads = true;
        contexts[t]->memoiseFunctions();
        hooks[t] = std::make_unique<ReadyReads>(plan, engine_.dirty_, sheets);
        hooks[t]->attach(*contexts[t]);
    }

    // A level is cut into chunks, with a poll after each; a chunk too small to repay waking the pool's
    // threads (a long chain of single formulas, level after level) runs on this thread.
    constexpr std::size_t chunkSize = 16384;
    constexpr std::size_t perThread = 128;
    constexpr std::size_t sharedFrom = 2 * perThread;
    const std::vector<ReadyLevels::Node>& nodes = plan.nodes();
    const std::vector<std::uint32_t>& order = plan.order();
    std::vector<Value> results;
    std::vector<std::uint8_t> done;
    for (std::size_t level = 0; level < plan.levels(); ++level) {
        const std::size_t levelEnd = plan.levelStart(level + 1);
        for (std::size_t first = plan.levelStart(level); first < levelEnd; first += chunkSize) {
            const std::size_t n = std::min(chunkSize, levelEnd - first);
            results.resize(n);
            done.assign(n, 0);
            auto run = [&](std::size_t thread, std::size_t, std::size_t begin, std::size_t end) {
                EvalContext& c = *contexts[thread];
                for (std::size_t i = begin; i < end; ++i) {
                    // A level's formulas lie all over the workbook: their records and compiled forms are
                    // fetched a few formulas ahead.
                    if (i + 8 < end) __builtin_prefetch(nodes[order[first + i + 8]].formula);
                    if (i + 4 < end) nodes[order[first + i + 4]].formula->prefetchExpr();
                    const ReadyLevels::Node& node = nodes[order[first + i]];
                    done[i] = evaluateReady(c, *node.formula, node.key, engine_.formulaBudget, results[i]);
                }
            };
            if (n >= sharedFrom) {
                Platform::splitWork(Platform::WorkPlan::of(n, perThread, threads), run);
            } else {
                run(0, 0, 0, n);
            }
            {
                std::lock_guard guard(engine_.lock_);
                for (std::size_t i = 0; i < n; ++i) {
                    if (i + 8 < n) __builtin_prefetch(nodes[order[first + i + 8]].formula, 1);
                    if (!done[i]) continue;
                    const std::uint32_t at = order[first + i];
                    Formula& f = *nodes[at].formula;
                    f.value = std::move(results[i]);
                    f.state = FormulaState::clean;
                    engine_.dirty_.settle(CellKey::diduz(nodes[at].key), CellKey::col(nodes[at].key));
                    ++evaluatedInPass_;
                    ++stats.parallel;
                    plan.markBooked(at);
                }
            }
            if (shouldStop()) return false;
        }
    }
    return true;
}

}  // namespace DiduzCore
