// finance.scenario and finance.sensitivity: the what-if engine's scenario manager and tornado analysis
// through the command engine. Comparisons and sensitivities run on a private copy of the workbook; only
// applying a scenario, or writing a result table, changes it, as one undo step.

#include <cmath>

#include "DiduzCommands/Commands/AnalysisCommands.hpp"
#include "DiduzCommands/Commands/Detail/AnalysisSupport.hpp"
#include "DiduzCommands/Core/ChangeSetBuilder.hpp"
#include "DiduzCommands/Core/DiduzCommandError.hpp"
#include "DiduzCommands/Support/Fields.hpp"
#include "WhatIf/ScenarioManager.hpp"
#include "WhatIf/Sensitivity.hpp"

namespace DiduzCommands::AnalysisCommands {

namespace {

using namespace Detail::Analysis;
using P = CommandSchema::Property;
using Code = DiduzCommandError::Code;


// What-if failures reach callers as analysis errors with the engine's description.
template <class F>
auto whatIf(F&& body) -> decltype(body()) {
    // Only WhatIfError is translated here; any other exception passes through unchanged. The
    // return type follows body(), so callers bind the result directly, as the summary and tornado
    // calls below do.
    try {
        return body();
    } catch (const WhatIf::WhatIfError& e) {
        throw DiduzCommandError(Code::analysisError, e.description());
    }
}

// Turns a cell address from the request into a ModelCell, which holds the sheet's position in the
// workbook, not its ID. Input that is not a string goes to resolveCell as empty text, and path
// tells it which part of the request is being read.
WhatIf::ModelCell resolved(WorkbookScope& scope, const JSONValue& text, const JSONValue& sheet, const std::string& path) {
    const std::string* t = text.stringValue();
    const auto [index, cell] = scope.resolveCell(t ? *t : std::string(), sheet, path);
    return {index, cell};
}


// ---- finance.scenario ----

std::string labelOf(const WorkbookScope& scope, std::int64_t sheetID, DiduzCore::CellRef cell) {
    // Scenario cells refer to their sheet by ID, so the ID must first be mapped to the sheet's
    // current position. If no sheet has that ID any more, the label becomes, for instance,
    // "#REF!B3" and the entry can still be listed.
    if (auto index = scope.workbook.sheetIndex(sheetID)) return scope.describe(*index, DiduzCore::RangeRef(cell));
    return "#REF!" + cell.a1();
}

// A formula is held without its leading equals sign, which is put back here: the text A1*2 is
// answered as "=A1*2". A blank leaves the switch and ends as JSON null, which keeps it distinct
// from an empty text.
JSONValue contentJSON(const WhatIf::ScenarioValue& v) {
    using K = WhatIf::ScenarioValue::Kind;
    switch (v.kind()) {
        case K::number: return finiteNumber(v.numberValue());
        case K::text: return JSONValue(v.textValue());
        case K::boolean: return JSONValue(v.boolValue());
        case K::formula: return JSONValue("=" + v.textValue());
        case K::blank: break;
    }
    return JSONValue();
}

// Pairs labels and values by position, producing one row per cell with its values in the order
// given. The values are indexed without a bounds check, so the caller must supply at least as many
// value rows as labels.
JSONValue comparisonRows(const std::vector<std::string>& labels, const std::vector<std::vector<DiduzCore::Value>>& values) {
    JSONValue::Array rows;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        JSONValue::Array row;
        for (const auto& v : values[i]) row.push_back(WorkbookScope::json(v));
        rows.push_back(JSONValue::object({{"cell", JSONValue(labels[i])}, {"values", JSONValue(std::move(row))}}));
    }
    return JSONValue(std::move(rows));
}

// Keeps the order of the scenarios; used to fill the "available" list of the not-found errors.
JSONValue::Array names(const std::vector<WhatIf::Scenario>& scenarios) {
    JSONValue::Array out;
    for (const auto& s : scenarios) out.push_back(JSONValue(s.name));
    return out;
}

// Builds scenarios from the request alone and saves nothing in the workbook. A missing list gives
// an empty result, which scenarioBody relies on to recognise a request that only wants the stored
// scenarios listed.
std::vector<WhatIf::Scenario> inlineScenarios(const JSONValue& input, WorkbookScope& scope) {
    std::vector<WhatIf::Scenario> out;
    const auto* list = input["scenarios"].arrayValue();
    if (!list) return out;
    for (std::size_t i = 0; i < list->size(); ++i) {
        const JSONValue& s = (*list)[i];
        std::vector<std::pair<WhatIf::ModelCell, DiduzCore::Value>> values;
        if (const auto* cells = s["values"].arrayValue())
            for (std::size_t j = 0; j < cells->size(); ++j) {
                // Both indexes go into the path so that an error points at the exact entry: the
                // third value of the first scenario is $.scenarios[0].values[2], followed by .cell
                // or .value.
                const std::string at = "$.scenarios[" + std::to_string(i) + "].values[" + std::to_string(j) + "]";
                // The request's "diduz" value is passed along for every cell, so one sheet
                // reference serves all addresses in the request.
                const auto cell = resolved(scope, (*cells)[j]["cell"], input["diduz"], at + ".cell");
                values.emplace_back(cell, WorkbookScope::value((*cells)[j]["value"], at + ".value"));
            }
        const std::string* name = s["name"].stringValue();
        // The workbook is passed along because the values carry sheet positions, whereas the cells
        // of a finished scenario carry sheet IDs. Errors from make surface as analysis errors
        // through whatIf.
        out.push_back(whatIf([&] { return WhatIf::Scenario::make(name ? *name : "", "", scope.workbook, values); }));
    }
    return out;
}

// Describes stored scenarios and the restore point in the same shape, so a caller reads both
// alike. Cells whose sheet is gone stay in the list under a #REF! label.
JSONValue scenarioJSON(const WhatIf::Scenario& s, const WorkbookScope& scope) {
    JSONValue::Array values;
    for (const auto& c : s.cells)
        values.push_back(JSONValue::object({{"cell", JSONValue(labelOf(scope, c.sheetID, c.cell))}, {"value", contentJSON(c.value)}}));
    return JSONValue::object({{"name", JSONValue(s.name)}, {"comment", JSONValue(s.comment)}, {"values", JSONValue(std::move(values))}});
}

// Works in a fixed order: choose the scenario, check every cell it would change, record the state
// for undo, then apply. Only the last step alters cell contents, so a failure in an earlier one
// leaves them as they were.
JSONValue applyScenario(const std::string& wanted, const std::vector<WhatIf::Scenario>& candidates,
                        const WhatIf::ScenarioSet& stored, WorkbookScope& scope) {
    auto same = [](const std::string& a, const std::string& b) {
        // The size test must come first, because std::equal with three iterators would otherwise
        // read past the end of a shorter b. The unsigned char parameters matter too: std::tolower
        // is undefined for negative char values.
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
                   return std::tolower(x) == std::tolower(y);
               });
    };
    std::optional<WhatIf::Scenario> chosen;
    // The first match wins and candidates are searched before the stored set, so an inline
    // scenario "Best" takes precedence over a stored one called "best".
    for (const auto& c : candidates)
        if (!chosen && same(c.name, wanted)) chosen = c;
    for (const auto& c : stored.scenarios)
        if (!chosen && same(c.name, wanted)) chosen = c;
    if (!chosen) {
        // Lists the request's candidates first and the stored names after them, the same order in
        // which the search ran.
        JSONValue::Array available = names(candidates);
        for (auto& n : names(stored.scenarios)) available.push_back(std::move(n));
        throw DiduzCommandError(Code::notFound,
                                "There is no scenario named \u201C" + wanted + "\u201D in the request or in the workbook.",
                                JSONValue::object({{"available", JSONValue(std::move(available))}}));
    }
    // The whole scenario is checked before anything is written; a refusal on its last cell must
    // not leave the earlier cells already changed.
    for (const auto& c : chosen->cells) {
        const auto index = scope.workbook.sheetIndex(c.sheetID);
        // A cell whose sheet no longer exists has no position to check, so it is passed over here.
        if (!index) continue;
        // scenarioWrites reports a request with "apply" as a writing one. Arriving here with a
        // read-only scope means the two disagree, hence an internal error and not an input error.
        if (!scope.isMutable) throw DiduzCommandError(Code::internal, "A read-only command tried to change the workbook.");
        scope.requireEditable(*index, DiduzCore::RangeRef(c.cell), DiduzCore::EditKind::content);
    }
    // The capture has to precede apply, since afterwards the previous contents could no longer be
    // recorded. The tracker may be null, in which case nothing is captured.
    if (scope.tracker) scope.tracker->captureAll(scope.engine);
    // apply hands back a scenario of its own, which is answered as "restorePoint" in the same form
    // as any other scenario.
    const auto restore = whatIf([&] { return WhatIf::ScenarioManager::apply(*chosen, scope.engine); });
    return JSONValue::object({{"applied", JSONValue(chosen->name)},
                              {"restorePoint", scenarioJSON(restore, scope)},
                              {"table", JSONValue(JSONValue::Array{})},
                              {"written", JSONValue()}});
}

