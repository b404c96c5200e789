#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "DiduzCore/Model/AST.hpp"
#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/Value.hpp"

namespace DiduzCore {

/// Evaluation states of a formula record.
struct FormulaState {
    static constexpr uint8_t clean = 0;       ///< `value` is current
    static constexpr uint8_t dirty = 1;       ///< must be evaluated before `value` is trusted
    static constexpr uint8_t evaluating = 2;  ///< evaluation has started
    static constexpr uint8_t suspended = 3;   ///< unwound by the nesting limit during a pass
};

/// One step of a formula's compiled form: a small stack machine over values that the evaluator builds
/// from simple expressions (numbers, cell references, operators, IF) and runs instead of walking the tree.
struct FormulaStep {
    uint8_t op = 0;    // what the step does (the evaluator's own numbering)
    uint8_t aux = 0;   // the operator, the literal's kind
    uint32_t col = 0;  // a cell reference's column or row, a jump's target step
    union {
        int64_t row;       // a cell reference's remembered store generation
        double number;     // a number literal
        const void* node;  // IF's arguments, for an array condition
    } arg{};
};

/// The record of one formula, shared by reference between its cell and the calculation engine.
///
/// The expression is fixed for the record's life. Everything else is bookkeeping of the engine:
/// only the engine writes `value`, `spill`, `state` and `precedents` of a registered record, under
/// its value lock, and every cell copy that shares the record sees the result at once. The record
/// itself does no locking.
class Formula {
  public:
    explicit Formula(Expr expr) : exprLines_(expr.linesBefore()), expr_(std::move(expr)) {}

    Formula(const Formula&) = delete;
    Formula& operator=(const Formula&) = delete;

    /// The parsed formula.
    const Expr& expr() const noexcept { return expr_; }
    /// Asks the processor to fetch the expression's nodes and the compiled form, ahead of an evaluation.
    /// (The nodes are fetched even when the compiled form is evaluated: they lie beside the records of the
    /// formulas parsed just before this one, which are often the cells it reads.)
    void prefetchExpr() const noexcept {
        if (codeState == 1) __builtin_prefetch(code.data());
        expr_.prefetch(exprLines_);
    }

    // What a pass reads of every record comes first (the result, the state and the compiled form), so
    // that it shares the record's first cache lines; the expression and the registration data follow.
    /// The last computed result.
    Value value;
    /// One of the `FormulaState` values; a new record is dirty.
    uint8_t state = FormulaState::dirty;
    /// Whether `code` holds the compiled form of the expression: 0 not built yet, 1 built, 2 the expression
    /// has parts the compiled form does not cover. Built and read only by the engine that owns the record,
    /// under its writer lock.
    uint8_t codeState = 0;
    /// `state` read in acquire order: a reader that may run beside a thread publishing results (the
    /// parallel phase of a pass) sees, when it reads `clean`, the `value` written before.
    uint8_t loadState() const noexcept {
        return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(state)).load(std::memory_order_acquire);
    }
    /// Sets `state` in release order, after `value` (see loadState).
    void publishState(uint8_t s) noexcept { std::atomic_ref<uint8_t>(state).store(s, std::memory_order_release); }
    /// The expression is volatile (set at registration).
    bool isVolatile = false;
    /// The expression calls SUBTOTAL or AGGREGATE (set at registration).
    bool usesVisibility = false;

  private:
    uint8_t exprLines_;  // the expression's linesBefore, kept here so that prefetching needs no node

  public:
    /// Counter kept for compatibility of the record; always 0.
    static constexpr uint32_t evalCount = 0;
    std::vector<FormulaStep> code;

  private:
    const Expr expr_;

  public:
    /// The rectangle (anchor included) that the array result occupies while it spills.
    std::optional<RangeRef> spill;
    /// The areas the expression reads, collected at registration.
    std::vector<AreaRef> precedents;
};

using FormulaPtr = std::shared_ptr<Formula>;

/// Makes a fresh formula record for an expression.
inline FormulaPtr makeFormula(Expr expr) {
    return std::make_shared<Formula>(std::move(expr));
}

}  // namespace DiduzCore
