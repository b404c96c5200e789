/*
 * Builds a ChangeSet from the edit journal, the workbook as it stands after the change, and the
 * tracker's record of formula results. The order matters: the tracker must copy the old results
 * before a recalculation overwrites them, and build() must run after the last pass, because it
 * reads new results through the same formula records. Cells written directly come from the
 * journal; formulas whose results merely moved come from the tracker, and a formula that the
 * journal wrote is kept out of that second group. The tracker's errorsBefore is an input here, to
 * be set by the caller.
 */
#include "DiduzCommands/Core/ChangeSetBuilder.hpp"

#include <algorithm>
#include <map>
#include <tuple>
#include <unordered_set>

#include "DiduzCore/Model/AST.hpp"

namespace DiduzCommands {

using namespace DiduzCore;

namespace {

// As std::stable_sort, which takes a buffer from the heap even for a single element; the usual one-cell
// change has nothing to sort.
template <class Iterator, class Less>
void stableSort(Iterator first, Iterator last, Less less) {
    if (last - first > 1) std::stable_sort(first, last, less);
}

// The name is the one the sheet has after the change. A sheet no longer in the workbook is shown
// by its id, as in "#7".
std::string label(const Workbook& workbook, std::int64_t sheetID) {
    if (auto index = workbook.sheetIndex(sheetID)) return workbook.sheets[static_cast<std::size_t>(*index)]->data.name;
    return "#" + std::to_string(sheetID);
}

std::string address(std::int64_t row, std::int64_t col) { return A1::columnName(col) + std::to_string(row + 1); }

ChangeSet::CellState render(const std::optional<Cell>& cell) {
    if (!cell) return {"", JSONValue()};
    // Tested before blank and spill, so a formula cell shows its formula whatever else it holds.
    // Its value is the result in the formula record at the time of this call.
    if (cell->formula) return {"=" + cell->formula->expr().formulaText(FormulaSyntax::canonical),
                               ChangeSetBuilder::json(cell->formula->value)};
    if (cell->value.isBlank()) return {"", JSONValue()};
    if (cell->isSpill) return {"", ChangeSetBuilder::json(cell->value)};
    // A text that a user would have to type with the text marker reads with it, so that the input of a
    // text cell "=B2*2" is not taken for a formula (nor "'x" for the text x).
    if (cell->value.isText()) {
        const auto text = cell->value.textView();
        if (text.starts_with('=') || text.starts_with('\''))
            return {"'" + std::string(text), ChangeSetBuilder::json(cell->value)};
    }
    return {cell->value.description(), ChangeSetBuilder::json(cell->value)};
}

// A cell whose change is decided by its value alone: no cell, or one without a formula, outside a spill,
// holding nothing, a number or a boolean. Two such states differ exactly when their values differ, which
// spares rendering the input text of every cell of a large write.
bool plain(const std::optional<Cell>& cell) {
    if (!cell) return true;
    if (cell->formula || cell->isSpill) return false;
    return cell->value.isBlank() || cell->value.isNumber() || cell->value.isBool();
}

}  // namespace

JSONValue ChangeSetBuilder::json(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::number: return JSONValue(value.asNumber());
        case Value::Kind::text: return JSONValue(value.textView());
        case Value::Kind::boolean: return JSONValue(value.asBool());
        case Value::Kind::error: return JSONValue::object({{"error", JSONValue(toString(value.asError()))}});
        case Value::Kind::array: {
            const ArrayValue& a = value.asArray();
            return a.items().empty() ? JSONValue() : json(a.items().front());
        }
        case Value::Kind::lambda: return JSONValue::object({{"error", "#CALC!"}});
        case Value::Kind::blank: return JSONValue();
    }
    return JSONValue();
}

void RecalcTracker::captureAll(CalcEngine& engine) {
    for (const auto& sheet : engine.workbook().sheets) {
        sheet->data.cells.forEachAll([&](std::int64_t row, std::int64_t col, const CellView& cell) {
            // The first result recorded for a formula is kept, so later calls do not move the
            // starting point of the comparison.
            if (!cell.formula || entries.contains(cell.formula.get())) return;
            entries.emplace(cell.formula.get(), Entry{cell.formula, sheet->id(), row, col, cell.formula->value});
        });
    }
}