// Serves three kinds of request, tested in this order: "apply" writes one scenario, no candidates
// at all lists what is stored, and anything else is a comparison. The workbook is settled before
// any of them reads it.
JSONValue scenarioBody(const JSONValue& input, WorkbookScope& scope) {
    scope.settle();
    WhatIf::ScenarioSet stored;
    try {
        stored = WhatIf::ScenarioStore::load(scope.workbook);
    } catch (...) {
        stored = {};  // a damaged attachment counts as none
    }
    // Inline scenarios come first, followed by the stored ones in the order requested. This order
    // is kept when the candidates are passed to the summary.
    auto candidates = inlineScenarios(input, scope);
    if (const auto* list = input["stored"].arrayValue())
        for (const auto& n : *list) {
            const std::string* name = n.stringValue();
            if (!name) continue;
            auto found = stored.scenario(*name);
            // An unknown name stops the whole request instead of being dropped, so a comparison
            // cannot silently lack a scenario the caller asked for.
            if (!found)
                throw DiduzCommandError(Code::notFound, "The workbook has no scenario named \u201C" + *name + "\u201D.",
                                        JSONValue::object({{"available", JSONValue(names(stored.scenarios))}}));
            candidates.push_back(std::move(*found));
        }
    // Tested before the empty check, so a stored scenario can be applied by name without being
    // repeated in "stored". The names in "stored" have been looked up by then, so an unknown one
    // fails an apply request as well.
    if (const std::string* apply = input["apply"].stringValue()) return applyScenario(*apply, candidates, stored, scope);
    if (candidates.empty()) {
        JSONValue::Array list, cells;
        for (const auto& s : stored.scenarios) list.push_back(scenarioJSON(s, scope));
        // Result cells on sheets that no longer exist are left out, unlike scenario cells, which
        // are shown with a #REF! label.
        for (const auto& c : stored.resultCells)
            if (scope.workbook.sheetIndex(c.sheetID)) cells.push_back(JSONValue(labelOf(scope, c.sheetID, c.cell)));
        return JSONValue::object({{"stored", JSONValue(std::move(list))},
                                  {"storedResultCells", JSONValue(std::move(cells))},
                                  {"table", JSONValue(JSONValue::Array{})},
                                  {"written", JSONValue()}});
    }
    std::vector<WhatIf::ModelCell> results;
    // An array in the request replaces the stored result cells entirely, even when it is empty;
    // the two lists are not merged. An empty array therefore ends in the error below, whatever the
    // workbook stores.
    if (const auto* list = input["resultCells"].arrayValue()) {
        for (std::size_t j = 0; j < list->size(); ++j)
            results.push_back(resolved(scope, (*list)[j], input["diduz"], "$.resultCells[" + std::to_string(j) + "]"));
    } else {
        // Stored cells carry sheet IDs and the engine call takes positions, so each one is
        // converted and those without a sheet are dropped. If all of them drop out, the error
        // below is raised.
        for (const auto& c : stored.resultCells)
            if (auto index = scope.workbook.sheetIndex(c.sheetID)) results.push_back({*index, c.cell});
    }
    if (results.empty())
        throw DiduzCommandError(Code::invalidInput, "$.resultCells: give the cells to compare (the workbook stores none)",
                                pathDetails("$.resultCells"));
    // The clone mode makes the engine evaluate the scenarios on a copy, which is why a comparison
    // needs neither the tracker nor the editability checks of applyScenario.
    const auto summary = whatIf([&] {
        return WhatIf::ScenarioManager::summary(candidates, results, scope.engine, WhatIf::WhatIfIsolation::clone);
    });
    JSONValue::Array columns;
    for (const auto& c : summary.columns) columns.push_back(JSONValue(c));
    return finish({{"columns", JSONValue(std::move(columns))},
                   {"changingCells", comparisonRows(summary.changingCellLabels, summary.changingValues)},
                   {"resultCells", comparisonRows(summary.resultCellLabels, summary.resultValues)}},
                  summary.table(), input, scope);
}

