/*
 * Adapts plain computations on doubles to the evaluator's calling convention and runs the family
 * registrations in one fixed sequence. The wrapper places conversion before the computation and a
 * finiteness check after it, so a computation receives only doubles and may let an overflow or an
 * undefined operation run through to its result. Between calls only the captured computation is
 * kept; the argument buffers belong to a single call.
 */
#include "FunctionsNumeric/NumericFunctions.hpp"

#include <cmath>
#include <utility>
#include <vector>

#include "DiduzCore/Engine/Evaluator.hpp"

namespace FunctionsNumeric {

using DiduzCore::EvalContext;
using DiduzCore::Value;

void numeric(FunctionRegistry& registry, std::string_view name, Arity arity, FunctionCategory category,
             std::string signature, std::string summary, NumericComputation compute) {
    registry.scalar(name, arity, category, std::move(signature), std::move(summary), false,
                    [compute = std::move(compute)](
                        EvalContext&, std::span<const Value> args) -> std::expected<Value, CellError> {
                        // Few arguments: keep them on the stack.
                        double small[8];
                        std::vector<double> large;
                        double* xs = small;
                        // Up to 8 arguments stay in the stack array and the vector never
                        // allocates; from the ninth on, the whole list goes to the vector. xs
                        // points at the buffer in use, so the code below has one path.
                        if (args.size() > 8) {
                            large.resize(args.size());
                            xs = large.data();
                        }
                        for (std::size_t i = 0; i < args.size(); ++i) {
                            auto x = args[i].num();
                            if (!x) return std::unexpected(x.error());
                            xs[i] = *x;
                        }
                        // The span is as long as the argument list, not the buffer, which keeps
                        // the unset tail of the stack array out of the computation's reach.
                        auto r = compute(std::span<const double>(xs, args.size()));
                        if (!r) return std::unexpected(r.error());
                        if (!std::isfinite(*r)) return std::unexpected(CellError::num);
                        return Value::num(*r);
                    });
}

namespace NumericFunctions {

void registerInto(FunctionRegistry& registry) {
    registerRounding(registry);
    registerMath(registry);
    registerTrig(registry);
    registerMathText(registry);
    registerMatrix(registry);
    registerSubtotal(registry);
    registerConditional(registry);
    registerStatsBasic(registry);
    registerStatsRank(registry);
    registerStatsPaired(registry);
    registerRegression(registry);
    registerDistributionsContinuous(registry);
    registerDistributionsDiscrete(registry);
    registerStatTests(registry);
    registerInformation(registry);
    registerEngineeringBases(registry);
    registerConvert(registry);
    registerComplex(registry);
    registerBessel(registry);
    registerDatabase(registry);
}

}  // namespace NumericFunctions

}  // namespace FunctionsNumeric
