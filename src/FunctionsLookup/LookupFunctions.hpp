#pragma once

// The lookup library: lookup, reference, dynamic-array, array-shaping and lambda-helper worksheet functions.
// `registerInto` is the library's entry point; the engine bootstrap calls it once, after the numeric and text
// libraries and before the financial library.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "DiduzCore/Engine/Evaluator.hpp"
#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzCore/Model/Value.hpp"

namespace FunctionsLookup {

// A half-open range of line indices.
struct LineRange {
    std::int64_t lower = 0;
    std::int64_t upper = 0;
    std::int64_t size() const { return upper - lower; }
};

namespace LookupFunctions {

// Calls, in this order: registerClassic, registerXFunctions, registerReference, registerDynamicArrays,
// registerShaping, registerLambdaHelpers. Never fails.
void registerInto(DiduzCore::FunctionRegistry& registry);

// VLOOKUP, HLOOKUP, LOOKUP, MATCH.
void registerClassic(DiduzCore::FunctionRegistry& registry);
// XMATCH, XLOOKUP.
void registerXFunctions(DiduzCore::FunctionRegistry& registry);
// ADDRESS, AREAS, HYPERLINK, TRANSPOSE.
void registerReference(DiduzCore::FunctionRegistry& registry);
// FILTER, SORT, SORTBY, UNIQUE, SEQUENCE.
void registerDynamicArrays(DiduzCore::FunctionRegistry& registry);
// TAKE, DROP, CHOOSEROWS, CHOOSECOLS, EXPAND, HSTACK, VSTACK, TOCOL, TOROW, WRAPROWS, WRAPCOLS.
void registerShaping(DiduzCore::FunctionRegistry& registry);
// MAP, REDUCE, SCAN, BYROW, BYCOL, MAKEARRAY.
void registerLambdaHelpers(DiduzCore::FunctionRegistry& registry);

// ---- operations shared by the shaping functions ----
// The lines TAKE keeps of n lines for a signed count k (absent: all); k = 0 raises #CALC!.
DiduzCore::Eval<LineRange> takeRange(std::int64_t n, std::optional<std::int64_t> k);
// The lines DROP keeps; dropping every line raises #CALC!.
DiduzCore::Eval<LineRange> dropRange(std::int64_t n, std::optional<std::int64_t> k);
// The 0-based indices chosen by CHOOSEROWS/CHOOSECOLS index operands over `limit` lines.
DiduzCore::Eval<std::vector<std::int64_t>> chosen(DiduzCore::EvalContext& ctx,
                                                  std::span<const DiduzCore::Operand> indexOperands,
                                                  std::int64_t limit);
// The kept items of TOCOL/TOROW, in order.
DiduzCore::Eval<std::vector<DiduzCore::Value>> flatten(DiduzCore::EvalContext& ctx,
                                                       std::span<const DiduzCore::Operand> operands);
// WRAPROWS (byRows) and WRAPCOLS.
DiduzCore::EvalResult wrap(DiduzCore::EvalContext& ctx, std::span<const DiduzCore::Operand> operands,
                           bool byRows);
// HSTACK (horizontal) and VSTACK.
DiduzCore::EvalResult stack(DiduzCore::EvalContext& ctx, std::span<const DiduzCore::Operand> operands,
                            bool horizontal);

// ---- operations shared by the lambda helpers ----
// REDUCE (scan false) and SCAN.
DiduzCore::EvalResult accumulate(DiduzCore::EvalContext& ctx, std::span<const DiduzCore::Operand> operands,
                                 bool scan);
// BYROW (rows true) and BYCOL.
DiduzCore::EvalResult byLine(DiduzCore::EvalContext& ctx, std::span<const DiduzCore::Operand> operands,
                             bool rows);

}  // namespace LookupFunctions
}  // namespace FunctionsLookup
