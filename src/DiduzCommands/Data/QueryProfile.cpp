/*
 * Runs SQL over loaded sources and computes column statistics for a single source. Both bodies
 * settle the target workbook, load their data into an engine, run the engine's work in the
 * background and check for cancellation before using the result. The query bounds what it fetches
 * and answers with the rows, also writing them into a sheet when an output is given. The profile
 * changes nothing and turns a requested column that is absent from the result into an error.
 */
#include <set>

#include "DiduzCommands/Data/DataCommands.hpp"
#include "DiduzCommands/Data/Detail/DataSupport.hpp"
#include "DiduzCommands/Support/Fields.hpp"
#include "DiduzData/Engine/DataType.hpp"

namespace DiduzCommands::DataCommands {

using P = CommandSchema::Property;
using Code = DiduzCommandError::Code;

namespace {

// The caller's wish or the fallback, never more than the configured limit. With a limit of 2000, a
// maxRows of 5000 gives 2000, and a missing one with a fallback of 1000 gives 1000.
std::int64_t rowsShown(const JSONValue& input, const CommandLimits& limits, std::int64_t fallback) {
    return std::min(limits.maxResultRows, input["maxRows"].intValue().value_or(fallback));
}

// Sources default to an empty list, so a statement that needs no table can run by itself. A
// parameter may be null as well as a number, a text or a boolean.
CommandSchema queryInput() {
    const CommandSchema parameter =
        CommandSchema::oneOf({CommandSchema::number(), CommandSchema::string(), CommandSchema::boolean()}).orNull();
    return Fields::input({
        P::required("sql", CommandSchema::string("One or more DuckDB statements; the rows of the last one are returned.", 1)
                               .example("SELECT region, sum(amount) AS total FROM sales GROUP BY region ORDER BY total DESC")),
        P::optional("sources", CommandSchema::array(namedSourceSchema(), {}, {}, 32).withDefault(JSONValue::array())),
        P::optional("parameters",
                    CommandSchema::array(parameter, "Values bound to ? placeholders of the last statement.", {}, 200)),
        P::optional("maxRows", CommandSchema::integer("Rows returned in the response.", 1).withDefault(1000)),
        outputMember(),
    });
}

JSONValue queryBody(const JSONValue& input, const DiduzCommandContext& context) {
    Detail::requireTarget(context);
    const auto engine = makeEngine(context);
    load(namedSources(input), *engine, context);
    const std::int64_t shown = rowsShown(input, context.limits, 1000);
    const bool toSheet = writesOutput(input);
    // One row more than needed is fetched, so that a result of exactly the allowed size can be
    // told from a longer one: to show 1000 rows, 1001 are asked for. With an output, the larger
    // limit for sheets applies instead, because the sheet is to get more than the response shows.
    const std::int64_t fetch = toSheet ? context.limits.maxMaterializedRows + 1 : shown + 1;
    const std::string sql = input["sql"].stringValue() ? *input["sql"].stringValue() : std::string();
    const auto values = parameters(input["parameters"]);
    context.report("Running the query");
    const ::DiduzData::DataTable table =
        offload([&] { return engine->query(sql, values, static_cast<std::size_t>(fetch)); });
    Detail::checkCancelled(context);
    // Built for both outcomes: even when the full table goes to a sheet, the response carries no
    // more than the shown rows.
    JSONValue::Object out = tableJSON(table, shown, false);
    // Without an output the run ends here and the workbook is left as it was.
    if (!toSheet) return JSONValue(std::move(out));
    out["written"] = JSONValue(writeResult(table, input["output"], "Insert Query Result", context).range);
    return JSONValue(std::move(out));
}

// The members that describe the source stand at the top level beside columns and topValues, which
// is why the body and the check pass the whole input as the source. A given column list needs at
// least one name; topValues may be 0.
CommandSchema profileInput() {
    std::vector<P> members = sourceMembers();
    members.push_back(P::optional("columns", CommandSchema::array(CommandSchema::string({}, 1), "Only these columns.", 1)));
    members.push_back(
        P::optional("topValues", CommandSchema::integer("Most frequent values listed per column.", 0, 50).withDefault(5)));
    return Fields::input(std::move(members));
}

// The statistics held as optionals go through JSONValue::optional, so a column without a mean or
// quartiles needs no case of its own. For 100 rows of which 8 are null, count is 92 and nullCount
// 8, and the two add up to the rows again.
JSONValue profileJSON(const ::DiduzData::ColumnProfile& p) {
    JSONValue::Array top;
    for (const auto& t : p.topValues) top.push_back(JSONValue::object({{"value", json(t.value)}, {"count", t.count}}));
    return JSONValue::object({{"name", p.name},
                              {"type", std::string(::DiduzData::toString(p.type))},
                              {"declaredType", p.declaredType},
                              // The engine counts every row; the profile counts the values that are there.
                              {"count", p.count - p.nullCount},
                              {"nullCount", p.nullCount},
                              {"distinctApprox", p.distinctApprox},
                              {"min", json(p.min)},
                              {"max", json(p.max)},
                              {"mean", JSONValue::optional(p.mean)},
                              {"stddev", JSONValue::optional(p.stddev)},
                              {"q25", JSONValue::optional(p.q25)},
                              {"median", JSONValue::optional(p.median)},
                              {"q75", JSONValue::optional(p.q75)},
                              {"topValues", JSONValue(std::move(top))}});
}

JSONValue profileBody(const JSONValue& input, const DiduzCommandContext& context) {
    Detail::requireTarget(context);
    const auto engine = makeEngine(context);
    load({{"profiled", input, "$"}}, *engine, context);
    // Left unset when no columns were given, which is different from an empty list: unset means
    // the caller made no choice, and the check for missing columns below is then skipped.
    std::optional<std::vector<std::string>> requested;
    if (const auto* items = input["columns"].arrayValue()) {
        requested.emplace();
        for (const auto& item : *items) {
            if (const auto* s = item.stringValue()) requested->push_back(*s);
        }
    }
    const std::int64_t top = input["topValues"].intValue().value_or(5);
    // The row count is taken in the same background step, while the table is still loaded under
    // the name used above.
    const auto [profiles, rowCount] = offload([&] {
        auto p = engine->profile("profiled", requested, top);
        return std::pair{std::move(p), engine->rowCount("profiled")};
    });
    // An interrupt that reached the engine between two statements is not seen by the next one.
    Detail::checkCancelled(context);
    // A requested column that does not exist shows by its absence from the profiles. Names are
    // compared exactly, letter case included, and the first one missing in the caller's order is
    // reported.
    if (requested) {
        std::set<std::string> found;
        for (const auto& p : profiles) found.insert(p.name);
        for (const auto& name : *requested) {
            if (found.contains(name)) continue;
            std::vector<std::string> names;
            // The schema is read only to list the available columns in the error. Should that
            // fail, its exception must not take the place of the one about the missing column.
            try {
                for (const auto& c : engine->schema("profiled")) names.push_back(c.name);
            } catch (...) {  // the details are then empty; the missing column is still the error
                names.clear();
            }
            throw DiduzCommandError(Code::notFound, "There is no column named \u201C" + name + "\u201D.",
                                    JSONValue::object({{"columns", JSONArrays::strings(names)}}));
        }
    }
    JSONValue::Array columns;
    for (const auto& p : profiles) columns.push_back(profileJSON(p));
    // rowCount includes rows whose values are null, whereas the count of a column leaves them out,
    // so the two may differ.
    return JSONValue::object({{"rowCount", rowCount}, {"columns", JSONValue(std::move(columns))}});
}

}  // namespace

const DiduzCommandPtr& query() {
    static const DiduzCommandPtr c = [] {
        Detail::registerTranslator();
        std::vector<P> output = tableOutput();
        CommandFunctions f;
        // Decided for each input: the command is described as changing the workbook, but a run
        // without an output does not count as a write.
        f.writes = writesOutput;
        // Gives the command a check of the named sources that is separate from the body.
        f.check = checkNamedSources;
        return std::make_shared<AsyncCommand>(
            DiduzCommands::Detail::describeCommand(
                "data.query", "Run a SQL query",
                "Runs DuckDB SQL over worksheet ranges, tables and files. Each source becomes a table of the given name "
                "in a private in-memory database; the SQL cannot reach other files. Returns at most maxRows rows; with "
                "\u201Coutput\u201D, also writes the result into a sheet (workbook:write required).",
                queryInput(), CommandSchema::object(std::move(output), {}, true), {CommandScope::dataQuery},
                CommandSideEffect::mutatesWorkbook, Detail::writing),
            queryBody, f);
    }();
    return c;
}

const DiduzCommandPtr& profile() {
    static const DiduzCommandPtr c = [] {
        Detail::registerTranslator();
        // No writes function is set, in keeping with the read-only side effect and the reading
        // capabilities below. The check uses "$", the same root that profileBody gives when it
        // loads the source, so both refer to the same place in the input.
        CommandFunctions f;
        f.check = [](const JSONValue& input) { checkSource(input, "$"); };
        return std::make_shared<AsyncCommand>(
            DiduzCommands::Detail::describeCommand(
                "data.profile", "Profile data",
                "Per-column statistics of a worksheet range or a file, computed by DuckDB: type, counts, nulls, "
                "approximate distinct values, min, max, mean, standard deviation, quartiles and most frequent values.",
                profileInput(),
                CommandSchema::object(
                    {P::required("rowCount", CommandSchema::integer()),
                     P::required("columns", CommandSchema::array(CommandSchema::openObject(
                                                "name, type, count, nullCount, distinctApprox, min, max, mean, stddev, "
                                                "q25, median, q75, topValues")))},
                    {}, true),
                {CommandScope::dataQuery}, CommandSideEffect::readOnly, Detail::reading),
            profileBody, f);
    }();
    return c;
}

}  // namespace DiduzCommands::DataCommands