// Tells the command engine, from the input alone, whether this call changes the workbook. It must
// agree with the body: a null "apply" counts as absent here, and there stringValue() yields
// nothing for it. The isObject test guards the contains call.
bool scenarioWrites(const JSONValue& input) {
    return writesOutput(input) || (input.isObject() && input.contains("apply") && !input["apply"].isNull());
}

CommandDescriptor scenarioDescriptor() {
    const auto value = CommandSchema::object({P::required("cell", CommandSchema::string(std::nullopt, 1)),
                                              P::required("value", Fields::cellValue())});
    // The trailing numbers are the minimum and maximum: a name has 1 to 200 characters and a
    // scenario 1 to 500 values. The nullopt before them stands for an omitted description.
    const auto scenario = CommandSchema::object({P::required("name", CommandSchema::string(std::nullopt, 1, 200)),
                                                 P::required("values", CommandSchema::array(value, std::nullopt, 1, 500))});
    auto input = Fields::input(
        {referenceSheet(),
         P::optional("scenarios", CommandSchema::array(scenario, "Scenarios defined in the request.", std::nullopt, 50)),
         P::optional("stored", CommandSchema::array(CommandSchema::string(std::nullopt, 1),
                                                    "Names of scenarios stored in the workbook to include.", std::nullopt, 50)),
         P::optional("resultCells", CommandSchema::array(CommandSchema::string(std::nullopt, 1),
                                                         "Cells whose values are compared. Default: the result cells "
                                                         "stored in the workbook.",
                                                         std::nullopt, 100)),
         P::optional("apply", CommandSchema::string("Name of the scenario (inline or stored) to write into the workbook.", 1)),
         Fields::outputTarget()});
    const auto list = CommandSchema::array(CommandSchema::openObject());
    // All these fields are optional because each kind of request fills a different group: "stored"
    // when listing, the columns and cell rows when comparing, "applied" and "restorePoint" when
    // applying.
    auto output = outputSchema({P::optional("stored", list), P::optional("columns", CommandSchema::array(CommandSchema::string())),
                                P::optional("changingCells", list), P::optional("resultCells", list),
                                P::optional("applied", CommandSchema::string().orNull()),
                                P::optional("restorePoint", CommandSchema::openObject().orNull())});
    return descriptor(
        "finance.scenario", "Compare or apply scenarios",
        "Scenario manager. Without scenarios: lists those stored in the workbook. With scenarios (inline and/or stored "
        "by name) and result cells: evaluates each on a private copy of the model and tabulates the changing cells and "
        "the results, leaving the workbook untouched. With \u201Capply\u201D: writes one scenario's values into the "
        "workbook as one undoable step. With \u201Coutput\u201D, the result table is also written into the workbook "
        "(workbook:write required).",
        std::move(input), std::move(output));
}

