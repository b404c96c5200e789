// Engine construction, the graph rebuild, formula registration and precedent collection.

#include "DiduzCore/Engine/CalcEngine.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "DiduzCore/Engine/Detail/FormulaCells.hpp"
#include "DiduzCore/Engine/Evaluator.hpp"
#include "DiduzCore/Model/DefinedNameLookup.hpp"
#include "Platform/Dispatch/ParallelLoop.hpp"

namespace DiduzCore {

namespace {

constexpr std::int64_t maxNameExpansion = 15;
// The build's loops take up to 16 threads. The collection mostly waits on the records and trees it reads,
// and on 15 processors the graph of 1,200,000 formulas was built in 82-88 ms on 15 threads against
// 102-123 ms on 8. The records' lists of precedents and the graph's longer lists of dependents are
// allocated by the threads that make them, so on more threads they spread over more allocator arenas:
// the peak of a whole run was 728-731k KB against 724-743k KB on 8 threads.
constexpr std::size_t kRegistrationThreads = 16;

Platform::Instant nowInstant() {
    return std::chrono::time_point_cast<std::chrono::duration<double>>(std::chrono::system_clock::now());
}

// A rectangle of a reference node, whole columns and rows spanning the grid.
RangeRef rangeOf(const RangeExpr& r) {
    RangeRef rr = r.rangeRef();
    if (r.kind == RangeKind::columns) {
        rr.r0 = 0;
        rr.r1 = Limits::maxRows - 1;
    } else if (r.kind == RangeKind::rows) {
        rr.c0 = 0;
        rr.c1 = Limits::maxCols - 1;
    }
    return rr;
}

}  // namespace

CalcEngine::CalcEngine(WorkbookPtr workbook, std::shared_ptr<FunctionRegistry> registry,
                       bool trustCachedValues)
    : workbook_(std::move(workbook)), registry_(std::move(registry)) {
    scratch_ = std::make_unique<EvalContext>(workbook_, registry_, 0, CellRef(0, 0), nowInstant());
    rebuildGraph(trustCachedValues);
    unpublished_ = false;
}

CalcEngine::~CalcEngine() = default;

void CalcEngine::addEdges(const std::vector<AreaRef>& areas, std::uint64_t key) {
    for (const AreaRef& a : areas) graph_.add(a, key);
}

void CalcEngine::removeEdges(const std::vector<AreaRef>& areas, std::uint64_t key) {
    for (const AreaRef& a : areas) graph_.remove(a, key);
}

std::int64_t CalcEngine::resetRegistration() {
    dirty_.reset(workbook_->sheets.size());
    const std::int64_t previous = registered_.reset();
    {
        std::lock_guard lk(lock_);
        spills_.clear();
    }
    scratch_ = std::make_unique<EvalContext>(workbook_, registry_, 0, CellRef(0, 0), nowInstant());
    return previous;
}

void CalcEngine::rebuildGraph(bool trustCachedValues) {
    PreemptingLockGuard guard(exclusive_);
    graph_.clear();
    const auto previousCount = static_cast<std::size_t>(std::max<std::int64_t>(resetRegistration(), 0));

    std::vector<std::int64_t> formulaCounts;
    std::size_t formulas = 0;
    for (const auto& sheet : workbook_->sheets) {
        formulaCounts.push_back(sheet->cells().formulaCount());
        formulas += static_cast<std::size_t>(formulaCounts.back());
    }
    // Every formula goes on the dirty list: sized once for all of them (the count before the rebuild is 0
    // when the engine is made), so that the list is not regrown and copied on the way.
    if (!trustCachedValues) dirty_.reserve(std::max(previousCount, formulas));
    std::vector<GraphEntry> entries;
    // The precedents of the sheets that registered in batches since the last sheet that registered one
    // formula after the other (whose own go straight into the graph, after these).
    PendingEdges pending;
    // Large sheets next to each other register together, up to kLargeGroup formulas at a time.
    std::vector<std::size_t> large;
    std::size_t largeFormulas = 0;
    const auto registerLarge = [&] {
        if (!large.empty()) registerLargeSheets(large, !trustCachedValues, pending);
        large.clear();
        largeFormulas = 0;
    };
    for (std::size_t s = 0; s < workbook_->sheets.size(); ++s) {
        const CellStore& cells = workbook_->sheets[s]->cells();
        const auto sheet = static_cast<std::int64_t>(s);
        const auto count = static_cast<std::size_t>(formulaCounts[s]);
        if (count >= kParallelCollection) {
            if (largeFormulas > 0 && largeFormulas + count > kLargeGroup) registerLarge();
            large.push_back(s);
            largeFormulas += count;
            continue;
        }
        registerLarge();
        if (count > 0) addPending(pending);
        entries.clear();
        entries.reserve(count);
        cells.forEachFormula([&](std::int64_t row, std::int64_t col, const CellView& v) {
            entries.push_back(GraphEntry::of(row, col, v.formula.get()));
        });
        // The records and trees lie wherever their loader put them: they are fetched a few formulas
        // ahead (the record first, its expression once the record is there).
        constexpr std::size_t recordsAhead = 16, treesAhead = 8;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (i + recordsAhead < entries.size()) __builtin_prefetch(entries[i + recordsAhead].formula);
            if (i + treesAhead < entries.size()) entries[i + treesAhead].formula->prefetchExpr();
            const GraphEntry& e = entries[i];
            registerRecord(*e.formula, CellKey::make(sheet, e.row, e.col), !trustCachedValues,
                           collectPrecedents(e.formula->expr(), sheet, CellRef(e.row, e.col)));
            noteSpill(e, sheet);
        }
    }
    registerLarge();
    addPending(pending);
}

