#include "FunctionsNumeric/Conditional.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <type_traits>
#include <optional>
#include <utility>

#include "FunctionsNumeric/Detail/MaskScan.hpp"
#include "FunctionsNumeric/Detail/MatchPositions.hpp"
#include "FunctionsNumeric/Detail/OrderIndex.hpp"
#include "FunctionsNumeric/NumericFunctions.hpp"
#include "FunctionsNumeric/Support.hpp"

namespace FunctionsNumeric {

using DiduzCore::AreaRef;
using DiduzCore::ArrayValue;
using DiduzCore::CellError;
using DiduzCore::Limits::maxCols;
using DiduzCore::Limits::maxRows;

using Detail::blankValue;

Eval<Grid> Grid::make(EvalContext& ctx, const Operand& op) {
    Grid g;
    if (const AreaRef* area = op.areaIf()) {
        const DiduzCore::Sheet* sheet = ctx.sheetAt(area->sheet);
        if (!sheet) return std::unexpected(CellError::ref);
        if (auto r = ctx.ensureCalculated(*area); !r) return std::unexpected(r.error());
        g.rows = area->range.rows();
        g.cols = area->range.cols();
        g.sheet = sheet;
        g.range = area->range;
        g.sheetIndex = area->sheet;
        return g;
    }
    auto v = ctx.arrayValue(op);
    if (!v) return std::unexpected(v.error());
    g.rows = v->asArray().rows();
    g.cols = v->asArray().cols();
    g.arr = std::move(*v);
    return g;
}

Grid::ContentStamp Grid::contentStamp(EvalContext& ctx) const {
    if (!sheet || cols != 1) return {};
    const DiduzCore::CellStore& cells = sheet->cells();
    if (const std::uint64_t constants = cells.constantsStamp(range.c0, range.r0, range.r1)) return {constants, {}};
    const DiduzCore::EvalHook* hook = ctx.hook();
    if (!hook || sheetIndex < 0 || range.r0 < 0 || range.r1 < range.r0) return {};
    const DiduzCore::ResultsStamp results = hook->resultsStamp(sheetIndex, range.c0);
    if (!results.known()) return {};
    return {cells.columnStamp(range.c0), results};
}

Eval<Grid> Grid::shapedLike(EvalContext& ctx, const Operand& op, const Grid& other) {
    if (const AreaRef* area = op.areaIf()) {
        const std::int64_t r0 = area->range.r0, c0 = area->range.c0;
        RangeRef shaped(r0, c0, std::min(r0 + other.rows - 1, maxRows - 1),
                        std::min(c0 + other.cols - 1, maxCols - 1));
        return make(ctx, Operand::ref(AreaRef(area->sheet, shaped)));
    }
    return make(ctx, op);
}

const Value* Grid::find(std::int64_t row, std::int64_t col) const {
    if (sheet) {
        auto view = sheet->cells().find(range.r0 + row, range.c0 + col);
        if (!view) return nullptr;
        return &view->computed();
    }
    if (!arr.isArray() || row < 0 || col < 0) return nullptr;
    const ArrayValue& a = arr.asArray();
    if (row >= a.rows() || col >= a.cols()) return nullptr;
    return &a(row, col);
}

bool Grid::sameCells(const Grid& other) const {
    if (sheet || other.sheet) return sheet == other.sheet && range == other.range;
    return arr.isArray() && other.arr.isArray() && &arr.asArray() == &other.arr.asArray();
}

Value Grid::valueAt(std::int64_t row, std::int64_t col) const {
    const Value* v = find(row, col);
    return v ? *v : Value();
}

namespace Conditional {

Eval<std::vector<CriterionPair>> pairs(EvalContext& ctx, std::span<const Operand> args) {
    if (args.size() % 2 != 0) return std::unexpected(CellError::value);
    std::vector<CriterionPair> out;
    out.reserve(args.size() / 2);
    for (std::size_t i = 0; i < args.size(); i += 2) {
        auto g = Grid::make(ctx, args[i]);
        if (!g) return std::unexpected(g.error());
        const Value* cv = args[i + 1].valueIf();
        out.push_back(CriterionPair{std::move(*g), Criteria(cv ? *cv : Value(), false)});
    }
    return out;
}

namespace {

// Reads one grid at single positions. A sheet-backed grid reads its columns through cursors, so positions
// visited column by column and row by row cost a bit test each instead of a store lookup: one cursor per
// column for a grid of a few columns, one that follows the column being read for a wider one (the scans
// visit wide grids a column at a time).
class Probe {
  public:
    explicit Probe(const Grid& grid) : grid_(&grid) {
        if (grid.sheet && grid.cols <= kMaxCursors) {
            cursors_.reserve(static_cast<std::size_t>(grid.cols));
            for (std::int64_t c = 0; c < grid.cols; ++c)
                cursors_.emplace_back(grid.sheet->cells(), grid.range.c0 + c);
        }
    }

