#pragma once

// Interruption and cancellation of evaluations.
//
// Stopping is cooperative: long-running evaluator code calls a cancellation check at fixed points, and a
// check that decides to stop throws a control failure that no evaluator code turns into a value, so the
// failure unwinds the whole evaluation back to the engine. Once a stop has been decided it is remembered
// (`unwinding`, `interruptionError`), so every later check fails the same way even if some code on the way
// caught the first failure.

#include <cstdint>
#include <exception>
#include <functional>

namespace DiduzCore {

// Base of the control failures: cancellation, the nesting interrupt and cycle signals. They are never cell
// errors; catching points that turn cell errors into error values let them pass.
class EvalControlFailure : public std::exception {
  public:
    const char* what() const noexcept override { return "evaluation stopped"; }
};

// Raised (and stored in the context's `unwinding`) when nested formula evaluation reaches the engine's depth
// limit; names the cell to be computed first at a shallower depth.
class EvalInterrupt : public EvalControlFailure {
  public:
    EvalInterrupt(std::int64_t sheet, std::int64_t row, std::int64_t col)
        : sheet(sheet), row(row), col(col) {}
    const char* what() const noexcept override { return "evaluation nested too deep"; }

    std::int64_t sheet;
    std::int64_t row;
    std::int64_t col;
};

// The engine's cancellation: thrown through an evaluation when the running pass must stop.
class EvalCancelled : public EvalControlFailure {
  public:
    const char* what() const noexcept override { return "evaluation cancelled"; }
};

// A failure kept for rethrowing; empty when none.
using StoredFailure = std::exception_ptr;

// What a cancellation check needs of the engine behind a context's hook.
class CancellationSource {
  public:
    virtual ~CancellationSource() = default;
    // Whether the running pass must stop now.
    virtual bool shouldStop() = 0;
    // The `unwinding` slot of the engine's own evaluation context, or nullptr when the engine has none.
    virtual StoredFailure* engineUnwinding() = 0;
};

// The interruption state of one evaluation context and its checks. Checks run on the evaluating thread only.
class InterruptionState {
  public:
    // A cancellation or EvalInterrupt that is unwinding the evaluation; filled by checks or by the engine and
    // emptied only by the engine when it resets its evaluation stack.
    StoredFailure unwinding;
    // A caller-supplied budget check run by the checks; it fails by throwing. Null when not installed.
    std::function<void()> interruption;

    // The first failure that `interruption` reported; once set it stays set for the life of the state.
    const StoredFailure& interruptionError() const { return interruptionError_; }

    // The interruption part of the check: rethrows the stored interruption failure, else calls `interruption`
    // (when installed) and stores and rethrows its failure.
    void pollInterruption();

    // The full check. `source` is the engine behind the context's hook, or nullptr for a context without a
    // hook (which an engine never cancels):
    // 1. with a source whose engine has a context of its own holding an unwinding failure: rethrow it;
    // 2. with a source that says stop: store a new EvalCancelled in the engine context's `unwinding` and
    //    throw it;
    // 3. when `interruption` is installed: pollInterruption().
    void checkCancellation(CancellationSource* source);

  private:
    StoredFailure interruptionError_;
};

}  // namespace DiduzCore
