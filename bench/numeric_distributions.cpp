// Cost per call of the distribution kernels and of the worksheet functions built on them: NORM.S.INV,
// BETA.DIST and T.DIST, each at a few points (central and tail arguments take different paths).

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "DiduzCore/Engine/Evaluator.hpp"
#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "FunctionsNumeric/NumericFunctions.hpp"
#include "FunctionsNumeric/Special.hpp"

using namespace DiduzCore;
namespace Special = FunctionsNumeric::Special;

namespace {

// Arguments cycled through so that no call repeats the previous one.
const std::vector<double> probabilities = {0.001, 0.01, 0.1, 0.3, 0.5, 0.7, 0.9, 0.975, 0.999, 1e-10};
// All lie strictly between 0 and 1, so both x and 1 - x stay positive where they are passed to
// betaI.
const std::vector<double> points = {0.01, 0.1, 0.25, 0.4, 0.5, 0.6, 0.75, 0.9, 0.99, 0.999};
// Five values are above zero and five are not, so one cycle takes both branches of the tail
// folding in kernelTCdf equally often.
const std::vector<double> tValues = {-4, -2, -1, -0.5, 0, 0.3, 1, 2.5, 5, 20};

void kernelNormSInv(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(Special::normInv(probabilities[i++ % probabilities.size()]));
}
BENCHMARK(kernelNormSInv);

void kernelBetaI(benchmark::State& state) {
    // The first parameter stays at 2.5 while the second comes from the registered argument, 3 or
    // 300, giving one timing for a small and one for a large parameter.
    const double a = 2.5, b = static_cast<double>(state.range(0));
    std::size_t i = 0;
    for (auto _ : state) {
        const double x = points[i++ % points.size()];
        benchmark::DoNotOptimize(Special::betaI(a, b, x, 1 - x));
    }
}
BENCHMARK(kernelBetaI)->Arg(3)->Arg(300);

void kernelTCdf(benchmark::State& state) {
    const double df = static_cast<double>(state.range(0));
    std::size_t i = 0;
    for (auto _ : state) {
        const double t = tValues[i++ % tValues.size()];
        // Half the two-tailed probability of |t| is the area of one tail. By symmetry that is
        // already the cumulative value for t <= 0, and its complement is the value for t > 0: t =
        // 0 gives 0.5 * 1 = 0.5, and t = 2.5 gives 1 - h.
        const double h = 0.5 * Special::tTwoTail(std::fabs(t), df);
        benchmark::DoNotOptimize(t > 0 ? 1 - h : h);
    }
}
BENCHMARK(kernelTCdf)->Arg(5)->Arg(1000);

// The worksheet functions, called the way the evaluator calls them (implementation with prepared operands).
struct Harness {
    std::shared_ptr<FunctionRegistry> registry = std::make_shared<FunctionRegistry>();
    WorkbookPtr workbook = std::make_shared<Workbook>(std::vector<std::string>{"Sheet1"});
    std::unique_ptr<EvalContext> ctx;
    Harness() {
        FunctionsNumeric::NumericFunctions::registerDistributionsContinuous(*registry);
        // The instant is fixed at zero seconds rather than read from the clock, so the context is
        // the same in every run.
        ctx = std::make_unique<EvalContext>(workbook, registry, 0, CellRef(0, 0),
                                            Platform::Instant(std::chrono::seconds(0)));
    }
};

// The harness and the lookup come before the timed loop, so registration is not measured. `calls`
// must not be empty, because its size is the divisor that wraps the index, and `name` must be
// among the functions Harness registers.
void callFunction(benchmark::State& state, const char* name, const std::vector<std::vector<Operand>>& calls) {
    Harness h;
    auto spec = h.registry->lookup(name);
    std::size_t i = 0;
    for (auto _ : state) {
        auto r = spec->impl(*h.ctx, calls[i++ % calls.size()]);
        benchmark::DoNotOptimize(r);
    }
}

Operand n(double x) {
    return Operand::value(Value::num(x));
}

void functionNormSInv(benchmark::State& state) {
    std::vector<std::vector<Operand>> calls;
    // Operand lists are built up front, which keeps their allocation out of the timing.
    for (double p : probabilities) calls.push_back({n(p)});
    callFunction(state, "NORM.S.INV", calls);
}
BENCHMARK(functionNormSInv);

void functionBetaDist(benchmark::State& state) {
    std::vector<std::vector<Operand>> calls;
    // Parameters 2.5 and 3 over the same points match kernelBetaI at argument 3, so the gap
    // between the two timings shows roughly what the worksheet layer adds.
    for (double x : points) calls.push_back({n(x), n(2.5), n(3), Operand::value(Value::boolean(true))});
    callFunction(state, "BETA.DIST", calls);
}
BENCHMARK(functionBetaDist);

void functionTDist(benchmark::State& state) {
    std::vector<std::vector<Operand>> calls;
    // Five degrees of freedom, cumulative: the counterpart of kernelTCdf at argument 5.
    for (double t : tValues) calls.push_back({n(t), n(5), Operand::value(Value::boolean(true))});
    callFunction(state, "T.DIST", calls);
}
BENCHMARK(functionTDist);

}  // namespace
