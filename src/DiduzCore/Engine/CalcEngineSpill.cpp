// Storing evaluation results: scalar results, dynamic-array spills, blocked spills and their indexes.

#include <algorithm>
#include <mutex>

#include "DiduzCore/Engine/CalcEngine.hpp"

namespace DiduzCore {

namespace {

// The value an anchor or a scalar formula keeps for a result that is not a spilling array.
Value normalised(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::array: {
            const ArrayValue& a = v.asArray();
            if (a.count() == 0) return Value::num(0);
            return normalised(a.items().front());
        }
        case Value::Kind::blank:
            return Value::num(0);
        case Value::Kind::lambda:
            return Value::error(CellError::calc);
        default:
            return v;
    }
}

// A legacy array formula's result fitted to its area (Formula::fillsArea).
Value fittedToArea(const Value& v, const RangeRef& area) {
    const std::int64_t rows = area.rows(), cols = area.cols();
    if (!v.isArray()) return Value::array(ArrayValue::repeating(rows, cols, v.isLambda() ? Value::error(CellError::calc) : v));
    const ArrayValue& a = v.asArray();
    if (a.rows() == rows && a.cols() == cols) return v;
    std::vector<Value> items;
    items.reserve(static_cast<std::size_t>(rows * cols));
    for (std::int64_t i = 0; i < rows; ++i) {
        for (std::int64_t j = 0; j < cols; ++j) {
            const std::int64_t r = a.rows() == 1 ? 0 : i, c = a.cols() == 1 ? 0 : j;
            items.push_back(r < a.rows() && c < a.cols() ? a.items()[static_cast<std::size_t>(r * a.cols() + c)]
                                                         : Value::error(CellError::na));
        }
    }
    return Value::array(ArrayValue(rows, cols, std::move(items)));
}

// Spill cells hold blank elements as 0.
Value spillElement(const Value& v) {
    return v.isBlank() ? Value::num(0) : v;
}

}  // namespace

std::map<std::uint64_t, RangeRef> CalcEngine::spills() {
    std::lock_guard guard(lock_);
    return spills_.spills();
}

std::map<std::uint64_t, RangeRef> CalcEngine::blocked() {
    std::lock_guard guard(lock_);
    return spills_.blocked();
}

void CalcEngine::touchSpills(std::int64_t sheet, std::int64_t row, std::int64_t col) {
    if (spills_.empty()) return;
    const std::uint64_t self = CellKey::make(sheet, row, col);
    std::vector<std::uint64_t> anchors;
    spills_.anchorsAt(sheet, row, col, anchors);
    for (std::uint64_t a : anchors)
        if (a != self) scheduleAnchor(a);
}

std::optional<RangeRef> CalcEngine::spillArea(std::int64_t sheet, CellRef cell) {
    std::lock_guard guard(lock_);
    return spills_.spillAt(sheet, cell);
}

// Removes the spill cells of `area` other than the anchor (a styled one stays as a blank styled cell) and
// notes their positions. Caller holds the value lock.
void CalcEngine::clearSpillArea(std::int64_t sheet, std::uint64_t key, const RangeRef& area,
                                std::vector<CellRef>& cleared) {
    if (sheet < 0 || sheet >= static_cast<std::int64_t>(workbook_->sheets.size())) return;
    CellStore& store = workbook_->sheets[static_cast<std::size_t>(sheet)]->cells();
    const std::int64_t ar = CellKey::row(key), ac = CellKey::col(key);
    std::vector<std::pair<CellRef, std::int32_t>> found;
    store.forEach(area, [&](std::int64_t r, std::int64_t c, const CellView& v) {
        if ((r == ar && c == ac) || !v.isSpill) return;
        found.emplace_back(CellRef(r, c), v.style);
    });
    for (const auto& [pos, style] : found) {
        if (style != 0) {
            store.set(pos.row, pos.col, Cell(Value(), nullptr, style, false));
        } else {
            store.remove(pos.row, pos.col);
        }
        cleared.push_back(pos);
    }
}

