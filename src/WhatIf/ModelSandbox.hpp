#pragma once

// The one place where what-if analyses write and read cells. `ModelSandbox::run` hands the analysis a
// sandbox either over a private copy of the workbook with an engine of its own (clone isolation) or over
// the live engine inside a journaled edit scope that is rolled back when the body ends (in-place isolation).
// The sandbox checks every cell, remembers what each written cell held before its first write, and
// recalculates before every read, so the user's workbook, undo and redo stacks and change count are left as
// they were whatever the body does.
//
// The copy is taken while the live engine's writer lock is held: its pending count and its cells (values
// and the cached results of formulas) come from one moment, so an edit on another thread can neither tear
// the copy nor make it trust cached values that the edit has made stale.

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Edit/EditJournal.hpp"
#include "DiduzCore/Engine/InputParser.hpp"
#include "DiduzCore/Model/Value.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "Platform/Dispatch/Cancellation.hpp"
#include "WhatIf/ModelCell.hpp"

namespace WhatIf {

namespace WorkbookCloner {
// An independent copy: same sheets (ids, names, layout, cells), names, styles, date system, properties,
// active sheet, default font and attachments; every formula cell gets a record of its own with the source's
// expression, cached value and spill, which the copy's engine registers afresh.
DiduzCore::WorkbookPtr clone(const DiduzCore::Workbook& workbook);
}  // namespace WorkbookCloner

// A copy of the live engine's workbook and whether its cached values were current, taken together.
struct LiveCopy {
    DiduzCore::WorkbookPtr workbook;
    std::int64_t pendingCount = 0;
};
// Holds the live engine's writer lock (asking a running pass to yield) while it reads both.
LiveCopy copyLive(DiduzCore::CalcEngine& live);
// The cells' labels read from the live workbook under its writer lock, so that a sheet renamed on another
// thread is read whole.
std::vector<std::string> liveLabels(DiduzCore::CalcEngine& live, const std::vector<ModelCell>& cells);

class ModelSandbox {
  public:
    static constexpr const char* label = "What-If";

    template <class F>
    static auto run(DiduzCore::CalcEngine& live, WhatIfIsolation isolation, F&& body)
        -> std::invoke_result_t<F&, ModelSandbox&>;

    DiduzCore::CalcEngine& engine() const { return *engine_; }
    WhatIfIsolation isolation() const { return isolation_; }

    // The cell's own content: blank for no cell, a spilled cell or a blank value; its formula, never the
    // formula's value. All of these throw WhatIfError::invalidCell for a cell outside the workbook.
    DiduzCore::CellInput content(const ModelCell& cell) const;
    bool isFormula(const ModelCell& cell) const { return content(cell).isFormula(); }
    // Recalculates what the writes since the last read made dirty, then reads. A watched token stops the
    // recalculation part-way and throws Platform::Cancelled.
    DiduzCore::Value value(const ModelCell& cell);
    // The token that value() passes to the recalculation.
    void watch(const Platform::TaskContext& context) { token_ = context.token; }
    // The value when it is a number, NaN otherwise.
    double number(const ModelCell& cell);

    // The first write of a cell records its prior content.
    void set(const ModelCell& cell, const DiduzCore::CellInput& input);
    // A blank value is written as the blank content.
    void set(const ModelCell& cell, const DiduzCore::Value& value);
    void setNumber(const ModelCell& cell, double number);
    // Writes the recorded prior content back (nothing for a cell never written); the records stay.
    void reset(const ModelCell& cell);
    // Every recorded cell, the last first written first.
    void resetAll();

  private:
    ModelSandbox(DiduzCore::CalcEngine& engine, WhatIfIsolation isolation) : engine_(&engine), isolation_(isolation) {}
    void check(const ModelCell& cell) const;
    void write(const ModelCell& cell, const DiduzCore::CellInput& input);

    DiduzCore::CalcEngine* engine_;
    WhatIfIsolation isolation_;
    std::unordered_map<ModelCell, DiduzCore::CellInput> originals_;
    std::vector<ModelCell> order_;
    bool stale_ = true;  // a write since the last recalculation
    std::optional<Platform::CancellationToken> token_;
};

template <class F>
auto ModelSandbox::run(DiduzCore::CalcEngine& live, WhatIfIsolation isolation, F&& body)
    -> std::invoke_result_t<F&, ModelSandbox&> {
    using T = std::invoke_result_t<F&, ModelSandbox&>;
    if (isolation == WhatIfIsolation::clone) {
        LiveCopy copy = copyLive(live);
        DiduzCore::CalcEngine engine(copy.workbook, live.registry(), copy.pendingCount == 0);
        engine.maxDepth = live.maxDepth;
        ModelSandbox sandbox(engine, WhatIfIsolation::clone);
        return engine.transaction(label, [&]() -> T { return body(sandbox); });
    }
    ModelSandbox sandbox(live, WhatIfIsolation::inPlace);
    std::exception_ptr failure;
    if constexpr (std::is_void_v<T>) {
        live.journaled(label, false, [&](const DiduzCore::EditJournalScope&) {
            try {
                body(sandbox);
            } catch (...) {
                failure = std::current_exception();
            }
        });
        live.recalculate();
        if (failure) std::rethrow_exception(failure);
    } else {
        std::optional<T> result;
        live.journaled(label, false, [&](const DiduzCore::EditJournalScope&) {
            try {
                result.emplace(body(sandbox));
            } catch (...) {
                failure = std::current_exception();
            }
        });
        live.recalculate();
        if (failure) std::rethrow_exception(failure);
        return std::move(*result);
    }
}

}  // namespace WhatIf
