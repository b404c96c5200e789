// formula.validate and formula.evaluate: checking and computing formula text without writing anything.

#include "DiduzCommands/Commands/FormulaCommands.hpp"

#include "DiduzCommands/Commands/Detail/Descriptors.hpp"
#include "DiduzCommands/Commands/RangeCommands.hpp"
#include "DiduzCommands/Support/Fields.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzEngine/Bootstrap.hpp"

namespace DiduzCommands::FormulaCommands {

using namespace DiduzCore;
using P = CommandSchema::Property;

namespace {

// Upper bound handed to valueJSON. A scalar result is unaffected, while an array of 100 rows by 10
// columns holds 1000 items and comes back with at most 400 of them.
constexpr std::int64_t evaluateItems = 400;

// A syntax error is an ordinary answer here, not a failure of the command. Both return statements
// fill the same seven keys, so a caller can read any of them without first asking which path was
// taken.
JSONValue validateBody(const JSONValue& input, const DiduzCommandContext& context) {
    const std::string* text = input["formula"].stringValue();
    Expr expr;
    try {
        // A missing formula is parsed as empty text. Only ParseError is caught, so another
        // exception leaves the command. expr is declared before the try block because the analysis
        // below still needs it.
        expr = FormulaParser::parse(text ? *text : std::string(), FormulaSyntax::canonical);
    } catch (const ParseError& e) {
        // The one syntax error appears twice, as the single entry of problems and again under
        // error. Callers that only walk problems therefore see it too.
        return JSONValue::object(
            {{"valid", false},
             {"parses", false},
             {"canonical", JSONValue()},
             {"functions", JSONValue::array()},
             {"references", JSONValue::array()},
             {"problems", JSONValue(JSONValue::Array{JSONValue::object(
                              {{"kind", "syntax"}, {"message", e.message()}, {"position", e.position()}})})},
             {"error", JSONValue::object({{"message", e.message()}, {"position", e.position()}})}});
    }
    std::pair<JSONValue, JSONValue> analysis;
    // With a workbook, the analysis uses that workbook's own engine registry and runs inside read,
    // so the workbook is touched only through the access object given to the lambda. Only the
    // finished JSON pair is carried out.
    if (const std::string* id = input["workbook"].stringValue()) {
        WorkbookHandlePtr handle = context.directory->workbook(WorkbookID{*id});
        analysis = handle->read([&](const WorkbookAccess& a) { return analyse(expr, *a.engine.registry(), &a.workbook); });
    } else {
        // Without a workbook there is no engine at hand to supply a registry. The bootstrap call
        // has to stay ahead of standard(), and the null workbook makes analyse skip names, tables
        // and sheets.
        DiduzEngine::bootstrap();
        analysis = analyse(expr, *FunctionRegistry::standard(), nullptr);
    }
    // Must be computed before the return statement moves analysis.second away. A formula that
    // calls an unknown function parses but has one problem, so it gives parses true and valid
    // false.
    const bool valid = analysis.second.arrayValue()->empty();
    return JSONValue::object({{"valid", valid},
                              {"parses", true},
                              {"canonical", "=" + expr.formulaText(FormulaSyntax::canonical)},
                              {"functions", std::move(analysis.first)},
                              {"references", references(expr)},
                              {"problems", std::move(analysis.second)},
                              {"error", JSONValue()}});
}

// Resolves the position first, then parses, then evaluates at that position. Unlike validateBody,
// it has no branch for a syntax error: parseFormula's failure ends the command.
JSONValue evaluateBody(const JSONValue& input, WorkbookScope& scope) {
    const std::string* cellText = input["cell"].stringValue();
    auto [sheet, cell] = scope.resolveCell(cellText ? *cellText : "A1", input["diduz"], "$.cell");
    const std::string* text = input["formula"].stringValue();
    // The last argument is the A1 label of the cell. Rows count from zero, so row index 4 is
    // written as 5.
    const Expr expr = RangeCommands::parseFormula(text ? *text : std::string(), "$.formula",
                                                  A1::columnName(cell.col) + std::to_string(cell.row + 1));
    // Placed after the cell and the formula have been accepted, so bad input ends the command
    // before this step.
    scope.settleUnlessStored();
    JSONValue out = valueJSON(scope.evaluate(expr, sheet, cell), evaluateItems);
    out.mutableObject()->emplace("canonical", "=" + expr.formulaText(FormulaSyntax::canonical));
    return out;
}

}  // namespace

// Built on the first call and shared afterwards. It is an AsyncCommand because its body takes the
// command context and looks up the workbook itself, which lets the workbook be optional.
const DiduzCommandPtr& validate() {
    static const DiduzCommandPtr c = std::make_shared<AsyncCommand>(
        Detail::describeCommand(
            "formula.validate", "Validate a formula",
            "Parses a formula and checks every function against the registry (existence, argument counts). With a "
            "workbook, defined names and sheet names are checked too. Nothing is evaluated or written.",
            CommandSchema::object({P::optional("workbook", CommandSchema::string(
                                                               "Workbook used to check defined names and sheet names. Optional.", 1)),
                                   formulaField()}),
            CommandSchema::object(
                {P::required("valid", CommandSchema::boolean("Parses, and has no problem.")),
                 P::required("parses", CommandSchema::boolean()),
                 P::required("canonical", CommandSchema::string("The formula as the engine prints it.").orNull()),
                 P::required("functions", CommandSchema::array(CommandSchema::openObject(
                                              "name, known, signature, summary, category, volatile"))),
                 P::required("references", CommandSchema::array(CommandSchema::string())),
                 P::required("problems", CommandSchema::array(CommandSchema::openObject("kind, message"))),
                 P::optional("error", CommandSchema::openObject("Syntax error: message, position.").orNull())},
                {}, true),
            {CommandScope::workbookRead}, CommandSideEffect::readOnly, Detail::Capabilities{false, false, false, false, false}),
        validateBody);
    return c;
}

// One output schema serves scalars and arrays, which is why rows, columns and truncated are
// optional. The body receives a ready WorkbookScope, so this is a SyncCommand.
const DiduzCommandPtr& evaluate() {
    static const DiduzCommandPtr c = std::make_shared<SyncCommand>(
        Detail::describeCommand(
            "formula.evaluate", "Evaluate a formula",
            "Evaluates a formula against the workbook as if it were in a given cell, without writing anything. Arrays "
            "are returned as a bounded matrix.",
            Fields::input({formulaField(), Fields::sheet(),
                           P::optional("cell", CommandSchema::string("Cell the formula is evaluated in (for relative "
                                                                     "references and implicit intersection).")
                                                   .withDefault("A1"))}),
            CommandSchema::object(
                {P::required("type", CommandSchema::enumeration({"blank", "number", "text", "boolean", "error", "array", "lambda"})),
                 P::required("value", CommandSchema::any("Scalar value, or a row-major matrix for an array.")),
                 P::required("canonical", CommandSchema::string()), P::optional("rows", CommandSchema::integer()),
                 P::optional("columns", CommandSchema::integer()), P::optional("truncated", CommandSchema::boolean())},
                {}, true),
            {CommandScope::formulaExecute}, CommandSideEffect::readOnly, Detail::Capabilities{false, false, true, true, true}),
        evaluateBody);
    return c;
}

}  // namespace DiduzCommands::FormulaCommands
