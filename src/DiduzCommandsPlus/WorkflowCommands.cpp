// workflow.list and workflow.describe, and the lookup and JSON views the four workflow commands share.

#include "DiduzCommandsPlus/WorkflowCommands.hpp"

#include "DiduzAutomation/Store/WorkflowStore.hpp"
#include "DiduzAutomation/Store/WorkflowTemplates.hpp"
#include "DiduzAutomation/Store/WorkflowTrust.hpp"
#include "DiduzCommands/Commands/Detail/Descriptors.hpp"
#include "DiduzCommands/Support/Fields.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzCommandsPlus::WorkflowCommands {

using namespace DiduzCommands;
using namespace DiduzAutomation;
using P = CommandSchema::Property;
using Code = DiduzCommandError::Code;

namespace {

// Builds the commands that list and describe workflows, together with the lookup, trust check and
// JSON views they rest on. Both handlers start from candidates, which gathers workflows from up to
// three sources and tags each with its origin; that tag later drives the source filter, the trust
// check and the conflict details. Listing turns the gathered workflows into brief objects, while
// describing first narrows them to one through find and then adds steps and definition. A workbook
// is touched just when the input names one, and workbookScopes widens the required scopes by the
// same test.
P workflowProperty() {
    return P::required("workflow", CommandSchema::string("Identifier (UUID) or name of a workflow of the user's library, of a built-in "
                                                         "template, or \u2014 with \u201Cworkbook\u201D \u2014 of a workflow stored in "
                                                         "that workbook.",
                                                         1, 200));
}

// Gives both commands the same read-only contract. Just workflowRun is declared here; the extra
// workbookRead scope depends on the input, so workbookScopes adds it per call.
CommandDescriptor readDescriptor(std::string id, std::string title, std::string summary, CommandSchema input, CommandSchema output) {
    CommandDescriptor d = Detail::describeCommand(std::move(id), std::move(title), std::move(summary), std::move(input), std::move(output),
                                                  {CommandScope::workflowRun}, CommandSideEffect::readOnly,
                                                  Detail::Capabilities{false, false, false, true, false});
    d.version = 1;
    return d;
}

JSONValue fromNlohmann(const nlohmann::json& j) { return JSONValue::fromNlohmann(j); }

}  // namespace

P workbookProperty() {
    return P::optional("workbook", CommandSchema::string("Identifier of an open workbook. For workflow.execute: the workbook the workflow "
                                                         "runs on. Never implied: without it no open workbook is read or changed.",
                                                         1));
}

// Scopes are computed from the input of each call: {} needs workflowRun alone, while an input with
// a workbook string needs workbookRead as well.
PlusCommand::Callbacks workbookScopes() {
    PlusCommand::Callbacks callbacks;
    callbacks.scopes = [](const JSONValue& input) {
        ScopeSet scopes{CommandScope::workflowRun};
        if (input["workbook"].stringValue()) scopes.insert(CommandScope::workbookRead);
        return scopes;
    };
    return callbacks;
}

// The order of the sources matters: library, then templates, then workbook. find takes the first
// identifier match, so a library workflow wins over a template or workbook one with the same
// identifier, and workflow.list cuts its result off in this order.
std::vector<Found> candidates(const JSONValue& input, const DiduzCommandContext& context, const PlusState& state) {
    std::vector<Found> out;
    for (auto& w : WorkflowStore::library()) out.push_back({std::move(w), "library"});
    if (state.host.workflows.includeTemplates)
        for (auto& w : WorkflowTemplates::all()) out.push_back({std::move(w), "template"});
    // Keep this condition in step with workbookScopes, which asks for workbookRead on the same
    // test; otherwise the read below could run without that scope having been requested.
    if (input["workbook"].stringValue()) {
        auto stored = context.read([](WorkbookScope& scope) { return WorkflowStore::load(scope.workbook); });
        for (auto& w : stored) out.push_back({std::move(w), "workbook"});
    }
    return out;
}

// Resolves the text in two passes over the candidates, both ignoring case: identifiers first,
// names second. An identifier match therefore wins even if another workflow bears that text as its
// name. The result is moved out of the local list, so the caller owns it.
Found find(const JSONValue& input, const DiduzCommandContext& context, const PlusState& state) {
    const std::string text = input["workflow"].stringValue() ? *input["workflow"].stringValue() : "";
    auto all = candidates(input, context, state);
    const std::string folded = Platform::caseFold(text);
    for (auto& c : all)
        if (Platform::caseFold(c.workflow.id.string()) == folded) return std::move(c);
    // These pointers refer to elements of all, which must not grow or be reordered from here on.
    std::vector<Found*> named;
    for (auto& c : all)
        if (Platform::caseFold(c.workflow.name) == folded) named.push_back(&c);
    if (named.empty())
        throw DiduzCommandError(Code::notFound, "There is no workflow \u201C" + text + "\u201D.", JSONValue::object({{"workflow", text}}));
    // Names need not be unique across sources or within one. If the library has "Report" and the
    // templates have "report", both fold to the same text, and the error lists two entries with id
    // and source so that the caller can retry by identifier.
    if (named.size() > 1) {
        JSONValue::Array list;
        for (const auto* c : named) list.push_back(JSONValue::object({{"id", c->workflow.id.string()}, {"source", c->origin}}));
        throw DiduzCommandError(Code::conflict,
                                std::to_string(named.size()) + " workflows are named \u201C" + text + "\u201D: use the identifier.",
                                JSONValue::object({{"workflows", JSONValue(std::move(list))}}));
    }
    return std::move(*named.front());
}

// A template passes on its origin tag alone, before WorkflowTrust is consulted. The comparison
// relies on the exact string set in candidates, so the two must change together.
bool trusted(const Found& found, const DiduzCore::Workbook* workbook) {
    return found.origin == "template" || WorkflowTrust::isTrusted(found.workflow, workbook);
}

