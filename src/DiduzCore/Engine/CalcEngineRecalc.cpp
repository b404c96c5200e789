// Starting a recalculation pass (the pass itself is RecalcPass) and ad-hoc evaluation.

#include <chrono>
#include <mutex>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Evaluator.hpp"
#include "DiduzCore/Formula/Parser.hpp"

namespace DiduzCore {

namespace {

Platform::Instant nowInstant() {
    return std::chrono::time_point_cast<std::chrono::duration<double>>(std::chrono::system_clock::now());
}

}  // namespace

RecalcStats CalcEngine::recalculate(ProgressCallback progress, CancelCallback isCancelled) {
    // A caller holding the value lock (a reader) never waits for the writer lock: the pass that owns it
    // waits for the value lock at its next store, so neither would go on. While another owner's pass runs
    // such a caller gets no pass, only the count it leaves pending, as a call from inside a pass does.
    if (!exclusive_.isOwnedByCaller() && lock_.impl().isOwnedByCaller()) {
        if (!exclusive_.tryLock()) {
            RecalcStats s;
            s.remaining = pendingCount();
            return s;
        }
    } else {
        exclusive_.lock();
    }
    struct Release {
        OwnerMutex& m;
        ~Release() { m.unlock(); }
    } release{exclusive_};
    if (pass_.active()) {
        RecalcStats s;
        s.remaining = pendingDirty();
        return s;
    }
    RecalcStats stats;
    // Inside an open transaction the writer lock stays held after the pass, so stopping the pass would not
    // let a waiting writer in.
    const bool preemptible = history_.depth() == 0;
    runDeep([&] { stats = pass_.run(progress, isCancelled, preemptible); });
    return stats;
}

Value CalcEngine::evaluate(const Expr& expr, std::int64_t sheet, CellRef at) {
    const bool haveExclusive = exclusive_.tryLock();
    if (haveExclusive) {
        try {
            if (pendingDirty() > 0 && !pass_.active()) recalculate();
        } catch (...) {
            exclusive_.unlock();
            return Value::error(CellError::calc);
        }
    } else {
        lock_.lock();
    }
    Value result = evaluateHeld(expr, sheet, at);
    if (haveExclusive) {
        exclusive_.unlock();
    } else {
        lock_.unlock();
    }
    return result;
}

Value CalcEngine::evaluateWithoutRecalc(const Expr& expr, std::int64_t sheet, CellRef at) {
    std::lock_guard guard(lock_);
    return evaluateHeld(expr, sheet, at);
}

Value CalcEngine::evaluateHeld(const Expr& expr, std::int64_t sheet, CellRef at) {
    Value result;
    try {
        runDeep([&] {
            EvalContext c(workbook_, registry_, sheet, at, nowInstant());
            c.work = formulaBudget;
            EvalResult r = c.evaluate(expr);
            if (!r) {
                result = Value::error(r.error());
                return;
            }
            Eval<Value> d = c.deref(*r);
            result = d ? std::move(*d) : Value::error(d.error());
        });
    } catch (...) {  // a control failure inside evaluation reads as #CALC!
        result = Value::error(CellError::calc);
    }
    return result;
}

Value CalcEngine::evaluate(std::string_view text, std::int64_t sheet, CellRef at,
                           const FormulaSyntax& syntax) {
    Expr expr;
    try {
        expr = FormulaParser::parse(text, syntax);
    } catch (const ParseError&) {
        return Value::error(CellError::name);
    } catch (...) {
        return Value::error(CellError::calc);
    }
    return evaluate(expr, sheet, at);
}

}  // namespace DiduzCore
