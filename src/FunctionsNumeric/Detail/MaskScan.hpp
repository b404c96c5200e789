#pragma once

// The mask scan behind the conditional aggregates: sheet-backed grids are read a storage chunk (256 rows of
// one column) at a time, each criterion turns the chunk's cells into a bit mask, and the masks are combined
// before anything is counted or added. Also the counting and accumulating bodies the scans feed. Included
// by the conditional aggregates' implementation only.

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "DiduzCore/Engine/CompensatedSum.hpp"
#include "DiduzCore/Model/ColumnReader.hpp"
#include "FunctionsNumeric/Conditional.hpp"
#include "FunctionsNumeric/WorkerPool.hpp"

namespace FunctionsNumeric::Detail {

using DiduzCore::CellError;
using DiduzCore::Limits::maxCols;
using DiduzCore::Limits::maxRows;

// The blank value handed on where a position holds nothing.
inline const Value& blankValue() {
    static const Value blank;
    return blank;
}

// ---------------------------------------------------------------------------------------------
// The mask scan: sheet-backed grids read a storage chunk (256 rows of one column) at a time. Each
// criterion turns the chunk's cells into a bit mask, cells that hold nothing by mask arithmetic, and the
// masks are combined before anything is counted or added.
// ---------------------------------------------------------------------------------------------

using DiduzCore::CellStore;
using DiduzCore::ColumnReader;
using ChunkRun = DiduzCore::ColumnReader::Run;

inline constexpr int kWords = ColumnReader::kBlockWords;
inline constexpr std::uint64_t kAll = ~std::uint64_t{0};
using Mask = std::array<std::uint64_t, kWords>;

// The bits of the offsets lo..hi of a chunk.
inline Mask rangeMask(int lo, int hi) {
    Mask m{};
    for (int w = 0; w < kWords; ++w) {
        const int first = w << 6, last = first + 63;
        if (hi < first || lo > last) continue;
        std::uint64_t bits = kAll;
        if (lo > first) bits &= kAll << (lo - first);
        if (hi < last) bits &= kAll >> (last - hi);
        m[w] = bits;
    }
    return m;
}

inline bool isEmpty(const Mask& m) {
    return (m[0] | m[1] | m[2] | m[3]) == 0;
}

inline std::int64_t bitsIn(const Mask& m) {
    return DiduzCore::bitCount(m[0]) + DiduzCore::bitCount(m[1]) + DiduzCore::bitCount(m[2]) +
           DiduzCore::bitCount(m[3]);
}

// Asks the processor for the values of chunk `index` of a column ahead of their reading: the chunks of a
// column lie apart in memory, so its own prefetching would start anew at the first reads of each.
inline void prefetchChunk(const CellStore& store, std::int64_t col, std::int64_t index) {
    ChunkRun run;
    if (!ColumnReader(store, col).runAt(index, run)) return;
    const char* at = reinterpret_cast<const char*>(run.values);
    const std::size_t bytes = static_cast<std::size_t>(run.count) * sizeof(Value);
    for (std::size_t offset = 0; offset < bytes; offset += 64) __builtin_prefetch(at + offset);
}

// One chunk of one column with its cells located by offset; a chunk that is not stored holds nothing.
class Block {
  public:
    void load(const CellStore& store, std::int64_t col, std::int64_t index) {
        stored_ = index >= 0 && ColumnReader(store, col).runAt(index, run_);
        prepare();
    }
    // The whole chunk of a run handed out by a column walk.
    void take(const ChunkRun& run) {
        run_ = run;
        stored_ = true;
        prepare();
    }

    std::uint64_t present(int w) const { return stored_ ? run_.present[w] : 0; }
    // Whether every offset holds a cell whose value lies at values()[offset] (no formula results).
    bool dense() const { return stored_ && full_ && !run_.formulas; }
    const Value* values() const { return run_.values; }
    // Calls f(cell) with cell(offset) giving the computed value at a present offset: a plain array read for
    // a dense block, `at` otherwise; returns what f returns.
    template <class F>
    decltype(auto) withCells(F&& f) const {
        if (dense()) {
            const Value* v = run_.values;
            return f([v](int offset) -> const Value& { return v[offset]; });
        }
        return f([this](int offset) -> const Value& { return at(offset); });
    }

