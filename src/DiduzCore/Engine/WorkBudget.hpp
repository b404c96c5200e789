#pragma once

#include <cstdint>

namespace DiduzCore {

// What one formula may spend across all the calls it makes: lambda invocations (a call past the budget
// fails with `num`, as a call past the nesting limit does), and regular-expression work in the matcher's
// time-limit units (the limit of one matching operation, here shared by all the operations of the
// formula).
struct WorkBudget {
    static constexpr std::int64_t maxLambdaCalls = 10'000'000;
    static constexpr std::int64_t maxRegexTicks = 1000;

    std::int64_t lambdaCalls = maxLambdaCalls;
    std::int64_t regexTicks = maxRegexTicks;
};

}  // namespace DiduzCore
