/*
 * Runs a pipeline of table steps, given inline or stored in the workbook, as a single query.
 * checkTransform refuses input of the wrong shape and names the path at fault. transformBody then
 * makes one data engine for the call, and everything meets there: the named sources are loaded
 * first, preparePipeline adds the pipeline's own source, and only then is the pipeline compiled,
 * because compiling already queries those tables. Diagnostics are checked before the query runs.
 * The rows go into the answer and, when an output is given, into the workbook as well.
 */
#include <nlohmann/json.hpp>

#include "DiduzCommands/Data/DataCommands.hpp"
#include "DiduzCommands/Data/Detail/DataSupport.hpp"
#include "DiduzCommands/Support/Fields.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzData/Transform/TransformCompiler.hpp"
#include "DiduzData/Transform/TransformJSON.hpp"
#include "DiduzData/Transform/TransformRunner.hpp"
#include "Platform/Json.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzCommands::DataCommands {

using P = CommandSchema::Property;
using Code = DiduzCommandError::Code;
namespace T = ::DiduzData::Transform;

namespace {

// preparePipeline loads the inline source under this name and points the pipeline at it. It has to
// stay lower case, since checkTransform compares it with names already put in lower case.
constexpr const char* inlineSource = "transform_source";

// Asks contains first, so that an absent key and an explicit null both count as not given:
// {"steps": null} answers false.
bool given(const JSONValue& object, std::string_view key) { return object.contains(key) && !object[key].isNull(); }

// The schema declares each step only as an open object, so this text is where a caller learns the
// step forms. The examples have to stay in line with what T::JSON::decodeStep accepts.
const char* const stepsDescription =
    "Steps in their JSON form (each step kind is a keyed case): one key per step naming the "
    "case, whose value holds the labelled arguments; unlabelled arguments are _0, _1. Examples: "
    "{\"renameColumn\":{\"from\":\"amt\",\"to\":\"amount\"}}, {\"selectColumns\":{\"_0\":[\"region\",\"amount\"]}}, "
    "{\"sort\":{\"_0\":[{\"column\":\"amount\",\"ascending\":false}]}}, {\"limit\":{\"_0\":100}}, "
    "{\"groupBy\":{\"keys\":[\"region\"],\"aggregations\":[{\"function\":\"sum\",\"column\":\"amount\",\"name\":\"total\"}]}}, "
    "{\"calculatedColumn\":{\"name\":\"net\",\"expression\":\"amount * 0.85\"}}, "
    "{\"filter\":{\"_0\":{\"mode\":\"all\",\"conditions\":[{\"column\":\"amount\",\"op\":\"greater\",\"values\":[{\"double\":"
    "{\"_0\":100}}],\"caseInsensitive\":false}]}}}, {\"removeDuplicates\":{\"columns\":[]}}, "
    "{\"join\":{\"dataset\":\"regions\",\"kind\":\"left\",\"keys\":[{\"left\":\"region\",\"right\":\"code\"}],\"suffix\":\"_r\"}}.";

// The schema leaves all three members optional, as it does not express "either pipeline, or source
// with steps". checkTransform enforces that rule.
CommandSchema transformInput() {
    return Fields::input({
        // Null stands for an absent member in the three ways of naming the pipeline.
        P::optional("source", sourceSchema().orNull()),
        P::optional("steps",
                    CommandSchema::array(CommandSchema::openObject("One TransformStep."), stepsDescription, {}, 200).orNull()),
        P::optional("pipeline",
                    CommandSchema::string("Name or identifier of a pipeline stored in the workbook (instead of source and steps).", 1)
                        .orNull()),
        P::optional("sources", CommandSchema::array(namedSourceSchema(), "Other datasets used by join and append steps.", {}, 32)
                                   .withDefault(JSONValue::array())),
        P::optional("maxRows", CommandSchema::integer("Rows returned in the response.", 1).withDefault(1000)),
        outputMember(),
    });
}

// The two members added here are the ones transformBody sets on top of tableJSON's object; a
// change to one side needs the same change on the other.
CommandSchema transformOutput() {
    std::vector<P> members = tableOutput();
    members.push_back(P::required("steps", CommandSchema::integer()));
    members.push_back(P::required("sql", CommandSchema::string("The query the pipeline compiled to.")));
    return CommandSchema::object(std::move(members), {}, true);
}

// The steps of the input; a step that does not decode is named by its place in the input, down to the
// member at fault.
std::vector<T::TransformStep> decodeSteps(const JSONValue& steps) {
    const nlohmann::json list = steps.toNlohmann();
    // Tested before the loop because size() of a nlohmann value that is no array also answers, 1
    // for a number for instance, and the loop would then index into something without elements.
    if (!list.is_array()) throw DiduzCommandError::invalidInput("$.steps: expected an array", "$.steps");
    std::vector<T::TransformStep> out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string at = "$.steps[" + std::to_string(i) + "]";
        try {
            out.push_back(T::JSON::decodeStep(list[i]));
        } catch (const Platform::JsonDecodeError& e) {
            // The decoder's path is relative to the step, so it is joined to the step's own place.
            // Places count from zero: a fault in the second step starts with $.steps[1].
            const std::string path = Platform::Json::pathText(at, e.path());
            throw DiduzCommandError::invalidInput(path + ": " + e.what(), path);
        } catch (...) {
            // Other exceptions carry no path inside the step, so the error can only point at the
            // step as a whole.
            throw DiduzCommandError::invalidInput(
                at + ": " + DiduzCommandError::wrap(std::current_exception()).message(), at);
        }
    }
    return out;
}