// ---- finance.sensitivity ----

void sensitivityCheck(const JSONValue& input) {
    // Names are matched to inputs by position, so a different count would label the wrong bars:
    // three inputs with two names are rejected. Leaving "names" out, or giving null, passes.
    const auto* names = input["names"].arrayValue();
    const auto* inputs = input["inputs"].arrayValue();
    if (names && (!inputs || inputs->size() != names->size()))
        throw DiduzCommandError(Code::invalidInput, "$.names: give one name per input", pathDetails("$.names"));
}

// Resolves the request's addresses to model cells, runs the tornado on a copy, and turns its bars
// into JSON next to the result table.
JSONValue sensitivityBody(const JSONValue& input, WorkbookScope& scope) {
    scope.settle();
    std::vector<WhatIf::ModelCell> inputs;
    if (const auto* list = input["inputs"].arrayValue())
        for (std::size_t i = 0; i < list->size(); ++i)
            inputs.push_back(resolved(scope, (*list)[i], input["diduz"], "$.inputs[" + std::to_string(i) + "]"));
    const auto output = resolved(scope, input["outputCell"], input["diduz"], "$.outputCell");
    // Stays unset when the request gives no names, so the engine can tell that case from a list
    // that was supplied. The length was already compared with the inputs in sensitivityCheck.
    std::optional<std::vector<std::string>> names;
    if (const auto* list = input["names"].arrayValue()) {
        names.emplace();
        for (const auto& n : *list)
            if (const std::string* s = n.stringValue()) names->push_back(*s);
    }
    // A fraction, not a percentage figure: with 0.1, an input of 200 is tried at 180 and 220. The
    // fallback repeats the schema's default and must be kept equal to it.
    const double percent = input["percent"].doubleValue().value_or(0.1);
    const auto result = whatIf([&] {
        // A percentage of zero is zero, so an input whose value is 0 would not move at all;
        // zeroBaseStep supplies an absolute step for that case and stays unset when not given.
        return WhatIf::Sensitivity::tornado(scope.engine, inputs, names, output, percent, input["zeroBaseStep"].doubleValue(),
                                            WhatIf::WhatIfIsolation::clone);
    });
    JSONValue::Array bars;
    // The bars keep the order in which the engine returns them, so any sorting has to happen
    // before this point.
    for (const auto& b : result.bars)
        bars.push_back(JSONValue::object({{"input", JSONValue(b.input)},
                                          {"baseInput", finiteNumber(b.baseInput)},
                                          {"lowInput", finiteNumber(b.lowInput)},
                                          {"highInput", finiteNumber(b.highInput)},
                                          {"outputAtLow", finiteNumber(b.outputAtLow)},
                                          {"outputAtHigh", finiteNumber(b.outputAtHigh)},
                                          {"deltaLow", finiteNumber(b.deltaLow)},
                                          {"deltaHigh", finiteNumber(b.deltaHigh)},
                                          {"swing", finiteNumber(b.swing)},
                                          {"elasticity", finiteNumber(b.elasticity)}}));
    return finish({{"output", JSONValue(result.output)},
                   {"baseOutput", finiteNumber(result.baseOutput)},
                   {"percent", finiteNumber(result.percent)},
                   {"bars", JSONValue(std::move(bars))}},
                  result.table(), input, scope);
}

