#pragma once

// The financial library: time-value-of-money, cash-flow, depreciation and securities worksheet functions.
// `registerInto` is the library's entry point; the engine bootstrap calls it once, after the numeric, text
// and lookup libraries. Besides the family routines this holds what the families share: the registration
// wrapper `define`, the argument readers, and the three list collectors of the cash-flow functions.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzCore/Engine/Evaluator.hpp"
#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzCore/Model/Value.hpp"
#include "FunctionsLookup/Args.hpp"
#include "FunctionsLookup/RootFinders.hpp"

namespace FunctionsLookup::FinancialFunctions {

using DiduzCore::Arity;
using DiduzCore::ArrayValue;
using DiduzCore::FunctionRegistry;

// The computation of a function registered through `define`: a double, or the cell error it fails with.
using Body = std::function<Eval<double>(const Args&)>;

// Calls, in this order: registerAnnuities, registerCashFlows, registerDepreciation, registerSecurities.
void registerInto(FunctionRegistry& registry);

// PMT, FV, PV, NPER, RATE, IPMT, PPMT, ISPMT, CUMIPMT, CUMPRINC, EFFECT, NOMINAL, PDURATION, RRI, DOLLARDE,
// DOLLARFR.
void registerAnnuities(FunctionRegistry& registry);
// NPV, IRR, MIRR, XNPV, XIRR, FVSCHEDULE.
void registerCashFlows(FunctionRegistry& registry);
// SLN, SYD, DB, DDB, VDB.
void registerDepreciation(FunctionRegistry& registry);
// The coupon, bond, discounted-security, interest-at-maturity and Treasury-bill functions.
void registerSecurities(FunctionRegistry& registry);

// Registers `name` as a financial function (not volatile) whose every argument is scalar. Each call wraps its
// operands into an Args, runs `body`, and gives its number; a failure of `body` is the call's error, and an
// infinite or NaN result is #NUM!.
void define(FunctionRegistry& registry, std::string_view name, Arity arity, std::string signature,
            std::string summary, Body body);

// ---- argument readers ----
// Argument i as a number (Value::num of its scalar) when supplied (present and not written empty), else
// `fallback`. A supplied empty cell reads as 0.
Eval<double> number(const Args& args, std::size_t i, double fallback = 0);
// The timing flag: 0 when the number is 0 (or not supplied), 1 for any other number.
Eval<int> timing(const Args& args, std::size_t i);
// Value::truth of argument i when supplied, else `fallback`.
Eval<bool> flag(const Args& args, std::size_t i, bool fallback);
// The evaluation's interruption poll, for the iterative and period-by-period kernels.
Poll pollOf(const Args& args);

// ---- list collectors ----
// The numbers of an array in item order; the first error item is raised; other items are skipped.
Eval<std::vector<double>> numbers(const ArrayValue& array);
// The lenient list (NPV, IRR, MIRR): inside references and arrays only numbers count; a direct value counts
// through Value::num; a missing operand gives no numbers.
Eval<std::vector<double>> flows(EvalContext& ctx, const Operand& operand);
// The strict list (XNPV, XIRR, FVSCHEDULE): numbers as they are, blanks as 0; an error item raises it; any
// other item (text, logical, lambda) is #VALUE!.
Eval<std::vector<double>> strictNumbers(EvalContext& ctx, const Operand& operand);

}  // namespace FunctionsLookup::FinancialFunctions

// Leaves the enclosing function with the error of an Eval expression, or binds its value.
#define FIN_TRY(var, expr)                                             \
    auto var##_result_ = (expr);                                       \
    if (!var##_result_) return std::unexpected(var##_result_.error()); \
    auto var = std::move(*var##_result_)
