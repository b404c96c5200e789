#pragma once

// The bounds of one guarded evaluation of a model's formula (EvaluationLimits) and the meter it runs
// against (EvaluationBudget). The guarded registry charges the budget on every function call, the guard
// functions the instrumenter writes into the formula charge it for intermediate arrays, texts and lambda
// calls, and the evaluator polls its clock. A refusal records the first limit hit and throws BudgetExceeded.
//
// A budget belongs to the one evaluation thread of its run: no lock, no atomics.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "DiduzCore/Engine/Interrupt.hpp"

namespace DiduzIntelligence {

// Every caller uses the defaults. Characters are UTF-8 bytes.
struct EvaluationLimits {
    std::int64_t maxCells = 1'000'000;
    std::int64_t maxTotalCells = 2'000'000;
    std::int64_t maxReferenceCells = 4'000'000;
    std::int64_t maxCharacters = 4'000'000;
    std::int64_t maxSteps = 1'000'000;
    std::int64_t maxLambdaCalls = 100'000;
    std::int64_t maxDirectLambdaCalls = 10'000;
    double seconds = 1.0;
    double grace = 1.0;
    friend bool operator==(const EvaluationLimits&, const EvaluationLimits&) = default;
};

// The refusal of a budget or guard; what was refused is in the budget's failure. A control failure of the
// evaluator, so no catching point turns it into a value.
class BudgetExceeded : public DiduzCore::EvalControlFailure {
  public:
    const char* what() const noexcept override { return "evaluation budget exceeded"; }
};

class EvaluationBudget {
  public:
    enum class Failure { cells, reference, text, time };
    // The message the user sees for a failure.
    static std::string_view rawText(Failure failure);
    // The failure whose raw text is exactly `text`.
    static std::optional<Failure> failureFrom(std::string_view text);

    // The deadline is now + seconds (0 for seconds of 0 or less).
    explicit EvaluationBudget(EvaluationLimits limits);

    const EvaluationLimits& limits() const { return limits_; }
    std::optional<Failure> failure() const { return failure_; }

    // Throws when a failure is recorded, or records `time` once the deadline has passed.
    void interruptionPoint();
    // Counts one function call; reads the clock on every 64th.
    void step();
    // Counts one lambda invocation (a step too); announced calls are taken first.
    void lambdaCall();
    // Announces n lambda invocations a function is about to make.
    void expect(std::int64_t lambdaCalls);
    // Charges n cells produced (nothing for n <= 1).
    void produce(std::int64_t cells);
    // Charges n characters of text built.
    void chargeCharacters(std::int64_t n);
    // Records the failure (unless one is recorded) and throws BudgetExceeded.
    [[noreturn]] void refuse(Failure failure);

    std::int64_t cells() const { return cells_; }
    std::int64_t characters() const { return characters_; }
    std::int64_t directLambdaCalls() const { return directLambdaCalls_; }

  private:
    bool pastDeadline() const;

    EvaluationLimits limits_;
    std::uint64_t deadline_;
    std::optional<Failure> failure_;
    std::int64_t steps_ = 0;
    std::int64_t lambdaCalls_ = 0;
    std::int64_t announcedLambdaCalls_ = 0;
    std::int64_t directLambdaCalls_ = 0;
    std::int64_t cells_ = 0;
    std::int64_t characters_ = 0;
};

// Saturating helpers for sizes.
std::int64_t saturatingMul(std::int64_t a, std::int64_t b);
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b);

}  // namespace DiduzIntelligence
