// workflow.validate and workflow.execute: the static checks with the consent picture, and a run on the
// workflow engine under the caller's file policy, merged back into the open workbook as one undo step.

#include <charconv>
#include <cmath>

#include "DiduzAutomation/Engine/Validator.hpp"
#include "DiduzAutomation/Engine/WorkbookMerge.hpp"
#include "DiduzAutomation/Engine/WorkflowEngine.hpp"
#include "DiduzAutomation/Model/WorkflowError.hpp"
#include "DiduzAutomation/Store/WorkflowHistory.hpp"
#include "DiduzAutomation/Store/WorkflowTrust.hpp"
#include "DiduzCommands/Commands/Detail/Descriptors.hpp"
#include "DiduzCommands/Core/CommandExecutor.hpp"
#include "DiduzCommands/Support/Fields.hpp"
#include "DiduzCommandsPlus/WorkflowCommands.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "Platform/Folders.hpp"

namespace DiduzCommandsPlus::WorkflowCommands {

using namespace DiduzCommands;
using namespace DiduzAutomation;
using P = CommandSchema::Property;
using Code = DiduzCommandError::Code;
namespace fs = std::filesystem;

P workbookProperty();
// validate hands these callbacks to its command unchanged, while execute fills in its own set,
// because its scopes and effect depend on whether "workbook" is given.
PlusCommand::Callbacks workbookScopes();

// Holds its own policy and actor, so the object can outlive the command context they were taken
// from; the renderer may be null, which matters only when a step asks for a PDF.
PolicyWorkflowHost::PolicyWorkflowHost(fs::path base, FileAccessPolicy files, CommandActor actor,
                                       std::shared_ptr<const DiduzPDFRendering> renderer)
    : base_(std::move(base)), files_(std::move(files)), actor_(std::move(actor)), renderer_(std::move(renderer)) {}

// A policy with no check set refuses every access, because the && stops before the call. Any
// access other than read is put to the policy as a write, on behalf of the actor given at
// construction.
bool PolicyWorkflowHost::isAuthorized(const fs::path& location, FileAccess access) const {
    return files_.isAuthorized &&
           files_.isAuthorized(location, access == FileAccess::read ? FileAccessPolicy::Access::read : FileAccessPolicy::Access::write, actor_);
}

RenderedPDF PolicyWorkflowHost::renderPDF(const DiduzCore::WorkbookPtr& workbook, const std::vector<std::int64_t>& sheets,
                                          const std::string& fileName) const {
    // The lack of a renderer surfaces only here, as a step error, so a workflow that never exports
    // a PDF still runs on a host without one.
    if (!renderer_) throw WorkflowError::step("PDF export is not available in this environment.");
    return renderer_->render(workbook, sheets, fileName);
}

namespace {
// A number bound as a parameter: an integer below 10^15 as its decimal digits ("3", "-12"); any other value
// as the shortest text that reads back as the same double, in exponent form from 10^15 on ("2.5", "1e+15",
// "1.2345678901234568e+17"), so that a large value never shows digits the double does not hold.
std::string parameterText(double n) {
    // The limit keeps the cast to a 64-bit integer in range and decides the format: 3.0 gives "3",
    // 2.5 goes to the plain shortest form, and 1e15 is whole but takes the scientific form. NaN
    // fails both comparisons and infinity counts as large, so neither reaches the cast.
    const bool large = std::fabs(n) >= 1e15;
    if (std::floor(n) == n && !large) return std::to_string(static_cast<std::int64_t>(n));
    char buffer[64];
    const auto [end, ec] =
        large ? std::to_chars(buffer, buffer + sizeof buffer, n, std::chars_format::scientific)
              : std::to_chars(buffer, buffer + sizeof buffer, n);
    // to_chars writes no terminating zero, so the string is built from the start and end pointers.
    // The shortest form of a double needs at most 24 characters, well within the 64 of the buffer.
    return std::string(buffer, end);
}
}  // namespace

// Turns the "parameters" object into the text values that the validator, the consent summary and
// the engine work with. When the member is absent or is not an object the result is empty.
WorkflowVariables::Values parameters(const JSONValue& input) {
    WorkflowVariables::Values out;
    const JSONValue::Object* members = input["parameters"].objectValue();
    if (!members) return out;
    for (const auto& [name, value] : *members) {
        // A null is treated like a name that was not given: it leaves no entry in the map, not an
        // empty text.
        if (value.isNull()) continue;
        // The condition tests whether the value is a boolean, not whether it is true, so false
        // also enters this branch and is bound as "false".
        if (const auto b = value.boolValue()) {
            out[name] = *b ? "true" : "false";
        } else if (const auto* s = value.stringValue()) {
            out[name] = *s;
        } else if (const auto n = value.doubleValue()) {
            out[name] = parameterText(*n);
        } else {
            // Reached by lists and objects. The first such member ends the whole conversion, and
            // its path goes both into the message and into the error's location.
            throw DiduzCommandError::invalidInput("$.parameters." + name + ": must be a string, a number or a boolean", "$.parameters." + name);
        }
    }
    return out;
}

// Chooses the base folder in a fixed order: the request's "baseDirectory", then the folder
// configured by the application's host, then the home folder. The actor and file policy come from
// the calling context, so the same workflow can be allowed more or less depending on who calls.
std::shared_ptr<PolicyWorkflowHost> host(const JSONValue& input, const DiduzCommandContext& context, const PlusState& state) {
    fs::path base;
    if (const std::string* given = input["baseDirectory"].stringValue()) {
        // The folder goes through the caller's read permission before anything is asked of the
        // file system, and the path that authorize returns, not the raw text, becomes the base.
        base = context.authorize(*given, FileAccessPolicy::Access::read);
        // With an error code, a folder that cannot be examined yields false and ends in the same
        // invalid-input error as a plain file, where the other overload would throw a filesystem
        // exception.
        std::error_code ec;
        if (!fs::is_directory(base, ec))
            throw DiduzCommandError::invalidInput("$.baseDirectory: " + base.string() + " is not a folder", "$.baseDirectory");
    } else if (state.host.workflows.baseDirectory) {
        base = *state.host.workflows.baseDirectory;
    } else {
        base = Platform::Folders::home();
    }
    return std::make_shared<PolicyWorkflowHost>(base, context.files, context.actor, state.host.pdfRenderer);
}

namespace {

// Step paths are zero-based inside and one-based for the reader: {0, 2} becomes "1.3", and an
// empty path becomes an empty string.
std::string dotted(const std::vector<std::int64_t>& path) {
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) out += (i ? "." : "") + std::to_string(path[i] + 1);
    return out;
}

// The longest prefix of whole characters within the byte budget.
std::string bounded(const std::string& text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    // The early return guarantees that text[end] exists. While that byte is a UTF-8 continuation
    // byte (10xxxxxx) the cut moves back, so no character is split: with a budget of 2000 and a
    // three-byte character starting at offset 1999, the result is 1999 bytes long.
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// Both commands take this one schema, so an input that passed workflow.validate can be sent to
// workflow.execute as it is.
CommandSchema runInput() {
    return CommandSchema::object(
        {P::required("workflow", CommandSchema::string("Identifier (UUID) or name of a workflow of the user's library, of a built-in "
                                                       "template, or \u2014 with \u201Cworkbook\u201D \u2014 of a workflow stored in "
                                                       "that workbook.",
                                                       1, 200)),
         workbookProperty(),
         P::optional("parameters", CommandSchema::openObject("Values of the workflow's parameters, by name (strings, numbers or booleans).")),
         P::optional("baseDirectory", CommandSchema::string("Absolute folder against which relative paths of the workflow are resolved (it "
                                                            "must be readable by the caller). Default: set by the host.",
                                                            1))});
}

}  // namespace

// Keeps the diagnostics of one severity in their given order. A diagnostic without a path concerns
// the workflow as a whole and gets a null "step", which differs from the empty text that dotted
// would give for an empty path.
JSONValue diagnosticsJSON(const std::vector<WorkflowDiagnostic>& list, WorkflowDiagnostic::Severity severity) {
    JSONValue::Array out;
    for (const auto& d : list)
        if (d.severity == severity)
            out.push_back(JSONValue::object({{"step", d.path ? JSONValue(dotted(*d.path)) : JSONValue()}, {"message", d.message}}));
    return JSONValue(std::move(out));
}

// Puts the summary into the shape shown to the person who decides. The trusted flag is passed in
// by the caller, because judging it can need the workbook, which this function does not see.
JSONValue consentJSON(const WorkflowConsentSummary& summary, const PolicyWorkflowHost& host, bool trusted) {
    JSONValue::Array read, written, code, steps;
    for (const auto& f : summary.files) {
        // "authorized" is null for a dynamic entry, since the policy is not asked about it; null
        // therefore means undecided, not refused. The others are put to the same host that decides
        // during a run. Any access but read is listed under the written files.
        JSONValue entry = JSONValue::object({{"path", f.path},
                                             {"access", std::string(toString(f.access))},
                                             {"dynamic", f.isDynamic},
                                             {"step", dotted(f.stepPath)},
                                             {"authorized", f.isDynamic ? JSONValue() : JSONValue(host.isAuthorized(f.path, f.access))}});
        (f.access == FileAccess::read ? read : written).push_back(std::move(entry));
    }
    for (const auto& c : summary.code) {
        // The detail can be a whole script, so it is cut to 2000 bytes at a character boundary;
        // the hash in the result comes from the summary and is unaffected by the cut.
        JSONValue entry = JSONValue::object({{"kind", std::string(toString(c.kind))},
                                             {"step", dotted(c.stepPath)},
                                             {"title", c.title},
                                             {"detail", bounded(c.detail, 2000)}});
        // SQL entries alone carry "placeholders", which say where each referenced value is placed
        // in the statement. The list is present even when it is empty, so a client can tell SQL
        // without references from another kind of code.
        if (c.kind == WorkflowConsentSummary::Code::Kind::sql) {
            JSONValue::Array placeholders;
            for (const auto& p : c.placeholders)
                placeholders.push_back(JSONValue::object({{"reference", p.reference.text}, {"placement", std::string(SQLBinding::describe(p.placement))}}));
            (*entry.mutableObject())["placeholders"] = JSONValue(std::move(placeholders));
        }
        code.push_back(std::move(entry));
    }
    for (const auto k : summary.workbookSteps) steps.push_back(JSONValue(std::string(toString(k))));
    return JSONValue::object({{"hash", summary.hash},
                              {"trusted", trusted},
                              {"filesRead", JSONValue(std::move(read))},
                              {"filesWritten", JSONValue(std::move(written))},
                              {"codeExecuted", JSONValue(std::move(code))},
                              {"workbookSteps", JSONValue(std::move(steps))},
                              {"replacesWorkbook", summary.replacesWorkbook}});
}

// The handler works through find, parameters and host in the same order as executeBody, so an
// unknown workflow is reported before a bad parameter, and a bad parameter before a bad folder.
DiduzCommandPtr validate(PlusStatePtr state) {
    CommandSchema output = CommandSchema::object(
        {P::required("workflow", CommandSchema::openObject()), P::required("valid", CommandSchema::boolean()),
         P::required("errors", CommandSchema::array(CommandSchema::openObject(), "step (1-based, dotted; null for the workflow), message.")),
         P::required("warnings", CommandSchema::array(CommandSchema::openObject())),
         P::required("consent", CommandSchema::openObject("hash, trusted, filesRead, filesWritten (path, access, dynamic, step, authorized), "
                                                          "codeExecuted, workbookSteps, replacesWorkbook.")),
         P::required("approvalRequired", CommandSchema::boolean("workflow.execute needs an approval for this content."))},
        {}, true);
    CommandDescriptor d = Detail::describeCommand(
        "workflow.validate", "Check a workflow and say what it would do",
        "Static validation with the given parameter values, against the files the caller may use \u2014 exactly the checks "
        "workflow.execute makes before running \u2014 plus the consent summary the app shows before an unapproved workflow runs: "
        "every file and folder read and written (and whether the caller's file policy allows it), the code executed (Python "
        "scripts, SQL, transforms), the kinds of steps that change the workbook. Nothing is opened, written or run.",
        runInput(), std::move(output), {CommandScope::workflowRun}, CommandSideEffect::readOnly,
        Detail::Capabilities{false, false, false, true, false});
    d.version = 1;
    return std::make_shared<PlusCommand>(
        std::move(d),
        [state](const JSONValue& in, const DiduzCommandContext& context) {
            const Found found = find(in, context, *state);
            const auto values = parameters(in);
            const auto h = host(in, context, *state);
            // An error found here does not end the command: it is returned as data next to the
            // consent summary, whereas workflow.execute throws for it.
            const auto diagnostics = WorkflowValidator::validate(found.workflow, values, *h, in["workbook"].stringValue() != nullptr, true);
            // Trust is judged inside the read callback because the pointer to the open workbook is
            // used only while the scope is held. Nothing is cloned here, unlike in
            // workflow.execute.
            const bool isTrusted = in["workbook"].stringValue()
                                       ? context.read([&](WorkbookScope& scope) { return trusted(found, &scope.workbook); })
                                       : trusted(found);
            bool valid = true;
            // Warnings leave the result valid; a single error makes it false, and later entries
            // cannot turn it back.
            for (const auto& x : diagnostics) valid &= x.severity != WorkflowDiagnostic::Severity::error;
            // The summary gets the same values and host as the checks, so the paths it lists and
            // the diagnostics speak of the same run.
            const WorkflowConsentSummary summary(found.workflow, values, *h);
            return JSONValue::object({{"workflow", brief(found)},
                                      {"valid", valid},
                                      {"errors", diagnosticsJSON(diagnostics, WorkflowDiagnostic::Severity::error)},
                                      {"warnings", diagnosticsJSON(diagnostics, WorkflowDiagnostic::Severity::warning)},
                                      {"consent", consentJSON(summary, *h, isTrusted)},
                                      {"approvalRequired", !isTrusted}});
        },
        workbookScopes());
}

namespace {

// Pairs the clone with the revision it was taken at. Without a workbook the default stays: a null
// book and revision 0, which executeBody never compares.
struct PrivateCopy {
    DiduzCore::WorkbookPtr book;
    std::int64_t revision = 0;
};

// Takes the copy the engine works on. One protected sheet, even a hidden one or one the workflow
// does not touch, refuses the whole run, and this happens before any step has an effect. The index
// in the loop is needed to describe that sheet in the error details.
PrivateCopy privateCopy(const DiduzCommandContext& context) {
    return context.read([](WorkbookScope& scope) {
        for (std::size_t i = 0; i < scope.workbook.sheets.size(); ++i) {
            const auto& sheet = *scope.workbook.sheets[i];
            if (sheet.meta().isProtected)
                throw DiduzCommandError(Code::protectedSheet,
                                        "The sheet \u201C" + sheet.name() + "\u201D is protected: a workflow cannot run on this workbook "
                                        "through a command. Unprotect it first.",
                                        scope.sheetJSON(static_cast<std::int64_t>(i)));
        }
        // Must come before the clone and the reading of the revision. Both are then taken within
        // the same read, so the number belongs exactly to the copied contents and can later reveal
        // an edit.
        scope.settle();
        return PrivateCopy{scope.workbook.clone(), scope.revision};
    });
}

// The total counts top-level steps, while the number can be nested: the path {1, 0} in a workflow
// of three steps reads "Step 2.1 of 3: " and the title. What is neither Started nor Finished must
// be Detail, otherwise std::get throws.
std::string progressLine(const WorkflowProgress& p, std::int64_t total) {
    const std::string number = dotted(p.path);
    if (std::holds_alternative<WorkflowProgress::Started>(p.phase)) return "Step " + number + " of " + std::to_string(total) + ": " + p.title;
    if (const auto* f = std::get_if<WorkflowProgress::Finished>(&p.phase)) return "Step " + number + ": " + std::string(toString(f->result.status));
    return "Step " + number + ": " + std::get<WorkflowProgress::Detail>(p.phase).text;
}

// Runs in a strict order: resolve the input, copy the workbook, settle trust, validate, run,
// merge. Each stage before the run can throw without any step having been executed, and the open
// workbook is written to only in the last stage.
JSONValue executeBody(const PlusState& state, const CommandDescriptor& descriptor, const JSONValue& in, const DiduzCommandContext& context) {
    const Found found = find(in, context, state);
    const auto values = parameters(in);
    const auto h = host(in, context, state);
    const bool onWorkbook = in["workbook"].stringValue() != nullptr;
    PrivateCopy copy;
    if (onWorkbook) copy = privateCopy(context);
    // Trust is judged on the private copy, the very contents the run will use, so an edit to the
    // open workbook in the meantime cannot change what was judged. Without a workbook the pointer
    // is null.
    if (!trusted(found, copy.book.get())) {
        const DiduzPermissionPolicy* policy = context.executor ? &context.executor->policy() : nullptr;
        // Nobody is asked here. The condition holds only in commit mode, when the executor's
        // policy requires approval for this actor and command and has an approval set; a context
        // without an executor has no policy and ends in the error below.
        const bool approved = context.mode == ExecutionMode::commit && policy && policy->needsApproval(context.actor, descriptor) &&
                              policy->approval.has_value();
        if (!approved)
            throw DiduzCommandError(Code::approvalDenied,
                                    "Workflow not approved: \u201C" + found.workflow.name + "\u201D is not trusted in its current form and no "
                                    "approval was given. Review it in the Automation studio (or with workflow.validate), or have the host "
                                    "require an approval for workflow.execute.",
                                    JSONValue::object({{"command", descriptor.id},
                                                       {"workflow", found.workflow.id.string()},
                                                       {"hash", WorkflowTrust::hash(found.workflow).value_or("")}}));
    }
    // Stays empty for a run without a workbook, and also when the directory cannot resolve the
    // identifier; the engine receives it beside the copy.
    std::optional<fs::path> fileURL;
    if (onWorkbook) {
        try {
            if (context.directory) fileURL = context.directory->resolve(context.workbookID)->info().fileURL;
        } catch (const std::exception&) {  // a workbook without a known file runs without its location
        }
    }
    // The request's cancellation reaches the engine's flag; a cancel that came first is kept by the flag.
    const auto flag = std::make_shared<CancelFlag>();
    WorkflowEngine engine(h, flag);
    std::vector<std::string> errors;
    // The engine checks again with its own host, whether or not workflow.validate was called
    // before. All errors are gathered into one message, so the caller can correct them together;
    // warnings do not stop the run.
    const auto diagnostics = engine.validate(found.workflow, values, onWorkbook);
    for (const auto& d : diagnostics)
        if (d.severity == WorkflowDiagnostic::Severity::error) errors.push_back(d.message);
    if (!errors.empty()) {
        std::string message = "The workflow cannot run:";
        for (const auto& e : errors) message += " " + e;
        throw DiduzCommandError(Code::validationFailed, message,
                                JSONValue::object({{"errors", diagnosticsJSON(diagnostics, WorkflowDiagnostic::Severity::error)}}));
    }
    // A request cancelled during the checks stops here, before the engine starts.
    context.checkCancelled();
    // The callback holds the flag by shared ownership, so a cancel that arrives after this
    // function has returned still finds a live object.
    context.cancellation->onCancel([flag] { flag->set(); });
    // At least 1, so a workflow without steps is not reported as "of 0".
    const auto total = std::max<std::int64_t>(1, static_cast<std::int64_t>(found.workflow.steps.size()));
    WorkflowEngine::Result result;
    try {
        result = engine.run(found.workflow, values, copy.book, fileURL,
                            [&context, total](const WorkflowProgress& p) { context.report(progressLine(p, total), p.fraction); });
    } catch (const WorkflowError& e) {
        // An exception from the engine becomes a validation error. A run that merely ends as
        // failed does not come this way: it returns a result with that status.
        throw DiduzCommandError(Code::validationFailed, e.what());
    }
    const WorkflowRun& run = result.run;
    // Recorded before the cancellation test, so a cancelled run also enters the history when the
    // host keeps one.
    if (state.host.workflows.recordHistory) WorkflowHistory::append(run);
    // Thrown ahead of the merge: the work done on the copy is dropped and the open workbook stays
    // as it was.
    if (run.status == RunStatus::cancelled) throw DiduzCommandError(Code::cancelled, "The command was cancelled.");
    JSONValue::Array files;
    for (const auto& f : run.outputFiles()) files.push_back(JSONValue(f));
    // Remains null when nothing is merged, which the output schema allows; a client can thus tell
    // "not merged" from "merged without a difference".
    JSONValue applied;
    bool changed = false;
    // A failed run is not merged. A run completed with errors is, so the changes it made reach the
    // open workbook.
    if (onWorkbook && result.workbook && (run.status == RunStatus::succeeded || run.status == RunStatus::completedWithErrors)) {
        const std::int64_t expected = copy.revision;
        const auto summary = context.write("Run Workflow", [&](WorkbookScope& scope) {
            // Compared inside the write scope, so the check and the merge see the same state. If
            // the copy was taken at revision 7 and the user has since edited to 8, the result is
            // refused instead of mixing with that edit; the details list the files the run has
            // already written.
            if (scope.revision != expected)
                throw DiduzCommandError(Code::revisionConflict,
                                        "The workbook changed while the workflow ran (revision " + std::to_string(expected) + " \u2192 " +
                                            std::to_string(scope.revision) + "): its result was not applied to the workbook. Files it "
                                            "wrote are in place.",
                                        JSONValue::object({{"expected", expected}, {"actual", scope.revision}, {"outputFiles", JSONValue(files)}}));
            return WorkbookMerge::apply(result.workbook, scope.engine, "Run Workflow", true);
        });
        // A merge that found no difference reports false here, although "applied" is still filled
        // in with its counts.
        changed = summary.total() != 0;
        applied = JSONValue::object({{"cellsChanged", summary.cellsChanged},
                                     {"sheetsAdded", summary.sheetsAdded},
                                     {"sheetsRemoved", summary.sheetsRemoved},
                                     {"sheetsRenamed", summary.sheetsRenamed},
                                     {"metadataChanged", summary.metadataChanged},
                                     {"namesChanged", summary.namesChanged}});
    }
    // The run's own JSON text is parsed back into a value, so the report has the same form as the
    // record the run writes of itself.
    JSONValue record = JSONValue::object();
    try {
        record = JSONValue::fromNlohmann(nlohmann::json::parse(run.jsonData(false)));
    } catch (const std::exception&) {  // a record that cannot be written is reported as an empty object
    }
    // Also reached by a failed run, so the caller must look at "status" and not take the absence
    // of an error for success.
    return JSONValue::object({{"status", std::string(toString(run.status))},
                              {"message", run.message},
                              {"run", record},
                              {"outputFiles", JSONValue(std::move(files))},
                              {"workbookChanged", changed},
                              {"applied", applied}});
}

}  // namespace

DiduzCommandPtr execute(PlusStatePtr state) {
    // The status list has no "cancelled", because executeBody turns such a run into an error
    // before it builds the output.
    CommandSchema output = CommandSchema::object(
        {P::required("status", CommandSchema::enumeration({"succeeded", "completedWithErrors", "failed"})),
         P::required("message", CommandSchema::string()),
         P::required("run", CommandSchema::openObject("The run report: id, workflowID, workflowName, startedAt, finishedAt, status, "
                                                      "parameterValues, stepResults, message.")),
         P::required("outputFiles", CommandSchema::array(CommandSchema::string())),
         P::required("workbookChanged", CommandSchema::boolean("The difference was applied to the open workbook.")),
         P::optional("applied", CommandSchema::openObject("cellsChanged, sheetsAdded, sheetsRemoved, sheetsRenamed, metadataChanged, "
                                                          "namesChanged.")
                                    .orNull())},
        {}, true);
    // The scope and effect given here are the ones for a run without a workbook; the callbacks
    // below answer for the actual input.
    CommandDescriptor d = Detail::describeCommand(
        "workflow.execute", "Run a workflow",
        "Runs a workflow with the workflow engine under the caller's file-access policy. With \u201Cworkbook\u201D it runs on a private "
        "copy of that open workbook and merges the difference back as one undoable step; without it the workflow opens or creates its "
        "own. Files it writes are staged and moved into place only when the run does not fail. A workflow that is neither a built-in "
        "template nor approved in its current form needs the host's approval.",
        runInput(), std::move(output), {CommandScope::workflowRun}, CommandSideEffect::writesFiles,
        Detail::Capabilities{false, true, true, true, false});
    d.version = 1;
    PlusCommand::Callbacks callbacks;
    // Writing to a workbook is demanded only when one is named, so a caller limited to workflowRun
    // can still run workflows that work on files alone.
    callbacks.scopes = [](const JSONValue& input) {
        ScopeSet scopes{CommandScope::workflowRun};
        if (input["workbook"].stringValue()) scopes.insert(CommandScope::workbookWrite);
        return scopes;
    };
    callbacks.effect = [](const JSONValue& input) {
        return input["workbook"].stringValue() ? CommandSideEffect::mutatesWorkbook : CommandSideEffect::writesFiles;
    };
    // Copied before d is moved into the command below. The handler needs it to ask the policy
    // about approval and to name the command in the error, and shared ownership keeps it alive as
    // long as the handler.
    auto descriptor = std::make_shared<const CommandDescriptor>(d);
    return std::make_shared<PlusCommand>(
        std::move(d),
        [state, descriptor](const JSONValue& in, const DiduzCommandContext& context) { return executeBody(*state, *descriptor, in, context); },
        callbacks);
}

}  // namespace DiduzCommandsPlus::WorkflowCommands