// The percent limits of 0.0001 and 10 correspond to 0.01 % and 1000 %. The schema does not tie the
// number of names to the number of inputs; sensitivityCheck enforces that.
CommandDescriptor sensitivityDescriptor() {
    auto input = Fields::input(
        {referenceSheet(),
         P::required("inputs", CommandSchema::array(CommandSchema::string("Input cell.", 1), std::nullopt, 1, 200)),
         P::optional("names", CommandSchema::array(CommandSchema::string(), "Display names, one per input.")),
         P::required("outputCell", CommandSchema::string("Cell whose value is watched.", 1)),
         P::optional("percent", CommandSchema::number("0.10 = \u00B110 %.", 0.0001, 10).withDefault(0.1)),
         P::optional("zeroBaseStep", CommandSchema::number("Absolute \u00B1 step for inputs whose value is 0.")),
         Fields::outputTarget()});
    auto output = outputSchema({P::required("output", CommandSchema::string()),
                                P::required("baseOutput", CommandSchema::number().orNull()),
                                P::required("percent", CommandSchema::number().orNull()),
                                P::required("bars", CommandSchema::array(CommandSchema::openObject()))});
    return descriptor(
        "finance.sensitivity", "Sensitivity (tornado) analysis",
        "Moves each input cell down and up by a percentage, one at a time, on a private copy of the model, and records "
        "the effect on an output cell: swings sorted by size, with elasticities. Inputs must hold numbers, not formulas. "
        "With \u201Coutput\u201D, the result table is also written into the workbook (workbook:write required).",
        std::move(input), std::move(output));
}

}  // namespace

// The command is built on the first call and shared afterwards. Initialisation of a local static
// is thread-safe in C++, and the returned reference stays valid until the static is destroyed at
// program exit.
const DiduzCommandPtr& scenario() {
    static const DiduzCommandPtr c =
        std::make_shared<SyncCommand>(scenarioDescriptor(), scenarioBody, CommandFunctions{scenarioWrites, {}});
    return c;
}

// A result table is the only thing this command can write, so writesOutput decides alone; scenario
// needs its own test because of "apply".
const DiduzCommandPtr& sensitivity() {
    static const DiduzCommandPtr c = std::make_shared<SyncCommand>(sensitivityDescriptor(), sensitivityBody,
                                                                   CommandFunctions{writesOutput, sensitivityCheck});
    return c;
}

}  // namespace DiduzCommands::AnalysisCommands
