// Planning a pass's parallel phase: which dirty formulas qualify, and their levels.

#include "DiduzCore/Engine/Detail/ReadyLevels.hpp"

#include <algorithm>
#include <atomic>
#include <array>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "DiduzCore/Engine/DepGraph.hpp"
#include "DiduzCore/Engine/Detail/SpillTable.hpp"
#include "DiduzCore/Engine/Evaluator.hpp"
#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzCore/Model/AST.hpp"
#include "DiduzCore/Model/Detail/ExprChildren.hpp"
#include "DiduzCore/Model/Formula.hpp"
#include "Platform/Dispatch/ParallelLoop.hpp"

namespace DiduzCore {

namespace {

// Functions that compute from their arguments alone: they read cells only through the evaluation context
// and only inside the areas their arguments name, keep nothing between calls but caches that are per
// thread or locked, and are not volatile.
constexpr std::string_view kPlainFunctions[] = {
    "ABS",     "AND",        "AVERAGE", "AVERAGEIF", "AVERAGEIFS", "COLUMN",    "COLUMNS", "COUNT",
    "COUNTA",  "COUNTBLANK", "COUNTIF", "COUNTIFS",  "EXP",        "FALSE",     "FV",      "HLOOKUP",
    "INDEX",   "INT",        "ISBLANK", "ISERR",     "ISERROR",    "ISLOGICAL", "ISNA",    "ISNUMBER",
    "ISTEXT",  "LN",         "LOG",     "LOG10",     "MATCH",      "MAX",       "MAXIFS",  "MIN",
    "MINIFS",  "MOD",        "NA",      "NOT",       "NPV",        "OR",        "PMT",     "POWER",
    "PRODUCT", "PV",         "ROUND",   "ROUNDDOWN", "ROUNDUP",    "ROW",       "ROWS",    "SIGN",
    "SQRT",    "SUM",        "SUMIF",   "SUMIFS",    "SUMPRODUCT", "TRUE",      "TRUNC",   "VLOOKUP",
    "XOR",
};

// The evaluator's own forms of the same kind (they choose among their arguments).
constexpr std::string_view kPlainForms[] = {
    "CHOOSE", "IF", "IFERROR", "IFNA", "IFS", "SWITCH",
};

bool isPlainFunction(std::string_view name) {
    return std::ranges::find(kPlainFunctions, name) != std::end(kPlainFunctions);
}

bool isPlainForm(std::string_view name) {
    return std::ranges::find(kPlainForms, name) != std::end(kPlainForms);
}

// Answers, once per name for one thread, whether a call of that name may run in parallel: a form of the
// list, or a function of the list that the registry has and that is not volatile.
class CallCheck {
  public:
    explicit CallCheck(const FunctionRegistry& registry) : registry_(registry) {}

    bool allows(const std::string& name) {
        if (auto it = memo_.find(name); it != memo_.end()) return it->second;
        bool ok = isPlainForm(name);
        if (!ok && isPlainFunction(name)) {
            const auto spec = registry_.lookup(name);
            ok = spec && !spec->isVolatile;
        }
        memo_.emplace(name, ok);
        return ok;
    }