// The formulas of the large sheets `sheets` (in order), gathered on the pool's threads, all those sheets
// at once, and registered in batches.
void CalcEngine::registerLargeSheets(const std::vector<std::size_t>& sheets, bool markDirty,
                                     PendingEdges& pending) {
    const auto storeAt = [&](std::size_t k) -> const CellStore& { return workbook_->sheets[sheets[k]]->cells(); };
    const FormulaCells::StorePieces cut = FormulaCells::piecesOf(sheets.size(), storeAt);
    const auto [found, at] = FormulaCells::gather<GraphEntry>(
        cut.pieces, [&](std::size_t p) -> const CellStore& { return storeAt(cut.storeOf[p]); },
        [](std::int64_t row, std::int64_t col, Formula& f) { return GraphEntry::of(row, col, &f); },
        kRegistrationThreads);
    std::vector<SheetSpan> spans;
    for (std::size_t k = 0; k < sheets.size(); ++k)
        spans.push_back({static_cast<std::int64_t>(sheets[k]), at[cut.first[k + 1]]});
    registerInBatches(std::span<const GraphEntry>(found.get(), at.back()), spans, markDirty, pending);
}

// The table of single cells is sized once for all the batches' cells: a workbook of 20 sheets of 60,000
// formulas grew it five times as its sheets registered one after the other, which took 48 ms of its 210 ms
// build (and a guess from each sheet's first formulas counted again the cells an earlier sheet had
// entered). Adding its range precedents one after the other took 35 ms; each sheet's ranges go into a table
// of their own, so the sheets are filled at once. The storage of the single cells is unmapped on a thread
// of its own while the ranges are added (the kernel frees a mapping's pages one after the other: 5 ms for
// the 38 MB of 1,200,000 formulas).
void CalcEngine::addPending(PendingEdges& pending) {
    std::jthread unmapping;
    if (!pending.singles.empty()) {
        std::size_t n = 0;
        for (const CellKeyTable::Batch& batch : pending.singles)
            for (const auto& piece : batch) n += piece.size();
        graph_.addSingleBatches(pending.singles, Platform::WorkPlan::of(n, 4096, kRegistrationThreads).threads);
        pending.singles.clear();
        pending.overflow.clear();
        if (n >= kParallelCollection && !pending.ranges.empty()) {
            try {
                unmapping = std::jthread([storage = std::move(pending.storage)]() mutable { storage.clear(); });
            } catch (const std::system_error&) {  // no thread to be had: unmapped here
            }
        }
        pending.storage.clear();
    }
    if (pending.ranges.empty()) return;
    graph_.addRanges(pending.ranges, kRegistrationThreads);
    pending.ranges.clear();
}

void CalcEngine::noteSpill(const GraphEntry& e, std::int64_t sheet) {
    if (!e.formula->spill) return;
    std::lock_guard lk(lock_);
    setSpill(CellKey::make(sheet, e.row, e.col), e.formula->spill);
}

