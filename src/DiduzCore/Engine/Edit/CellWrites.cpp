// The cell write, the public setters, typed input, the editing text and the structural bracket.

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Model/ImpliedMark.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Formula/Printer.hpp"

namespace DiduzCore {

namespace {

bool insideGrid(std::int64_t row, std::int64_t col) {
    return row >= 0 && row < Limits::maxRows && col >= 0 && col < Limits::maxCols;
}

}  // namespace

bool CalcEngine::anchorsKeptArea(const Formula& formula, std::int64_t row, std::int64_t col) {
    return (formula.keepsStoredValue || formula.fillsArea) && formula.spill && formula.spill->r0 == row &&
           formula.spill->c0 == col;
}

namespace {

// A record of its own for a kept area's anchor, standing for the same formula with the same area.
FormulaPtr keptCopy(const Formula& f) {
    FormulaPtr copy = makeFormula(f.expr());
    copy->value = f.value;
    copy->keepsStoredValue = f.keepsStoredValue;
    copy->fillsArea = f.fillsArea;
    copy->spill = f.spill;
    return copy;
}

}  // namespace

bool CalcEngine::inStoredArray(std::int64_t sheet, std::int64_t row, std::int64_t col) const {
    if (spills_.empty()) return false;
    std::vector<std::uint64_t> anchors;
    spills_.anchorsAt(sheet, row, col, anchors);
    return std::ranges::any_of(anchors, [&](std::uint64_t key) {
        const Formula* f = formulaAt(key);
        return f && f->keepsStoredValue && f->spill && f->spill->contains(row, col) &&
               CellKey::row(key) == f->spill->r0 && CellKey::col(key) == f->spill->c0;
    });
}

std::optional<Cell> CalcEngine::undoState(std::int64_t sheet, std::int64_t row, std::int64_t col,
                                          const Cell& old) const {
    if (old.formula) {
        if (anchorsKeptArea(*old.formula, row, col))
            return Cell(old.value, keptCopy(*old.formula), old.style, false);
        return old;
    }
    if (!old.isSpill || inStoredArray(sheet, row, col)) return old;
    // Spilled values are computed, never restored.
    if (old.style == 0) return std::nullopt;
    return Cell(Value(), nullptr, old.style, false);
}

std::vector<std::pair<CellRef, Cell>> CalcEngine::storedArrayCells(
    std::int64_t sheet, const Formula& formula, std::int64_t row, std::int64_t col,
    const std::optional<RangeRef>& skip) const {
    std::vector<std::pair<CellRef, Cell>> stored;
    if (!formula.keepsStoredValue || !anchorsKeptArea(formula, row, col)) return stored;
    const Sheet& sh = *workbook_->sheets[static_cast<std::size_t>(sheet)];
    sh.cells().forEach(*formula.spill, [&](std::int64_t r, std::int64_t c, const CellView& v) {
        if ((r == row && c == col) || !v.isSpill || v.formula || (skip && skip->contains(r, c))) return;
        stored.emplace_back(CellRef(r, c), Cell(v));
    });
    return stored;
}

void CalcEngine::recordStoredArray(std::int64_t sheet, const Formula& formula, std::int64_t row,
                                   std::int64_t col, const std::optional<RangeRef>& skip) {
    if (!history_.recordingGroup()) return;
    const std::int64_t id = workbook_->sheets[static_cast<std::size_t>(sheet)]->id();
    for (const auto& [pos, c] : storedArrayCells(sheet, formula, row, col, skip))
        record(id, pos.row, pos.col, c,
               c.style != 0 ? std::optional<Cell>(Cell(Value(), nullptr, c.style, false)) : std::nullopt);
}

void CalcEngine::writeCell(std::int64_t sheet, std::int64_t row, std::int64_t col, std::optional<Cell> cell) {
    // Callers check positions first; a bad one is refused before anything changes.
    if (sheet < 0 || sheet >= static_cast<std::int64_t>(workbook_->sheets.size()))
        throw std::out_of_range("No sheet at index " + std::to_string(sheet));
    if (!insideGrid(row, col)) throw std::out_of_range("The cell lies outside the grid");
    Sheet& sh = *workbook_->sheets[static_cast<std::size_t>(sheet)];
    const std::optional<Cell> old = sh.cells().cell(row, col);
    if (cell && cell->isEmpty()) cell.reset();

    // The anchor of a kept area keeps its area when undo or redo writes it back, and when an edit writes its
    // own record back in place (clearing its formats), on a record of its
    // own: an undo step's records never become live, so nothing the live one goes through reaches them. Read
    // before the old formula leaves the graph, which takes its area and clears its spilled cells.
    const bool inPlace = cell && cell->formula && old && old->formula == cell->formula;
    const bool keepArea =
        cell && cell->formula && (restoring_ || inPlace) && anchorsKeptArea(*cell->formula, row, col);
    if (keepArea) cell->formula = keptCopy(*cell->formula);
    std::vector<std::pair<CellRef, Cell>> arrayCells;
    if (old && old->formula) arrayCells = storedArrayCells(sheet, *old->formula, row, col);
    // The anchor of the same kept area written over itself (in place, or as undo gives back its style) keeps
    // the stored cells of its area where they are.
    const bool sameArea = keepArea && old && old->formula && anchorsKeptArea(*old->formula, row, col) &&
                          *old->formula->spill == *cell->formula->spill;
    if (history_.recordingGroup()) {
        std::optional<Cell> after = cell;
        if (keepArea) after->formula = keptCopy(*cell->formula);
        record(sh.id(), row, col, old ? undoState(sheet, row, col, *old) : std::nullopt, after);
        // Clearing a stored array's cells with its anchor is part of the edit.
        if (!sameArea)
            for (const auto& [pos, c] : arrayCells)
                record(sh.id(), pos.row, pos.col, c,
                       c.style != 0 ? std::optional<Cell>(Cell(Value(), nullptr, c.style, false))
                                    : std::nullopt);
    }
    if (old && old->formula) unregisterFormula(old->formula, sheet, row, col);

    {
        std::lock_guard guard(lock_);
        if (cell && cell->formula && !keepArea) cell->formula->spill.reset();
        sh.cells().set(row, col, cell);
        if (sameArea)
            for (auto& [pos, c] : arrayCells) sh.cells().set(pos.row, pos.col, std::move(c));
    }

    const bool oldContent = old && old->hasContent();
    const bool newContent = cell && cell->hasContent();
    if (oldContent || newContent) {
        touchSpills(sheet, row, col);
        if (cell && cell->formula) {
            registerFormula(cell->formula, sheet, row, col, true);
            if (keepArea) {
                std::lock_guard guard(lock_);
                setSpill(CellKey::make(sheet, row, col), cell->formula->spill);
            }
        }
    }
    propagate(sheet, row, col);
}

void CalcEngine::writeInput(std::int64_t sheet, std::int64_t row, std::int64_t col, const CellInput& input) {
    transaction("Edit Cell", [&] {
        const auto current = workbook_->sheets[static_cast<std::size_t>(sheet)]->cells().find(row, col);
        const std::int32_t style = current ? current->style : 0;
        if (const Value* v = input.valueIf()) {
            writeCell(sheet, row, col, Cell(*v, nullptr, style, false));
        } else if (const Expr* e = input.formulaIf()) {
            writeCell(sheet, row, col, Cell(Value(), makeFormula(*e), style, false));
        } else if (style != 0) {
            writeCell(sheet, row, col, Cell(Value(), nullptr, style, false));
        } else {
            writeCell(sheet, row, col, std::nullopt);
        }
    });
}

void CalcEngine::set(std::int64_t sheet, std::int64_t row, std::int64_t col, const CellInput& input) {
    if (sheet < 0 || sheet >= static_cast<std::int64_t>(workbook_->sheets.size()) || !insideGrid(row, col))
        return;
    writeInput(sheet, row, col, input);
}

void CalcEngine::set(std::int64_t sheet, std::string_view a1, const CellInput& input) {
    auto parsed = A1::parseCell(a1);
    if (!parsed || !parsed->rest.empty()) return;
    set(sheet, parsed->row, parsed->col, input);
}

bool CalcEngine::setFormula(std::int64_t sheet, std::int64_t row, std::int64_t col, std::string_view text,
                            const FormulaSyntax& syntax) {
    Expr expr;
    try {
        expr = FormulaParser::parse(text, syntax);
    } catch (const ParseError&) {
        return false;
    }
    // A position outside the grid or the sheet list is not written, so the answer is false.
    if (sheet < 0 || sheet >= static_cast<std::int64_t>(workbook_->sheets.size()) || !insideGrid(row, col))
        return false;
    writeInput(sheet, row, col, CellInput::formula(std::move(expr)));
    return true;
}

void CalcEngine::setInput(std::int64_t sheet, std::int64_t row, std::int64_t col, std::string_view text,
                          const InputParser& parser) {
    InputParser::Result result = parser.parse(text);
    transaction("Typing", [&] {
        const bool inside =
            sheet >= 0 && sheet < static_cast<std::int64_t>(workbook_->sheets.size()) && insideGrid(row, col);
        if (!inside) return;
        // Committing the text shown for a formula that holds implied intersections keeps that formula: its
        // text alone, typed here, would spill where the file's formula gave one value.
        if (result.input.formulaIf())
            if (const auto current = workbook_->sheets[static_cast<std::size_t>(sheet)]->cells().find(row, col);
                current && current->formula && hasImpliedIntersection(current->formula->expr()) &&
                text == "=" + displayText(current->formula->expr(), parser.syntax()))
                return;
        writeInput(sheet, row, col, result.input);
        if (result.numberFormat) {
            const std::int32_t id = workbook_->sheets[static_cast<std::size_t>(sheet)]->styleID(row, col);
            const CellStyle& effective = workbook_->styles[id];
            if (effective.numberFormat == "General") {
                CellStyle updated = effective;
                updated.numberFormat = *result.numberFormat;
                // The format that typing implies is part of the typed edit, not a style edit of its own.
                styleRange(sheet, RangeRef(row, col, row, col), [&](CellStyle& s) { s = updated; });
            }
        }
    });
}

std::string CalcEngine::inputText(std::int64_t sheet, std::int64_t row, std::int64_t col,
                                  const FormulaSyntax& syntax) {
    const std::optional<Cell> c = cell(sheet, row, col);
    if (!c) return "";
    if (c->formula) return "=" + displayText(c->formula->expr(), syntax);
    if (c->isSpill) return "";
    const Value& v = c->value;
    if (v.isText()) {
        const std::string_view t = v.textView();
        if (t.starts_with('=') || t.starts_with('\'') || Value::parseNumber(t)) return "'" + std::string(t);
        return std::string(t);
    }
    if (v.isNumber()) {
        std::string s = Value::generalString(v.asNumber());
        if (syntax.decimalSeparator != '.')
            for (char& ch : s)
                if (ch == '.') ch = syntax.decimalSeparator;
        return s;
    }
    return v.description();
}

WorkbookSnapshot CalcEngine::captureSnapshot() const {
    WorkbookSnapshot s;
    s.sheets.reserve(workbook_->sheets.size());
    for (const SheetPtr& sh : workbook_->sheets) s.sheets.emplace_back(sh, sh->data);
    s.names = workbook_->names;
    s.activeSheet = workbook_->activeSheet;
    return s;
}

void CalcEngine::stripSpills() {
    std::lock_guard guard(lock_);
    for (const SheetPtr& sh : workbook_->sheets) {
        CellStore& store = sh->cells();
        std::vector<std::pair<CellRef, std::int32_t>> spillCells;
        std::vector<std::pair<CellRef, Cell>> spilling;
        // Two walks that skip storage without spill marks or formulas (most of a large sheet). Every
        // spilling record of the live workbook is booked, so without a booked spill no record is read.
        if (!spills_.spills().empty())
            store.forEachFormula([&](std::int64_t r, std::int64_t c, const CellView& v) {
                if (v.formula->spill) spilling.emplace_back(CellRef(r, c), Cell(v));
            });
        // The array a file stored for a function this program lacks cannot be computed again: its cells stay,
        // move with the edit, and its anchor keeps their area (rewriteFormulas moves it along). A legacy array
        // formula keeps the area it was entered into the same way, which it fills again.
        std::vector<RangeRef> keptAreas;
        for (const auto& [pos, c] : spilling)
            if ((c.formula->keepsStoredValue || c.formula->fillsArea) && c.formula->spill->r0 == pos.row &&
                c.formula->spill->c0 == pos.col)
                keptAreas.push_back(*c.formula->spill);
        store.forEachSpillMark([&](std::int64_t r, std::int64_t c, const CellView& v) {
            if (v.formula) return;
            for (const RangeRef& area : keptAreas)
                if (area.contains(r, c)) return;
            spillCells.emplace_back(CellRef(r, c), v.style);
        });
        for (const auto& [pos, style] : spillCells) {
            if (style != 0) {
                store.set(pos.row, pos.col, Cell(Value(), nullptr, style, false));
            } else {
                store.remove(pos.row, pos.col);
            }
        }
        for (auto& [pos, c] : spilling) {
            FormulaPtr fresh = makeFormula(c.formula->expr());
            fresh->value = c.formula->value;
            // The fresh record stands for the registered one, so it carries its registration.
            fresh->precedents = c.formula->precedents;
            fresh->isVolatile = c.formula->isVolatile;
            fresh->usesVisibility = c.formula->usesVisibility;
            fresh->keepsStoredValue = c.formula->keepsStoredValue;
            fresh->fillsArea = c.formula->fillsArea;
            if (std::ranges::find(keptAreas, *c.formula->spill) != keptAreas.end()) fresh->spill = c.formula->spill;
            c.formula = std::move(fresh);
            store.set(pos.row, pos.col, std::move(c));
        }
    }
}

void CalcEngine::dropOrphanSpills() {
    for (const SheetPtr& sh : workbook_->sheets) {
        CellStore& store = sh->cells();
        std::vector<std::pair<CellRef, std::int32_t>> orphans;
        store.forEachSpillMark([&](std::int64_t r, std::int64_t c, const CellView& v) {
            if (!v.formula) orphans.emplace_back(CellRef(r, c), v.style);
        });
        if (orphans.empty()) continue;
        std::vector<RangeRef> areas;
        store.forEachFormula([&](std::int64_t r, std::int64_t c, const CellView& v) {
            if (v.formula->spill && v.formula->spill->r0 == r && v.formula->spill->c0 == c) areas.push_back(*v.formula->spill);
        });
        for (const auto& [pos, style] : orphans) {
            if (std::ranges::any_of(areas, [&](const RangeRef& a) { return a.contains(pos); })) continue;
            if (style != 0) store.set(pos.row, pos.col, Cell(Value(), nullptr, style, false));
            else store.remove(pos.row, pos.col);
        }
    }
}

void CalcEngine::structural(std::string_view label, const std::function<void()>& body,
                            const std::optional<GridShift>& shift) {
    transaction(label, [&] {
        if (UndoGroup* open = history_.openGroup()) flushCells(*open);
        WorkbookSnapshot before = captureSnapshot();
        structuralFollowers_.clear();
        stripSpills();
        // The stores the graph describes now (copies share their storage), and the sheet list they
        // belong to.
        std::vector<CellStore> registered;
        std::vector<std::pair<SheetPtr, std::string>> sheetsBefore;
        registered.reserve(workbook_->sheets.size());
        sheetsBefore.reserve(workbook_->sheets.size());
        for (const SheetPtr& sh : workbook_->sheets) {
            registered.push_back(sh->cells());
            sheetsBefore.emplace_back(sh, sh->name());
        }
        try {
            {
                std::lock_guard guard(lock_);
                body();
                dropOrphanSpills();
            }
            // A body that moves no cells and keeps the sheet list and the defined names changes at most
            // some cells: the graph is moved by the identity instead of rebuilt. (A name that comes into
            // existence can change what a formula that calls it reads without the formula having been
            // marked as a user of names, so any change of names rebuilds.)
            std::optional<GridShift> moved = shift;
            if (!moved && before.names == workbook_->names) {
                bool sameSheets = sheetsBefore.size() == workbook_->sheets.size();
                for (std::size_t i = 0; sameSheets && i < sheetsBefore.size(); ++i)
                    sameSheets = sheetsBefore[i].first == workbook_->sheets[i] &&
                                 sheetsBefore[i].second == workbook_->sheets[i]->name();
                if (sameSheets) moved = GridShift{0, true, true, 0, 0};
            }
            if (!moved || !shiftGraph(*moved, registered)) rebuildGraph(false);
            movedRecords_ = MovedRecords{};
        } catch (...) {
            // Whatever the body left behind, the graph describes it again before the error passes on
            // (later restores and undo steps move the graph from the live workbook).
            movedRecords_ = MovedRecords{};
            std::vector<StructuralFollower> followers = std::move(structuralFollowers_);
            structuralFollowers_.clear();
            {
                std::lock_guard guard(lock_);
                for (auto it = followers.rbegin(); it != followers.rend(); ++it) (*it)(*workbook_, false);
            }
            rebuildGraph(false);
            throw;
        }
        std::vector<StructuralFollower> followers = std::move(structuralFollowers_);
        structuralFollowers_.clear();
        if (UndoGroup* group = history_.recordingGroup())
            group->ops.emplace_back(UndoOp::Snapshot{std::move(before), captureSnapshot(), shift,
                                                     shift.has_value() && structuralObservers.empty(),
                                                     std::move(followers)});
    });
}

}  // namespace DiduzCore
