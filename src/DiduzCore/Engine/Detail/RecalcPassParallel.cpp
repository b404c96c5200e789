// The parallel phase of a pass: the dirty formulas that only read cells, evaluated on the pool's threads
// before the serial walk, each as soon as the formulas it reads are booked.
//
// The schedule. The plan's formulas are cut into chunks: runs of up to `kChunkRows` rows of one column,
// each evaluated in the order of the plan's levels (by row within a level) by one thread at a time. The
// chunks wait in a queue by their sheet and the level of their next formula; a thread takes the first
// sheet's lowest (sheets mostly feed the sheets after them: taken by level alone, the chain of a running
// total through every sheet's last row started only once every lower level was done, and left one thread
// on it at the end, 15-20 ms of a 95 ms phase over 20 sheets), evaluates its
// formulas one after the other and books their results. A formula that reads a formula of the plan not
// booked yet stops its chunk there: the results so far are booked and the chunk waits for the chunk of the
// formula it read, which puts it back in the queue when it books results of its own. A formula that reads
// a formula of its own chunk evaluated before it takes the result kept by its thread (a cell: the compiled
// form finds the last few kept results by their record, other reads ask the hook), or has the chunk's
// results booked first (a range, which functions read from the cells).
//
// Why it ends: a formula waits only for a formula of a lower level (one of a level not lower means the
// plan missed a precedent: the formula is left for the walk instead), and a chunk's next formula has the
// lowest level among its formulas not yet evaluated, so each chunk waits for a chunk whose next formula
// has a lower level than its own: the lowest of the waiting chunks would wait for no one.
//
// Why the results are those of the serial walk: a formula of the plan reads only its precedents, and it is
// evaluated once every dirty formula among them is booked, so it computes from the same values as the walk
// would give it. A formula that reads one left out by the plan, one that failed here, or one the plan says
// it does not read before it is booked, is left dirty; so is each formula that reads it, and the walk
// evaluates them as before. A result the walk would store otherwise (an array, which may spill; a lambda)
// is not booked either. Formulas in cycles, the formulas that read them and every formula the plan left
// out are still dirty when the walk starts: the formulas of the plan never lie on a path to a cycle, so
// the cycles the walk finds and the errors it gives are the same.
//
// Booking. A chunk's results are stored in their records under the value lock, as the walk stores a
// scalar result, each record's state published after its value (Formula::publishState), so that a thread
// that sees a formula clean reads its final value; then each formula is marked booked in the schedule. The
// dirty set's counts and the columns' results stamps do not change while the threads run (the stamps of
// the plan's columns are renewed before, the counts settled after, on the pass's thread): the caches that
// key on a stamp are built only from ranges whose formulas are all booked, whose values do not change
// again in the phase. The pass's thread takes part and polls between its chunks: progress counts the
// results booked so far, and a stop lets every thread finish its chunk and leaves the rest dirty.

#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <queue>
#include <thread>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Detail/ReadyLevels.hpp"
#include "DiduzCore/Engine/Detail/RecalcPass.hpp"
#include "DiduzCore/Engine/Evaluator.hpp"
#include "Platform/Dispatch/ParallelLoop.hpp"
#include "Platform/Dispatch/ThreadPool.hpp"

namespace DiduzCore {

namespace {

// Raised in a parallel evaluation that cannot go on: what follows is in the hook's `stop`.
class NotReady : public EvalControlFailure {
  public:
    const char* what() const noexcept override { return "a precedent is not calculated yet"; }
};

constexpr std::uint32_t kNone = ReadyLevels::none;

// The formulas of the plan in chunks, their states and the queue.
class ReadyFlow {
  public:
    static constexpr std::int64_t kChunkRows = 256;  // at most 256: `slot` is a byte
    static constexpr std::uint8_t pending = 0, booked = 1, failed = 2;

    struct Chunk {
        std::uint32_t begin = 0, end = 0;  // its formulas: members[begin, end), in evaluation order
        std::uint32_t next = 0;            // the first not yet evaluated
        std::uint32_t booked = 0;          // formulas booked so far
        std::uint32_t sheet = 0;
        bool anyFailed = false;
        std::atomic<std::uint8_t> complete{0};  // every formula booked
        std::vector<std::uint32_t> waiters;     // chunks waiting for this one (under `mutex`)
    };