  private:
    const FunctionRegistry& registry_;
    std::unordered_map<std::string, bool> memo_;
};

// Trees deeper than this are left to the pass's own thread, whose stack is made for deep evaluations.
constexpr std::uint32_t kMaxTreeDepth = 256;

using TreeStack = std::vector<std::pair<const Expr*, std::uint32_t>>;

bool readsOnlyCells(const Expr& root, CallCheck& calls, TreeStack& stack) {
    stack.clear();
    stack.emplace_back(&root, 0);
    while (!stack.empty()) {
        const auto [node, depth] = stack.back();
        const Expr& e = *node;
        stack.pop_back();
        if (depth > kMaxTreeDepth) return false;
        switch (e.kind()) {
            case Expr::Kind::number:
            case Expr::Kind::text:
            case Expr::Kind::boolean:
            case Expr::Kind::error:
            case Expr::Kind::missing:
            case Expr::Kind::cell:
            case Expr::Kind::range:
                continue;
            case Expr::Kind::unary:
            case Expr::Kind::percent:
            case Expr::Kind::paren:
            case Expr::Kind::implicit:
                break;
            case Expr::Kind::binary:
                if (e.as<Expr::Binary>().op == BinOp::range) return false;
                break;
            case Expr::Kind::call:
                if (!calls.allows(e.as<Expr::Call>().name)) return false;
                break;
            default:  // array literals, names, tables, lambda invocations, spill references
                return false;
        }
        Detail::forEachChild(e, [&, d = depth](const Expr& x) { stack.emplace_back(&x, d + 1); });
    }
    return true;
}

constexpr std::uint32_t kUnvisited = ReadyLevels::none;
constexpr std::uint32_t kOnStack = ReadyLevels::none - 1;
constexpr std::uint32_t kLeftOut = ReadyLevels::none - 2;  // does not qualify, or reads one that does not
// Written by the first and the second of the parallel rounds for a node they leave to the next.
constexpr std::uint32_t kDeferred1 = ReadyLevels::none - 3;
constexpr std::uint32_t kDeferred2 = ReadyLevels::none - 4;
constexpr std::uint32_t kMaxLevel = ReadyLevels::maxLevel;
static_assert(kMaxLevel < kDeferred2);

}  // namespace

bool ReadyLevels::plan(std::span<const std::uint64_t> list, const std::vector<SheetPtr>& sheets,
                       const SpillTable& spills, const FunctionRegistry& registry, std::size_t threads,
                       std::size_t minimum) {
    auto fail = [&] {
        *this = ReadyLevels();
        return false;
    };
    if (list.size() < minimum) return fail();
    if (!gather(list, sheets, spills, registry, threads)) return fail();
    std::size_t qualifying = 0;
    for (std::uint8_t q : qualifies_) qualifying += q;
    if (qualifying < minimum) return fail();
    if (!buildColumns(threads)) return fail();
    const std::size_t workLimit = 64 * nodes_.size() + (std::size_t{1} << 22);
    if (!resolve(threads, workLimit)) return fail();
    // The walk visits each precedent of each formula once, and each cell of a range a few times at most
    // (a range read by many formulas is walked once); a sliding or growing range read by every formula
    // of a long column costs more than the evaluation would save.
    if (!assignLevels(threads, workLimit)) return fail();
    // What the walk read is not needed any more.
    decltype(cellStart_)().swap(cellStart_);
    decltype(cells_)().swap(cells_);
    decltype(rangeStart_)().swap(rangeStart_);
    decltype(ranges_)().swap(ranges_);
    planned_ = countPlanned(threads);
    if (planned_ < minimum) return fail();
    return true;
}

bool ReadyLevels::gather(std::span<const std::uint64_t> list, const std::vector<SheetPtr>& sheets,
                         const SpillTable& spills, const FunctionRegistry& registry, std::size_t threads) {
    // The records and whether each qualifies, found on several threads, one slot per list entry (each
    // written by its piece).
    Detail::RawVector<Node> found(list.size());
    Detail::RawVector<std::uint8_t> ok(list.size());
    const Platform::WorkPlan plan = Platform::WorkPlan::of(list.size(), 4096, threads);
    std::vector<std::size_t> pieceFound(plan.pieces + 1, 0);
    Platform::splitWork(plan, [&](std::size_t, std::size_t index, std::size_t begin, std::size_t end) {
        CallCheck calls(registry);
        TreeStack stack;
        std::array<CellStore::Cursor, 16> cursors;
        std::size_t count = 0;
        for (std::size_t i = begin; i < end; ++i) {
            found[i] = Node{nullptr, 0};
            ok[i] = 0;
            const std::uint64_t key = list[i];
            if (i > 0 && list[i - 1] == key) continue;
            const auto sheet = static_cast<std::size_t>(CellKey::sheet(key));
            if (sheet >= sheets.size()) continue;
            const std::int64_t col = CellKey::col(key);
            Formula* f = sheets[sheet]
                             ->cells()
                             .lookup(CellKey::row(key), col, cursors[static_cast<std::size_t>(col) & 15])
                             .formula;
            if (!f || f->state == FormulaState::clean) continue;
            EvalContext::compileOnce(*f);
            if (f->state != FormulaState::dirty) continue;
            found[i] = Node{f, key};
            ++count;
            ok[i] = !f->isVolatile && !f->usesVisibility && !f->spill && !spills.isBlocked(key) &&
                    readsOnlyCells(f->expr(), calls, stack);
        }
        pieceFound[index + 1] = count;
    });
    // The found records become the nodes, in list order: as they are when every slot found one, else
    // copied a piece at a time on several threads, each piece from the count of the pieces before it.
    for (std::size_t k = 0; k < plan.pieces; ++k) pieceFound[k + 1] += pieceFound[k];
    const std::size_t n = pieceFound[plan.pieces];
    if (n >= kMaxLevel) return false;
    if (n < found.size()) {
        Detail::RawVector<Node> nodes(n);
        Detail::RawVector<std::uint8_t> qualifies(n);
        Platform::splitWork(plan, [&](std::size_t, std::size_t index, std::size_t begin, std::size_t end) {
            std::size_t at = pieceFound[index];
            for (std::size_t i = begin; i < end; ++i) {
                if (!found[i].formula) continue;
                nodes[at] = found[i];
                qualifies[at++] = ok[i];
            }
        });
        found = std::move(nodes);
        ok = std::move(qualifies);
    }
    nodes_ = std::move(found);
    qualifies_ = std::move(ok);
    return true;
}

bool ReadyLevels::buildColumns(std::size_t threads) {
    // The nodes are in key order (sheet, row, column): per column of a sheet the rows ascend, so the first
    // node met in a column has its lowest row and the last its highest.
    // The extents are found a sheet at a time on several threads (a sheet's nodes are consecutive) and
    // joined in sheet order: the columns come in the order the nodes first meet them.
    struct Extent {
        std::int64_t sheet, col, r0, r1;
    };
    std::vector<std::size_t> sheetStart;  // where each sheet's nodes begin, then the end
    for (std::size_t i = 0; i < nodes_.size();) {
        sheetStart.push_back(i);
        const std::int64_t sheet = CellKey::sheet(nodes_[i].key);
        i = static_cast<std::size_t>(
            std::partition_point(nodes_.begin() + static_cast<std::ptrdiff_t>(i), nodes_.end(),
                                 [&](const Node& n) { return CellKey::sheet(n.key) == sheet; }) -
            nodes_.begin());
    }
    sheetStart.push_back(nodes_.size());
    const std::size_t sheetsMet = sheetStart.size() - 1;
    if (sheetsMet > 0)
        columnSlots_.resize(static_cast<std::size_t>(CellKey::sheet(nodes_.back().key)) + 1);
    std::vector<std::vector<Extent>> bySheet(sheetsMet);
    const Platform::WorkPlan sheetPlan = Platform::WorkPlan::of(sheetsMet, 1, threads);
    Platform::splitWork(sheetPlan, [&](std::size_t, std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t m = begin; m < end; ++m) {
            std::vector<Extent>& extents = bySheet[m];
            std::vector<std::uint32_t>& slots =
                columnSlots_[static_cast<std::size_t>(CellKey::sheet(nodes_[sheetStart[m]].key))];
            for (std::size_t i = sheetStart[m]; i < sheetStart[m + 1]; ++i) {
                const std::uint64_t key = nodes_[i].key;
                const std::int64_t row = CellKey::row(key), col = CellKey::col(key);
                const auto c = static_cast<std::size_t>(col);
                if (slots.size() <= c) slots.resize(c + 1, 0);
                if (slots[c] == 0) {
                    extents.push_back(Extent{CellKey::sheet(key), col, row, row});
                    slots[c] = static_cast<std::uint32_t>(extents.size());
                } else {
                    extents[slots[c] - 1].r1 = row;
                }
            }
        }
    });
    std::vector<Extent> extents;
    for (std::size_t m = 0; m < sheetsMet; ++m) {
        // The sheet's slots count from the columns of the sheets before it.
        const auto before = static_cast<std::uint32_t>(extents.size());
        if (before > 0)
            for (std::uint32_t& slot :
                 columnSlots_[static_cast<std::size_t>(CellKey::sheet(nodes_[sheetStart[m]].key))])
                if (slot != 0) slot += before;
        extents.insert(extents.end(), bySheet[m].begin(), bySheet[m].end());
    }
    // A column's table covers its rows from the first dirty formula to the last; sparse columns could make
    // that far more than the formulas.
    std::size_t cells = 0;
    for (const Extent& e : extents) cells += static_cast<std::size_t>(e.r1 - e.r0 + 1);
    if (cells > 16 * nodes_.size() + (std::size_t{1} << 22)) return false;
    columns_.resize(extents.size());
    for (std::size_t i = 0; i < extents.size(); ++i) {
        columns_[i].sheet = extents[i].sheet;
        columns_[i].col = extents[i].col;
        columns_[i].r0 = extents[i].r0;
        columns_[i].nodes.resize(static_cast<std::size_t>(extents[i].r1 - extents[i].r0 + 1));
    }
    Platform::splitWork(Platform::WorkPlan::of(columns_.size(), 4, threads),
                        [&](std::size_t, std::size_t, std::size_t begin, std::size_t end) {
                            for (std::size_t i = begin; i < end; ++i)
                                std::ranges::fill(columns_[i].nodes, none);
                        });
    // Each node has a place of its own.
    const Platform::WorkPlan plan = Platform::WorkPlan::of(nodes_.size(), 65536, threads);
    Platform::splitWork(plan, [&](std::size_t, std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const std::uint64_t key = nodes_[i].key;
            Column& column = columns_[columnSlots_[static_cast<std::size_t>(CellKey::sheet(key))]
                                                  [static_cast<std::size_t>(CellKey::col(key))] -
                                      1];
            column.nodes[static_cast<std::size_t>(CellKey::row(key) - column.r0)] =
                static_cast<std::uint32_t>(i);
        }
    });
    return true;
}