void checkTransform(const JSONValue& input) {
    checkNamedSources(input);
    if (given(input, "pipeline")) {
        // An explicit null beside "pipeline" is no conflict, because given() treats it as absent.
        if (given(input, "source") || given(input, "steps")) {
            throw DiduzCommandError::invalidInput("$: give either \u201Cpipeline\u201D or \u201Csource\u201D with \u201Csteps\u201D",
                                                  "$");
        }
        // The remaining checks concern the inline form only. Whether the stored pipeline exists is
        // found out later, when storedPipeline reads the workbook and may answer not_found.
        return;
    }
    if (!given(input, "source")) {
        throw DiduzCommandError::invalidInput("$.source: is required unless \u201Cpipeline\u201D is given", "$.source");
    }
    if (!given(input, "steps")) {
        throw DiduzCommandError::invalidInput("$.steps: is required unless \u201Cpipeline\u201D is given", "$.steps");
    }
    // The steps are decoded after this only to refuse malformed ones before any data is loaded;
    // the result is dropped and preparePipeline decodes them again.
    checkSource(input["source"], "$.source");
    (void)decodeSteps(input["steps"]);
    // The inline source is the engine table "transform_source" (names of the engine ignore case): a dataset
    // of that name would take its place, and the steps would read the wrong rows.
    const auto entries = namedSources(input);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (Platform::toLower(entries[i].name) != inlineSource) continue;
        throw DiduzCommandError::invalidInput(entries[i].path + ".name: \u201C" + entries[i].name +
                                                  "\u201D is the name of the pipeline's own source",
                                              entries[i].path + ".name");
    }
}

// The stored pipeline of that identifier, else of that name (both ignoring case); not_found otherwise.
// A range source is loaded here, in the same read; a file source is left to the caller.
T::TransformPipeline storedPipeline(const std::string& wanted, ::DiduzData::DataEngine& engine,
                                    const DiduzCommandContext& context) {
    return context.read([&](WorkbookScope& scope) {
        const auto all = T::TransformStore::all(scope.workbook);
        const std::string key = Platform::toLower(wanted);
        // Points into `all`, so it is valid only inside this callback.
        const T::TransformPipeline* found = nullptr;
        // Identifiers are searched through completely before any name is looked at, so a pipeline
        // whose name equals another one's identifier cannot hide that other one.
        for (const auto& p : all) {
            if (Platform::toLower(p.id.string()) == key) {
                found = &p;
                break;
            }
        }
        // Leaves at once when the identifier matched. When several pipelines share the name, the
        // first in store order wins.
        for (const auto& p : all) {
            if (found) break;
            if (Platform::toLower(p.name) == key) found = &p;
        }
        if (!found) {
            std::vector<std::string> names;
            for (const auto& p : all) names.push_back(p.name);
            throw DiduzCommandError(Code::notFound, "The workbook has no transform named \u201C" + wanted + "\u201D.",
                                    JSONValue::object({{"available", JSONArrays::strings(names)}}));
        }
        if (std::holds_alternative<T::RangeSource>(found->source)) {
            // The scope is settled before the range is read through its calculation engine, and
            // that engine is reached only inside this callback.
            scope.settle();
            T::TransformRunner::loadSource(*found, engine, &scope.engine);
        }
        // Returned as a copy, since the list it was found in ends with the callback.
        return *found;
    });
}

// The pipeline to run, its source made available in the engine.
T::TransformPipeline preparePipeline(const JSONValue& input, ::DiduzData::DataEngine& engine,
                                     const DiduzCommandContext& context) {
    // A null or absent "pipeline" yields no string, and the inline form below is taken.
    if (const auto* name = input["pipeline"].stringValue()) {
        T::TransformPipeline p = storedPipeline(*name, engine, context);
        if (std::holds_alternative<T::FileSource>(p.source)) {
            // A stored pipeline travels with its workbook: its file is read only when this caller may read it.
            const T::TransformRunner::FileGrant grant = [&](const std::filesystem::path& file) {
                (void)context.authorize(file.string(), FileAccessPolicy::Access::read);
                // The grant answers true whenever authorize returns, so a refusal can reach
                // loadSource only as an exception thrown by authorize.
                return true;
            };
            // Runs after the workbook read has ended, so the file is not read while that read is
            // open. A file source gets no calculation engine, hence the null.
            offload([&] { T::TransformRunner::loadSource(p, engine, nullptr, grant); });
        }
        return p;
    }
    // The path is passed along with the source. The pipeline built next exists only for this call,
    // so a random identifier is enough.
    load({{inlineSource, input["source"], "$.source"}}, engine, context);
    return T::TransformPipeline{Platform::Uuid::random(), "Transform", T::DatasetSource{inlineSource},
                                decodeSteps(input["steps"])};
}