    // The computed value at a present offset.
    const Value& at(int offset) const {
        const int w = offset >> 6;
        if (full_) return DiduzCore::ColumnScan::computedAt(run_, offset);
        const std::uint64_t below = run_.present[w] & ((std::uint64_t{1} << (offset & 63)) - 1);
        return DiduzCore::ColumnScan::computedAt(run_, below_[w] + DiduzCore::bitCount(below));
    }

    // The bits of m at present cells whose value passes test(const Value&).
    template <class Test>
    std::uint64_t word(int w, std::uint64_t m, Test&& test) const {
        const std::uint64_t present = this->present(w);
        std::uint64_t cand = m & present;
        if (!cand) return 0;
        std::uint64_t out = 0;
        if (!run_.formulas && cand == kAll) {
            // A full word: a straight loop over 64 values side by side.
            const Value* v = run_.values + below_[w];
            for (int k = 0; k < 64; ++k) out |= static_cast<std::uint64_t>(test(v[k])) << k;
            return out;
        }
        if (!run_.formulas && cand == present) {
            // Every stored cell of the word: their values lie side by side.
            const Value* v = run_.values + below_[w];
            for (int k = 0; cand; ++k, cand &= cand - 1)
                out |= static_cast<std::uint64_t>(test(v[k])) << std::countr_zero(cand);
            return out;
        }
        for (; cand; cand &= cand - 1) {
            const int i = std::countr_zero(cand);
            out |= static_cast<std::uint64_t>(test(at((w << 6) + i))) << i;
        }
        return out;
    }

    // The bits of m at which the criterion holds, blank cells included.
    Mask holds(const Criteria& c, bool blankHolds, const Mask& m) const {
        Mask out{};
        if (full_ && !run_.formulas && stored_) {
            // Every offset holds a cell, the values side by side: the criterion reads them in one run.
            c.matchWords(run_.values, m.data(), kWords, out.data());
            return out;
        }
        for (int w = 0; w < kWords; ++w) {
            if (!m[w]) continue;
            const std::uint64_t present = this->present(w);
            std::uint64_t bits = blankHolds ? (m[w] & ~present) : 0;
            bits |= word(w, m[w], [&c](const Value& v) { return c.matches(v); });
            out[w] = bits;
        }
        return out;
    }

    // The bits of m at stored cells (blank values included).
    Mask stored(const Mask& m) const {
        Mask out{};
        for (int w = 0; w < kWords; ++w) out[w] = m[w] & present(w);
        return out;
    }

    // The bits of m at stored cells whose value is not blank.
    Mask nonBlank(const Mask& m) const {
        Mask out{};
        for (int w = 0; w < kWords; ++w) out[w] = word(w, m[w], [](const Value& v) { return !v.isBlank(); });
        return out;
    }

  private:
    void prepare() {
        full_ = false;
        if (!stored_) return;
        int n = 0;
        for (int w = 0; w < kWords; ++w) {
            below_[w] = n;
            n += DiduzCore::bitCount(run_.present[w]);
        }
        full_ = n == ColumnReader::kBlockRows;
    }

    ChunkRun run_;
    bool stored_ = false;
    bool full_ = false;  // every offset holds a cell: the packed position is the offset
    int below_[kWords] = {};
};

// One grid as the mask scan reads it, relative to the grid whose chunks the scan walks (the base).
struct Lane {
    const Grid* grid = nullptr;
    const Criteria* criteria = nullptr;  // null for the values grid
    bool blankHolds = false;             // the criterion holds for a blank cell
    const CellStore* store = nullptr;
    std::int64_t delta = 0;    // its first row minus the base grid's
    bool aligned = false;      // delta is a whole number of chunks: offsets coincide
    std::int64_t col = 0;      // the sheet column of the current grid column
    std::int64_t loaded = -1;  // the chunk index held by `block`, -1 for none
    bool hasLoaded = false;
    Block block;
    DiduzCore::ColumnScan::Cursor cursor;

    Lane(const Grid& g, const Criteria* c, const Grid& base)
        : grid(&g), criteria(c), store(&g.sheet->cells()), delta(g.range.r0 - base.range.r0) {
        blankHolds = c && c->matches(Value());
        aligned = delta % ColumnReader::kBlockRows == 0;
    }