const ReadyLevels::Column* ReadyLevels::column(std::int64_t sheet, std::int64_t col) const {
    const auto s = static_cast<std::size_t>(sheet), c = static_cast<std::size_t>(col);
    if (s >= columnSlots_.size() || c >= columnSlots_[s].size()) return nullptr;
    const std::uint32_t slot = columnSlots_[s][c];
    return slot == 0 ? nullptr : &columns_[slot - 1];
}

std::uint32_t ReadyLevels::nodeAt(std::int64_t sheet, std::int64_t row, std::int64_t col) const {
    const Column* column = this->column(sheet, col);
    if (!column || row < column->r0) return none;
    const auto at = static_cast<std::size_t>(row - column->r0);
    return at < column->nodes.size() ? column->nodes[at] : none;
}

namespace {
constexpr std::int64_t kSharedRange = 64;  // cells from which a range's result is kept
}  // namespace

template <class Visit>
void ReadyLevels::forEachSlotIn(const AreaRef& a, Visit&& visit) const {
    const std::int64_t lastCol = std::min<std::int64_t>(
        a.range.c1, static_cast<std::int64_t>(columnSlots_[static_cast<std::size_t>(a.sheet)].size()) - 1);
    for (std::int64_t c = a.range.c0; c <= lastCol; ++c) {
        const Column* column = this->column(a.sheet, c);
        if (!column) continue;
        const std::int64_t from = std::max(a.range.r0, column->r0);
        const std::int64_t to = std::min(a.range.r1, column->r0 + static_cast<std::int64_t>(column->nodes.size()) - 1);
        for (std::int64_t row = from; row <= to; ++row)
            if (!visit(column->nodes[static_cast<std::size_t>(row - column->r0)])) return;
    }
}

