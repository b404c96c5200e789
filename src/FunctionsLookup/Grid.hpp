#pragma once

// A two-dimensional view of a range or array argument that reads single rows and columns without
// materialising the whole range. For a reference only the used part (`rows` x `cols`) is read; positions
// beyond it but inside the reference as written (`fullRows` x `fullCols`) are blank.

#include <cstdint>
#include <optional>
#include <vector>

#include "DiduzCore/Engine/Evaluator.hpp"
#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/Value.hpp"
#include "FunctionsLookup/ValueList.hpp"

namespace FunctionsLookup {

struct Grid {
    DiduzCore::EvalContext* ctx = nullptr;
    // The cells actually read (absent when the grid wraps an array).
    std::optional<DiduzCore::AreaRef> area;
    // The materialised array when the argument was not a reference: a Value holding an array (shared).
    std::optional<DiduzCore::Value> array;
    std::int64_t fullRows = 0;
    std::int64_t fullCols = 0;
    std::int64_t rows = 0;
    std::int64_t cols = 0;

    // #REF! for a reference to a sheet that does not exist; #VALUE! for a lambda value; an error value's
    // error; errors of materialising a value argument.
    static DiduzCore::Eval<Grid> make(DiduzCore::EvalContext& ctx, const DiduzCore::Operand& operand);

    bool isVector() const { return fullRows == 1 || fullCols == 1; }
    const DiduzCore::ArrayValue& arrayItems() const { return array->asArray(); }

    // Column j (top to bottom) and row i (left to right) of the part read; blanks beyond it.
    DiduzCore::Eval<std::vector<DiduzCore::Value>> column(std::int64_t j) const;
    DiduzCore::Eval<std::vector<DiduzCore::Value>> row(std::int64_t i) const;
    // column(0) when the grid is one column wide, else row(0).
    DiduzCore::Eval<std::vector<DiduzCore::Value>> vector() const;

    // The same as lists to search, read lazily from the cell store (the cells are brought up to date first).
    DiduzCore::Eval<ValueList> columnList(std::int64_t j) const;
    DiduzCore::Eval<ValueList> rowList(std::int64_t i) const;
    DiduzCore::Eval<ValueList> vectorList() const;

    // The item at (r, c): the array item or the cell's value (computed first when dirty) inside the part
    // read, blank outside it.
    DiduzCore::Eval<DiduzCore::Value> item(std::int64_t r, std::int64_t c) const;
};

}  // namespace FunctionsLookup