// A batch of formulas is registered in four steps, each over the whole batch:
// - the precedents are collected on the pool's threads, each with an evaluation context of its own (the
//   walk only reads the trees, the workbook and the registry, and caches what it looks up in that
//   context); each piece of the batch lists its one-cell precedents as it goes, in order;
// - on this thread: the batch's one-cell precedents, and the range precedents the pieces listed in order
//   (which point into the records' lists of precedents), onto `pending`, which rebuildGraph adds to the
//   graph before anything else changes a record or the graph; then for the few formulas that need it the
//   registration sets and spills;
// - the records take their precedents and state on the pool's threads, under the value lock, which
//   readers then wait for about as long as for one evaluation of a few thousand formulas (while the engine
//   is being made, in the first step).
// Each step costs a wake-up of the pool's threads, which makes small batches slow (16,384 formulas took half
// as long again for 300,000 formulas); the batch's lists of precedents live while it registers, which makes
// large ones raise the process's peak (65,536 formulas added 4 MB to the 500,000 of a CSV workbook's run).
// While the engine is being made the records take their precedents as they are collected, so no list
// lives beyond its formula and the batch is the whole of `entries` (a group of large sheets): 20 sheets of
// 60,000 formulas registered in 53-64 ms in batches of 32,768 of one sheet, in 44-50 ms in groups of
// four sheets, the threads waiting less between batches and this thread copying no list of ranges.
// The graph, the sets and the dirty list end up as registering one formula after the other leaves them.
void CalcEngine::registerInBatches(std::span<const GraphEntry> entries, std::span<const SheetSpan> sheets,
                                   bool markDirty, PendingEdges& pending) {
    const std::size_t batch = unpublished_ ? std::max<std::size_t>(entries.size(), 1) : 32768;
    const Platform::Instant now = nowInstant();
    std::vector<std::unique_ptr<EvalContext>> contexts;
    // The registry's lock would be taken for every call of every formula by every thread at once.
    std::vector<FunctionMemo> memos;
    std::vector<Precedents> collected(unpublished_ ? 0 : std::min(batch, entries.size()));
    // Per formula of the batch: what it needs registered beyond its precedents (kUses... bits).
    std::vector<std::uint8_t> more(std::min(batch, entries.size()));
    std::vector<std::vector<RangeEntry>> ranges;
    std::vector<std::uint64_t> keys;
    for (std::size_t first = 0; first < entries.size(); first += batch) {
        const std::size_t n = std::min(batch, entries.size() - first);
        const GraphEntry* const at = entries.data() + first;
        Platform::WorkPlan plan = Platform::WorkPlan::of(n, 1024, kRegistrationThreads);
        // Pieces of a few thousand formulas, so that a thread held back leaves little for the others.
        if (plan.threads > 1) plan.pieces = std::max(plan.pieces, std::min<std::size_t>(n / 2048, 4096));
        if (contexts.size() < plan.threads) contexts.resize(plan.threads);
        if (memos.size() < plan.threads) memos.resize(plan.threads);
        for (auto& c : contexts)
            if (!c) c = std::make_unique<EvalContext>(workbook_, registry_, sheets.front().sheet, CellRef(0, 0), now);
        // Room for two cells and two ranges per formula taken on this thread (see
        // CellKeyTable::appendInRuns); a piece that reads more lists the rest of its cells apart, and grows
        // its list of ranges.
        CellKeyTable::Append* const room = pending.storage.take(2 * n);
        std::vector<std::vector<CellKeyTable::Append>> beyond(plan.pieces);
        CellKeyTable::Batch singles(2 * plan.pieces);
        ranges.resize(plan.pieces);
        // While the engine is being made no reader can wait for its value lock, so the records take their
        // precedents and state as they are collected, under the lock all along, instead of in a walk of
        // their own over the batch (records the collection has just read, fetched again: 9-10 ms of a
        // 130 ms build of 1,200,000 formulas on 15 processors).
        std::unique_lock heldForRecords(lock_, std::defer_lock);
        if (unpublished_) heldForRecords.lock();
        Platform::splitWork(plan, [&](std::size_t thread, std::size_t part, std::size_t begin,
                                      std::size_t end) {
            EvalContext& ctx = *contexts[thread];
            // Filled here and handed over at the end: the lists of neighbouring pieces share cache lines.
            CellKeyTable::Append* cells = room + 2 * begin;
            CellKeyTable::Append* const cellsEnd = room + 2 * end;
            std::vector<CellKeyTable::Append> moreCells;
            std::vector<RangeEntry> areas;
            std::size_t span = 0;
            for (std::size_t i = begin; i < end; ++i) {
                const GraphEntry& e = at[i];
                const std::int64_t sheet = SheetSpan::of(sheets, span, first + i);
                // The records and trees lie wherever their loader put them (see rebuildGraph).
                if (i + 16 < end) __builtin_prefetch(at[i + 16].formula);
                if (i + 8 < end) at[i + 8].formula->prefetchExpr();
                Precedents held;
                Precedents& p = heldForRecords ? held : collected[i];
                p = collectIn(ctx, e.formula->expr(), sheet, CellRef(e.row, e.col), &memos[thread]);
                const std::uint64_t key = CellKey::make(sheet, e.row, e.col);
                if (heldForRecords) takeCollected(*e.formula, p, markDirty);
                const std::vector<AreaRef>& areasRead = heldForRecords ? e.formula->precedents : p.areas;
                for (const AreaRef& a : areasRead) {
                    if (a.range.r0 == a.range.r1 && a.range.c0 == a.range.c1) {
                        const CellKeyTable::Append cell{CellKey::make(a.sheet, a.range.r0, a.range.c0), key};
                        if (cells != cellsEnd) {
                            ::new (cells++) CellKeyTable::Append(cell);
                        } else {
                            moreCells.push_back(cell);
                        }
                    } else {
                        areas.push_back({&a, key});
                    }
                }
                more[i] = static_cast<std::uint8_t>((p.isVolatile ? kUsesVolatile : 0) |
                                                    (p.usesVisibility ? kUsesVisibility : 0) |
                                                    (p.usesTables ? kUsesTables : 0) | (p.usesNames ? kUsesNames : 0) |
                                                    (e.formula->spill ? kUsesSpill : 0));
            }
            singles[2 * part] = CellKeyTable::Piece(room + 2 * begin, cells);
            beyond[part] = std::move(moreCells);
            ranges[part] = std::move(areas);
        });
        for (std::size_t part = 0; part < plan.pieces; ++part) {
            if (beyond[part].empty()) continue;
            singles[2 * part + 1] = beyond[part];
            pending.overflow.push_back(std::move(beyond[part]));
        }
        pending.singles.push_back(std::move(singles));
        for (std::vector<RangeEntry>& piece : ranges)
            if (!piece.empty()) pending.ranges.push_back(std::move(piece));
        if (heldForRecords) heldForRecords.unlock();
        registerTheRest(std::span<const GraphEntry>(at, n), first, sheets, more);
        if (!unpublished_) {
            std::lock_guard lk(lock_);
            Platform::splitWork(plan, [&](std::size_t, std::size_t, std::size_t begin, std::size_t end) {
                for (std::size_t i = begin; i < end; ++i) {
                    if (i + 16 < end) __builtin_prefetch(at[i + 16].formula, 1);
                    takeCollected(*at[i].formula, collected[i], markDirty);
                }
            });
        }
        if (markDirty) {
            keys.clear();
            std::size_t span = 0;
            for (std::size_t i = 0; i < n; ++i)
                keys.push_back(CellKey::make(SheetSpan::of(sheets, span, first + i), at[i].row, at[i].col));
            dirty_.addMarked(keys);
        }
    }
}

