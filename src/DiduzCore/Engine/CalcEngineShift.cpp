// Moving the graph along with a row or column insertion or deletion instead of rebuilding it, and the check
// that compares the graph with a rebuilt one.

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Evaluator.hpp"
#include "DiduzCore/Model/SplitWork.hpp"

namespace DiduzCore {

namespace {

// How many areas of the list survive the shift.
std::size_t survivors(const GridShift& shift, const std::vector<AreaRef>& areas) {
    std::size_t n = 0;
    for (const AreaRef& a : areas)
        if (shift.mapArea(a)) ++n;
    return n;
}

// Formulas per thread for the decisions of a sheet's registration.
constexpr std::size_t kDecidePerThread = 16384;

bool sameShift(const GridShift& a, const GridShift& b) {
    return a.sheet == b.sheet && a.rows == b.rows && a.insert == b.insert && a.at == b.at &&
           a.count == b.count;
}

}  // namespace

// The graph describes the workbook `before`; the live workbook is `before` with the shift applied (cells
// moved, formulas that read moved cells rewritten, anything else possibly edited as well). The outcome is
// that of rebuildGraph(false) over the live workbook: every formula registered and dirty, in the same order,
// no spill booked except those the live records carry.
//
// After the graph is moved, it holds for each live formula at key y the mapped precedents of the record
// that stood at the key the shift takes to y. A live formula is the same record as that one, and its
// precedents depend on nothing but its expression and its sheet (no names, no tables), keeps its
// precedents; so does a fresh record that the row or column rewrite made from that one with its
// precedents moved along (see rewriteFormulas); so does, when `rewrittenOnly` tells that the two sides
// differ by the row or column edit alone (its undo or redo), any record whose predecessor reads no names
// and no tables: it is that one's rewrite or the record that one was rewritten from, registered last in
// the state it comes back to. Every other formula has its precedents collected afresh.
// Wherever the moved edges differ from the precedents, they are exchanged. Records of `before` that the shift
// takes nowhere lose their edges with the move; if the live workbook lacks a formula for any other record,
// the graph would keep its edges, so the count of matched records is checked and the caller rebuilds when it
// is off.
//
// A shift of no lines (count 0) is the identity: it serves edits that move no cells but may change any of
// them, as long as the sheet list (objects, order and names) is the same on both sides.
//
// The decisions for a large sheet are made on several threads, which only read the records and the
// stores; the graph and the registration are changed on this thread alone.
bool CalcEngine::shiftGraph(const GridShift& shift, const std::vector<CellStore>& before,
                            bool rewrittenOnly) {
    PreemptingLockGuard guard(exclusive_);
    const auto& sheets = workbook_->sheets;
    if (before.size() != sheets.size() || shift.sheet < 0 ||
        shift.sheet >= static_cast<std::int64_t>(sheets.size()) || shift.count < 0)
        return false;
    // A shift of no lines maps everything to itself: the graph stays, only changed records are looked at.
    const bool moves = shift.count > 0;

    // Formulas of `before` that the shift drops: those of the deleted lines, or those an insertion pushes
    // off the grid.
    std::int64_t dropped = 0;
    if (moves) {
        const std::int64_t from = shift.insert ? shift.limit() - shift.count : shift.at;
        const std::int64_t to = shift.insert ? shift.limit() - 1 : shift.at + shift.count - 1;
        const RangeRef band = shift.rows ? RangeRef(from, 0, to, Limits::maxCols - 1)
                                         : RangeRef(0, from, Limits::maxRows - 1, to);
        before[static_cast<std::size_t>(shift.sheet)].forEach(
            band, [&](std::int64_t, std::int64_t, const CellView& v) {
                if (v.formula) ++dropped;
            });
    }
    const std::int64_t expected = registered_.count() - dropped;
    const GridShift back = shift.inverse();

    // Fresh records that come with their precedents, in the order the walk below meets them.
    MovedRecords preset = std::move(movedRecords_);
    movedRecords_ = MovedRecords{};
    if (!moves || !sameShift(preset.shift, shift)) preset.records.clear();
    std::size_t nextPreset = 0;

    if (moves) graph_.shift(shift);
    const std::set<std::uint64_t> oldTables = registered_.takeTables();
    const std::set<std::uint64_t> oldNames = registered_.takeNames();
    const std::int64_t previousCount = resetRegistration();
    dirty_.reserve(static_cast<std::size_t>(std::max<std::int64_t>(previousCount, 0)));

    // What a formula's registration needs besides marking it dirty, decided from the records alone (so
    // that a large sheet's records are read on several threads) before the graph is touched.
    enum class Step : std::uint8_t {
        none,       // the moved edges are the precedents
        ownMoved,   // the same record: exchange its moved precedents for its own
        fromMoved,  // exchange the predecessor's moved precedents for the record's own
        collect,    // collect the precedents afresh and exchange the predecessor's moved ones for them
    };
    struct Entry {
        std::uint64_t key;
        Formula* formula;
        const Formula* preset;  // the predecessor the rewrite moved the precedents from, or null
        const Formula* previous;
        bool presetExact;
        bool contextual;
        Step step;
    };
    std::vector<Entry> entries;
    // Sized once for the largest sheet there can be, so that it is not regrown (and copied) sheet by sheet.
    entries.reserve(static_cast<std::size_t>(std::max<std::int64_t>(previousCount, 0)));
    std::int64_t matched = 0;
    for (std::size_t s = 0; s < sheets.size(); ++s) {
        const auto sheet = static_cast<std::int64_t>(s);
        const CellStore& old = before[s];
        const bool shiftedSheet = sheet == shift.sheet;
        entries.clear();
        sheets[s]->cells().forEachFormula([&](std::int64_t row, std::int64_t col, const CellView& v) {
            Entry e{
                CellKey::make(sheet, row, col), v.formula.get(), nullptr, nullptr, false, false, Step::none};
            if (nextPreset < preset.records.size() && preset.records[nextPreset].first == e.formula) {
                e.preset = preset.records[nextPreset].second;
                e.presetExact = nextPreset < preset.exact.size() && preset.exact[nextPreset] != 0;
                ++nextPreset;
            }
            entries.push_back(e);
        });

        auto decide = [&](Entry& e) {
            // The key the formula's predecessor had, and that predecessor.
            const std::optional<std::uint64_t> was = shiftedSheet ? back.mapKey(e.key) : e.key;
            if (was) {
                if (auto view = old.find(CellKey::row(*was), CellKey::col(*was)); view && view->formula)
                    e.previous = view->formula.get();
            }
            e.contextual = was && ((!oldTables.empty() && oldTables.count(*was)) ||
                                   (!oldNames.empty() && oldNames.count(*was)));
            const Formula& f = *e.formula;
            if (e.previous == &f && !e.contextual) {
                e.step = moves && !shift.keepsAll(f.precedents) ? Step::ownMoved : Step::none;
            } else if (e.preset && e.preset == e.previous && !e.contextual) {
                // The precedents are the predecessor's moved, each once; the graph moved them with any
                // duplicates the move made.
                e.step = e.presetExact || survivors(shift, e.previous->precedents) == f.precedents.size()
                             ? Step::none
                             : Step::fromMoved;
            } else if (rewrittenOnly && e.previous && !e.contextual) {
                // The record was rewritten from its predecessor or the other way round: its stored
                // precedents are current, and it reads no names and no tables, as the predecessor does not.
                e.step = shift.mapsOnto(e.previous->precedents, f.precedents) ? Step::none : Step::fromMoved;
            } else {
                e.step = Step::collect;
            }
        };
        splitWork(WorkPlan::of(entries.size(), kDecidePerThread),
                  [&](std::size_t, std::size_t, std::size_t begin, std::size_t end) {
                      constexpr std::size_t kAhead = 8;
                      for (std::size_t i = begin; i < end; ++i) {
                          if (i + 2 * kAhead < end) __builtin_prefetch(entries[i + 2 * kAhead].formula);
                          if (i + kAhead < end)
                              __builtin_prefetch(entries[i + kAhead].formula->precedents.data());
                          decide(entries[i]);
                      }
                  });

        constexpr std::size_t kAhead = 16;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (i + kAhead < entries.size()) {
                // The record's flags and state lie on its first two lines.
                const Entry& ahead = entries[i + kAhead];
                __builtin_prefetch(ahead.formula, 1);
                __builtin_prefetch(reinterpret_cast<const char*>(ahead.formula) + 64, 1);
                if (ahead.step == Step::collect) ahead.formula->prefetchExpr();
            }
            const Entry& e = entries[i];
            const std::uint64_t key = e.key;
            const std::int64_t row = CellKey::row(key), col = CellKey::col(key);
            Formula& f = *e.formula;
            if (e.previous) ++matched;
            RegistrationSets::Uses uses;
            switch (e.step) {
                case Step::none:
                    break;
                case Step::ownMoved:
                    removeEdges(shift.mapAreas(f.precedents), key);
                    addEdges(f.precedents, key);
                    break;
                case Step::fromMoved:
                    removeEdges(shift.mapAreas(e.previous->precedents), key);
                    addEdges(f.precedents, key);
                    break;
                case Step::collect: {
                    Precedents p = collectPrecedents(f.expr(), sheet, CellRef(row, col));
                    if (e.previous) {
                        std::vector<AreaRef> moved = shift.mapAreas(e.previous->precedents);
                        if (moved != p.areas) {
                            removeEdges(moved, key);
                            addEdges(p.areas, key);
                        }
                    } else {
                        addEdges(p.areas, key);
                    }
                    uses.usesTables = p.usesTables;
                    uses.usesNames = p.usesNames;
                    std::lock_guard lk(lock_);
                    f.precedents = std::move(p.areas);
                    f.isVolatile = p.isVolatile;
                    f.usesVisibility = p.usesVisibility;
                    break;
                }
            }
            uses.isVolatile = f.isVolatile;
            uses.usesVisibility = f.usesVisibility;
            registered_.add(key, uses);
            f.state = FormulaState::clean;
            dirty_.mark(f, key);
            if (f.spill) {
                std::lock_guard lk(lock_);
                setSpill(key, f.spill);
            }
        }
    }
    graph_.dropHotLists();
    return matched == expected;
}