RecalcStats RecalcTracker::recalculate(CalcEngine& engine, std::function<bool()> isCancelled) {
    if (!engine.hasPendingWork()) return RecalcStats{};
    const auto& sheets = engine.workbook().sheets;
    // Has to come before the pass, which replaces the results; recorded afterwards, old and new
    // would be equal and no dependent would show as changed. Across two passes taking a formula
    // from 1 to 2 to 3, the entry keeps 1 and the change reads 1 to 3.
    for (const auto& p : engine.pendingFormulas()) {
        if (!p.formula || entries.contains(p.formula.get())) continue;
        entries.emplace(p.formula.get(), Entry{p.formula, sheets[static_cast<std::size_t>(p.sheet)]->id(), p.row, p.col,
                                               p.formula->value});
    }
    RecalcStats stats = engine.recalculate(nullptr, std::move(isCancelled));
    evaluated += stats.evaluated;
    return stats;
}

std::int64_t RecalcTracker::errorCount(const Workbook& workbook) {
    std::int64_t count = 0;
    for (const auto& sheet : workbook.sheets) {
        sheet->data.cells.forEachAll([&](std::int64_t, std::int64_t, const CellView& cell) {
            if (cell.formula && cell.formula->value.isError()) ++count;
        });
    }
    return count;
}

ChangeSet ChangeSetBuilder::build(const EditJournal& journal, const Workbook& workbook, const RecalcTracker& tracker,
                                  std::int64_t cellLimit) {
    ChangeSet out;
    std::unordered_set<const Formula*> written;
    for (const auto& entry : journal.entries) {
        if (const auto* cells = entry.cells()) {
            const std::string sheet = label(workbook, cells->sheetID);
            // Sorts pointers, so the journal stays untouched. The order is by row, then column,
            // within one journal entry, and repeated edits of a cell keep their sequence.
            std::vector<const EditJournal::CellEdit*> edits;
            edits.reserve(cells->edits.size());
            for (const auto& e : cells->edits) edits.push_back(&e);
            stableSort(edits.begin(), edits.end(), [](const auto* a, const auto* b) {
                return a->row != b->row ? a->row < b->row : a->col < b->col;
            });
            for (const auto* e : edits) {
                // Noted before the skip below, so a formula written back unchanged is also kept
                // out of the dependents.
                if (e->after && e->after->formula) written.insert(e->after->formula.get());
                std::optional<ChangeSet::CellState> before, after;
                bool content = false;
                if (plain(e->before) && plain(e->after)) {
                    content = !((e->before ? e->before->value : Value()) == (e->after ? e->after->value : Value()));
                } else {
                    before = render(e->before);
                    after = render(e->after);
                    content = before->input != after->input;
                    // Equal inputs can hide different values: a spill cell showing 5 and an empty
                    // cell both have the input "". For a cell that ends up with a formula only the
                    // input decides, its result being the recalculation's doing.
                    if (!content && !(e->after && e->after->formula)) content = !(before->value == after->value);
                }
                // A missing cell counts as style 0, so creating or clearing an unstyled blank cell
                // is no change.
                const bool style = (e->before ? e->before->style : 0) != (e->after ? e->after->style : 0);
                if (!content && !style) continue;
                // Counted before the limit is applied: five changed cells under a limit of 2 give
                // a cellCount of 5, two listed cells and the truncated flag.
                ++out.cellCount;
                if (static_cast<std::int64_t>(out.cells.size()) >= cellLimit) {
                    out.cellsTruncated = true;
                    continue;
                }
                // Still empty for plain cells, whose rendering waited until the cell proved
                // changed and within the limit.
                if (!before) before = render(e->before);
                if (!after) after = render(e->after);
                std::optional<std::string> spill;
                if (e->after && e->after->formula && e->after->formula->spill) spill = e->after->formula->spill->a1();
                out.cells.push_back({sheet, cells->sheetID, address(e->row, e->col), std::move(*before), std::move(*after),
                                     content, style, spill});
            }
        } else if (const auto* meta = entry.meta()) {
            const std::string sheet = label(workbook, meta->sheetID);
            diffObjects(meta->before.objects, meta->after.objects, sheet, meta->sheetID, out);
            diffMeta(meta->before, meta->after, sheet, meta->sheetID, out);
        } else if (const auto* structure = entry.structure()) {
            diffStructure(structure->before, structure->after, out, structure->shift);
        }
    }

    struct Changed {
        const RecalcTracker::Entry* entry;
        Value now;
        std::int64_t position;
    };
    std::vector<Changed> changed;
    for (const auto& [key, e] : tracker.entries) {
        if (written.contains(key)) continue;
        const Value& now = e.formula->value;
        if (now == e.before) continue;
        const auto index = workbook.sheetIndex(e.sheetID);
        // A sheet that is gone sorts after the rest: with three sheets the positions are 0 to 2
        // and it gets 3.
        changed.push_back({&e, now, index ? *index : static_cast<std::int64_t>(workbook.sheets.size())});
    }
    // The tracker's map has no fixed order, so this sort makes the result repeatable, and it must
    // come before the cut to maxSample: of 50 changed formulas, the first 20 in sheet, row and
    // column order are shown.
    stableSort(changed.begin(), changed.end(), [](const Changed& a, const Changed& b) {
        if (a.position != b.position) return a.position < b.position;
        if (a.entry->row != b.entry->row) return a.entry->row < b.entry->row;
        return a.entry->col < b.entry->col;
    });
    auto& r = out.recalculation;
    r.evaluated = tracker.evaluated;
    r.dependentsChanged = static_cast<std::int64_t>(changed.size());
    for (std::size_t i = 0; i < changed.size() && i < ChangeSet::maxSample; ++i) {
        const auto& c = changed[i];
        r.sample.push_back({label(workbook, c.entry->sheetID), c.entry->sheetID, address(c.entry->row, c.entry->col),
                            json(c.entry->before), json(c.now)});
    }
    r.errorsBefore = tracker.errorsBefore;
    r.errorsAfter = tracker.countErrorsIncrementally ? errorsAfter(journal, workbook, tracker)
                                                     : RecalcTracker::errorCount(workbook);
    return out;
}

