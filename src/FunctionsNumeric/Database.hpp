#pragma once

// The record selection shared by the database functions (DSUM, DCOUNT, DGET and the rest): a database
// range whose first row names the fields, a field, and a criteria range whose rows combine with OR and
// whose conditions within a row combine with AND.

#include <span>
#include <vector>

#include "DiduzCore/Engine/Evaluator.hpp"

namespace FunctionsNumeric::DatabaseQuery {

using DiduzCore::Eval;
using DiduzCore::EvalContext;
using DiduzCore::Operand;
using DiduzCore::Value;

// The field value of every matching record in record order (TRUE for each when no field is given).
// `fieldRequired` makes an omitted or blank field #VALUE!.
Eval<std::vector<Value>> select(EvalContext& ctx, std::span<const Operand> args, bool fieldRequired);

// The numbers among the selected values, in order; the first error value ends the call with that error.
Eval<std::vector<double>> numbers(const std::vector<Value>& selected);

}  // namespace FunctionsNumeric::DatabaseQuery