// What registerRecordHeld does beyond the graph and the record, for the formulas of a batch that `more`
// marks (the batch begins at `first` of the entries `sheets` cover); the others are only counted.
void CalcEngine::registerTheRest(std::span<const GraphEntry> entries, std::size_t first,
                                 std::span<const SheetSpan> sheets, const std::vector<std::uint8_t>& more) {
    std::int64_t plain = 0;
    std::size_t span = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Most formulas need nothing more: eight of them are passed over at a time.
        if (i % 8 == 0 && i + 8 <= entries.size()) {
            std::uint64_t word;
            std::memcpy(&word, more.data() + i, sizeof word);
            if (word == 0) {
                plain += 8;
                i += 7;
                continue;
            }
        }
        if (!more[i]) {
            ++plain;
            continue;
        }
        const std::int64_t sheet = SheetSpan::of(sheets, span, first + i);
        const GraphEntry& e = entries[i];
        const std::uint64_t key = CellKey::make(sheet, e.row, e.col);
        const std::uint8_t uses = more[i];
        registered_.add(key, RegistrationSets::Uses{.isVolatile = (uses & kUsesVolatile) != 0,
                                                    .usesVisibility = (uses & kUsesVisibility) != 0,
                                                    .usesTables = (uses & kUsesTables) != 0,
                                                    .usesNames = (uses & kUsesNames) != 0});
        noteSpill(e, sheet);
    }
    registered_.addPlain(plain);
}

