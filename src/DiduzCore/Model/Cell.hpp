#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "DiduzCore/Model/Formula.hpp"
#include "DiduzCore/Model/Value.hpp"

namespace DiduzCore {

struct Cell;

/// A cell as the store's traversals hand it out: references into the store, valid only during the
/// visit (no copy of the value, no reference count touched). Converts implicitly to `Cell`.
struct CellView {
    const Value& value;
    const FormulaPtr& formula;
    int32_t style;
    bool isSpill;

    bool isEmpty() const { return !formula && value.isBlank() && style == 0; }
    bool hasContent() const { return formula || !value.isBlank(); }
    /// The formula record's cached value for a formula cell, else the stored value.
    const Value& computed() const { return formula ? formula->value : value; }
};

/// One stored cell: its value, its formula record (shared, not copied, by copies of the cell),
/// its style id and whether a spill of another formula wrote it.
struct Cell {
    Value value;
    FormulaPtr formula;
    int32_t style = 0;
    bool isSpill = false;

    Cell() = default;
    Cell(Value value_, FormulaPtr formula_ = nullptr, int32_t style_ = 0, bool isSpill_ = false)
        : value(std::move(value_)), formula(std::move(formula_)), style(style_), isSpill(isSpill_) {}
    Cell(const CellView& v)  // NOLINT(google-explicit-constructor): views stand in for cells
        : value(v.value), formula(v.formula), style(v.style), isSpill(v.isSpill) {}

    /// No formula, a blank value and the default style (the spill mark is not considered).
    bool isEmpty() const { return !formula && value.isBlank() && style == 0; }
    /// A formula or a non-blank value (style and the spill mark are not considered).
    bool hasContent() const { return formula || !value.isBlank(); }
    /// The formula record's cached value for a formula cell, else the stored value.
    const Value& computed() const { return formula ? formula->value : value; }

    CellView view() const { return CellView{value, formula, style, isSpill}; }

    /// Same value, the same formula record (by identity), style and spill mark.
    bool operator==(const Cell& o) const {
        return formula == o.formula && style == o.style && isSpill == o.isSpill && value == o.value;
    }
};

}  // namespace DiduzCore