bool CalcEngine::graphMatchesRebuild() {
    PreemptingLockGuard guard(exclusive_);
    DepGraph fresh;
    std::unordered_set<std::uint64_t> volatiles;
    std::set<std::uint64_t> visibility, tables, names;
    std::int64_t count = 0;
    bool precedentsMatch = true;
    const auto& sheets = workbook_->sheets;
    for (std::size_t s = 0; s < sheets.size(); ++s) {
        const auto sheet = static_cast<std::int64_t>(s);
        sheets[s]->cells().forEachFormula([&](std::int64_t row, std::int64_t col, const CellView& v) {
            const std::uint64_t key = CellKey::make(sheet, row, col);
            Precedents p = collectPrecedents(v.formula->expr(), sheet, CellRef(row, col));
            for (const AreaRef& a : p.areas) fresh.add(a, key);
            if (p.areas != v.formula->precedents || p.isVolatile != v.formula->isVolatile ||
                p.usesVisibility != v.formula->usesVisibility)
                precedentsMatch = false;
            if (p.isVolatile) volatiles.insert(key);
            if (p.usesVisibility) visibility.insert(key);
            if (p.usesTables) tables.insert(key);
            if (p.usesNames) names.insert(key);
            ++count;
        });
    }
    return precedentsMatch && count == registered_.count() && fresh.edges() == graph_.edges() &&
           graph_.checkIndex() && volatiles == registered_.volatiles() &&
           visibility == registered_.visibility() && tables == registered_.tables() &&
           names == registered_.names();
}

}  // namespace DiduzCore
