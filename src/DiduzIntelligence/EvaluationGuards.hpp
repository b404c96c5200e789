#pragma once

// The function registry of a guarded evaluation: a copy of the engine's registry in which every function's
// implementation is wrapped so that its calls charge the evaluation budget, oversized reference arguments
// are refused, functions whose result size or lambda calls follow from their arguments (SEQUENCE, MAKEARRAY,
// REPT, ...) are checked before they run, and what they return is charged. It also holds the four guard
// functions the formula instrumenter writes into formulas: DATA, PASS, PAIR and TICK, whose names begin with
// U+0001, which the formula parser never produces, so no user formula can call them.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "DiduzCore/Engine/Evaluator.hpp"
#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzIntelligence/EvaluationBudget.hpp"

namespace DiduzIntelligence {

namespace GuardNames {
inline const std::string data = "\x01" "DATA";
inline const std::string pass = "\x01" "PASS";
inline const std::string pair = "\x01" "PAIR";
inline const std::string tick = "\x01" "TICK";
}  // namespace GuardNames

namespace OperandShape {
// (rows, cols): an array's own; a reference's effective range on an existing sheet; 1 x 1 otherwise.
std::pair<std::int64_t, std::int64_t> of(const DiduzCore::Operand& op, DiduzCore::EvalContext& context);
// rows x cols, saturating.
std::int64_t cells(const DiduzCore::Operand& op, DiduzCore::EvalContext& context);
// The number argument i stands for: a number, numeric text, a boolean as 1 or 0; none otherwise.
std::optional<double> number(std::span<const DiduzCore::Operand> args, std::size_t i, DiduzCore::EvalContext& context);
}  // namespace OperandShape

namespace EvaluationGuards {

using Precheck = std::function<void(EvaluationBudget&, DiduzCore::EvalContext&, std::span<const DiduzCore::Operand>)>;

// The 22 prechecks by function name; built once.
const std::unordered_map<std::string, Precheck>& prechecks();

// The budget of the guarded evaluation running on the calling thread, for as long as the scope lives. The
// charging wrappers and the guard functions charge it; called on a thread without one they refuse.
class BudgetScope {
  public:
    explicit BudgetScope(EvaluationBudget& budget);
    ~BudgetScope();
    BudgetScope(const BudgetScope&) = delete;
    BudgetScope& operator=(const BudgetScope&) = delete;
    static EvaluationBudget* current();

  private:
    EvaluationBudget* previous_;
};

// A new registry holding a charging copy of every function of `source` (only read) and the guard functions.
// It holds no budget: its functions charge the thread's current one (BudgetScope), so one guarded registry
// serves every run over the same source.
std::shared_ptr<DiduzCore::FunctionRegistry> registry(const DiduzCore::FunctionRegistry& source);
// The guarded registry of `source`, built once and kept while `source` lives; built again when the source
// has gained functions since.
std::shared_ptr<DiduzCore::FunctionRegistry> sharedRegistry(const std::shared_ptr<DiduzCore::FunctionRegistry>& source);

}  // namespace EvaluationGuards

}  // namespace DiduzIntelligence