bool ReadyLevels::mayHoldDirty(const AreaRef& a) const {
    if (a.range.cols() > 64) return true;
    for (std::int64_t c = a.range.c0; c <= a.range.c1; ++c) {
        const Column* column = this->column(a.sheet, c);
        if (column && a.range.r0 < column->r0 + static_cast<std::int64_t>(column->nodes.size()) &&
            a.range.r1 >= column->r0)
            return true;
    }
    return false;
}

// What each qualifying formula reads, found on several threads: the dirty formulas of its single cells
// and small ranges, in the order of its precedents (a range column by column, by row), and its large
// ranges that may cover a dirty formula. The walk then reads these lists instead of every record. The
// lists are counted first and then written in place, so that they take no more room than they need.
bool ReadyLevels::resolve(std::size_t threads, std::size_t workLimit) {
    // Calls cell(node) for each dirty formula the qualifying node `i` reads through a cell or a small
    // range, and range(area) for each large range; answers the work done.
    auto visit = [&](std::size_t i, auto&& cell, auto&& range) {
        std::size_t work = 0;
        for (const AreaRef& a : nodes_[i].formula->precedents) {
            ++work;
            if (a.sheet < 0 || static_cast<std::size_t>(a.sheet) >= columnSlots_.size()) continue;
            if (a.range.isSingleCell()) {
                const std::uint32_t child = nodeAt(a.sheet, a.range.r0, a.range.c0);
                if (child != none) cell(child);
                continue;
            }
            if (!mayHoldDirty(a)) continue;
            if (a.range.count() >= kSharedRange) {
                range(&a);
                continue;
            }
            forEachSlotIn(a, [&](std::uint32_t child) {
                ++work;
                if (child != none) cell(child);
                return true;
            });
        }
        return work;
    };
    const Platform::WorkPlan plan = Platform::WorkPlan::of(nodes_.size(), 4096, threads);
    // Every count is written by its piece (0 for a node that does not qualify).
    cellStart_.resize(nodes_.size() + 1);
    rangeStart_.resize(nodes_.size() + 1);
    cellStart_[0] = rangeStart_[0] = 0;
    std::vector<std::size_t> pieceWork(plan.pieces, 0), pieceCells(plan.pieces + 1, 0),
        pieceRanges(plan.pieces + 1, 0);
    Platform::splitWork(plan, [&](std::size_t, std::size_t index, std::size_t begin, std::size_t end) {
        std::size_t work = 0, pieceCellCount = 0, pieceRangeCount = 0;
        for (std::size_t i = begin; i < end; ++i) {
            if (i + 8 < end) __builtin_prefetch(nodes_[i + 8].formula);
            if (i + 4 < end) __builtin_prefetch(nodes_[i + 4].formula->precedents.data());
            if (!qualifies_[i]) {
                cellStart_[i + 1] = rangeStart_[i + 1] = 0;
                continue;
            }
            std::uint32_t cells = 0, ranges = 0;
            work += visit(i, [&](std::uint32_t) { ++cells; }, [&](const AreaRef*) { ++ranges; });
            cellStart_[i + 1] = cells;
            rangeStart_[i + 1] = ranges;
            pieceCellCount += cells;
            pieceRangeCount += ranges;
        }
        pieceWork[index] = work;
        pieceCells[index + 1] = pieceCellCount;
        pieceRanges[index + 1] = pieceRangeCount;
    });
    std::size_t work = 0;
    for (std::size_t w : pieceWork) work += w;
    if (work > workLimit) return false;
    // The counts become starts, each piece from the sum of the pieces before it (the sums only grow, so
    // the totals are checked against `none` for every start).
    for (std::size_t k = 0; k < plan.pieces; ++k) {
        pieceCells[k + 1] += pieceCells[k];
        pieceRanges[k + 1] += pieceRanges[k];
    }
    const std::size_t cells = pieceCells[plan.pieces], ranges = pieceRanges[plan.pieces];
    if (cells >= none || ranges >= none) return false;
    Platform::splitWork(plan, [&](std::size_t, std::size_t index, std::size_t begin, std::size_t end) {
        auto c = static_cast<std::uint32_t>(pieceCells[index]), r = static_cast<std::uint32_t>(pieceRanges[index]);
        for (std::size_t i = begin; i < end; ++i) {
            c += cellStart_[i + 1];
            r += rangeStart_[i + 1];
            cellStart_[i + 1] = c;
            rangeStart_[i + 1] = r;
        }
    });
    cells_.resize(cells);
    ranges_.resize(ranges);
    Platform::splitWork(plan, [&](std::size_t, std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            if (i + 8 < end) __builtin_prefetch(nodes_[i + 8].formula);
            if (i + 4 < end) __builtin_prefetch(nodes_[i + 4].formula->precedents.data());
            if (!qualifies_[i]) continue;
            std::uint32_t c = cellStart_[i], r = rangeStart_[i];
            visit(i, [&](std::uint32_t child) { cells_[c++] = child; }, [&](const AreaRef* a) { ranges_[r++] = a; });
        }
    });
    return true;
}