    // Cut on up to `threads` threads, a column at a time: each column's formulas, blocks and chunks come
    // in column order after those of the columns before it.
    ReadyFlow(const ReadyLevels& plan, std::size_t threads) : plan_(plan) {
        const auto& nodes = plan.nodes();
        const std::vector<ReadyLevels::Column>& columns = plan.columns();
        state = std::make_unique<std::atomic<std::uint8_t>[]>(nodes.size());
        slot.assign(nodes.size(), 0);
        const std::size_t n = columns.size();
        const auto blocksOf = [&](std::size_t c) {
            return static_cast<std::uint32_t>((columns[c].nodes.size() + kChunkRows - 1) / kChunkRows);
        };
        // First the planned formulas and the chunks of each column, then where each column's begin
        std::vector<std::uint32_t> memberStart(n + 1, 0), chunkStart(n + 1, 0);
        const Platform::WorkPlan work = Platform::WorkPlan::of(n, 8, threads);
        Platform::splitWork(work, [&](std::size_t, std::size_t, std::size_t begin, std::size_t end) {
            for (std::size_t c = begin; c < end; ++c) {
                const auto& rows = columns[c].nodes;
                std::uint32_t planned = 0, chunked = 0;
                for (std::size_t b = 0; b < rows.size(); b += kChunkRows) {
                    std::uint32_t inBlock = 0;
                    for (std::size_t p = b; p < std::min(b + kChunkRows, rows.size()); ++p)
                        inBlock += rows[p] != kNone && plan.planned(rows[p]);
                    planned += inBlock;
                    chunked += inBlock > 0;
                }
                memberStart[c + 1] = planned;
                chunkStart[c + 1] = chunked;
            }
        });
        blockStart.assign(n + 1, 0);
        for (std::size_t c = 0; c < n; ++c) {
            memberStart[c + 1] += memberStart[c];
            chunkStart[c + 1] += chunkStart[c];
            blockStart[c + 1] = blockStart[c] + blocksOf(c);
        }
        members.resize(memberStart[n]);
        blocks.resize(blockStart[n]);
        chunkCount_ = chunkStart[n];
        chunks = std::make_unique<Chunk[]>(chunkCount_);
        Platform::splitWork(work, [&](std::size_t, std::size_t, std::size_t begin, std::size_t end) {
            for (std::size_t c = begin; c < end; ++c) {
                const auto& rows = columns[c].nodes;
                std::uint32_t member = memberStart[c], chunk = chunkStart[c], block = blockStart[c];
                for (std::size_t b = 0; b < rows.size(); b += kChunkRows, ++block) {
                    const std::uint32_t first = member;
                    for (std::size_t p = b; p < std::min(b + kChunkRows, rows.size()); ++p) {
                        const std::uint32_t node = rows[p];
                        if (node == kNone) continue;
                        if (plan.planned(node)) {
                            members[member++] = node;
                        } else {
                            state[node].store(failed, std::memory_order_relaxed);
                        }
                    }
                    if (member == first) {
                        blocks[block] = kNone;
                        continue;
                    }
                    std::stable_sort(
                        members.begin() + first, members.begin() + member,
                        [&](std::uint32_t x, std::uint32_t y) { return plan.level(x) < plan.level(y); });
                    for (std::uint32_t i = first; i < member; ++i)
                        slot[members[i]] = static_cast<std::uint8_t>(i - first);
                    blocks[block] = chunk;
                    chunks[chunk].begin = chunks[chunk].next = first;
                    chunks[chunk].end = member;
                    chunks[chunk].sheet = static_cast<std::uint32_t>(columns[c].sheet);
                    ++chunk;
                }
            }
        });
        outstanding = chunkCount_;
        for (std::uint32_t c = 0; c < chunkCount_; ++c) enqueue(c);
    }

    std::size_t chunkCount() const { return chunkCount_; }
    // The chunk of a node of the plan.
    std::uint32_t chunkOf(std::uint32_t node) const {
        const std::uint64_t key = plan_.nodes()[node].key;
        const std::uint32_t ci = plan_.columnIndex(CellKey::sheet(key), CellKey::col(key));
        const std::int64_t block = (CellKey::row(key) - plan_.columns()[ci].r0) / kChunkRows;
        return blocks[blockStart[ci] + static_cast<std::size_t>(block)];
    }
    std::uint32_t level(std::uint32_t node) const { return plan_.level(node); }