    void setColumn(std::int64_t j) {
        col = grid->range.c0 + j;
        hasLoaded = false;
        if (!aligned) cursor = DiduzCore::ColumnScan::Cursor(*store, col);
    }

    const Block& blockAt(std::int64_t baseIndex) {
        const std::int64_t index = baseIndex + delta / ColumnReader::kBlockRows;
        if (!hasLoaded || index != loaded) {
            block.load(*store, col, index);
            loaded = index;
            hasLoaded = true;
            prefetchChunk(*store, col, index + 1);
        }
        return block;
    }

    // The bits of m (offsets of the base chunk `baseIndex`) at which this grid's criterion holds.
    Mask holds(std::int64_t baseIndex, const Mask& m) {
        if (aligned) return blockAt(baseIndex).holds(*criteria, blankHolds, m);
        Mask out{};
        const std::int64_t row0 = ColumnReader::firstRowOf(baseIndex) + delta;
        for (int w = 0; w < kWords; ++w) {
            for (std::uint64_t bits = m[w]; bits; bits &= bits - 1) {
                const int offset = (w << 6) + std::countr_zero(bits);
                const Value* v = cursor.at(row0 + offset);
                if (v ? criteria->matches(*v) : blankHolds) out[w] |= std::uint64_t{1} << (offset & 63);
            }
        }
        return out;
    }

    // The value at an offset of the base chunk `baseIndex`, blank where nothing is stored.
    const Value* valueAt(std::int64_t baseIndex, int offset) {
        const Value* v = nullptr;
        if (aligned) {
            const Block& b = blockAt(baseIndex);
            if ((b.present(offset >> 6) >> (offset & 63)) & 1) v = &b.at(offset);
        } else {
            v = cursor.at(ColumnReader::firstRowOf(baseIndex) + delta + offset);
        }
        return v ? v : &blankValue();
    }
};

// The running state of the accumulating functions (SUMIFS, AVERAGEIFS, MAXIFS, MINIFS, SUMIF and
// AVERAGEIF): the numbers at matching positions of the values grid; an error value there ends the scan.
// The mask scan adds a chunk's matching values in one loop with the state held in registers.
struct Accumulator {
    const Grid* values = nullptr;
    DiduzCore::CompensatedSum sum;
    std::int64_t count = 0;
    double maximum = -std::numeric_limits<double>::infinity();
    double minimum = std::numeric_limits<double>::infinity();

    explicit Accumulator(const Grid& grid) : values(&grid) {}

    Eval<void> operator()(std::int64_t row, std::int64_t col, const Value* known) {
        const Value* v = known ? known : values->find(row, col);
        if (!v) return {};
        if (v->isError()) return std::unexpected(v->asError());
        if (!v->isNumber()) return {};
        add(v->asNumber());
        return {};
    }

    void add(double x) {
        sum.add(x);
        ++count;
        if (x >= maximum) maximum = x;
        if (x < minimum) minimum = x;
    }

    // Adds numbers in order, as addMasked adds those it meets.
    void addNumbers(const double* x, std::size_t count) {
        DiduzCore::CompensatedSum s = sum;
        std::int64_t n = this->count;
        double hi = maximum, lo = minimum;
        for (std::size_t i = 0; i < count; ++i) {
            s.add(x[i]);
            ++n;
            if (x[i] >= hi) hi = x[i];
            if (x[i] < lo) lo = x[i];
        }
        sum = s;
        this->count = n;
        maximum = hi;
        minimum = lo;
    }

    // The numbers among the values at the bits of m that `at(offset)` gives, appended to `out` in
    // order, up to the first error value, which is returned: what addMasked would add.
    template <class At>
    static std::optional<CellError> gather(const Mask& m, At&& at, std::vector<double>& out) {
        for (int w = 0; w < kWords; ++w) {
            for (std::uint64_t bits = m[w]; bits; bits &= bits - 1) {
                const Value& v = at((w << 6) + std::countr_zero(bits));
                if (v.isNumber()) {
                    out.push_back(v.asNumber());
                } else if (v.isError()) {
                    return v.asError();
                }
            }
        }
        return std::nullopt;
    }