// Most levels are found on several threads before the walk, in two rounds over pieces of the columns:
// runs of kPieceRows rows of one column, taken by the threads in a fixed order (sheet by sheet, a band of
// rows at a time, the columns of the band in turn). A piece's nodes are taken by row. A node whose
// precedents all have their levels takes its own; one that reads a node not settled yet of its own piece
// or of a later one is left to the next round, and so is one that reads a node left so; one that reads a
// node of an earlier piece waits until that piece's thread has settled or left it. A thread waits only
// for earlier pieces, which threads have taken before it, so every wait ends: the earliest piece not done
// waits for none. A column's chain waits for the piece above it, taken a band earlier, and a formula for
// the formulas of its row in the columns before it, whose pieces move on beside its own; so the first
// round settles most formulas, and the second those that read rows ahead (a column's total, a range
// below), which the first has settled by then. Levels are found as the walk finds them (one more than the
// highest among the formulas read, a range counting the highest of its formulas), and a node is settled
// only from settled nodes, so no node of a cycle is: cycles, and whatever the rounds leave, go to the walk,
// which takes the settled levels as they are. The rounds count their work as the walk does, towards the
// same bound.
bool ReadyLevels::settleInParallel(std::size_t threads, std::size_t workLimit, std::size_t& work) {
    constexpr std::int64_t kPieceRows = 512;
    const std::size_t n = nodes_.size();
    if (threads <= 1 || n < 65536) return true;
    // The pieces in the order they are taken, and by column, the piece of each band of its sheet's rows.
    struct Piece {
        std::uint32_t column;
        std::int64_t from, to;  // places in the column's table
    };
    std::vector<Piece> pieces;
    std::vector<std::int64_t> firstRow(columns_.size());  // of the column's sheet's bands
    std::vector<std::vector<std::uint32_t>> bandPiece(columns_.size());
    {
        std::size_t firstOfSheet = 0;
        while (firstOfSheet < columns_.size()) {
            std::size_t endOfSheet = firstOfSheet;
            std::int64_t rowsFrom = INT64_MAX, rowsTo = INT64_MIN;
            while (endOfSheet < columns_.size() && columns_[endOfSheet].sheet == columns_[firstOfSheet].sheet) {
                const Column& c = columns_[endOfSheet++];
                rowsFrom = std::min(rowsFrom, c.r0);
                rowsTo = std::max(rowsTo, c.r0 + static_cast<std::int64_t>(c.nodes.size()) - 1);
            }
            const auto bands = static_cast<std::size_t>((rowsTo - rowsFrom) / kPieceRows + 1);
            for (std::size_t ci = firstOfSheet; ci < endOfSheet; ++ci) {
                firstRow[ci] = rowsFrom;
                bandPiece[ci].assign(bands, none);
            }
            for (std::size_t band = 0; band < bands; ++band)
                for (std::size_t ci = firstOfSheet; ci < endOfSheet; ++ci) {
                    const Column& c = columns_[ci];
                    const std::int64_t top = rowsFrom + static_cast<std::int64_t>(band) * kPieceRows;
                    const std::int64_t from = std::max(top, c.r0) - c.r0;
                    const std::int64_t to =
                        std::min(top + kPieceRows - 1, c.r0 + static_cast<std::int64_t>(c.nodes.size()) - 1) - c.r0;
                    if (from > to) continue;
                    bandPiece[ci][band] = static_cast<std::uint32_t>(pieces.size());
                    pieces.push_back(Piece{static_cast<std::uint32_t>(ci), from, to});
                }
            firstOfSheet = endOfSheet;
        }
    }
    if (pieces.size() >= none) return true;
    const Platform::WorkPlan plan = Platform::WorkPlan::of(pieces.size(), 1, threads);
    // The piece of a node of the plan.
    auto pieceOf = [&](std::uint32_t node) {
        const std::uint64_t key = nodes_[node].key;
        const std::uint32_t ci =
            columnSlots_[static_cast<std::size_t>(CellKey::sheet(key))][static_cast<std::size_t>(CellKey::col(key))] - 1;
        return bandPiece[ci][static_cast<std::size_t>((CellKey::row(key) - firstRow[ci]) / kPieceRows)];
    };

    std::atomic<std::size_t> totalWork{0};
    std::atomic<bool> abandoned{false};
    // By piece: the nodes the first round left, in order.
    std::vector<std::vector<std::uint32_t>> left(pieces.size());
    auto levelOf = [&](std::uint32_t node) { return std::atomic_ref<std::uint32_t>(level_[node]); };

    // One round: the nodes of each piece (all of them, or those the first round left), each node from
    // `before` (the mark of a node this round has not reached) to its level, kLeftOut or `after`.
    auto round = [&](std::uint32_t before, std::uint32_t after, bool firstRound) {
        Platform::WorkPlan taking = plan;
        taking.pieces = pieces.size();
        std::vector<std::unordered_map<AreaRef, std::uint32_t>> memos(taking.threads);
        Platform::splitWork(taking, [&](std::size_t thread, std::size_t p, std::size_t, std::size_t) {
            const Piece& piece = pieces[p];
            const Column& c = columns_[piece.column];
            // Calls visit(node) for the piece's nodes of the round, in order.
            auto forEachNode = [&](auto&& visit) {
                if (!firstRound) {
                    for (const std::uint32_t node : left[p]) visit(node);
                    return;
                }
                for (std::int64_t at = piece.from; at <= piece.to; ++at) {
                    const std::uint32_t node = c.nodes[static_cast<std::size_t>(at)];
                    if (node != none && levelOf(node).load(std::memory_order_relaxed) == before) visit(node);
                }
            };
            // Every node of the round is marked, so that no one waits for it.
            auto markAll = [&] {
                forEachNode([&](std::uint32_t node) {
                    if (levelOf(node).load(std::memory_order_relaxed) == before)
                        levelOf(node).store(after, std::memory_order_release);
                });
            };
            if (abandoned.load(std::memory_order_relaxed)) {
                markAll();
                return;
            }
            std::unordered_map<AreaRef, std::uint32_t>& memo = memos[thread];
            std::size_t pieceWork = 0;
            // What a node reads: its level, `after` when the reader must wait for the next round, or
            // kLeftOut.
            auto childLevel = [&](std::uint32_t child) -> std::uint32_t {
                ++pieceWork;
                std::atomic_ref<std::uint32_t> ref = levelOf(child);
                std::uint32_t l = ref.load(std::memory_order_acquire);
                if (l == before) {
                    if (pieceOf(child) >= p) return after;  // of this piece, not reached yet, or a later one
                    for (unsigned spins = 0; l == before; ++spins) {
                        if (abandoned.load(std::memory_order_relaxed)) return after;
                        if (spins < 64) {
                            __builtin_ia32_pause();
                        } else {
                            std::this_thread::yield();
                        }
                        l = ref.load(std::memory_order_acquire);
                    }
                }
                return l == kDeferred1 || l == kDeferred2 ? after : l;
            };
            // Folds a child into the level so far; false once the node is left out or must wait.
            auto fold = [&](std::uint32_t& best, std::uint32_t& verdict, std::uint32_t l, bool isFormula) {
                if (l == after || l == kLeftOut || l == kOnStack) {
                    verdict = l == after ? after : kLeftOut;
                    return false;
                }
                best = std::max(best, isFormula ? l + 1 : l);
                if (best >= kMaxLevel) {
                    verdict = kLeftOut;
                    return false;
                }
                return true;
            };
            // A large range: the highest level among its formulas, plus one, or a verdict, kept by area for
            // the round (a range that must wait is not tried again in the round: each formula of a column
            // reading its column's total would walk the rows above it).
            auto rangeLevel = [&](const AreaRef& a) -> std::uint32_t {
                if (auto it = memo.find(a); it != memo.end()) return it->second;
                std::uint32_t best = 0, verdict = none;
                forEachSlotIn(a, [&](std::uint32_t node) {
                    return node == none || fold(best, verdict, childLevel(node), true);
                });
                const std::uint32_t result = verdict == none ? best : verdict;
                memo.emplace(a, result);
                return result;
            };
            auto settle = [&](std::uint32_t node) {
                std::uint32_t best = 0, verdict = none;
                ++pieceWork;
                for (std::uint32_t e = cellStart_[node]; e < cellStart_[node + 1]; ++e)
                    if (!fold(best, verdict, childLevel(cells_[e]), true)) break;
                for (std::uint32_t e = rangeStart_[node]; verdict == none && e < rangeStart_[node + 1]; ++e)
                    if (!fold(best, verdict, rangeLevel(*ranges_[e]), false)) break;
                const std::uint32_t result = verdict == none ? best : verdict;
                levelOf(node).store(result, std::memory_order_release);
                if (result == after && firstRound) left[p].push_back(node);
            };
            try {
                forEachNode(settle);
            } catch (...) {  // out of memory for a memo or a list: the walk does the rest
                abandoned.store(true, std::memory_order_relaxed);
                markAll();
            }
            if (totalWork.fetch_add(pieceWork, std::memory_order_relaxed) + pieceWork > workLimit)
                abandoned.store(true, std::memory_order_relaxed);
        });
    };
    round(kUnvisited, kDeferred1, true);
    if (!abandoned.load()) round(kDeferred1, kDeferred2, false);
    work = totalWork.load();
    if (work > workLimit) return false;
    // What the rounds left goes to the walk.
    Platform::splitWork(Platform::WorkPlan::of(n, 65536, threads),
                        [&](std::size_t, std::size_t, std::size_t begin, std::size_t end) {
                            for (std::size_t i = begin; i < end; ++i)
                                if (level_[i] == kDeferred1 || level_[i] == kDeferred2) level_[i] = kUnvisited;
                        });
    return true;
}