    // The last formula of the area not booked yet, `kNone` when all are; `failedNode` when one of them
    // will not be booked in the phase.
    static constexpr std::uint32_t failedNode = kNone - 1;
    std::uint32_t unbooked(std::int64_t sheet, std::int64_t col, std::int64_t r0, std::int64_t r1) const {
        const std::uint32_t ci = plan_.columnIndex(sheet, col);
        if (ci == kNone) return failedNode;
        const ReadyLevels::Column& column = plan_.columns()[ci];
        const std::int64_t from = std::max(r0, column.r0) - column.r0;
        const std::int64_t to =
            std::min(r1, column.r0 + static_cast<std::int64_t>(column.nodes.size()) - 1) - column.r0;
        std::uint32_t last = kNone;
        for (std::int64_t p = from; p <= to;) {
            const std::int64_t block = p / kChunkRows;
            const std::int64_t blockEnd = std::min((block + 1) * kChunkRows - 1, to);
            const std::uint32_t chunk = blocks[blockStart[ci] + static_cast<std::size_t>(block)];
            if (chunk == kNone || !chunks[chunk].complete.load(std::memory_order_acquire)) {
                for (std::int64_t q = p; q <= blockEnd; ++q) {
                    const std::uint32_t node = column.nodes[static_cast<std::size_t>(q)];
                    if (node == kNone) continue;
                    const std::uint8_t st = state[node].load(std::memory_order_acquire);
                    if (st == failed) return failedNode;
                    if (st == pending) last = node;
                }
            }
            p = blockEnd + 1;
        }
        return last;
    }

    // The queue, the waits and the end (under `mutex`).
    struct Ready {
        std::uint32_t sheet, level, chunk;
        bool operator>(const Ready& o) const {
            if (sheet != o.sheet) return sheet > o.sheet;
            return level != o.level ? level > o.level : chunk > o.chunk;
        }
    };
    void enqueue(std::uint32_t chunk) {
        const Chunk& c = chunks[chunk];
        ready.push({c.sheet, plan_.level(members[c.next]), chunk});
    }
    // Puts back in the queue every chunk that waits for `chunk`; the caller notifies.
    std::size_t release(std::uint32_t chunk) {
        std::vector<std::uint32_t>& w = chunks[chunk].waiters;
        const std::size_t n = w.size();
        for (std::uint32_t x : w) enqueue(x);
        w.clear();
        return n;
    }

    std::unique_ptr<std::atomic<std::uint8_t>[]> state;  // by node
    std::vector<std::uint8_t> slot;                      // by node: its place in its chunk
    std::vector<std::uint32_t> members;
    std::unique_ptr<Chunk[]> chunks;
    // By column of the plan: its blocks of kChunkRows rows are blocks[blockStart[c] ...], each a chunk or
    // `kNone`.
    std::vector<std::uint32_t> blockStart;
    std::vector<std::uint32_t> blocks;

    std::mutex mutex;
    std::condition_variable wake;
    std::priority_queue<Ready, std::vector<Ready>, std::greater<>> ready;
    std::size_t outstanding = 0;  // chunks not done
    std::size_t running = 0;      // chunks being evaluated
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> bookedCount{0};

  private:
    const ReadyLevels& plan_;
    std::size_t chunkCount_ = 0;
};

// The hook of one thread's context in the parallel phase. It reads the schedule's states and the records
// of booked formulas; the dirty counts do not change while the phase runs.
class FlowReads final : public EvalHook {
  public:
    enum class Stop : std::uint8_t { none, wait, flush, fail };

    FlowReads(const ReadyLevels& plan, ReadyFlow& flow, const DirtySet& dirty)
        : plan_(plan), flow_(flow), dirty_(dirty) {}

    void attach(EvalContext& ctx) {
        ctx_ = &ctx;
        ctx.setHook(static_cast<EvalHook*>(this));
    }
    // The formula about to be evaluated, at `place` in its chunk; `results` holds the chunk's results from
    // `published` on (those not booked yet).
    void start(std::uint32_t node, std::uint32_t place, std::uint32_t chunk, std::uint32_t published,
               const EvalContext::HeldResults* results) {
        node_ = node;
        place_ = place;
        chunk_ = chunk;
        published_ = published;
        results_ = results;
        stop = Stop::none;
        waitFor = kNone;
    }