    // Adds the values at the bits of m (offsets of one chunk, in increasing order) that `at(offset)`
    // gives; the first error value met stops the loop and is returned.
    template <class At>
    std::optional<CellError> addMasked(const Mask& m, At&& at) {
        DiduzCore::CompensatedSum s = sum;
        std::int64_t n = count;
        double hi = maximum, lo = minimum;
        std::optional<CellError> failed;
        for (int w = 0; w < kWords && !failed; ++w) {
            for (std::uint64_t bits = m[w]; bits; bits &= bits - 1) {
                const Value& v = at((w << 6) + std::countr_zero(bits));
                if (v.isNumber()) {
                    const double x = v.asNumber();
                    s.add(x);
                    ++n;
                    if (x >= hi) hi = x;
                    if (x < lo) lo = x;
                } else if (v.isError()) {
                    failed = v.asError();
                    break;
                }
            }
        }
        sum = s;
        count = n;
        maximum = hi;
        minimum = lo;
        return failed;
    }
};

// Counts matching positions without visiting them one by one (the mask scan adds whole masks).
struct Counter {
    std::int64_t n = 0;
    Eval<void> operator()(std::int64_t, std::int64_t, const Value*) {
        ++n;
        return {};
    }
};

// Whether every grid is sheet-backed with a rectangle on the grid, so that the mask scan applies.
inline bool maskable(const std::vector<CriterionPair>& pairs, const Grid* values) {
    auto onGrid = [](const Grid& g) {
        return g.isSheetBacked() && g.range.r0 >= 0 && g.range.c0 >= 0 && g.range.r1 < maxRows &&
               g.range.c1 < maxCols;
    };
    for (const CriterionPair& p : pairs)
        if (!onGrid(p.grid)) return false;
    return !values || onGrid(*values);
}

// The number of chunks of a column that one item of a parallel mask scan covers, and the least number of
// stored cells of a column for which the masks are worked out in parallel.
inline constexpr std::int64_t kBatchChunks = 16;
inline constexpr std::int64_t kParallelCells = 64 * ColumnReader::kBlockRows;

// The scan of `scanCells` over chunk masks: the same positions, in the same order, with the same result.
// With `parallel`, the masks of the chunks of a large column are worked out by the worker pool as well
// (they only read the grids); the positions are then handed on in order on the calling thread, so
// counts, sums and the first error met are those of the walk on one thread.
//
// The phases: the choice of the base grid (whose chunks are walked) and of the lanes of the other grids
// (the constructor), the masks of one base chunk (baseMask, narrow), the handing on of its positions
// (consume), the work shared with the pool (pooled), and the walk itself: over the box of stored rows and
// columns when every criterion holds for a blank cell (scanBox), over the base grid's stored chunks
// otherwise (scanColumns).
template <class Body>
struct MaskScan {
    static constexpr bool counting = std::is_same_v<std::decay_t<Body>, Counter>;
    // The accumulating functions ignore every value but numbers and errors: positions whose value is
    // blank may be handed on, so the values grid's stored cells need no test of their own.
    static constexpr bool accumulating = std::is_same_v<std::decay_t<Body>, Accumulator>;
    enum class Mode : std::uint8_t { driven, byValues, single, box };

    EvalContext& ctx;
    const std::vector<CriterionPair>& pairs;
    const Grid* values;
    Body& body;
    const std::int64_t R, C;
    const std::size_t driver;  // the first criterion that a blank cell fails, or pairs.size()
    const Mode mode;
    const std::size_t basePair;
    const Grid& base;
    const Criteria* baseCriteria;

    std::vector<Lane> lanes;
    std::optional<Lane> valueLane;
    std::int64_t visited = 0;  // non-blank cells of a single criteria range
    std::int64_t blocks = 0;
    std::int64_t column = 0;
    std::optional<CellError> failed;
    const Value* none = nullptr;
    WorkerPool* pool = nullptr;

    MaskScan(EvalContext& ctx, const std::vector<CriterionPair>& pairs, const Grid* values, Body& body,
             bool parallel)
        : ctx(ctx),
          pairs(pairs),
          values(values),
          body(body),
          R(pairs.front().grid.rows),
          C(pairs.front().grid.cols),
          driver(driverOf(pairs)),
          mode(modeOf(pairs, values, driver)),
          basePair(mode == Mode::driven ? driver : (mode == Mode::single ? 0 : pairs.size())),
          base(mode == Mode::byValues ? *values : pairs[mode == Mode::driven ? driver : 0].grid),
          baseCriteria(basePair < pairs.size() ? &pairs[basePair].criteria : nullptr),
          lanes(makeLanes(0)) {
        if (values && !counting) valueLane.emplace(*values, nullptr, base);
        pool = parallel ? &WorkerPool::shared() : nullptr;
        if (pool && pool->threads() == 0) pool = nullptr;
    }

