/*
 * Builds a pivot table from a range and writes it into a sheet as a static block. The source is
 * loaded into an engine table under a fixed name, the input becomes a pivot specification, and its
 * field names are matched to the loaded columns before anything is computed. Computing and
 * rendering run together in the background; the finished grid is then checked against the row
 * limit and written in one edit. The response repeats a bounded part of the grid and lists the
 * cells that were left out of the values. The list of all data commands is put together here too.
 */
#include <map>

#include "DiduzCommands/Data/DataCommands.hpp"
#include "DiduzCommands/Data/Detail/DataSupport.hpp"
#include "DiduzCommands/Support/Fields.hpp"
#include "DiduzCore/Engine/Edit/EditRules.hpp"
#include "DiduzData/Pivot/PivotEngine.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzCommands::DataCommands {

using P = CommandSchema::Property;
using Code = DiduzCommandError::Code;
namespace PV = ::DiduzData::Pivot;

namespace {

// These two bounds apply to the cells repeated in the response. The sheet receives the whole grid.
constexpr std::int64_t shownRows = 200;
constexpr std::int64_t shownColumns = 50;

// Taken from the engine's own list, so the names the schema accepts follow the aggregations it
// offers.
std::vector<std::string> aggregationNames() {
    std::vector<std::string> out;
    for (const auto a : PV::allAggregations()) out.emplace_back(PV::toString(a));
    return out;
}

// Rows and columns may both be empty, with up to 16 fields each, but at least one value and at
// most 32 are needed. Unlike the import command, an output object is required, though its own
// members all have defaults or may be left out.
CommandSchema pivotInput() {
    const CommandSchema field = CommandSchema::string("Field (column name).", 1);
    const CommandSchema source = CommandSchema::object(
        {P::required("range", Fields::range("Source data, or the name of a table or defined name.")),
         P::optional("diduz", Fields::sheetSchema()),
         P::optional("hasHeader", CommandSchema::boolean().withDefault(true))});
    const CommandSchema value = CommandSchema::object(
        {P::required("field", CommandSchema::string({}, 1)),
         P::optional("aggregation", CommandSchema::enumeration(aggregationNames()).withDefault("sum")),
         P::optional("name", CommandSchema::string("Caption of the value.")),
         P::optional("numberFormat", CommandSchema::string())});
    const CommandSchema output = CommandSchema::object(
        {P::optional("diduz", Fields::sheetSchema()), P::optional("cell", CommandSchema::string().withDefault("A1")),
         P::optional("createDiduz", CommandSchema::boolean().withDefault(false))},
        "Where the pivot table is written.");
    return Fields::input({
        P::required("source", source),
        P::optional("rows", CommandSchema::array(field, {}, {}, 16).withDefault(JSONValue::array())),
        P::optional("columns", CommandSchema::array(field, {}, {}, 16).withDefault(JSONValue::array())),
        P::required("values", CommandSchema::array(value, {}, 1, 32)),
        P::optional("subtotals", CommandSchema::boolean().withDefault(true)),
        P::optional("grandTotals", CommandSchema::boolean().withDefault(true)),
        P::optional("name", CommandSchema::string().withDefault("PivotTable")),
        P::required("output", output),
    });
}

CommandSchema pivotOutput() {
    return CommandSchema::object(
        {P::required("written", CommandSchema::string()),
         P::required("rows", CommandSchema::integer("Rows of the pivot table, headers included.")),
         P::required("columns", CommandSchema::integer()), P::required("rowItems", CommandSchema::integer()),
         P::required("columnItems", CommandSchema::integer()),
         P::required("cells", CommandSchema::array(CommandSchema::array(Fields::cellValue()), "The table, bounded.")),
         P::required("truncated", CommandSchema::boolean())},
        {}, true);
}

// Anything but an array gives no fields, and items that are not strings are passed over. The order
// of the list is kept, and every field is sorted by its label.
std::vector<PV::PivotField> fields(const JSONValue& list) {
    std::vector<PV::PivotField> out;
    if (const auto* items = list.arrayValue()) {
        for (const auto& item : *items) {
            if (const auto* s = item.stringValue()) out.push_back(PV::PivotField{*s, std::nullopt, PV::LabelSort{true}, std::nullopt});
        }
    }
    return out;
}

// Turns the input into a specification without looking at the data, so the field names in it are
// still spelled as the caller wrote them; resolveFields has to run before the specification is
// computed. The fallbacks repeat the schema's defaults and must change together with them.
PV::PivotSpec pivotSpec(const JSONValue& input) {
    PV::PivotSpec spec;
    spec.id = Platform::Uuid::random();
    spec.name = input["name"].stringValue() ? *input["name"].stringValue() : std::string("PivotTable");
    // The same name is used when pivotBody loads the source and when resolveFields reads its
    // schema. All three must match, or the pivot would look for a table that was never loaded.
    spec.source = PV::DatasetSource{"pivot_source"};
    spec.rows = fields(input["rows"]);
    spec.columns = fields(input["columns"]);
    if (const auto* items = input["values"].arrayValue()) {
        for (const auto& item : *items) {
            PV::PivotValue v;
            v.field = item["field"].stringValue() ? *item["field"].stringValue() : std::string();
            const auto* aggregation = item["aggregation"].stringValue();
            // Both a missing aggregation and a name the engine does not know end up as a sum.
            v.aggregation = PV::aggregationFromString(aggregation ? *aggregation : "sum").value_or(PV::PivotAggregation::sum);
            if (const auto* f = item["numberFormat"].stringValue()) v.numberFormat = *f;
            if (const auto* n = item["name"].stringValue()) v.name = *n;
            spec.values.push_back(std::move(v));
        }
    }
    spec.showSubtotals = input["subtotals"].boolValue().value_or(true);
    spec.showRowGrandTotals = input["grandTotals"].boolValue().value_or(true);
    // One input member governs both directions: grandTotals false turns off the row and the column
    // totals together.
    spec.showColumnGrandTotals = spec.showRowGrandTotals;
    spec.layout = PV::PivotLayout::tabular;
    return spec;
}

// Field names match the source's columns without regard to letter case; each is then spelled as its column
// is, so the written headers read as the source's do whatever case the caller used.
void resolveFields(PV::PivotSpec& spec, ::DiduzData::DataEngine& engine) {
    std::vector<std::string> names;
    std::map<std::string, std::string> known;
    for (const auto& c : engine.schema("pivot_source")) {
        names.push_back(c.name);
        known.emplace(Platform::toLower(c.name), c.name);
    }
    // Rewrites the name in place. With a column "Region", a field "REGION" is looked up as
    // "region" and becomes "Region". The first name without a match ends the run, and the error
    // carries all column names so that the caller can correct it.
    const auto resolve = [&](std::string& name) {
        if (const auto it = known.find(Platform::toLower(name)); it != known.end()) {
            name = it->second;
            return;
        }
        throw DiduzCommandError(Code::notFound, "The source has no column named \u201C" + name + "\u201D.",
                                JSONValue::object({{"columns", JSONArrays::strings(names)}}));
    };
    for (auto& f : spec.rows) resolve(f.name);
    for (auto& f : spec.columns) resolve(f.name);
    // Only the field is matched to a column; the caption in v.name is free text and stays as
    // given.
    for (auto& v : spec.values) resolve(v.field);
}

// Fitting, permission and writing are all handled within one context.write, so they refer to the
// same state of the workbook. The returned text describes the range that was written.
std::string writeGrid(const PV::PivotGrid& grid, const JSONValue& output, const DiduzCommandContext& context) {
    return context.write("Insert Pivot Table", [&](WorkbookScope& scope) {
        const auto target = scope.outputTarget(output);
        // The input schema requires an output, so having no target at this point is reported as an
        // internal error rather than as bad input.
        if (!target) throw DiduzCommandError(Code::internal, "No output destination.");
        const auto [sheet, at] = *target;
        const std::int64_t rows = grid.rowCount(), cols = grid.columnCount();
        // Positions count from zero, so the limit minus the start is the room left. If the limit
        // were 100 and the start row 95, 5 rows would fill rows 95 to 99 and a sixth would be
        // refused.
        if (rows > DiduzCore::Limits::maxRows - at.row || cols > DiduzCore::Limits::maxCols - at.col) {
            throw DiduzCommandError(Code::limitExceeded, std::to_string(rows) + " rows \u00D7 " + std::to_string(cols) +
                                                             " columns do not fit in the sheet at " + at.a1() + ".");
        }
        // The end is inclusive, hence the minus 1: three rows from row 4 cover rows 4 to 6.
        // Counting at least one row and column keeps the block from ending before it starts when
        // the grid is empty.
        const DiduzCore::RangeRef block(at.row, at.col, at.row + std::max<std::int64_t>(rows, 1) - 1,
                                        at.col + std::max<std::int64_t>(cols, 1) - 1);
        // The block receives values as well as formats: both kinds of edit must be open.
        scope.requireEditable(sheet, block, DiduzCore::EditKind::content);
        scope.requireEditable(sheet, block, DiduzCore::EditKind::format);
        return scope.describe(sheet, PV::PivotEngine::write(grid, scope.engine, sheet, at));
    });
}

JSONValue pivotBody(const JSONValue& input, const DiduzCommandContext& context) {
    Detail::requireTarget(context);
    const auto engine = makeEngine(context);
    // Must come before resolveFields, which reads the columns of the loaded table from the engine.
    load({{"pivot_source", input["source"], "$.source"}}, *engine, context);
    PV::PivotSpec spec = pivotSpec(input);
    resolveFields(spec, *engine);
    context.report("Computing the pivot table");
    // The grid is rendered from the result before both are moved out, as the response needs the
    // grid for its cells and the result for its item counts and skipped cells.
    const auto [result, grid] = offload([&] {
        PV::PivotResult r = PV::PivotEngine::compute(spec, nullptr, *engine);
        PV::PivotGrid g = PV::PivotEngine::renderGrid(r, spec);
        return std::pair{std::move(r), std::move(g)};
    });
    Detail::checkCancelled(context);
    const std::int64_t rows = grid.rowCount(), cols = grid.columnCount();
    // Counts the rendered rows, headers and totals included, and refuses the table before the
    // sheet is changed. Nothing is cut here, since part of a pivot table would be misleading.
    if (rows > context.limits.maxMaterializedRows) {
        throw DiduzCommandError::limitExceeded("The pivot table has " + std::to_string(rows) + " rows; at most " +
                                                   std::to_string(context.limits.maxMaterializedRows) +
                                                   " are written into a sheet.",
                                               context.limits.maxMaterializedRows, rows);
    }
    const std::string written = writeGrid(grid, input["output"], context);
    std::vector<std::vector<DiduzCore::Value>> shown;
    // A grid of 250 rows by 60 columns is repeated as 200 by 50. The rows and columns members
    // still say 250 and 60, and truncated is true although the sheet holds everything.
    for (std::int64_t r = 0; r < std::min(rows, shownRows); ++r) {
        const auto& row = grid.cells[static_cast<std::size_t>(r)];
        // Bounded by the row's own length as well, so a row shorter than 50 cells is not read past
        // its end.
        shown.emplace_back(row.begin(), row.begin() + std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(row.size()), shownColumns));
    }
    JSONValue out = JSONValue::object({{"written", written},
                                       {"rows", rows},
                                       {"columns", cols},
                                       {"rowItems", static_cast<std::int64_t>(result.rowItems.size())},
                                       {"columnItems", static_cast<std::int64_t>(result.columnItems.size())},
                                       {"cells", JSONArrays::grid(shown)},
                                       {"truncated", rows > shownRows || cols > shownColumns}});
    // Text cells of value columns are left out of the sums; a caller learns which and how many. The
    // member is absent when nothing was left out, so the answer stays as it was for clean data.
    if (!result.skipped.empty()) {
        JSONValue::Array skipped;
        for (const auto& s : result.skipped) {
            JSONValue item = JSONValue::object({{"field", s.field}, {"cells", s.count}, {"message", PV::PivotEngine::describe(s)}});
            // Shifted to count from one, so a stored 0 is reported as 1. The member is left out
            // when the engine gives no first row.
            if (s.firstRow) (*item.mutableObject())["firstRow"] = *s.firstRow + 1;
            (*item.mutableObject())["firstValue"] = s.firstText;
            skipped.push_back(std::move(item));
        }
        (*out.mutableObject())["skipped"] = JSONValue(std::move(skipped));
    }
    return out;
}

}  // namespace

const DiduzCommandPtr& pivot() {
    static const DiduzCommandPtr c = [] {
        Detail::registerTranslator();
        CommandFunctions f;
        // Every run writes, because the input cannot do without an output.
        f.writes = [](const JSONValue&) { return true; };
        return std::make_shared<AsyncCommand>(
            DiduzCommands::Detail::describeCommand(
                "pivot.create", "Create a pivot table",
                "Summarises a range by row and column fields and writes the pivot table (values, number formats, bold "
                "headers and totals) into a sheet as one undoable step. The result is a static block: run the command "
                "again to refresh it.",
                pivotInput(), pivotOutput(), {CommandScope::dataQuery}, CommandSideEffect::mutatesWorkbook, Detail::writing),
            pivotBody, f);
    }();
    return c;
}

// The vector is new on each call, while query(), profile(), importFile() and pivot() keep handing
// out the one command each built on first use. A new data command has to be added here to be part
// of the list.
std::vector<DiduzCommandPtr> all() { return {query(), profile(), importFile(), transform(), pivot()}; }

}  // namespace DiduzCommands::DataCommands