// Marks the dependents of cleared positions (outside `keep`) and retries blocked anchors that cover them.
void CalcEngine::afterClearing(std::int64_t sheet, const std::vector<CellRef>& cleared,
                               const std::optional<RangeRef>& keep) {
    std::vector<std::uint64_t> anchors;
    for (const CellRef& pos : cleared) {
        if (keep && keep->contains(pos)) continue;
        propagate(sheet, pos.row, pos.col);
        if (spills_.anyBlocked()) {
            anchors.clear();
            spills_.blockedAt(sheet, pos.row, pos.col, anchors);
            for (std::uint64_t a : anchors) scheduleAnchor(a);
        }
    }
}

void CalcEngine::removeSpillOf(Formula& formula, std::uint64_t key) {
    const std::int64_t sheet = CellKey::sheet(key);
    std::vector<CellRef> cleared;
    {
        std::lock_guard guard(lock_);
        setBlocked(key, std::nullopt);
        if (formula.spill) {
            const RangeRef old = *formula.spill;
            // A kept area is part of the formula, not of its last result: the record keeps it for the undo
            // steps and snapshots that hold it (and give it back to the sheet with its area).
            if (!anchorsKeptArea(formula, CellKey::row(key), CellKey::col(key))) formula.spill.reset();
            setSpill(key, std::nullopt);
            clearSpillArea(sheet, key, old, cleared);
        }
    }
    afterClearing(sheet, cleared, std::nullopt);
}

void CalcEngine::retrySpills(std::int64_t sheet) {
    if (spills_.empty()) return;
    std::vector<std::uint64_t> anchors;
    for (const SpillTable::Areas* areas : {&spills_.spills(), &spills_.blocked()})
        for (const auto& [key, area] : *areas)
            if (CellKey::sheet(key) == sheet) anchors.push_back(key);
    for (const std::uint64_t key : anchors) scheduleAnchor(key);
}

bool CalcEngine::keptArea(const Formula& formula, const RangeRef& area) {
    return formula.keepsStoredValue && formula.spill && *formula.spill == area;
}

Value CalcEngine::keptResult(const Formula& formula, std::int64_t sheet, std::int64_t row, std::int64_t col) const {
    // Evaluating the expression could only give #NAME?, so the array is the one the file stored; its
    // scalar would shrink a dynamic array to its anchor and repeat the anchor over a legacy array's area.
    if (!formula.spill || formula.spill->count() <= 1 || formula.spill->r0 != row || formula.spill->c0 != col)
        return formula.value;
    if (sheet < 0 || sheet >= static_cast<std::int64_t>(workbook_->sheets.size())) return formula.value;
    const RangeRef area = *formula.spill;
    const std::int64_t rows = area.rows(), cols = area.cols();
    std::vector<Value> items(static_cast<std::size_t>(rows * cols));
    items.front() = formula.value;
    workbook_->sheets[static_cast<std::size_t>(sheet)]->cells().forEach(
        area, [&](std::int64_t r, std::int64_t c, const CellView& v) {
            if ((r == row && c == col) || !v.isSpill || v.formula) return;
            items[static_cast<std::size_t>((r - area.r0) * cols + (c - area.c0))] = v.value;
        });
    return Value::array(ArrayValue(rows, cols, std::move(items)));
}