std::int64_t ChangeSetBuilder::errorsAfter(const EditJournal& journal, const Workbook& workbook,
                                           const RecalcTracker& tracker) {
    // Only the cells the change wrote and the formulas it recalculated can have changed their error state;
    // a structural edit moves cells, so it is counted in full.
    for (const auto& entry : journal.entries) {
        if (entry.structure()) return RecalcTracker::errorCount(workbook);
    }
    // A recalculated formula already holds its new result, so the tracker's copy is asked first;
    // one without an entry is read as it stands.
    const auto wasError = [&](const FormulaPtr& formula) {
        if (!formula) return false;
        auto it = tracker.entries.find(formula.get());
        return (it != tracker.entries.end() ? it->second.before : formula->value).isError();
    };
    using Position = std::tuple<std::int64_t, std::int64_t, std::int64_t>;  // sheet id, row, column
    // The first state seen of each position: in the order seen, sorted stably, the first of each run kept.
    std::vector<std::pair<Position, bool>> before;
    for (const auto& entry : journal.entries) {
        if (const auto* cells = entry.cells()) {
            for (const auto& e : cells->edits) {
                before.emplace_back(Position(cells->sheetID, e.row, e.col), e.before && wasError(e.before->formula));
            }
        }
    }
    // Appended after the journal's states so that those win for a position in both. If a failing
    // formula is replaced by a working one, the journal says the cell was an error, and the new
    // formula's own entry, which may say otherwise, is dropped.
    for (const auto& [key, e] : tracker.entries) before.emplace_back(Position(e.sheetID, e.row, e.col), e.before.isError());
    stableSort(before.begin(), before.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    before.erase(std::unique(before.begin(), before.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
                 before.end());
    std::int64_t count = tracker.errorsBefore;
    for (const auto& [p, was] : before) {
        const auto [sheet, row, col] = p;
        bool is = false;
        // A position whose sheet or cell is gone counts as no error now.
        if (auto index = workbook.sheetIndex(sheet)) {
            const auto cell = workbook.sheets[static_cast<std::size_t>(*index)]->data.cells.find(row, col);
            is = cell && cell->formula && cell->formula->value.isError();
        }
        // Adds 1 for a new error, takes 1 away for a cured one and leaves the rest: from 4 errors,
        // one cured and two new give 5.
        count += static_cast<std::int64_t>(is) - static_cast<std::int64_t>(was);
    }
    return count;
}

}  // namespace DiduzCommands