    static std::size_t driverOf(const std::vector<CriterionPair>& pairs) {
        std::size_t driver = pairs.size();
        for (std::size_t k = 0; k < pairs.size(); ++k) {
            if (!pairs[k].criteria.matchesBlank()) {
                driver = k;
                break;
            }
        }
        return driver;
    }

    static Mode modeOf(const std::vector<CriterionPair>& pairs, const Grid* values, std::size_t driver) {
        Mode mode = Mode::box;
        if (driver < pairs.size()) {
            mode = Mode::driven;
        } else if (values) {
            mode = Mode::byValues;
        } else if (pairs.size() == 1) {
            mode = Mode::single;
        }
        return mode;
    }

    Eval<std::int64_t> run() { return mode == Mode::box ? scanBox() : scanColumns(); }

    // The lanes of the criteria other than the base's, set to grid column j. Each thread of a parallel
    // scan has lanes of its own.
    std::vector<Lane> makeLanes(std::int64_t j) const {
        std::vector<Lane> out;
        out.reserve(pairs.size());
        for (std::size_t k = 0; k < pairs.size(); ++k)
            if (k != basePair) out.emplace_back(pairs[k].grid, &pairs[k].criteria, base);
        for (Lane& lane : out) lane.setColumn(j);
        return out;
    }

    // The bits of m (offsets of the base chunk `index`) at which every other criterion holds.
    static Mask narrow(std::vector<Lane>& lanes, std::int64_t index, Mask m) {
        for (Lane& lane : lanes) {
            if (isEmpty(m)) break;
            m = lane.holds(index, m);
        }
        return m;
    }

    // The mask of the base chunk of a stored run before the other criteria; `filled` gets the number of
    // its non-blank cells in the range when a single criterion is counted.
    Mask baseMask(const Block& own, const ChunkRun& run, std::int64_t& filled) const {
        const Mask range = rangeMask(run.lo, run.hi);
        if (mode == Mode::driven) return own.holds(*baseCriteria, false, range);
        if (mode == Mode::byValues) return accumulating ? own.stored(range) : own.nonBlank(range);
        const Mask nonBlank = own.nonBlank(range);
        filled = bitsIn(nonBlank);
        return own.holds(*baseCriteria, false, nonBlank);
    }

    // Hands on the positions of the base chunk `index` where every criterion holds (mask m).
    bool consume(std::int64_t index, const Mask& m) {
        if ((++blocks & 15) == 0) ctx.checkCancellation();
        if (isEmpty(m)) return true;
        if constexpr (counting) {
            body.n += bitsIn(m);
        } else {
            if constexpr (accumulating) {
                if (valueLane && valueLane->aligned) {
                    const Block& b = valueLane->blockAt(index);
                    const Mask held = b.stored(m);
                    const std::optional<CellError> e =
                        b.withCells([&](const auto& cell) { return body.addMasked(held, cell); });
                    if (e) {
                        failed = *e;
                        return false;
                    }
                    return true;
                }
            }
            const std::int64_t row0 = ColumnReader::firstRowOf(index) - base.range.r0;
            const Block* aligned = valueLane && valueLane->aligned ? &valueLane->blockAt(index) : nullptr;
            for (int w = 0; w < kWords; ++w) {
                const std::uint64_t present = aligned ? aligned->present(w) : 0;
                for (std::uint64_t bits = m[w]; bits; bits &= bits - 1) {
                    const int offset = (w << 6) + std::countr_zero(bits);
                    const Value* v = none;
                    if (aligned) {
                        v = (present >> (offset & 63)) & 1 ? &aligned->at(offset) : &blankValue();
                    } else if (valueLane) {
                        v = valueLane->valueAt(index, offset);
                    }
                    auto r = body(row0 + offset, column, v);
                    if (!r) {
                        failed = r.error();
                        return false;
                    }
                }
            }
        }
        return true;
    }

