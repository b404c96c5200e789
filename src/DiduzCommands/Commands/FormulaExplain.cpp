// formula.explain: a deterministic, bounded explanation of a cell's formula (or of formula text placed at a
// cell): the explainer's steps and precedents, the analysis and outline shared with the other formula
// commands, and a fresh evaluation of the result. Nothing is written.

#include <unordered_set>

#include "Audit/Formula/FormulaExplainer.hpp"
#include "DiduzCommands/Commands/Detail/Descriptors.hpp"
#include "DiduzCommands/Commands/FormulaCommands.hpp"
#include "DiduzCommands/Commands/RangeCommands.hpp"
#include "DiduzCommands/Support/Fields.hpp"
#include "DiduzCore/Model/Sheet.hpp"

namespace DiduzCommands::FormulaCommands {

using namespace DiduzCore;
using P = CommandSchema::Property;

namespace {

// Limit on what the explainer itself produces. It is separate from the caller's maxSteps, which
// only trims the list that is returned.
constexpr std::int64_t explainerSteps = 250;
constexpr std::size_t maxPrecedents = 200;
constexpr std::int64_t resultItems = 100;
// Number of tree nodes outline may expand. It is copied into a local variable before use because
// outline counts it down.
constexpr std::int64_t outlineBudget = 400;
// Used both as the schema's default and as the fallback in stepLimit, so the documented and the
// actual default cannot drift apart.
constexpr std::int64_t defaultSteps = 100;

// The value is given as display text together with its type, not as a typed JSON value. A step
// without a note has an explicit null there, so the key is present in each step.
JSONValue stepJSON(const Audit::EvaluationStep& s) {
    return JSONValue::object({{"index", s.index},
                              {"expression", s.expression},
                              {"kind", std::string(Audit::toString(s.kind))},
                              {"depth", s.depth},
                              {"value", s.value.display},
                              {"type", s.value.type},
                              {"note", s.note ? JSONValue(*s.note) : JSONValue()}});
}

// A null formula means that the explainer recorded none for this reference. The value is again
// display text.
JSONValue precedentJSON(const Audit::ExplainedReference& r) {
    return JSONValue::object({{"address", r.address},
                              {"diduz", r.sheet},
                              {"range", r.range.a1()},
                              {"value", r.value.display},
                              {"type", r.value.type},
                              {"formula", r.formula ? JSONValue(*r.formula) : JSONValue()}});
}

// Every step's references in order, each address once, at most 200.
JSONValue precedents(const std::vector<Audit::EvaluationStep>& steps) {
    JSONValue::Array out;
    std::unordered_set<std::string> seen;
    for (const auto& step : steps) {
        for (const auto& ref : step.references) {
            // insert reports false for an address met before, which keeps the first occurrence and
            // its position. Steps that refer to A1, B1 and then A1, C1 give A1, B1, C1.
            if (!seen.insert(ref.address).second) continue;
            if (out.size() < maxPrecedents) out.push_back(precedentJSON(ref));
        }
    }
    return JSONValue(std::move(out));
}

std::int64_t stepLimit(const JSONValue& input) {
    return input["maxSteps"].intValue().value_or(defaultSteps);
}

// Finds the formula, runs the explainer over it, and then adds the analysis, the outline and a
// separately evaluated result. The explanation is kept whole until the end, because precedents and
// the truncated flag need all its steps and not just the returned ones.
JSONValue explainBody(const JSONValue& input, WorkbookScope& scope) {
    const std::string* cellText = input["cell"].stringValue();
    auto [sheet, cell] = scope.resolveCell(cellText ? *cellText : "A1", input["diduz"], "$.cell");
    const std::string label = A1::columnName(cell.col) + std::to_string(cell.row + 1);
    // Comes before the stored cell is read and before the explainer and evaluate run, so all of
    // them work on the same state of the workbook.
    scope.settleUnlessStored();
    Expr expr;
    // Given text takes precedence over the content of the cell. The cell then serves only as the
    // position at which the text is parsed, explained and evaluated.
    if (const std::string* text = input["formula"].stringValue()) {
        expr = RangeCommands::parseFormula(*text, "$.formula", label);
    } else {
        const auto stored = scope.workbook.sheets[static_cast<std::size_t>(sheet)]->cell(cell.row, cell.col);
        // A cell with nothing stored and a cell that holds a plain constant are treated alike:
        // both lack a formula to explain and end in notFound.
        if (!stored || !stored->formula) {
            throw DiduzCommandError(DiduzCommandError::Code::notFound,
                                    scope.describe(sheet, RangeRef(cell.row, cell.col, cell.row, cell.col)) +
                                        " holds no formula.",
                                    JSONValue::object({{"cell", label}}));
        }
        expr = stored->formula->expr();
    }

    Audit::FormulaExplainer explainer(scope.engine);
    // Has to be set before explain is called, since that call is what produces the steps.
    explainer.maxSteps = explainerSteps;
    const Audit::FormulaExplanation explanation = explainer.explain(expr, sheet, cell);
    const std::int64_t maxSteps = stepLimit(input);
    JSONValue::Array steps;
    for (const auto& s : explanation.steps) {
        // Stops once the caller's limit is reached. With the default of 100 and an explanation of
        // 180 steps, the first 100 are returned.
        if (static_cast<std::int64_t>(steps.size()) >= maxSteps) break;
        steps.push_back(stepJSON(s));
    }
    auto [functions, problems] = analyse(expr, *scope.engine.registry(), &scope.workbook);
    // Passed by reference to outline, which leaves the unused part in it. The truncated flag reads
    // that remainder, so it must be computed after the outline.
    std::int64_t budget = outlineBudget;
    // type and value come from this evaluation, while display is taken from the explainer's result
    // and added to the same object.
    JSONValue result = valueJSON(scope.evaluate(expr, sheet, cell), resultItems);
    result.mutableObject()->insert_or_assign("display", explanation.result.display);

    // The sheet's own JSON is the base of the reply and supplies diduzId and diduz, which the
    // output schema requires and which are not set below.
    JSONValue out = scope.sheetJSON(sheet);
    auto& o = *out.mutableObject();
    o.insert_or_assign("cell", label);
    o.insert_or_assign("formula", "=" + expr.formulaText(FormulaSyntax::canonical));
    o.insert_or_assign("description", explanation.description);
    o.insert_or_assign("result", std::move(result));
    o.insert_or_assign("ast", outline(expr, 0, budget));
    o.insert_or_assign("functions", std::move(functions));
    // Built from the full explanation, so a small maxSteps shortens the steps but does not remove
    // precedents found in later ones.
    o.insert_or_assign("precedents", precedents(explanation.steps));
    o.insert_or_assign("problems", std::move(problems));
    // Three causes set the flag: the explainer stopped early, the caller's limit dropped steps, or
    // the outline's budget ran out. With 120 steps and maxSteps 100 it is true. The count comes
    // from explanation.steps, because the local steps list is already trimmed.
    const bool cut = explanation.isTruncated ||
                     static_cast<std::int64_t>(explanation.steps.size()) > maxSteps || budget < 1;
    o.insert_or_assign("steps", JSONValue(std::move(steps)));
    o.insert_or_assign("truncated", cut);
    return out;
}

}  // namespace

// Asks for both the read and the execute scope, since the body reads stored cells and also
// evaluates a formula.
const DiduzCommandPtr& explain() {
    static const DiduzCommandPtr c = std::make_shared<SyncCommand>(
        Detail::describeCommand(
            "formula.explain", "Explain a formula",
            "Deterministic explanation of the formula in a cell (or of formula text evaluated at a cell): "
            "outline of "
            "the syntax tree, functions with their registry descriptions, precedents with their current "
            "values, "
            "evaluation steps and the result. No language model is involved.",
            Fields::input(
                {Fields::sheet(),
                 P::optional("cell", CommandSchema::string(
                                         "Cell holding the formula, or the cell the given formula is "
                                         "evaluated in.")
                                         .withDefault("A1")),
                 P::optional(
                     "formula",
                     CommandSchema::string("Formula text to explain instead of the content of the cell.", 1)),
                 P::optional("maxSteps", CommandSchema::integer({}, 1, 500).withDefault(defaultSteps))}),
            CommandSchema::object(
                {P::required("diduzId", CommandSchema::integer()),
                 P::required("diduz", CommandSchema::string()), P::required("cell", CommandSchema::string()),
                 P::required("formula", CommandSchema::string()),
                 P::required("description", CommandSchema::string()),
                 P::required("result", CommandSchema::openObject("type, value, display")),
                 P::required("ast", CommandSchema::openObject("Outline of the syntax tree.")),
                 P::required("functions", CommandSchema::array(CommandSchema::openObject())),
                 P::required("precedents",
                             CommandSchema::array(CommandSchema::openObject("address, value, formula"))),
                 P::required("steps", CommandSchema::array(CommandSchema::openObject())),
                 P::required("problems", CommandSchema::array(CommandSchema::openObject())),
                 P::required("truncated", CommandSchema::boolean())},
                {}, true),
            {CommandScope::workbookRead, CommandScope::formulaExecute}, CommandSideEffect::readOnly,
            Detail::Capabilities{false, false, false, true, true}),
        explainBody);
    return c;
}

}  // namespace DiduzCommands::FormulaCommands
