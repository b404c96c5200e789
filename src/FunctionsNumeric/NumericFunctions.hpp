#pragma once

// The numeric worksheet-function library: its single entry point, the registration routine of every
// function family, and the numeric wrapper through which functions of a few plain numbers are registered.

#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzCore/Model/Value.hpp"

namespace FunctionsNumeric {

using DiduzCore::Arity;
using DiduzCore::CellError;
using DiduzCore::FunctionCategory;
using DiduzCore::FunctionRegistry;

// The computation of a wrapped function: the converted argument numbers in, one number out, or a cell error.
using NumericComputation = std::function<std::expected<double, CellError>(std::span<const double>)>;

// The numeric wrapper: registers `name` through FunctionRegistry::scalar (not volatile). Each call converts
// its arguments in order with Value::num (the first failing conversion is the call's error), calls the
// computation with the numbers, and gives its result as a number; an infinite or NaN result is #NUM!.
void numeric(FunctionRegistry& registry, std::string_view name, Arity arity, FunctionCategory category,
             std::string signature, std::string summary, NumericComputation compute);

namespace NumericFunctions {

// The library's entry point: calls every family routine below in the library's fixed order (a later
// registration of a name replaces an earlier one), and registers CONVERT between the engineering bases and
// the complex numbers.
void registerInto(FunctionRegistry& registry);

// The families, in registration order.
void registerRounding(FunctionRegistry& registry);
void registerMath(FunctionRegistry& registry);
void registerTrig(FunctionRegistry& registry);
void registerMathText(FunctionRegistry& registry);
void registerMatrix(FunctionRegistry& registry);
void registerSubtotal(FunctionRegistry& registry);
void registerConditional(FunctionRegistry& registry);
void registerStatsBasic(FunctionRegistry& registry);
void registerStatsRank(FunctionRegistry& registry);
void registerStatsPaired(FunctionRegistry& registry);
void registerRegression(FunctionRegistry& registry);
void registerDistributionsContinuous(FunctionRegistry& registry);
void registerDistributionsDiscrete(FunctionRegistry& registry);
void registerStatTests(FunctionRegistry& registry);
void registerInformation(FunctionRegistry& registry);
void registerEngineeringBases(FunctionRegistry& registry);
// CONVERT: arity 3, engineering, "CONVERT(number, from_unit, to_unit)", through FunctionRegistry::scalar.
void registerConvert(FunctionRegistry& registry);
void registerComplex(FunctionRegistry& registry);
void registerBessel(FunctionRegistry& registry);
void registerDatabase(FunctionRegistry& registry);

}  // namespace NumericFunctions

}  // namespace FunctionsNumeric