// A batch's record takes its collected precedents (their storage, to which the batch's lists of ranges
// point, moves with them) and state; the caller holds the value lock.
void CalcEngine::takeCollected(Formula& formula, Precedents& collected, bool markDirty) {
    formula.precedents = std::move(collected.areas);
    formula.isVolatile = collected.isVolatile;
    formula.usesVisibility = collected.usesVisibility;
    formula.state = markDirty ? FormulaState::dirty : FormulaState::clean;
}

void CalcEngine::registerFormula(const FormulaPtr& formula, std::int64_t sheet, std::int64_t row,
                                 std::int64_t col, bool markDirty) {
    registerRecord(*formula, CellKey::make(sheet, row, col), markDirty,
                   collectPrecedents(formula->expr(), sheet, CellRef(row, col)));
}

void CalcEngine::registerCollected(const FormulaPtr& formula, std::int64_t sheet, std::int64_t row,
                                   std::int64_t col, bool markDirty, Precedents p) {
    registerRecord(*formula, CellKey::make(sheet, row, col), markDirty, std::move(p));
}

void CalcEngine::registerRecord(Formula& formula, std::uint64_t key, bool markDirty, Precedents p) {
    std::lock_guard lk(lock_);
    registerRecordHeld(formula, key, markDirty, std::move(p));
}

// Readers read the record's fields under the value lock, which the caller holds; the graph, the sets and
// the dirty list belong to the writer.
void CalcEngine::registerRecordHeld(Formula& formula, std::uint64_t key, bool markDirty, Precedents p) {
    addEdges(p.areas, key);
    formula.precedents = std::move(p.areas);
    formula.isVolatile = p.isVolatile;
    formula.usesVisibility = p.usesVisibility;
    registered_.add(key, RegistrationSets::Uses{.isVolatile = p.isVolatile,
                                                .usesVisibility = p.usesVisibility,
                                                .usesTables = p.usesTables,
                                                .usesNames = p.usesNames});
    formula.state = FormulaState::clean;
    if (markDirty) dirty_.mark(formula, key);
}

void CalcEngine::unregisterFormula(const FormulaPtr& formula, std::int64_t sheet, std::int64_t row,
                                   std::int64_t col) {
    const std::uint64_t k = CellKey::make(sheet, row, col);
    removeEdges(formula->precedents, k);
    {
        std::lock_guard lk(lock_);
        formula->precedents.clear();
    }
    registered_.remove(k);
    if (formula->state != FormulaState::clean) settle(sheet, col);
    formula->state = FormulaState::clean;
    if (!formula->spill && !spills_.isBlocked(k)) return;
    removeSpillOf(*formula, k);
}

// ---- precedent collection ----

namespace {

struct Collector {
    EvalContext& ctx;
    Workbook& wb;
    FunctionRegistry& registry;
    std::int64_t sheet;
    CalcEngine::Precedents out;
    std::unordered_set<AreaRef> seen;  // filled once the list grows long
    bool usesVisibility = false;       // a SUBTOTAL or AGGREGATE call in the formula's own tree
    CalcEngine::FunctionMemo* memo = nullptr;

    // Whether a function of that name is registered, and then whether it is volatile. With a memo the
    // registry (and its lock) is asked once per name.
    std::optional<bool> function(const std::string& name) {
        if (memo)
            if (auto it = memo->find(name); it != memo->end()) return it->second;
        std::optional<bool> volatility;
        if (auto spec = registry.lookup(name)) volatility = spec->isVolatile;
        if (memo) memo->emplace(name, volatility);
        return volatility;
    }

    using Extent = std::optional<std::vector<AreaRef>>;

