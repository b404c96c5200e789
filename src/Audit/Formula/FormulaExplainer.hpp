#pragma once

// The formula explainer: walks a formula's tree in evaluation order, evaluates every sub-expression worth
// showing as if it stood in the formula's cell, and records each as a step with its value, the cells it
// reads and, where a condition or a fallback chose a branch, a note; adds a plain-English description and
// a note on each called function. Reads the workbook through the engine and changes nothing.
//
// Every evaluation goes through `CalcEngine::evaluate`, which takes the engine's locks itself; the walk runs
// on a deep-stack thread, so deeply nested formulas are walked safely. The caller must not edit the
// workbook while an explanation runs.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Audit/Formula/FormulaExplanation.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzCore/Model/AST.hpp"

namespace Audit {

class FormulaExplainer {
  public:
    struct SpecialForm {
        std::string signature;
        std::string summary;
    };
    // The functions the evaluator handles itself (IF, IFERROR, IFNA, IFS, SWITCH, CHOOSE, LET, LAMBDA)
    // with their signatures and summaries; consulted where the registry has no entry. Built once.
    static const std::map<std::string, SpecialForm, std::less<>>& specialForms();

    explicit FormulaExplainer(DiduzCore::CalcEngine& engine) : engine(&engine) {}

    DiduzCore::CalcEngine* engine;
    std::int64_t maxSteps = 250;
    // Whether evaluations may bring the engine up to date first. A window explaining a cell while a
    // background pass may run turns this off and reads the values as they stand, so that it never waits
    // for (or runs) a whole pass.
    bool recalculateFirst = true;

    // Nothing for a sheet index outside the workbook, a position without a stored cell or a cell
    // without a formula.
    std::optional<FormulaExplanation> explain(std::int64_t sheet, DiduzCore::CellRef cell) const;
    FormulaExplanation explain(const DiduzCore::Expr& expr, std::int64_t sheet, DiduzCore::CellRef at) const;
    // Nothing when the text does not parse.
    std::optional<FormulaExplanation> explain(std::string_view formula, std::int64_t sheet, DiduzCore::CellRef at,
                                              const DiduzCore::FormulaSyntax& syntax) const;
    std::vector<EvaluationStep> steps(DiduzCore::CellRef cell, std::int64_t sheet) const;

    // The notes on the distinct functions a tree calls, in pre-order of first appearance.
    static std::vector<FormulaExplanation::FunctionNote> functionNotes(const DiduzCore::Expr& expr,
                                                                       const DiduzCore::FunctionRegistry& registry);
    static std::string describe(const DiduzCore::Expr& expr, const DiduzCore::FunctionRegistry& registry);
    // "Returns <phrase>." and, with notes, " Functions used: " and one item per note.
    static std::string describe(const DiduzCore::Expr& expr,
                                const std::vector<FormulaExplanation::FunctionNote>& functions);
    // The plain-English phrase of an expression; only parentheses written in the formula appear.
    static std::string phrase(const DiduzCore::Expr& expr);
};

}  // namespace Audit