    void setColumn(std::int64_t j) {
        column = j;
        for (Lane& lane : lanes) lane.setColumn(j);
        if (valueLane) valueLane->setColumn(j);
    }

    // Whether the chunks from..to of a column are worth sharing with the pool.
    bool poolFor(std::int64_t from, std::int64_t to) const { return pool && to - from + 1 >= 64; }

    // Works out the masks of the chunks from..to of grid column j a batch of chunks per item, on the
    // pool and on the calling thread: masks(lanes, i0, i1, put) calls put(index, mask, filled) for the
    // chunks of i0..i1 that are to be handed on, with lanes of the item's own. The calling thread hands
    // the positions on in chunk order, counting and adding as soon as the batches before them are done.
    // For the accumulating functions the items also pick out the numbers to add, in order.
    template <class Masks>
    void pooled(std::int64_t j, std::int64_t from, std::int64_t to, Masks&& masks) {
        struct Worked {
            Mask mask{};
            std::int64_t filled = 0;
            bool stored = false;
            std::size_t first = 0, last = 0;  // its numbers in the batch's list
            std::optional<CellError> error;
        };
        struct Batch {
            std::vector<double> numbers;
            std::atomic<bool> done{false};
        };
        const bool gathering = accumulating && valueLane && valueLane->aligned;
        const std::int64_t span = to - from + 1;
        std::vector<Worked> worked(static_cast<std::size_t>(span));
        const auto batches = static_cast<std::size_t>((span + kBatchChunks - 1) / kBatchChunks);
        std::vector<Batch> done(batches);
        std::size_t handed = 0;  // batches handed on
        auto handOn = [&] {
            for (; handed < batches && done[handed].done.load(std::memory_order_acquire); ++handed) {
                const Batch& batch = done[handed];
                const std::int64_t k0 = static_cast<std::int64_t>(handed) * kBatchChunks;
                for (std::int64_t k = k0; k < std::min(span, k0 + kBatchChunks) && !failed; ++k) {
                    const Worked& w = worked[static_cast<std::size_t>(k)];
                    if (!w.stored) continue;
                    visited += w.filled;
                    if constexpr (accumulating) {
                        if (gathering) {
                            if ((++blocks & 15) == 0) ctx.checkCancellation();
                            body.addNumbers(batch.numbers.data() + w.first, w.last - w.first);
                            if (w.error) failed = w.error;
                            continue;
                        }
                    }
                    consume(from + k, w.mask);
                }
            }
        };
        pool->forEach(
            batches, pool->threads(),
            [&](std::size_t b) {
                std::vector<Lane> mine = makeLanes(j);
                std::optional<Lane> valuesMine;
                if (gathering) {
                    valuesMine.emplace(*values, nullptr, base);
                    valuesMine->setColumn(j);
                }
                std::vector<double>& numbers = done[b].numbers;
                const std::int64_t i0 = from + static_cast<std::int64_t>(b) * kBatchChunks;
                const std::int64_t i1 = std::min(to, i0 + kBatchChunks - 1);
                masks(mine, i0, i1, [&](std::int64_t index, const Mask& m, std::int64_t filled) {
                    Worked& out = worked[static_cast<std::size_t>(index - from)];
                    out.mask = m;
                    out.filled = filled;
                    out.stored = true;
                    if (!gathering || isEmpty(m)) return;
                    const Block& vb = valuesMine->blockAt(index);
                    const Mask held = vb.stored(m);
                    out.first = numbers.size();
                    out.error = vb.withCells(
                        [&](const auto& cell) { return Accumulator::gather(held, cell, numbers); });
                    out.last = numbers.size();
                });
                done[b].done.store(true, std::memory_order_release);
            },
            [&] {
                ctx.checkCancellation();
                // Counting and adding read nothing but the grids; any other body waits for the pool to
                // finish, so that whatever it does runs alone.
                if constexpr (counting || accumulating) handOn();
            });
        handOn();
    }

