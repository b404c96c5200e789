/*
 * Meters one evaluation by counting steps, lambda calls, cells and characters and by watching a
 * deadline. Every limit ends in refuse, which records the first failure and throws; once one is
 * recorded, later steps and interruption points throw again at once. The limits on steps and
 * lambda calls are reported as time failures.
 */
#include "DiduzIntelligence/EvaluationBudget.hpp"

#include <array>
#include <chrono>
#include <limits>

namespace DiduzIntelligence {

namespace {

// Indexed by the Failure enum, so the order here must match the order of its values; failureFrom
// turns a matching index back into the enum.
constexpr std::array<std::string_view, 4> failureTexts{
    "It would generate more than a million values.",
    "It would read more than four million cells at once.",
    "It would build more than four million characters of text.",
    "It takes too long to check safely.",
};

std::uint64_t nowNanoseconds() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

}  // namespace

std::string_view EvaluationBudget::rawText(Failure failure) { return failureTexts[static_cast<std::size_t>(failure)]; }

std::optional<EvaluationBudget::Failure> EvaluationBudget::failureFrom(std::string_view text) {
    for (std::size_t i = 0; i < failureTexts.size(); ++i)
        if (failureTexts[i] == text) return static_cast<Failure>(i);
    return std::nullopt;
}

EvaluationBudget::EvaluationBudget(EvaluationLimits limits) : limits_(limits) {
    // The comparison is also false for NaN, so only a positive number reaches the conversion to an
    // unsigned integer.
    const double seconds = limits_.seconds > 0 ? limits_.seconds : 0;
    deadline_ = nowNanoseconds() + static_cast<std::uint64_t>(seconds * 1e9);
}

bool EvaluationBudget::pastDeadline() const { return nowNanoseconds() > deadline_; }

void EvaluationBudget::refuse(Failure failure) {
    // The first reason is kept, so a refusal raised while an earlier one is unwinding does not
    // change what is reported.
    if (!failure_) failure_ = failure;
    throw BudgetExceeded();
}

void EvaluationBudget::interruptionPoint() {
    if (failure_) throw BudgetExceeded();
    if (pastDeadline()) refuse(Failure::time);
}

void EvaluationBudget::step() {
    if (failure_) throw BudgetExceeded();
    ++steps_;
    if (steps_ > limits_.maxSteps) refuse(Failure::time);
    // Reading the clock on each call would cost more than the count itself, so up to 63 steps pass
    // between two readings.
    if (steps_ % 64 == 0 && pastDeadline()) refuse(Failure::time);
}

void EvaluationBudget::lambdaCall() {
    step();
    ++lambdaCalls_;
    if (lambdaCalls_ > limits_.maxLambdaCalls) refuse(Failure::time);
    // An announced call uses up one unit of credit and is not counted as direct. With 3 announced,
    // the fourth call is the first to count towards the smaller direct limit.
    if (announcedLambdaCalls_ > 0) {
        --announcedLambdaCalls_;
        return;
    }
    ++directLambdaCalls_;
    if (directLambdaCalls_ > limits_.maxDirectLambdaCalls) refuse(Failure::time);
}

void EvaluationBudget::expect(std::int64_t n) {
    // Comparing with what remains avoids an overflow in the sum. With 40,000 of 100,000 calls
    // made, announcing 60,000 passes and 60,001 is refused before any of them runs.
    if (n > limits_.maxLambdaCalls - lambdaCalls_) refuse(Failure::time);
    announcedLambdaCalls_ += n;
}

void EvaluationBudget::produce(std::int64_t n) {
    if (n <= 1) return;
    // One result is held to maxCells and the running sum to maxTotalCells: by default two results
    // of 1,000,000 cells pass, and any further array is refused.
    if (n > limits_.maxCells) refuse(Failure::cells);
    cells_ = saturatingAdd(cells_, n);
    if (cells_ > limits_.maxTotalCells) refuse(Failure::cells);
    if (n >= 4096 && pastDeadline()) refuse(Failure::time);
}

void EvaluationBudget::chargeCharacters(std::int64_t n) {
    characters_ = saturatingAdd(characters_, n);
    if (characters_ > limits_.maxCharacters) refuse(Failure::text);
}

std::int64_t saturatingMul(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    // The sign of the true product picks the end of the range, so an overflowing size stays huge
    // instead of wrapping to a small or negative number.
    if (__builtin_mul_overflow(a, b, &r)) return ((a < 0) != (b < 0)) ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    return r;
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    // A sum can only overflow when both operands have the same sign, so the sign of a is enough.
    if (__builtin_add_overflow(a, b, &r)) return a < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    return r;
}

}  // namespace DiduzIntelligence
