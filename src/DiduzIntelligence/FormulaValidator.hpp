#pragma once

// Decides whether a formula a model proposed may be shown: turns the answer text into formula text, parses
// it (canonical, then semicolon syntax), checks that every function and reference exists, refuses formulas
// that are too long, too complex, circular or that would generate huge arrays, and evaluates it under guard
// at the target cell. Nothing here throws; every problem is a FormulaValidation with an English reason. The
// workbook is only read: the convenience form works on a private clone, and the engine form never
// recalculates the engine it is given (the caller brings it current once, when it builds it), so checks
// abandoned earlier may still read it safely.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzCore/Model/AST.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzIntelligence/EvaluationBudget.hpp"
#include "DiduzIntelligence/FormulaValidation.hpp"

namespace DiduzIntelligence::FormulaValidator {

inline constexpr std::int64_t maxFormulaLength = 1000;

// The special forms the evaluator handles itself, which the registry does not list.
struct EngineForm {
    std::string signature;
    std::string summary;
    int minArgs;
    int maxArgs;
};
const std::map<std::string, EngineForm>& engineForms();

// Clones the workbook, builds an engine over the clone trusting its cached values, and validates there.
FormulaValidation validate(std::string_view text, const DiduzCore::Workbook& workbook, std::int64_t sheet,
                           DiduzCore::CellRef at, std::shared_ptr<DiduzCore::FunctionRegistry> registry);
// The full check against an engine the caller owns and nobody changes meanwhile.
FormulaValidation validate(std::string_view text, const DiduzCore::CalcEngine& engine, std::int64_t sheet,
                           DiduzCore::CellRef at, const EvaluationLimits& limits = {});

// Formula text beginning with "=", or none when the answer holds no formula.
std::optional<std::string> normalise(std::string_view text);
// The one-line text of a value for a suggestion card.
std::string preview(const DiduzCore::Value& value);
// The upper-cased names LET and LAMBDA bind anywhere in the tree.
std::set<std::string> boundNames(const DiduzCore::Expr& expr);
// "IF expects 2 to 3 arguments but got 1."
std::string arityMessage(std::string_view name, int minArgs, int maxArgs, std::int64_t got);

}  // namespace DiduzIntelligence::FormulaValidator