    // The walk when every criterion holds for a blank cell: the positions of the box of the rows and columns
    // that the criteria grids store are tested; those beyond it hold nothing and so match, and their
    // number is the result.
    Eval<std::int64_t> scanBox() {
        std::int64_t T = 0, U = 0;
        for (const CriterionPair& p : pairs) {
            const auto& store = p.grid.sheet->cells();
            T = std::max(T, std::clamp<std::int64_t>(store.maxRow() - p.grid.range.r0 + 1, 0, R));
            U = std::max(U, std::clamp<std::int64_t>(store.maxCol() - p.grid.range.c0 + 1, 0, C));
        }
        if (T > 0) {
            const std::int64_t r0 = base.range.r0, r1 = base.range.r0 + T - 1;
            const std::int64_t from = ColumnReader::blockOf(r0), to = ColumnReader::blockOf(r1);
            // The mask of chunk `index` of the box.
            auto boxMask = [r0, r1](std::vector<Lane>& mine, std::int64_t index) {
                const std::int64_t first = ColumnReader::firstRowOf(index);
                const int lo = static_cast<int>(std::max(r0, first) - first);
                const int hi = static_cast<int>(std::min(r1, first + ColumnReader::kBlockRows - 1) - first);
                return narrow(mine, index, rangeMask(lo, hi));
            };
            for (std::int64_t j = 0; j < U && !failed; ++j) {
                setColumn(j);
                if (poolFor(from, to)) {
                    pooled(j, from, to,
                           [&](std::vector<Lane>& mine, std::int64_t i0, std::int64_t i1, auto&& put) {
                               for (std::int64_t index = i0; index <= i1; ++index)
                                   put(index, boxMask(mine, index), 0);
                           });
                    continue;
                }
                for (std::int64_t index = from; index <= to; ++index)
                    if (!consume(index, boxMask(lanes, index))) break;
            }
        }
        if (failed) return std::unexpected(*failed);
        return R * C - T * U;
    }

    // The walk over the stored chunks of the base grid's columns.
    Eval<std::int64_t> scanColumns() {
        const CellStore& store = base.sheet->cells();
        const std::int64_t c1 = std::min<std::int64_t>(base.range.c1, store.maxCol());
        const std::int64_t r0 = base.range.r0, r1 = std::min<std::int64_t>(base.range.r1, maxRows - 1);
        const std::int64_t firstIndex = ColumnReader::blockOf(r0), lastIndex = ColumnReader::blockOf(r1);
        Block own;
        for (std::int64_t c = base.range.c0; c <= c1 && !failed; ++c) {
            if (!store.hasColumn(c)) continue;
            setColumn(c - base.range.c0);
            if (poolFor(firstIndex, lastIndex) && store.columnSize(c) >= kParallelCells) {
                pooled(c - base.range.c0, firstIndex, lastIndex,
                       [&](std::vector<Lane>& mine, std::int64_t i0, std::int64_t i1, auto&& put) {
                           Block chunk;
                           const std::int64_t from = std::max(r0, ColumnReader::firstRowOf(i0));
                           const std::int64_t to = std::min(r1, ColumnReader::firstRowOf(i1 + 1) - 1);
                           ColumnReader(store, c).forEachRun(from, to, [&](const ChunkRun& run) {
                               chunk.take(run);
                               const std::int64_t index = ColumnReader::blockOf(run.base);
                               if (index < i1) prefetchChunk(store, c, index + 1);
                               std::int64_t filled = 0;
                               const Mask m = baseMask(chunk, run, filled);
                               put(index, narrow(mine, index, m), filled);
                               return true;
                           });
                       });
                continue;
            }
            ColumnReader(store, c).forEachRun(r0, r1, [&](const ChunkRun& run) {
                own.take(run);
                const std::int64_t index = ColumnReader::blockOf(run.base);
                prefetchChunk(store, c, index + 1);
                std::int64_t filled = 0;
                const Mask m = baseMask(own, run, filled);
                visited += filled;
                return consume(index, narrow(lanes, index, m));
            });
        }
        if (failed) return std::unexpected(*failed);
        return mode == Mode::single ? R * C - visited : 0;
    }
};

template <class Body>
Eval<std::int64_t> scanMasks(EvalContext& ctx, const std::vector<CriterionPair>& pairs, const Grid* values,
                             Body&& body, bool parallel) {
    return MaskScan<std::remove_reference_t<Body>>(ctx, pairs, values, body, parallel).run();
}

}  // namespace FunctionsNumeric::Detail