// Stops at the first diagnostic with error status and lets the other statuses pass.
void requireValid(const T::TransformPipeline& pipeline, const std::vector<T::StepDiagnostic>& diagnostics) {
    for (const auto& d : diagnostics) {
        if (d.status != T::StepDiagnostic::Status::error) continue;
        const std::string message = d.message.value_or("");
        // A negative step stands for the source. It must be handled before the cast below, which
        // would turn -1 into a huge index.
        if (d.step < 0) {
            throw DiduzCommandError(Code::invalidInput, "The source is invalid: " + message,
                                    JSONValue::object({{"path", "$.source"}, {"step", JSONValue(std::int64_t{-1})}}));
        }
        const auto& step = pipeline.steps[static_cast<std::size_t>(d.step)];
        // The message counts steps from one and the path from zero: d.step 2 gives "Step 3" and
        // $.steps[2].
        throw DiduzCommandError(Code::invalidInput,
                                "Step " + std::to_string(d.step + 1) + " (" + T::title(step) + ") is invalid: " + message,
                                JSONValue::object({{"path", "$.steps[" + std::to_string(d.step) + "]"}, {"step", d.step}}));
    }
}

JSONValue transformBody(const JSONValue& input, const DiduzCommandContext& context) {
    Detail::requireTarget(context);
    const auto engine = makeEngine(context);
    // Join and append steps refer to these datasets by name, so they must be in the engine before
    // the pipeline is compiled.
    load(namedSources(input), *engine, context);
    const T::TransformPipeline pipeline = preparePipeline(input, *engine, context);
    // The smaller of the two bounds wins: maxRows 5000 under a limit of 2000 shows 2000 rows. The
    // fallback repeats the schema's default.
    const std::int64_t shown = std::min(context.limits.maxResultRows, input["maxRows"].intValue().value_or(1000));
    const bool toSheet = writesOutput(input);
    // One row more than the bound is fetched, so that a result cut short can be told from one that
    // just fits: with 1000 rows shown, a 1001st row means there is more. A result for the sheet is
    // bounded by the materializing limit instead of maxRows.
    const std::int64_t fetch = toSheet ? context.limits.maxMaterializedRows + 1 : shown + 1;
    const std::size_t n = pipeline.steps.size();
    context.report("Running " + std::to_string(n) + " step" + (n == 1 ? "" : "s"));
    const auto [table, sql] = offload([&] {
        // One compilation gives both the diagnostics and the query: each pivot step's value query and
        // every DESCRIBE run once.
        const T::Build build = T::Compiler::compile(pipeline, std::nullopt, *engine);
        requireValid(pipeline, build.diagnostics);
        std::string text = T::Compiler::sql(build, *engine);
        auto rows = engine->query(text, {}, static_cast<std::size_t>(fetch));
        // The text is moved only here, after the query has used it.
        return std::pair{std::move(rows), std::move(text)};
    });
    // The last look at cancellation in this function before the workbook may be changed.
    Detail::checkCancelled(context);
    JSONValue::Object out = tableJSON(table, shown, false);
    out["steps"] = JSONValue(static_cast<std::int64_t>(n));
    out["sql"] = JSONValue(sql);
    if (!toSheet) return JSONValue(std::move(out));
    // writeResult receives the table as fetched, not cut to the rows shown in the answer.
    out["written"] = JSONValue(writeResult(table, input["output"], "Insert Transform Result", context).range);
    return JSONValue(std::move(out));
}

}  // namespace

// The command is built on the first call and shared afterwards; initialization of a local static
// runs once even when threads arrive together.
const DiduzCommandPtr& transform() {
    static const DiduzCommandPtr c = [] {
        Detail::registerTranslator();
        CommandFunctions f;
        // transformBody asks the same predicate, so what the command declares about writing agrees
        // with what it does for the same input.
        f.writes = writesOutput;
        f.check = checkTransform;
        return std::make_shared<AsyncCommand>(
            DiduzCommands::Detail::describeCommand(
                "data.transform", "Run a transform pipeline",
                "Runs ZELK Transform steps (filter, sort, rename, select, change type, split, merge, join, group by, "
                "pivot, unpivot, deduplicate, fill, replace, parse dates, calculated columns, limit, sample, append) over "
                "a range or a file; the steps compile to one DuckDB query. Give the steps inline, or the name of a "
                "pipeline stored in the workbook.",
                transformInput(), transformOutput(), {CommandScope::dataQuery}, CommandSideEffect::mutatesWorkbook,
                Detail::writing),
            transformBody, f);
    }();
    return c;
}

}  // namespace DiduzCommands::DataCommands