    void add(const AreaRef& a) {
        constexpr std::size_t linearLimit = 16;
        if (out.areas.size() < linearLimit) {
            if (std::find(out.areas.begin(), out.areas.end(), a) == out.areas.end()) out.areas.push_back(a);
            return;
        }
        if (seen.empty()) seen.insert(out.areas.begin(), out.areas.end());
        if (seen.insert(a).second) out.areas.push_back(a);
    }

    std::optional<std::int64_t> sheetOf(const std::optional<std::string>& name) {
        auto r = ctx.sheetIndex(name);
        if (!r) return std::nullopt;
        return *r;
    }

    std::optional<std::int64_t> sheetID(std::int64_t index) const {
        if (index < 0 || index >= static_cast<std::int64_t>(wb.sheets.size())) return std::nullopt;
        return wb.sheets[static_cast<std::size_t>(index)]->id();
    }

    // The parsed formula of the defined name `name` as seen from sheet `index`, if it exists and parses.
    // `found` tells whether a defined name exists at all.
    std::optional<Expr> definedExpr(std::string_view name, std::int64_t index, bool& found) {
        found = false;
        const DefinedName* dn = findDefinedName(wb, name, sheetID(index));
        if (!dn) return std::nullopt;
        found = true;
        auto parsed = ctx.parsedName(*dn);
        if (!parsed) return std::nullopt;
        return *parsed;
    }

    Extent extent(const Expr& e, std::int64_t depth) {
        switch (e.kind()) {
            case Expr::Kind::cell: {
                const auto& c = e.as<Expr::Cell>();
                auto s = sheetOf(c.sheet);
                if (!s) return std::vector<AreaRef>{};
                return std::vector<AreaRef>{
                    AreaRef(*s, RangeRef(c.addr.row, c.addr.col, c.addr.row, c.addr.col))};
            }
            case Expr::Kind::range: {
                const auto& r = e.as<Expr::Range>().range;
                auto s = sheetOf(r.sheet);
                if (!s) return std::vector<AreaRef>{};
                return std::vector<AreaRef>{AreaRef(*s, rangeOf(r))};
            }
            case Expr::Kind::name: {
                const auto& n = e.as<Expr::Name>();
                if (depth > maxNameExpansion) return std::nullopt;
                auto s = sheetOf(n.sheet);
                if (!s) return std::nullopt;
                bool found = false;
                auto parsed = definedExpr(n.name, *s, found);
                if (found) {
                    if (!parsed) return std::vector<AreaRef>{};
                    return extent(*parsed, depth + 1);
                }
                if (auto t = wb.table(n.name))
                    if (auto data = t->table.dataRange())
                        return std::vector<AreaRef>{AreaRef(t->sheet, *data)};
                return std::vector<AreaRef>{};
            }
            case Expr::Kind::structured: {
                auto a = ctx.resolveStructured(e.as<Expr::Structured>().ref);
                if (!a) return std::vector<AreaRef>{};
                return std::vector<AreaRef>{*a};
            }
            case Expr::Kind::binary: {
                const auto& b = e.as<Expr::Binary>();
                if (b.op != BinOp::range) return std::vector<AreaRef>{};
                auto l = extent(b.lhs, depth);
                if (!l) return std::nullopt;
                auto r = extent(b.rhs, depth);
                if (!r) return std::nullopt;
                l->insert(l->end(), r->begin(), r->end());
                return l;
            }
            case Expr::Kind::call: {
                const auto& c = e.as<Expr::Call>();
                if (c.name == "INDEX") {
                    if (c.args.empty()) return std::nullopt;
                    return extent(c.args.front(), depth);
                }
                if (c.name == "IF" || c.name == "IFERROR" || c.name == "IFNA" || c.name == "IFS" ||
                    c.name == "CHOOSE" || c.name == "SWITCH" || c.name == "XLOOKUP") {
                    std::vector<AreaRef> all;
                    for (const Expr& a : c.args) {
                        auto x = extent(a, depth);
                        if (!x) return std::nullopt;
                        all.insert(all.end(), x->begin(), x->end());
                    }
                    return all;
                }
                return std::nullopt;
            }
            case Expr::Kind::invoke:
            case Expr::Kind::spill:
                return std::nullopt;
            case Expr::Kind::implicit:
                return extent(e.as<Expr::Implicit>().operand, depth);
            case Expr::Kind::paren:
                return extent(e.as<Expr::Paren>().operand, depth);
            default:
                return std::vector<AreaRef>{};
        }
    }

