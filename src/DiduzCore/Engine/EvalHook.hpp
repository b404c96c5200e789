#pragma once

// The evaluator's interface to the calculation engine: the two operations through which an evaluation
// context reaches the engine that keeps its cells current.

#include <cstdint>

#include "DiduzCore/Engine/Interrupt.hpp"
#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/Value.hpp"

namespace DiduzCore {

class Sheet;

// Names the formula results of one column for caches of what is worked out from a range: `engine` is
// unique to one engine's bookkeeping (renewed when it starts anew) and `settled` counts the results
// booked in the column, so while both stay the same no formula result of the column has changed. Together
// with the store's stamp of the column (which every write of a cell renews) they name the column's
// computed values. Both 0 when not known.
struct ResultsStamp {
    std::uint64_t engine = 0;
    std::uint64_t settled = 0;
    bool known() const { return engine != 0; }
    friend bool operator==(const ResultsStamp&, const ResultsStamp&) = default;
};

// Implemented by the calculation engine. An evaluation context holds its hook without owning it (the engine
// owns the context, never the reverse); a context without a hook reads stored values as they are.
//
// The cancellation part (`shouldStop`, and `engineUnwinding`, the `unwinding` slot of the engine's own
// evaluation context) comes from CancellationSource, which the context's cancellation checks use.
class EvalHook : public CancellationSource {
  public:
    ~EvalHook() override = default;

    // Brings every formula cell of the area up to date before it is read. May throw a control failure (a
    // cycle signal, an EvalInterrupt, a cancellation); the evaluator lets each pass through unchanged.
    virtual void ensureClean(const AreaRef& area) = 0;

    // Brings one cell of `sheet` (the sheet at index `sheet`) up to date and answers its value: the same
    // as ensureClean on the one-cell area followed by reading the cell, which is what this default does.
    // An engine that finds the cell once for both steps overrides it.
    virtual Value cleanValue(const Sheet& sheet, std::int64_t sheetIndex, std::int64_t row, std::int64_t col);

    // The results stamp of column `col` of the sheet at index `sheet`; unknown by default.
    virtual ResultsStamp resultsStamp(std::int64_t sheet, std::int64_t col) const {
        (void)sheet;
        (void)col;
        return {};
    }

    // Whether the running recalculation pass must stop now.
    bool shouldStop() override = 0;
};

}  // namespace DiduzCore