// A depth-first walk from every node, without recursion (chains run through whole columns and sheets).
// A frame is a formula (its level: one more than the highest level among the dirty formulas it reads) or
// a large range read by several formulas (its value: the level a formula reading it needs at least), whose
// result is kept by area. Meeting a frame still on the walk's stack is a cycle: every formula from there up
// the stack is left out, and so is each formula that reads one left out.
bool ReadyLevels::assignLevels(std::size_t threads, std::size_t workLimit) {
    level_.resize(nodes_.size());
    Platform::splitWork(Platform::WorkPlan::of(nodes_.size(), 65536, threads),
                        [&](std::size_t, std::size_t, std::size_t begin, std::size_t end) {
                            for (std::size_t i = begin; i < end; ++i) level_[i] = qualifies_[i] ? kUnvisited : kLeftOut;
                        });
    std::size_t work = 0;
    if (!settleInParallel(threads, workLimit, work)) return false;
    std::unordered_map<AreaRef, std::uint32_t> ranges;
    // The entries of the last few areas looked up: formulas next to each other mostly read the same large
    // ranges (a map's entries stay where they are as it grows).
    struct Recent {
        AreaRef area;
        std::uint32_t* result = nullptr;
    };
    std::array<Recent, 4> recent{};
    std::size_t recentNext = 0;
    auto rangeEntry = [&](const AreaRef& a) -> std::pair<std::uint32_t*, bool> {
        for (const Recent& r : recent)
            if (r.result && r.area == a) return {r.result, false};
        auto [it, fresh] = ranges.try_emplace(a, kOnStack);
        recent[recentNext] = Recent{a, &it->second};
        recentNext = (recentNext + 1) % recent.size();
        return {&it->second, fresh};
    };

    struct Frame {
        std::uint32_t node;      // the formula, or `none` for a range frame
        const AreaRef* area;     // the range frame's area
        std::uint32_t next = 0;  // the formula's next entry of cells_, then of ranges_
        std::uint32_t nextRange = 0;
        std::int64_t col = 0, row = 0;  // a range frame's next cell
        std::uint32_t best = 0;         // the level so far
        bool leftOut = false;
    };
    std::vector<Frame> stack;

    // Folds a child's result into a frame: a formula's level counts one more, a range's as it is.
    auto fold = [](Frame& f, std::uint32_t result, bool isFormula) {
        if (result == kLeftOut || result == kOnStack) {
            f.leftOut = true;
        } else {
            f.best = std::max(f.best, isFormula ? result + 1 : result);
            if (f.best >= kMaxLevel) f.leftOut = true;
        }
    };
    auto pushFormula = [&](std::uint32_t node) {
        level_[node] = kOnStack;
        stack.push_back(Frame{node, nullptr, cellStart_[node], rangeStart_[node]});
    };

    // A formula that reads no large range and whose cells all have their levels (in key order, mostly
    // those of earlier rows and sheets) is done without a frame, folding as its frame would.
    auto settledAtOnce = [&](std::uint32_t node) {
        if (rangeStart_[node] != rangeStart_[node + 1]) return false;
        const std::uint32_t cellsEnd = cellStart_[node + 1];
        for (std::uint32_t e = cellStart_[node]; e < cellsEnd; ++e)
            if (level_[cells_[e]] == kUnvisited) return false;
        Frame f{node, nullptr};
        ++work;
        for (std::uint32_t e = cellStart_[node]; e < cellsEnd && !f.leftOut; ++e) {
            ++work;
            fold(f, level_[cells_[e]], true);
        }
        level_[node] = f.leftOut ? kLeftOut : f.best;
        return true;
    };

    // The nodes the rounds left, found on several threads, in order; a walk from one of them may settle
    // later ones, which are then passed over.
    const Platform::WorkPlan scan = Platform::WorkPlan::of(nodes_.size(), 1 << 16, threads);
    std::vector<std::vector<std::uint32_t>> left(scan.pieces);
    Platform::splitWork(scan, [&](std::size_t, std::size_t index, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            if (level_[i] == kUnvisited) left[index].push_back(static_cast<std::uint32_t>(i));
    });
    std::vector<std::uint32_t> roots;
    for (const std::vector<std::uint32_t>& piece : left) roots.insert(roots.end(), piece.begin(), piece.end());
    for (const std::uint32_t root : roots) {
        if (level_[root] != kUnvisited) continue;
        if (settledAtOnce(root)) {
            if (work > workLimit) return false;
            continue;
        }
        pushFormula(root);
        while (!stack.empty()) {
            Frame& f = stack.back();
            if (++work > workLimit) return false;
            std::uint32_t child = none;
            bool pushedRange = false;
            if (f.node != none) {
                const std::uint32_t cellsEnd = cellStart_[f.node + 1], rangesEnd = rangeStart_[f.node + 1];
                while (!f.leftOut) {
                    if (f.next < cellsEnd) {
                        ++work;
                        child = cells_[f.next++];
                        const std::uint32_t l = level_[child];
                        if (l == kUnvisited) break;
                        fold(f, l, true);
                        child = none;
                        continue;
                    }
                    if (f.nextRange >= rangesEnd) break;
                    const AreaRef& a = *ranges_[f.nextRange++];
                    const auto [result, fresh] = rangeEntry(a);
                    if (!fresh) {
                        fold(f, *result, false);
                        continue;
                    }
                    Frame range{none, &a};
                    range.col = a.range.c0;
                    range.row = a.range.r0;
                    stack.push_back(range);
                    pushedRange = true;
                    break;
                }
            } else {
                // The next dirty formula of the area from (row, col) on, column by column.
                const RangeRef& r = f.area->range;
                const auto s = static_cast<std::size_t>(f.area->sheet);
                const auto lastCol =
                    std::min<std::int64_t>(r.c1, static_cast<std::int64_t>(columnSlots_[s].size()) - 1);
                while (!f.leftOut && child == none && f.col <= lastCol) {
                    const Column* column = this->column(f.area->sheet, f.col);
                    const std::int64_t end =
                        column ? std::min(r.r1, column->r0 + static_cast<std::int64_t>(column->nodes.size()) - 1)
                               : -1;
                    if (column && f.row < column->r0) f.row = column->r0;
                    while (column && f.row <= end) {
                        const std::uint32_t node = column->nodes[static_cast<std::size_t>(f.row - column->r0)];
                        ++f.row;
                        ++work;
                        if (node == none) continue;
                        const std::uint32_t l = level_[node];
                        if (l == kUnvisited) {
                            child = node;
                            break;
                        }
                        fold(f, l, true);
                        if (f.leftOut) break;
                    }
                    if (child != none || f.leftOut) break;
                    ++f.col;
                    f.row = r.r0;
                }
            }
            if (pushedRange) continue;
            if (child != none) {
                pushFormula(child);
                continue;
            }
            // The frame is done.
            const Frame done = f;
            stack.pop_back();
            const std::uint32_t result = done.leftOut ? kLeftOut : done.best;
            if (done.node != none) {
                level_[done.node] = result;
            } else {
                ranges[*done.area] = result;
            }
            if (!stack.empty()) fold(stack.back(), result, done.node != none);
        }
    }
    return true;
}

std::size_t ReadyLevels::countPlanned(std::size_t threads) const {
    const Platform::WorkPlan plan = Platform::WorkPlan::of(level_.size(), 1 << 16, threads);
    std::vector<std::size_t> counts(plan.pieces, 0);
    Platform::splitWork(plan, [&](std::size_t, std::size_t index, std::size_t begin, std::size_t end) {
        std::size_t count = 0;
        for (std::size_t i = begin; i < end; ++i) count += level_[i] < kMaxLevel;
        counts[index] = count;
    });
    std::size_t count = 0;
    for (const std::size_t c : counts) count += c;
    return count;
}

}  // namespace DiduzCore