    // The range operator: the bounding rectangle per sheet of both operands.
    void rangeOperator(const Expr::Binary& b, std::int64_t depth) {
        auto l = extent(b.lhs, depth);
        auto r = l ? extent(b.rhs, depth) : std::nullopt;
        if (!l || !r) {
            out.isVolatile = true;
            return;
        }
        std::map<std::int64_t, RangeRef> bySheet;
        for (const auto* list : {&*l, &*r}) {
            for (const AreaRef& a : *list) {
                auto [it, inserted] = bySheet.try_emplace(a.sheet, a.range);
                if (!inserted) it->second = it->second.unionWith(a.range);
            }
        }
        for (const auto& [s, rr] : bySheet) add(AreaRef(s, rr));
    }

    // Conditional sums whose sum range is re-anchored to the size of the criteria range read that
    // re-anchored rectangle, which can reach beyond the sum range as written.
    void reanchoredSumRange(const Expr::Call& c, std::int64_t depth) {
        if (c.args.size() < 3) return;
        if (c.name != "SUMIF" && c.name != "AVERAGEIF") return;
        auto criteria = extent(c.args[0], depth);
        auto sum = extent(c.args[2], depth);
        if (!criteria || !sum || criteria->size() != 1 || sum->size() != 1) return;
        const RangeRef& cr = criteria->front().range;
        const RangeRef& sr = sum->front().range;
        const std::int64_t r1 = std::min(sr.r0 + cr.rows() - 1, Limits::maxRows - 1);
        const std::int64_t c1 = std::min(sr.c0 + cr.cols() - 1, Limits::maxCols - 1);
        add(AreaRef(sum->front().sheet, RangeRef(sr.r0, sr.c0, r1, c1)));
    }

    // Pushes the operands of a node so that they pop in order. The tree is immutable and outlives the
    // walk, so the stack holds plain pointers into it.
    static void pushOperands(const Expr& e, std::int64_t depth,
                             std::vector<std::pair<const Expr*, std::int64_t>>& stack) {
        auto push = [&](const Expr& x) { stack.emplace_back(&x, depth); };
        auto pushList = [&](const std::vector<Expr>& list) {
            for (auto it = list.rbegin(); it != list.rend(); ++it) push(*it);
        };
        switch (e.kind()) {
            case Expr::Kind::array: {
                const auto& rows = e.as<Expr::Array>().rows;
                for (auto r = rows.rbegin(); r != rows.rend(); ++r) pushList(*r);
                break;
            }
            case Expr::Kind::unary:
                push(e.as<Expr::Unary>().operand);
                break;
            case Expr::Kind::percent:
                push(e.as<Expr::Percent>().operand);
                break;
            case Expr::Kind::implicit:
                push(e.as<Expr::Implicit>().operand);
                break;
            case Expr::Kind::spill:
                push(e.as<Expr::Spill>().operand);
                break;
            case Expr::Kind::paren:
                push(e.as<Expr::Paren>().operand);
                break;
            case Expr::Kind::binary: {
                const auto& b = e.as<Expr::Binary>();
                push(b.rhs);
                push(b.lhs);
                break;
            }
            case Expr::Kind::call:
                pushList(e.as<Expr::Call>().args);
                break;
            case Expr::Kind::invoke: {
                const auto& v = e.as<Expr::Invoke>();
                pushList(v.args);
                push(v.callee);
                break;
            }
            default:
                break;
        }
    }

    void visitAll(const Expr& root) {
        // The walk's stack keeps its storage from one formula to the next (the walk does not nest); the list
        // of expansions is made only for formulas that have one.
        thread_local std::vector<std::pair<const Expr*, std::int64_t>> stack;
        stack.clear();
        std::optional<std::deque<Expr>> expansions;  // parsed names, kept alive for the walk
        stack.emplace_back(&root, 0);
        while (!stack.empty()) {
            const auto [e, depth] = stack.back();
            stack.pop_back();
            std::optional<std::pair<Expr, std::int64_t>> expansion;
            visitNode(*e, depth, expansion);
            // After the node come a name's or a stored lambda's expansion, then the node's operands in order.
            pushOperands(*e, depth, stack);
            if (expansion) {
                if (!expansions) expansions.emplace();
                expansions->push_back(std::move(expansion->first));
                stack.emplace_back(&expansions->back(), expansion->second);
            }
        }
    }