    // The value at an offset, or null where the position holds nothing.
    const Value* find(std::int64_t row, std::int64_t col) {
        if (!grid_->sheet) return grid_->find(row, col);
        if (row < 0 || col < 0 || col >= grid_->cols) return nullptr;
        if (!cursors_.empty()) return cursors_[static_cast<std::size_t>(col)].at(grid_->range.r0 + row);
        if (col != wideCol_) {
            wide_ = DiduzCore::ColumnScan::Cursor(grid_->sheet->cells(), grid_->range.c0 + col);
            wideCol_ = col;
        }
        return wide_.at(grid_->range.r0 + row);
    }

  private:
    static constexpr std::int64_t kMaxCursors = 256;
    const Grid* grid_;
    std::vector<DiduzCore::ColumnScan::Cursor> cursors_;
    DiduzCore::ColumnScan::Cursor wide_;  // for grids of more than kMaxCursors columns
    std::int64_t wideCol_ = -1;
};

// The probes of every pair, read at the positions a scan reaches.
struct Probes {
    const std::vector<CriterionPair>& pairs;
    std::vector<Probe> probes;

    explicit Probes(const std::vector<CriterionPair>& p) : pairs(p) {
        probes.reserve(p.size());
        for (const CriterionPair& pair : p) probes.emplace_back(pair.grid);
    }

