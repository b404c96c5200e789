// Dirty marking, propagation to dependents and the pending-work queries.

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <span>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Detail/FormulaCells.hpp"

namespace DiduzCore {

Formula* CalcEngine::formulaAt(std::int64_t sheet, std::int64_t row, std::int64_t col) const {
    const auto& sheets = workbook_->sheets;
    if (sheet < 0 || sheet >= static_cast<std::int64_t>(sheets.size())) return nullptr;
    return sheets[static_cast<std::size_t>(sheet)]->cells().formulaAt(row, col);
}

Formula* CalcEngine::formulaAt(std::uint64_t key) const {
    return formulaAt(CellKey::sheet(key), CellKey::row(key), CellKey::col(key));
}

void CalcEngine::propagate(std::int64_t sheet, std::int64_t row, std::int64_t col) {
    std::vector<std::uint64_t> work;
    std::vector<std::uint64_t> deps;
    work.push_back(CellKey::make(sheet, row, col));
    while (!work.empty()) {
        const std::uint64_t k = work.back();
        work.pop_back();
        deps.clear();
        graph_.dependents(CellKey::sheet(k), CellKey::row(k), CellKey::col(k), deps);
        for (std::uint64_t d : deps) {
            Formula* f = formulaAt(d);
            if (!f || f->state != FormulaState::clean) continue;
            dirty_.mark(*f, d);
            work.push_back(d);
        }
    }
}

namespace {

// Turns every clean formula of the large stores `sheets` dirty and books them in `dirty`, in the stores'
// order, on the pool's threads, all stores at once: each piece of every store writes the keys it turned
// straight into the dirty list, where the counts of the pieces before it put them, a formula it does not
// turn leaving a gap, and the gaps are closed afterwards.
void markLargeStores(const std::vector<SheetPtr>& all, std::span<const std::size_t> sheets, DirtySet& dirty) {
    const FormulaCells::StorePieces cut =
        FormulaCells::piecesOf(sheets.size(), [&](std::size_t k) -> const CellStore& { return all[sheets[k]]->cells(); });
    const std::vector<FormulaCells::Piece>& pieces = cut.pieces;
    const auto storeOf = [&](std::size_t p) -> const CellStore& { return all[sheets[cut.storeOf[p]]]->cells(); };
    // The walks wait on the records, one cache miss each: they take every processor.
    constexpr std::size_t threads = 64;
    const std::vector<std::size_t> at = FormulaCells::starts(pieces, storeOf, threads);
    constexpr std::uint64_t gap = ~std::uint64_t{0};
    std::atomic<bool> gaps{false};
    dirty.addMarkedInPlace(at.back(), [&](std::uint64_t* room) {
        Platform::splitWork(Platform::WorkPlan::of(pieces.size(), 1, threads), [&](std::size_t, std::size_t,
                                                                                  std::size_t begin, std::size_t end) {
            for (std::size_t p = begin; p < end; ++p) {
                std::uint64_t* next = room + at[p];
                const auto sheet = static_cast<std::int64_t>(sheets[cut.storeOf[p]]);
                FormulaCells::forEach<true>(storeOf(p), pieces[p], [&](std::int64_t row, std::int64_t col, Formula& f) {
                    if (f.state != FormulaState::clean) {
                        *next++ = gap;
                        gaps.store(true, std::memory_order_relaxed);
                        return;
                    }
                    f.state = FormulaState::dirty;
                    *next++ = CellKey::make(sheet, row, col);
                });
            }
        });
        if (!gaps.load(std::memory_order_relaxed)) return at.back();
        return static_cast<std::size_t>(std::remove(room, room + at.back(), gap) - room);
    });
}

}  // namespace

// The records lie wherever their loader put them, one cache miss each. Large stores next to each other
// are cut into pieces (FormulaCells) whose records are marked on the pool's threads, all those stores at
// once, each piece listing the keys it marked; the set books them in the stores' order and each store's
// pieces in order, which gives the list forEachFormula's order. A small store is gathered a run at a time
// and marked with the records a few places ahead already fetched. The dirty list is sized for every
// formula first, so that it is not regrown and copied on the way.
void CalcEngine::markAllDirty() {
    PreemptingLockGuard guard(exclusive_);
    const auto& sheets = workbook_->sheets;
    std::vector<std::int64_t> counts;
    std::size_t formulas = 0;
    for (const auto& sheet : sheets) {
        counts.push_back(sheet->cells().formulaCount());
        formulas += static_cast<std::size_t>(counts.back());
    }
    dirty_.reserve(dirty_.list().size() + formulas);
    constexpr std::size_t run = 1024, ahead = 16;
    std::vector<std::pair<std::uint64_t, Formula*>> gathered;
    const auto markGathered = [&] {
        for (std::size_t i = 0; i < gathered.size(); ++i) {
            if (i + ahead < gathered.size()) __builtin_prefetch(gathered[i + ahead].second, 1);
            dirty_.mark(*gathered[i].second, gathered[i].first);
        }
        gathered.clear();
    };
    std::vector<std::size_t> large;  // the large stores since the last small one
    for (std::size_t s = 0; s <= sheets.size(); ++s) {
        if (s < sheets.size() && static_cast<std::size_t>(counts[s]) >= kParallelCollection) {
            large.push_back(s);
            continue;
        }
        if (!large.empty()) markLargeStores(sheets, large, dirty_);
        large.clear();
        if (s == sheets.size()) break;
        const CellStore& cells = sheets[s]->cells();
        const auto sheet = static_cast<std::int64_t>(s);
        gathered.reserve(run);
        cells.forEachFormula([&](std::int64_t row, std::int64_t col, const CellView& v) {
            gathered.emplace_back(CellKey::make(sheet, row, col), v.formula.get());
            if (gathered.size() == run) markGathered();
        });
        markGathered();
    }
}

void CalcEngine::markVolatiles() {
    const auto& volatiles = registered_.volatiles();
    if (volatiles.empty()) return;
    const std::vector<std::uint64_t> keys(volatiles.begin(), volatiles.end());
    for (std::uint64_t k : keys) {
        Formula* f = formulaAt(k);
        if (!f || f->state != FormulaState::clean) continue;
        dirty_.mark(*f, k);
        propagate(CellKey::sheet(k), CellKey::row(k), CellKey::col(k));
    }
}

void CalcEngine::markVisibilityDependents() {
    const std::vector<std::uint64_t> keys(registered_.visibility().begin(), registered_.visibility().end());
    for (std::uint64_t k : keys) {
        Formula* f = formulaAt(k);
        if (!f || f->state != FormulaState::clean) continue;
        dirty_.mark(*f, k);
        propagate(CellKey::sheet(k), CellKey::row(k), CellKey::col(k));
    }
}

void CalcEngine::refreshTableDependents() {
    if (registered_.tables().empty()) return;
    const std::vector<std::uint64_t> keys(registered_.tables().begin(), registered_.tables().end());
    for (std::uint64_t k : keys) {
        const std::int64_t sheet = CellKey::sheet(k), row = CellKey::row(k), col = CellKey::col(k);
        Formula* f = formulaAt(sheet, row, col);
        if (!f) continue;
        removeEdges(f->precedents, k);
        Precedents p = collectPrecedents(f->expr(), sheet, CellRef(row, col));
        addEdges(p.areas, k);
        {
            std::lock_guard guard(lock_);
            f->precedents = std::move(p.areas);
        }
        registered_.setUsesNames(k, p.usesNames);
        if (p.isVolatile != f->isVolatile) {
            f->isVolatile = p.isVolatile;
            registered_.setVolatile(k, p.isVolatile);
        }
        dirty_.mark(*f, k);
        propagate(sheet, row, col);
    }
}

void CalcEngine::scheduleAnchor(std::uint64_t key) {
    Formula* f = formulaAt(key);
    if (!f) return;
    dirty_.mark(*f, key);
    propagate(CellKey::sheet(key), CellKey::row(key), CellKey::col(key));
}

bool CalcEngine::hasPendingWork() {
    return pendingCount() > 0 || !registered_.volatiles().empty();
}

std::int64_t CalcEngine::pendingCount() {
    std::lock_guard guard(lock_);
    if (!pass_.running() || exclusive_.isOwnedByCaller()) return pendingDirty();
    return pass_.publishedPending();
}

std::uint64_t CalcEngine::generation() {
    std::lock_guard guard(lock_);
    return pass_.generation();
}

bool CalcEngine::isRecalculating() {
    std::lock_guard guard(lock_);
    return pass_.running();
}

std::int64_t CalcEngine::pendingCost(std::int64_t limit) {
    if (pendingDirty() >= limit) return limit;
    const auto& sheets = workbook_->sheets;
    const auto sheetCount = static_cast<std::int64_t>(sheets.size());
    std::int64_t cost = 0;
    auto add = [&](std::int64_t n) {
        if (n <= 0) return;
        cost = (n >= limit - cost) ? limit : cost + n;
    };
    auto costOf = [&](const Formula& f) {
        add(1);
        for (const AreaRef& a : f.precedents) {
            if (cost >= limit) return;
            if (a.sheet < 0 || a.sheet >= sheetCount) continue;
            const CellStore& store = sheets[static_cast<std::size_t>(a.sheet)]->cells();
            const std::int64_t rows = std::min(a.range.r1, store.maxRow()) - a.range.r0 + 1;
            const std::int64_t cols = std::min(a.range.c1, store.maxCol()) - a.range.c0 + 1;
            if (rows <= 0 || cols <= 0) continue;
            // rows and cols are below 2^21 and 2^15, so the product cannot overflow
            add(rows * cols);
        }
    };
    for (std::uint64_t k : dirty_.list()) {
        const Formula* f = formulaAt(k);
        if (!f || f->state == FormulaState::clean) continue;
        costOf(*f);
        if (cost >= limit) return limit;
    }
    for (std::uint64_t k : registered_.volatiles()) {
        const Formula* f = formulaAt(k);
        if (!f || f->state != FormulaState::clean) continue;
        costOf(*f);
        if (cost >= limit) return limit;
    }
    return cost;
}

}  // namespace DiduzCore