    void visitNode(const Expr& e, std::int64_t depth,
                   std::optional<std::pair<Expr, std::int64_t>>& expansion) {
        switch (e.kind()) {
            case Expr::Kind::cell: {
                const auto& c = e.as<Expr::Cell>();
                if (auto s = sheetOf(c.sheet))
                    add(AreaRef(*s, RangeRef(c.addr.row, c.addr.col, c.addr.row, c.addr.col)));
                break;
            }
            case Expr::Kind::range: {
                const auto& r = e.as<Expr::Range>().range;
                if (auto s = sheetOf(r.sheet)) add(AreaRef(*s, rangeOf(r)));
                break;
            }
            case Expr::Kind::name: {
                if (depth > maxNameExpansion) break;
                const auto& n = e.as<Expr::Name>();
                auto s = sheetOf(n.sheet);
                if (!s) break;
                bool found = false;
                auto parsed = definedExpr(n.name, *s, found);
                if (found) out.usesNames = true;
                if (parsed) {
                    expansion.emplace(std::move(*parsed), depth + 1);
                    break;
                }
                out.usesTables = true;
                if (auto t = wb.table(n.name))
                    if (auto data = t->table.dataRange()) add(AreaRef(t->sheet, *data));
                break;
            }
            case Expr::Kind::structured: {
                out.usesTables = true;
                if (auto a = ctx.resolveStructured(e.as<Expr::Structured>().ref)) add(*a);
                break;
            }
            case Expr::Kind::binary: {
                const auto& b = e.as<Expr::Binary>();
                if (b.op == BinOp::range) rangeOperator(b, depth);
                break;
            }
            case Expr::Kind::call: {
                const auto& c = e.as<Expr::Call>();
                if (depth == 0 && (c.name == "SUBTOTAL" || c.name == "AGGREGATE")) usesVisibility = true;
                reanchoredSumRange(c, depth);
                if (const auto volatility = function(c.name)) {
                    if (*volatility) out.isVolatile = true;
                } else if (depth <= maxNameExpansion) {
                    bool found = false;
                    auto parsed = definedExpr(c.name, sheet, found);
                    if (found) out.usesNames = true;
                    if (parsed) expansion.emplace(std::move(*parsed), depth + 1);
                }
                break;
            }
            default:
                break;
        }
    }
};

}  // namespace

CalcEngine::Precedents CalcEngine::collectIn(EvalContext& ctx, const Expr& expr, std::int64_t sheet,
                                             CellRef cell, FunctionMemo* memo) {
    ctx.sheet = sheet;
    ctx.cell = cell;
    // The list is kept by the formula's record for its life, so it gets no spare room: it grows in storage
    // this thread keeps from one formula to the next (the walk does not nest), and is copied out at its
    // size, one allocation per formula.
    thread_local std::vector<AreaRef> scratch;
    scratch.clear();
    Collector c{ctx, *workbook_, *registry_, sheet, {}, {}};
    c.out.areas.swap(scratch);
    c.memo = memo;
    c.visitAll(expr);
    c.out.usesVisibility = c.usesVisibility;
    scratch.swap(c.out.areas);
    c.out.areas.assign(scratch.begin(), scratch.end());
    return std::move(c.out);
}

CalcEngine::Precedents CalcEngine::collectPrecedents(const Expr& expr, std::int64_t sheet, CellRef cell) {
    return collectIn(*scratch_, expr, sheet, cell);
}

std::vector<AreaRef> CalcEngine::precedents(std::int64_t sheet, std::int64_t row, std::int64_t col) {
    std::lock_guard lk(lock_);
    const Formula* f = formulaAt(sheet, row, col);
    if (!f) return {};
    return f->precedents;
}

std::vector<DependentCell> CalcEngine::dependents(std::int64_t sheet, std::int64_t row,
                                                  std::int64_t col) const {
    if (sheet < 0 || row < 0 || col < 0 || row >= Limits::maxRows || col >= Limits::maxCols) return {};
    std::vector<std::uint64_t> keys;
    graph_.dependents(sheet, row, col, keys);
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    std::vector<DependentCell> out;
    out.reserve(keys.size());
    for (std::uint64_t k : keys)
        out.push_back(DependentCell{CellKey::sheet(k), CellRef(CellKey::row(k), CellKey::col(k))});
    return out;
}

}  // namespace DiduzCore
