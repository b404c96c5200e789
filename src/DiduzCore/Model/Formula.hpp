#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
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

/// An optional rectangle of the grid in sixteen bytes (four 32-bit numbers), used as a
/// std::optional<RangeRef> is: a formula record keeps one, and most never hold a rectangle.
/// Coordinates must lie between -(2^31 - 1) and 2^31 - 1 (the grid lies well inside); storing one
/// outside throws std::out_of_range and keeps the old rectangle.
class CompactRange {
  public:
    constexpr CompactRange() noexcept = default;
    constexpr CompactRange(std::nullopt_t) noexcept {}  // NOLINT(google-explicit-constructor)
    CompactRange(const RangeRef& r) { store(r); }       // NOLINT(google-explicit-constructor)
    CompactRange(const std::optional<RangeRef>& r) {    // NOLINT(google-explicit-constructor)
        if (r) store(*r);
    }

    CompactRange& operator=(std::nullopt_t) noexcept {
        reset();
        return *this;
    }
    CompactRange& operator=(const RangeRef& r) {
        store(r);
        return *this;
    }
    CompactRange& operator=(const std::optional<RangeRef>& r) {
        if (r)
            store(*r);
        else
            reset();
        return *this;
    }

    bool has_value() const noexcept { return r0_ != kAbsent; }  // NOLINT(readability-identifier-naming)
    explicit operator bool() const noexcept { return has_value(); }
    void reset() noexcept { r0_ = kAbsent; }

    /// The rectangle; requires one.
    RangeRef operator*() const noexcept { return RangeRef::raw(r0_, c0_, r1_, c1_); }
    /// The rectangle, or std::bad_optional_access when there is none.
    RangeRef value() const {
        if (!has_value()) throw std::bad_optional_access();
        return **this;
    }
    RangeRef value_or(const RangeRef& otherwise) const noexcept {  // NOLINT(readability-identifier-naming)
        return has_value() ? **this : otherwise;
    }
    /// Member access to the rectangle (through a copy); requires one.
    struct Arrow {
        RangeRef range;
        const RangeRef* operator->() const noexcept { return &range; }
    };
    Arrow operator->() const noexcept { return Arrow{**this}; }

    operator std::optional<RangeRef>() const {  // NOLINT(google-explicit-constructor)
        if (!has_value()) return std::nullopt;
        return **this;
    }

    friend bool operator==(const CompactRange& x, const CompactRange& y) noexcept {
        if (!x.has_value() || !y.has_value()) return x.has_value() == y.has_value();
        return x.r0_ == y.r0_ && x.c0_ == y.c0_ && x.r1_ == y.r1_ && x.c1_ == y.c1_;
    }

  private:
    static constexpr std::int32_t kAbsent = std::numeric_limits<std::int32_t>::min();
    static std::int32_t narrow(std::int64_t x) {
        if (x <= kAbsent || x > std::numeric_limits<std::int32_t>::max())
            throw std::out_of_range("rectangle outside the grid");
        return static_cast<std::int32_t>(x);
    }
    void store(const RangeRef& r) {
        const std::int32_t r0 = narrow(r.r0), c0 = narrow(r.c0), r1 = narrow(r.r1), c1 = narrow(r.c1);
        r0_ = r0, c0_ = c0, r1_ = r1, c1_ = c1;
    }

    std::int32_t r0_ = kAbsent;
    std::int32_t c0_ = 0;
    std::int32_t r1_ = 0;
    std::int32_t c1_ = 0;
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
    /// The record keeps `value` as the file it was read from stored it instead of evaluating the expression:
    /// the expression calls a function this program lacks, so an evaluation could only give #NAME? where the
    /// file's producer computed a result. Set by the file readers, carried by every copy of the record that
    /// stands for the same formula (clones, moves, rewritten references); a formula the user enters is a
    /// new record without it.
    bool keepsStoredValue = false;
    /// A legacy array formula: its result fills `spill`, the area it was entered into, as the programs that
    /// wrote such formulas fill it (one value over the whole area, a row repeated down it, a column across it,
    /// #N/A past a result smaller than the area), instead of spilling to the result's own size. Set by the
    /// file readers and carried as keepsStoredValue is.
    bool fillsArea = false;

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
    CompactRange spill;
    /// The areas the expression reads, collected at registration.
    std::vector<AreaRef> precedents;
};

#if defined(__x86_64__)
static_assert(sizeof(Formula) == 96, "a formula record is meant to stay 96 bytes");
#endif

using FormulaPtr = std::shared_ptr<Formula>;

/// Makes a fresh formula record for an expression.
inline FormulaPtr makeFormula(Expr expr) {
    return std::make_shared<Formula>(std::move(expr));
}

}  // namespace DiduzCore