    void ensureClean(const AreaRef& area) override {
        const DirtySet::ColumnCounts* counts = dirty_.columnsOf(area.sheet);
        if (!counts || counts->empty()) return;
        const RangeRef& r = area.range;
        std::uint32_t wanted = kNone;
        for (auto it = counts->lower_bound(r.c0); it != counts->end() && it->first <= r.c1; ++it) {
            const std::uint32_t node = flow_.unbooked(area.sheet, it->first, r.r0, r.r1);
            if (node == ReadyFlow::failedNode) halt(Stop::fail);
            if (node != kNone) wanted = node;
        }
        if (wanted != kNone) notBooked(wanted, false);
    }

    Value cleanValue(const Sheet& sheet, std::int64_t sheetIndex, std::int64_t row, std::int64_t col) override {
        // A chunk's formulas read the same cells of a few columns, or their cells row after row.
        CellStore::Cursor& cursor =
            cursors_[(static_cast<std::size_t>(col) ^ static_cast<std::size_t>(sheetIndex) * 7) % cursors_.size()];
        const CellStore::Found found = sheet.cells().lookup(row, col, cursor);
        if (!found.value) return Value();
        if (!found.formula) return *found.value;
        // A clean record holds its final value: a formula clean before the phase, or one booked in it
        // (whose state is published after its value).
        if (found.formula->loadState() == FormulaState::clean) return found.formula->value;
        const std::uint32_t node = plan_.nodeAt(sheetIndex, row, col);
        if (node == kNone) halt(Stop::fail);
        const std::uint8_t st = flow_.state[node].load(std::memory_order_acquire);
        if (st == ReadyFlow::booked) return found.formula->value;
        if (st == ReadyFlow::failed) halt(Stop::fail);
        return notBooked(node, true);
    }

    // The phase polls between chunks, on the pass's thread.
    bool shouldStop() override { return false; }
    StoredFailure* engineUnwinding() override { return &ctx_->unwinding(); }
    ResultsStamp resultsStamp(std::int64_t sheet, std::int64_t col) const override {
        return dirty_.resultsStamp(sheet, col);
    }

    Stop stop = Stop::none;
    std::uint32_t waitFor = kNone;

  private:
    // A formula of the plan that is not booked: the result this thread keeps for it, or the evaluation
    // stops.
    Value notBooked(std::uint32_t node, bool cell) {
        if (flow_.chunkOf(node) == chunk_) {
            const std::uint32_t at = flow_.chunks[chunk_].begin + flow_.slot[node];
            if (at < place_ && at >= published_) {
                if (cell) return results_->values[at - published_];
                halt(Stop::flush);
            }
            halt(Stop::fail);
        }
        if (flow_.level(node) >= flow_.level(node_)) halt(Stop::fail);
        waitFor = node;
        halt(Stop::wait);
    }

    [[noreturn]] void halt(Stop why) {
        stop = why;
        ctx_->unwinding() = std::make_exception_ptr(NotReady());
        throw NotReady();
    }