void CalcEngine::store(const Value& result, Formula& formula, std::int64_t sheet, std::int64_t row,
                       std::int64_t col) {
    const std::uint64_t k = CellKey::make(sheet, row, col);
    // A legacy array formula fills the area it was entered into, which it anchors at its first cell.
    Value fitted;
    const bool fills = formula.fillsArea && formula.spill && formula.spill->r0 == row && formula.spill->c0 == col;
    if (fills) fitted = fittedToArea(result, *formula.spill);
    const Value& value = fills ? fitted : result;

    // 1. Normalise; choose and check a spill area for a multi-element array.
    const ArrayValue* array = nullptr;
    std::optional<RangeRef> spillTo;
    std::optional<RangeRef> blockedArea;
    Value anchorValue;
    if (value.isArray() && value.asArray().count() > 1) {
        const ArrayValue& a = value.asArray();
        if (row + a.rows() > Limits::maxRows || col + a.cols() > Limits::maxCols) {
            anchorValue = Value::error(CellError::spill);
        } else {
            const RangeRef area(row, col, row + a.rows() - 1, col + a.cols() - 1);
            bool isBlocked = false;
            const Sheet& sh = *workbook_->sheets[static_cast<std::size_t>(sheet)];
            // What is typed over the area of an array its file stored, and a merge or a table laid over it,
            // leave the rest of it as stored: the array cannot be computed again, so blocking it would clear
            // the other cells for good.
            const bool kept = keptArea(formula, area);
            if (!kept)
                for (const RangeRef& m : sh.meta().merges)
                    if (m.intersects(area)) isBlocked = true;
            if (!isBlocked && !kept)
                for (const TableDef& t : sh.meta().tables)
                    if (t.range.intersects(area)) isBlocked = true;
            if (!isBlocked) {
                const std::optional<RangeRef>& current = formula.spill;
                sh.cells().forEach(area, [&](std::int64_t r, std::int64_t c, const CellView& v) {
                    if (r == row && c == col) return true;
                    if (v.formula) {
                        isBlocked = !kept;
                    } else if (v.isSpill) {
                        if (!current || !current->contains(r, c)) isBlocked = true;
                    } else if (!v.value.isBlank()) {
                        isBlocked = !kept;
                    }
                    return !isBlocked;
                });
            }
            if (isBlocked) {
                anchorValue = Value::error(CellError::spill);
                blockedArea = area;
            } else {
                array = &a;
                spillTo = area;
                anchorValue = normalised(a.items().front());
            }
        }
    } else {
        anchorValue = normalised(value);
    }

    // 2. Fast path: a scalar result for a formula that neither spills nor is blocked.
    if (!spillTo && !formula.spill && !spills_.isBlocked(k)) {
        if (!blockedArea) {
            std::lock_guard guard(lock_);
            formula.value = std::move(anchorValue);
            return;
        }
    }

    // 3. The general path under the value lock.
    std::vector<CellRef> cleared;
    std::vector<CellRef> changed;
    {
        std::lock_guard guard(lock_);
        setBlocked(k, blockedArea);
        // A legacy array formula of one cell keeps its area: the area makes it one.
        const bool keepsOneCell = fills && formula.spill->count() == 1;
        if (formula.spill && !keepsOneCell && (!spillTo || *formula.spill != *spillTo)) {
            const RangeRef old = *formula.spill;
            formula.spill = spillTo;
            setSpill(k, spillTo);
            clearSpillArea(sheet, k, old, cleared);
        }
        if (spillTo) {
            CellStore& cells = workbook_->sheets[static_cast<std::size_t>(sheet)]->cells();
            const std::int64_t rows = array->rows(), cols = array->cols();
            for (std::int64_t i = 0; i < rows; ++i) {
                for (std::int64_t j = 0; j < cols; ++j) {
                    if (i == 0 && j == 0) continue;
                    Value element = spillElement(array->items()[static_cast<std::size_t>(i * cols + j)]);
                    auto existing = cells.find(row + i, col + j);
                    std::int32_t style = 0;
                    if (existing) {
                        if (existing->isSpill && existing->value == element) continue;
                        if (!existing->isSpill && existing->hasContent()) continue;  // typed over a kept array
                        style = existing->style;
                    }
                    cells.set(row + i, col + j, Cell(std::move(element), nullptr, style, true));
                    changed.emplace_back(row + i, col + j);
                }
            }
            formula.spill = spillTo;
            setSpill(k, spillTo);
        }
        formula.value = std::move(anchorValue);
    }

    // 4. and 5. Propagation after the lock is released.
    afterClearing(sheet, cleared, spillTo);
    for (const CellRef& pos : changed) propagate(sheet, pos.row, pos.col);
}

}  // namespace DiduzCore