    // Whether every pair other than `skip` holds at the position. The value read for pair `keep` (when it
    // is one of them) is left in `kept`, so a values grid with the same cells is not read twice.
    bool othersHold(std::size_t skip, std::int64_t r, std::int64_t c, std::size_t keep, const Value*& kept) {
        for (std::size_t k = 0; k < pairs.size(); ++k) {
            if (k == skip) continue;
            const Value* v = probes[k].find(r, c);
            if (!v) v = &blankValue();
            if (k == keep) kept = v;
            if (!pairs[k].criteria.matches(*v)) return false;
        }
        return true;
    }
};

// The pair whose grid has the values grid's cells, or pairs.size().
std::size_t pairWithCells(const std::vector<CriterionPair>& pairs, const Grid* values) {
    if (!values) return pairs.size();
    for (std::size_t k = 0; k < pairs.size(); ++k)
        if (values->sameCells(pairs[k].grid)) return k;
    return pairs.size();
}

// The plain scan: the driver's stored cells one by one, the other grids read at each position. The grids
// have been checked to share one size.
template <class Body>
Eval<std::int64_t> scanCells(EvalContext& ctx, const std::vector<CriterionPair>& pairs, const Grid* values,
                             Body&& body) {
    const std::int64_t R = pairs.front().grid.rows, C = pairs.front().grid.cols;
    Probes probes(pairs);
    std::optional<Probe> valuesProbe;
    if (values) valuesProbe.emplace(*values);
    // The values grid's value at a matching position, when the scan has not read it already.
    auto valueAt = [&](std::int64_t row, std::int64_t col, const Value* kept) -> const Value* {
        if (kept || !valuesProbe) return kept;
        const Value* v = valuesProbe->find(row, col);
        return v ? v : &blankValue();
    };

    std::size_t driver = pairs.size();
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        if (!pairs[k].criteria.matchesBlank()) {
            driver = k;
            break;
        }
    }
    if (driver < pairs.size()) {
        const CriterionPair& d = pairs[driver];
        const bool single = pairs.size() == 1;
        const std::size_t same = pairWithCells(pairs, values);
        auto r =
            d.grid.forEachStored(ctx, [&](std::int64_t row, std::int64_t col, const Value& v) -> Eval<void> {
                if (!d.criteria.matches(v)) return {};
                const Value* kept = same == driver ? &v : nullptr;
                if (!single && !probes.othersHold(driver, row, col, same, kept)) return {};
                return body(row, col, valueAt(row, col, kept));
            });
        if (!r) return std::unexpected(r.error());
        return 0;
    }
    if (values) {
        auto r =
            values->forEachStored(ctx, [&](std::int64_t row, std::int64_t col, const Value& v) -> Eval<void> {
                const Value* kept = nullptr;
                if (!probes.othersHold(pairs.size(), row, col, pairs.size(), kept)) return {};
                return body(row, col, &v);
            });
        if (!r) return std::unexpected(r.error());
        return 0;
    }
    if (pairs.size() == 1) {
        const CriterionPair& p = pairs.front();
        std::int64_t visited = 0;
        auto r =
            p.grid.forEachStored(ctx, [&](std::int64_t row, std::int64_t col, const Value& v) -> Eval<void> {
                ++visited;
                if (!p.criteria.matches(v)) return {};
                return body(row, col, nullptr);
            });
        if (!r) return std::unexpected(r.error());
        return R * C - visited;
    }
    // Several criteria that all hold for blank cells: test the box of used rows and columns, column by
    // column so that the probes read each column in row order.
    std::int64_t T = 0, U = 0;
    for (const CriterionPair& p : pairs) {
        std::int64_t t = R, u = C;
        if (p.grid.isSheetBacked()) {
            const auto& store = p.grid.sheet->cells();
            t = std::clamp<std::int64_t>(store.maxRow() - p.grid.range.r0 + 1, 0, R);
            u = std::clamp<std::int64_t>(store.maxCol() - p.grid.range.c0 + 1, 0, C);
        }
        T = std::max(T, t);
        U = std::max(U, u);
    }
    std::int64_t tested = 0;
    for (std::int64_t col = 0; col < U; ++col) {
        for (std::int64_t row = 0; row < T; ++row) {
            if ((++tested & 0xFFF) == 0) ctx.checkCancellation();
            const Value* kept = nullptr;
            if (!probes.othersHold(pairs.size(), row, col, pairs.size(), kept)) continue;
            if (auto r = body(row, col, nullptr); !r) return std::unexpected(r.error());
        }
    }
    return R * C - T * U;
}

// The mask scan and the accumulating bodies it serves live in Detail/MaskScan.hpp.
using namespace Detail;

// The plain scan's visits when the matching rows of its single criterion are known: the same positions in
// the same order, with the values grid read at each.
template <class Body>
Eval<std::int64_t> visitRows(EvalContext& ctx, const Detail::MatchPositions::Rows& rows, const Grid* values,
                             Body& body) {
    std::int64_t visited = 0;
    // The rows ascend: a sheet-backed values grid is read through a column cursor, a chunk at a time.
    std::optional<Probe> probe;
    if (values) probe.emplace(*values);
    for (const std::int32_t row : rows) {
        if ((++visited & 0xFFF) == 0) ctx.checkCancellation();
        const Value* v = nullptr;
        if (probe) {
            v = probe->find(row, 0);
            if (!v) v = &blankValue();
        }
        if (auto r = body(row, 0, v); !r) return std::unexpected(r.error());
    }
    return 0;
}

// Per thread: what accumulating visits of kept row lists left. SUMIFS($E$1:$E$2000,$B$1:$B$2000,B2) filled
// down meets each of a few criteria again and again over the same two columns; while the list (the
// criteria column's content and the criterion) and the values column's content stamp are the same, the
// visit reads the same values in the same order and ends in the same state, first error included.
class VisitMemo {
  public:
    static constexpr std::size_t minRows = 16;  // shorter lists are visited each time