    const ReadyLevels& plan_;
    ReadyFlow& flow_;
    const DirtySet& dirty_;
    EvalContext* ctx_ = nullptr;
    std::uint32_t node_ = kNone, place_ = 0, chunk_ = kNone, published_ = 0;
    const EvalContext::HeldResults* results_ = nullptr;
    std::array<CellStore::Cursor, 32> cursors_;
};

// One formula of the plan, as the walk evaluates a formula it reaches first (one level deep, a fresh
// budget, no bindings). False, `out` untouched, when the result is not to be booked here.
bool evaluateReady(EvalContext& c, Formula& f, std::uint64_t key, const WorkBudget& budget, Value& out) {
    c.sheet = CellKey::sheet(key);
    c.cell = CellRef(CellKey::row(key), CellKey::col(key));
    c.work = budget;
    c.depth = 1;
    Value v;
    bool failed = false;
    try {
        if (f.keepsStoredValue) {
            v = f.value;
        } else {
            if (f.codeState == 0) f.codeState = EvalContext::compile(f.expr(), f.code) ? 1 : 2;
            v = f.codeState == 1 ? c.runCode(f.code) : c.derefCatching(f.expr());
        }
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

bool RecalcPass::evaluateReadyInParallel(std::span<const std::uint64_t> list, RecalcStats& stats,
                                         bool& compiled) {
    compiled = false;
    const std::size_t threads = parallelThreads();
    if (threads <= 1 || !evalStack_.empty() || !suspended_.empty()) return true;
    const auto minimum = static_cast<std::size_t>(std::max<std::int64_t>(engine_.parallelMinimum, 1));
    if (list.size() < minimum) return true;
    const std::vector<SheetPtr>& sheets = engine_.workbook_->sheets;
    ReadyLevels plan;
    compiled = true;  // the plan's first step, whatever it concludes
    if (!plan.plan(list, sheets, engine_.spills_, *engine_.registry_, threads, minimum)) return true;
    ReadyFlow flow(plan, threads);
    if (flow.chunkCount() == 0) return true;
    {
        std::lock_guard guard(engine_.lock_);
        for (const ReadyLevels::Column& column : plan.columns())
            engine_.dirty_.renewStamp(column.sheet, column.col);
    }

    std::vector<std::unique_ptr<EvalContext>> contexts(threads);
    std::vector<std::unique_ptr<FlowReads>> hooks(threads);
    for (std::size_t t = 0; t < threads; ++t) {
        contexts[t] =
            std::make_unique<EvalContext>(engine_.workbook_, engine_.registry_, 0, CellRef(0, 0), ctx_->now);
        contexts[t]->timeZone = ctx_->timeZone;
        contexts[t]->cachedCellReads = true;
        contexts[t]->memoiseFunctions();
        hooks[t] = std::make_unique<FlowReads>(plan, flow, engine_.dirty_);
        hooks[t]->attach(*contexts[t]);
    }

    const auto& nodes = plan.nodes();
    const std::int64_t base = evaluatedInPass_;
    std::int64_t settledPending = 0;
    bool stopped = false;
    // The pass's thread: progress, cancellation and preemption, as the walk polls.
    auto poll = [&] {
        const std::int64_t bookedSoFar = flow.bookedCount.load(std::memory_order_relaxed);
        evaluatedInPass_ = base + bookedSoFar;
        engine_.dirty_.settlePending(bookedSoFar - settledPending);
        settledPending = bookedSoFar;
        if (!stopped && shouldStop()) {
            stopped = true;
            flow.stop.store(true, std::memory_order_relaxed);
            std::lock_guard guard(flow.mutex);
            flow.wake.notify_all();
        }
    };

    // Evaluates a chunk from its next formula until it ends or waits; books what it evaluated.
    auto runChunk = [&](std::size_t seat, std::uint32_t chunkIndex, EvalContext::HeldResults& held) {
        ReadyFlow::Chunk& chunk = flow.chunks[chunkIndex];
        EvalContext& c = *contexts[seat];
        FlowReads& hook = *hooks[seat];
        std::uint32_t published = chunk.next;
        std::vector<Value>& results = held.values;
        held.clear();
        c.held = &held;
        auto book = [&](std::uint32_t upTo) {
            if (published == upTo) return;
            std::int64_t count = 0;
            {
                std::lock_guard guard(engine_.lock_);
                for (std::uint32_t i = published; i < upTo; ++i) {
                    const std::uint32_t node = flow.members[i];
                    if (flow.state[node].load(std::memory_order_relaxed) != ReadyFlow::pending) continue;
                    Formula& f = *nodes[node].formula;
                    f.value = std::move(results[i - published]);
                    f.publishState(FormulaState::clean);
                    ++count;
                }
            }
            for (std::uint32_t i = published; i < upTo; ++i) {
                const std::uint32_t node = flow.members[i];
                if (flow.state[node].load(std::memory_order_relaxed) == ReadyFlow::pending)
                    flow.state[node].store(ReadyFlow::booked, std::memory_order_release);
            }
            chunk.booked += static_cast<std::uint32_t>(count);
            flow.bookedCount.fetch_add(count, std::memory_order_relaxed);
            published = upTo;
            held.clear();
        };
        std::uint32_t waitFor = kNone;
        std::uint32_t i = chunk.next;
        while (i < chunk.end) {
            // Records lie scattered: a formula's record is fetched a few places ahead, then its compiled
            // form (or its tree's nodes), then what its compiled cell reads found the last time.
            if (i + 8 < chunk.end) {
                const Formula* f = nodes[flow.members[i + 8]].formula;
                __builtin_prefetch(f);
                __builtin_prefetch(reinterpret_cast<const char*>(f) + 64);
            }
            if (i + 5 < chunk.end) nodes[flow.members[i + 5]].formula->prefetchExpr();
            if (i + 2 < chunk.end) {
                const Formula* f = nodes[flow.members[i + 2]].formula;
                if (f->codeState == 1) EvalContext::prefetchReads(f->code);
            }
            const std::uint32_t node = flow.members[i];
            const ReadyLevels::Node& n = nodes[node];
            hook.start(node, i, chunkIndex, published, &held);
            Value v;
            if (evaluateReady(c, *n.formula, n.key, engine_.formulaBudget, v)) {
                results.push_back(std::move(v));
                held.formulas.push_back(n.formula);
                ++i;
                continue;
            }
            if (hook.stop == FlowReads::Stop::flush) {
                book(i);
                continue;
            }
            if (hook.stop == FlowReads::Stop::wait) {
                waitFor = hook.waitFor;
                break;
            }
            // Left for the walk, and so is whatever reads it.
            results.emplace_back();
            held.formulas.push_back(nullptr);
            flow.state[node].store(ReadyFlow::failed, std::memory_order_release);
            chunk.anyFailed = true;
            ++i;
        }
        book(i);
        c.held = nullptr;
        chunk.next = i;
        std::lock_guard guard(flow.mutex);
        --flow.running;
        std::size_t woken = flow.release(chunkIndex);
        if (i == chunk.end) {
            if (!chunk.anyFailed) chunk.complete.store(1, std::memory_order_release);
            --flow.outstanding;
        } else if (flow.state[waitFor].load(std::memory_order_acquire) != ReadyFlow::pending) {
            flow.enqueue(chunkIndex);
            ++woken;
        } else {
            flow.chunks[flow.chunkOf(waitFor)].waiters.push_back(chunkIndex);
        }
        if (flow.outstanding == 0 || woken > 1) {
            flow.wake.notify_all();
        } else if (woken == 1) {
            flow.wake.notify_one();
        }
    };

    auto work = [&](std::size_t seat) {
        EvalContext::HeldResults held;
        held.values.reserve(ReadyFlow::kChunkRows);
        held.formulas.reserve(ReadyFlow::kChunkRows);
        for (;;) {
            std::uint32_t chunk = kNone;
            {
                std::unique_lock lock(flow.mutex);
                for (;;) {
                    if (flow.stop.load(std::memory_order_relaxed) || flow.outstanding == 0) break;
                    if (!flow.ready.empty()) {
                        chunk = flow.ready.top().chunk;
                        flow.ready.pop();
                        ++flow.running;
                        break;
                    }
                    // Nothing queued and nothing running would mean every chunk waits: not possible by the
                    // levels, but never waited for.
                    if (flow.running == 0) {
                        flow.stop.store(true, std::memory_order_relaxed);
                        flow.wake.notify_all();
                        break;
                    }
                    if (seat == 0) {
                        flow.wake.wait_for(lock, std::chrono::milliseconds(2));
                        lock.unlock();
                        poll();
                        lock.lock();
                    } else {
                        flow.wake.wait(lock);
                    }
                }
            }
            if (chunk == kNone) return;
            runChunk(seat, chunk, held);
            if (seat == 0) poll();
        }
    };
    Platform::ThreadPool::shared().share(threads - 1, work);

    // The counts and stamps of the booked formulas, now that no other thread reads them: a chunk's
    // formulas lie in one column.
    std::int64_t bookedTotal = 0;
    {
        std::lock_guard guard(engine_.lock_);
        for (std::size_t c = 0; c < flow.chunkCount(); ++c) {
            const ReadyFlow::Chunk& chunk = flow.chunks[c];
            if (chunk.booked == 0) continue;
            const std::uint64_t key = nodes[flow.members[chunk.begin]].key;
            engine_.dirty_.settleColumnCounts(CellKey::sheet(key), CellKey::col(key), chunk.booked);
            bookedTotal += chunk.booked;
        }
        engine_.dirty_.settlePending(bookedTotal - settledPending);
    }
    evaluatedInPass_ = base + bookedTotal;
    stats.parallel += bookedTotal;
    return !stopped;
}

}  // namespace DiduzCore