// The summary shape shared by both commands, so a field changed here changes in both answers.
JSONValue brief(const Found& found) {
    const Workflow& w = found.workflow;
    JSONValue::Array params;
    for (const auto& p : w.parameters)
        params.push_back(JSONValue::object({{"name", p.name},
                                            {"label", p.label},
                                            {"kind", std::string(toString(p.kind))},
                                            {"required", p.required},
                                            {"default", JSONValue::optional(p.defaultValue)},
                                            {"choices", JSONArrays::strings(p.choices)}}));
    // The step count comes from flattened(), the same sequence stepsJSON walks, so it equals the
    // length of the steps array in workflow.describe.
    return JSONValue::object({{"id", w.id.string()},
                              {"name", w.name},
                              {"summary", w.summary},
                              {"source", found.origin},
                              {"steps", static_cast<std::int64_t>(w.flattened().size())},
                              {"trusted", trusted(found)},
                              {"parameters", JSONValue(std::move(params))}});
}

JSONValue stepsJSON(const Workflow& w) {
    JSONValue::Array out;
    for (const auto& entry : w.flattened()) {
        JSONValue::Array path;
        std::string number;
        for (const auto i : entry.path) {
            path.push_back(JSONValue(static_cast<std::int64_t>(i)));
            // The path keeps zero-based indexes for programs, while the number is one-based for
            // people: path 0, 2, 1 gives "1.3.2".
            number += (number.empty() ? "" : ".") + std::to_string(i + 1);
        }
        // The error policy shown is the effective one: the step's own if set, otherwise the
        // workflow's.
        out.push_back(JSONValue::object({{"path", JSONValue(std::move(path))},
                                         {"number", number},
                                         {"kind", std::string(toString(entry.item->step.kind()))},
                                         {"title", std::string(entry.item->step.title())},
                                         {"onError", std::string(toString(entry.item->onError.value_or(w.onError)))}}));
    }
    return JSONValue(std::move(out));
}

DiduzCommandPtr list(PlusStatePtr state) {
    CommandSchema input = CommandSchema::object(
        {workbookProperty(),
         P::optional("source", CommandSchema::enumeration({"library", "template", "workbook"}, "Only the workflows of this origin."))});
    CommandSchema output = CommandSchema::object(
        {P::required("workflows", CommandSchema::array(CommandSchema::openObject(), "id, name, summary, source, steps, trusted, parameters.")),
         P::required("count", CommandSchema::integer())},
        {}, true);
    auto d = readDescriptor("workflow.list", "List workflows",
                            "Workflows of the user's library and the built-in templates; with \u201Cworkbook\u201D, also the workflows "
                            "stored in that open workbook. Listing never runs anything. \u201Ctrusted\u201D says whether workflow.execute "
                            "would run the workflow without an approval.",
                            std::move(input), std::move(output));
    return std::make_shared<PlusCommand>(
        std::move(d),
        [state](const JSONValue& in, const DiduzCommandContext& context) {
            const std::string* source = in["source"].stringValue();
            JSONValue::Array out;
            for (const auto& c : candidates(in, context, *state)) {
                // Filtering comes before the limit, so skipped workflows don't use it up. With a
                // limit of 2, three library workflows and one template, source "template" still
                // returns the template. Source "workbook" without a workbook input gives an empty
                // list.
                if (source && c.origin != *source) continue;
                if (static_cast<std::int64_t>(out.size()) >= context.limits.maxListItems) break;
                out.push_back(brief(c));
            }
            // Taken before out is moved into the result, since its size can't be relied on
            // afterwards. It counts the workflows returned, not those found.
            const auto n = static_cast<std::int64_t>(out.size());
            return JSONValue::object({{"workflows", JSONValue(std::move(out))}, {"count", n}});
        },
        workbookScopes());
}

DiduzCommandPtr describe(PlusStatePtr state) {
    CommandSchema input = CommandSchema::object({workflowProperty(), workbookProperty()});
    CommandSchema output = CommandSchema::object(
        {P::required("workflow", CommandSchema::openObject("id, name, summary, source, steps, trusted, parameters.")),
         P::required("steps", CommandSchema::array(CommandSchema::openObject())), P::required("onError", CommandSchema::string()),
         P::required("definition", CommandSchema::openObject("The workflow as .zelkflow JSON."))},
        {}, true);
    auto d = readDescriptor("workflow.describe", "Describe a workflow",
                            "The parameters and the steps of a workflow (index path, kind, title, error policy), and its full definition "
                            "as stored (.zelkflow JSON).",
                            std::move(input), std::move(output));
    return std::make_shared<PlusCommand>(
        std::move(d),
        [state](const JSONValue& in, const DiduzCommandContext& context) {
            // A notFound or conflict error from find leaves the handler here, before any output is
            // built.
            const Found found = find(in, context, *state);
            // Starts as an object because the output schema requires one, even if the conversion
            // below throws.
            JSONValue definition = JSONValue::object();
            try {
                // The workflow is written to JSON text, parsed again and converted. The assignment
                // comes last, so a throw at any stage leaves the empty object in place and the
                // summary and steps are still returned.
                definition = fromNlohmann(nlohmann::json::parse(found.workflow.jsonData(false)));
            } catch (const std::exception&) {  // a workflow that cannot be written shows an empty definition
            }
            return JSONValue::object({{"workflow", brief(found)},
                                      {"steps", stepsJSON(found.workflow)},
                                      {"onError", std::string(toString(found.workflow.onError))},
                                      {"definition", definition}});
        },
        workbookScopes());
}

}  // namespace DiduzCommandsPlus::WorkflowCommands