    struct Key {
        const Detail::MatchPositions::Rows* rows = nullptr;
        Grid::ContentStamp stamp;
        std::int64_t sheet = 0, r0 = 0, c0 = 0, count = 0;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct Entry {
        Key key;
        std::shared_ptr<const Detail::MatchPositions::Rows> keep;  // so that no other list takes its address
        DiduzCore::CompensatedSum sum;
        std::int64_t count = 0;
        double maximum = 0, minimum = 0;
        std::optional<CellError> error;
    };

    const Entry* find(const Key& key) const {
        for (const Entry& e : entries_)
            if (e.key.rows == key.rows && e.key == key) return &e;
        return nullptr;
    }
    void put(Entry entry) {
        if (entries_.size() < capacity) {
            entries_.push_back(std::move(entry));
        } else {
            entries_[next_] = std::move(entry);
            next_ = (next_ + 1) % capacity;
        }
    }

  private:
    static constexpr std::size_t capacity = 256;
    std::vector<Entry> entries_;
    std::size_t next_ = 0;
};

std::atomic<std::uint64_t> rememberedCount{0};

Eval<std::int64_t> visitRemembered(EvalContext& ctx, const std::shared_ptr<const Detail::MatchPositions::Rows>& rows,
                                   const Grid& values, Accumulator& acc) {
    const Grid::ContentStamp stamp = values.contentStamp(ctx);
    if (!stamp.known()) return visitRows(ctx, *rows, &values, acc);
    thread_local VisitMemo memo;
    const VisitMemo::Key key{rows.get(), stamp, values.sheetIndex, values.range.r0, values.range.c0, values.rows};
    if (const VisitMemo::Entry* e = memo.find(key)) {
        rememberedCount.fetch_add(1, std::memory_order_relaxed);
        if (e->error) return std::unexpected(*e->error);
        acc.sum = e->sum;
        acc.count = e->count;
        acc.maximum = e->maximum;
        acc.minimum = e->minimum;
        return 0;
    }
    auto r = visitRows(ctx, *rows, &values, acc);
    VisitMemo::Entry entry{key, rows, acc.sum, acc.count, acc.maximum, acc.minimum, std::nullopt};
    if (!r) entry.error = r.error();
    memo.put(std::move(entry));
    return r;
}

// The visit of a kept list: remembered for a fresh accumulator over a column of values.
template <class Body>
Eval<std::int64_t> visitKept(EvalContext& ctx, const std::shared_ptr<const Detail::MatchPositions::Rows>& rows,
                             const Grid* values, Body& body) {
    if constexpr (std::is_same_v<std::remove_cvref_t<Body>, Accumulator>) {
        if (values && values->isSheetBacked() && values->cols == 1 && body.count == 0 &&
            rows->size() >= VisitMemo::minRows)
            return visitRemembered(ctx, rows, *values, body);
    }
    return visitRows(ctx, *rows, values, body);
}

// The scan behind `scan`, with the body inlined for the functions of this file.
template <class Body>
Eval<std::int64_t> scanWith(EvalContext& ctx, const std::vector<CriterionPair>& pairs, const Grid* values,
                            Body&& body, ScanPath path = ScanPath::automatic) {
    if (pairs.empty()) return 0;
    const std::int64_t R = pairs.front().grid.rows, C = pairs.front().grid.cols;
    for (const CriterionPair& p : pairs)
        if (p.grid.rows != R || p.grid.cols != C) return std::unexpected(CellError::value);
    if (values && (values->rows != R || values->cols != C)) return std::unexpected(CellError::value);
    if (path == ScanPath::automatic && pairs.size() == 1)
        if (auto rows = Detail::MatchPositions::find(ctx, pairs.front())) return visitKept(ctx, rows, values, body);
    if (path != ScanPath::perCell && maskable(pairs, values))
        return scanMasks(ctx, pairs, values, std::forward<Body>(body), path == ScanPath::automatic);
    return scanCells(ctx, pairs, values, std::forward<Body>(body));
}

}  // namespace

Eval<std::int64_t> scan(EvalContext& ctx, const std::vector<CriterionPair>& pairs, const Grid* values,
                        const ScanBody& body, ScanPath path) {
    return scanWith(ctx, pairs, values, body, path);
}

std::uint64_t rememberedVisits() { return rememberedCount.load(std::memory_order_relaxed); }

}  // namespace Conditional

// ---------------------------------------------------------------------------------------------
// The nine functions
// ---------------------------------------------------------------------------------------------

namespace NumericFunctions {

using DiduzCore::ParamKind;
using namespace Support;

namespace {

using Need = Detail::OrderIndex::Need;

// Sets the accumulator to what the scan would leave in it, when the sorted index of ordering criteria
// can answer the call exactly for what the function reads of it (see Detail/OrderIndex.hpp).
bool fromIndex(EvalContext& ctx, const std::vector<CriterionPair>& pairs, const Grid& values, Need need,
               Conditional::Accumulator& acc) {
    const auto hit = Detail::OrderIndex::answer(ctx, pairs, &values, need);
    if (!hit) return false;
    acc.count = hit->numbers;
    if (need == Need::sum) acc.sum.add(hit->sum);  // exact: the scan's compensated total
    if (hit->numbers > 0 && need == Need::maximum) acc.maximum = hit->maximum;
    if (hit->numbers > 0 && need == Need::minimum) acc.minimum = hit->minimum;
    return true;
}

Result countIfs(EvalContext& ctx, Args args) {
    auto p = Conditional::pairs(ctx, args);
    if (!p) return fail(p.error());
    if (auto hit = Detail::OrderIndex::answer(ctx, *p, nullptr, Need::count))
        return number(static_cast<double>(hit->matches));
    Conditional::Counter counter;
    auto rest = Conditional::scanWith(ctx, *p, nullptr, counter);
    if (!rest) return fail(rest.error());
    return number(static_cast<double>(*rest + counter.n));
}

// SUMIF (average false) and AVERAGEIF (average true).
Result sumIf(EvalContext& ctx, Args args, bool average) {
    auto p = Conditional::pairs(ctx, args.subspan(0, 2));
    if (!p) return fail(p.error());
    Grid values;
    if (args.size() > 2 && !args[2].isMissing()) {
        auto g = Grid::shapedLike(ctx, args[2], p->front().grid);
        if (!g) return fail(g.error());
        values = std::move(*g);
    } else {
        values = p->front().grid;
    }
    Conditional::Accumulator acc(values);
    if (!fromIndex(ctx, *p, values, Need::sum, acc)) {
        auto r = Conditional::scanWith(ctx, *p, &values, acc);
        if (!r) return fail(r.error());
    }
    if (!average) return number(acc.sum.value());
    if (acc.count == 0) return fail(CellError::div0);
    return number(acc.sum.value() / static_cast<double>(acc.count));
}

enum class Kind : std::uint8_t { sum, average, maximum, minimum };

Result multi(EvalContext& ctx, Args args, Kind kind) {
    auto values = Grid::make(ctx, args[0]);
    if (!values) return fail(values.error());
    auto p = Conditional::pairs(ctx, args.subspan(1));
    if (!p) return fail(p.error());
    Conditional::Accumulator acc(*values);
    const Need need = kind == Kind::maximum ? Need::maximum : (kind == Kind::minimum ? Need::minimum : Need::sum);
    if (!fromIndex(ctx, *p, *values, need, acc)) {
        auto r = Conditional::scanWith(ctx, *p, &*values, acc);
        if (!r) return fail(r.error());
    }
    switch (kind) {
        case Kind::sum:
            return number(acc.sum.value());
        case Kind::average:
            if (acc.count == 0) return fail(CellError::div0);
            return number(acc.sum.value() / static_cast<double>(acc.count));
        case Kind::maximum:
            return number(acc.count == 0 ? 0.0 : acc.maximum);
        case Kind::minimum:
            return number(acc.count == 0 ? 0.0 : acc.minimum);
    }
    return fail(CellError::value);
}

Result countBlank(EvalContext& ctx, Args args) {
    auto g = Grid::make(ctx, args[0]);
    if (!g) return fail(g.error());
    std::int64_t filled = 0;
    auto r = g->forEachStored(ctx, [&filled](std::int64_t, std::int64_t, const Value& v) -> Eval<void> {
        if (!(v.isText() && v.textView().empty())) ++filled;
        return {};
    });
    if (!r) return fail(r.error());
    return number(static_cast<double>(g->rows * g->cols - filled));
}

std::vector<ParamKind> repeatedPairs(bool leadingRange) {
    std::vector<ParamKind> k;
    if (leadingRange) k.push_back(ParamKind::any);
    for (int i = 0; i < 128; ++i) {
        k.push_back(ParamKind::any);
        k.push_back(ParamKind::scalarOrError);
    }
    return k;
}

}  // namespace

void registerConditional(FunctionRegistry& r) {
    using DiduzCore::variadic;
    const auto S = FunctionCategory::statistical;
    const auto M = FunctionCategory::math;
    r.raw("COUNTIF", Arity(2), S, {ParamKind::any, ParamKind::scalarOrError}, "COUNTIF(range, criteria)",
          "Counts the cells of a range that meet a criterion.", false, countIfs);
    r.raw("COUNTIFS", Arity(2, variadic), S, repeatedPairs(false),
          "COUNTIFS(criteria_range1, criteria1, [criteria_range2, criteria2], …)",
          "Counts the cells that meet several criteria.", false, countIfs);
    r.raw("COUNTBLANK", Arity(1), S, {ParamKind::any}, "COUNTBLANK(range)",
          "Counts the empty cells of a range (including empty text).", false, countBlank);
    const std::vector<ParamKind> sumIfKinds{ParamKind::any, ParamKind::scalarOrError, ParamKind::any};
    r.raw("SUMIF", Arity(2, 3), M, sumIfKinds, "SUMIF(range, criteria, [sum_range])",
          "Adds the cells that meet a criterion.", false,
          [](EvalContext& ctx, Args args) { return sumIf(ctx, args, false); });
    r.raw("AVERAGEIF", Arity(2, 3), M, sumIfKinds, "AVERAGEIF(range, criteria, [average_range])",
          "Averages the cells that meet a criterion.", false,
          [](EvalContext& ctx, Args args) { return sumIf(ctx, args, true); });
    r.raw("SUMIFS", Arity(3, variadic), M, repeatedPairs(true),
          "SUMIFS(sum_range, criteria_range1, criteria1, …)", "Adds the cells that meet several criteria.",
          false, [](EvalContext& ctx, Args args) { return multi(ctx, args, Kind::sum); });
    r.raw("AVERAGEIFS", Arity(3, variadic), S, repeatedPairs(true),
          "AVERAGEIFS(average_range, criteria_range1, criteria1, …)",
          "Averages the cells that meet several criteria.", false,
          [](EvalContext& ctx, Args args) { return multi(ctx, args, Kind::average); });
    r.raw("MAXIFS", Arity(3, variadic), S, repeatedPairs(true),
          "MAXIFS(max_range, criteria_range1, criteria1, …)",
          "Largest value among the cells that meet several criteria.", false,
          [](EvalContext& ctx, Args args) { return multi(ctx, args, Kind::maximum); });
    r.raw("MINIFS", Arity(3, variadic), S, repeatedPairs(true),
          "MINIFS(min_range, criteria_range1, criteria1, …)",
          "Smallest value among the cells that meet several criteria.", false,
          [](EvalContext& ctx, Args args) { return multi(ctx, args, Kind::minimum); });
}

}  // namespace NumericFunctions

}  // namespace FunctionsNumeric
