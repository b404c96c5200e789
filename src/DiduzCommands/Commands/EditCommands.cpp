/*
 * Builds the commands that read a workbook's change history, undo and redo, and run several
 * commands as one write. The simple commands pair a descriptor with a body function that resolves
 * the workbook handle from the context and turns the handle's answers into JSON. The transaction
 * works in strict phases: it parses and validates the whole step list, checks the caller's scopes
 * for every step, and only then opens a single write in which the steps run in order. An exception
 * that leaves that write callback is how a failed or cancelled transaction ends, so step errors
 * are rethrown with context and never swallowed.
 */
#include "DiduzCommands/Commands/EditCommands.hpp"

#include "DiduzCommands/Commands/Detail/Descriptors.hpp"
#include "DiduzCommands/Core/ChangeHistory.hpp"
#include "DiduzCommands/Core/CommandExecutor.hpp"
#include "DiduzCommands/Support/Fields.hpp"

namespace DiduzCommands {

using P = CommandSchema::Property;
using Code = DiduzCommandError::Code;

namespace {

// A change as the history reports it: the record's members, with its time to the millisecond (as every
// time the API gives) and the request id under the name the API uses elsewhere.
JSONValue reported(const ChangeRecord& r) {
    JSONValue::Array kinds(r.structuralKinds.begin(), r.structuralKinds.end());
    return JSONValue::object({{"sequence", JSONValue(r.sequence)},
                              {"time", isoDateTextWithMilliseconds(r.time)},
                              {"actor", r.actor.json()},
                              {"command", r.command},
                              {"requestId", r.requestID},
                              {"revisionBefore", JSONValue(r.revisionBefore)},
                              {"revisionAfter", JSONValue(r.revisionAfter)},
                              {"summary", r.summary},
                              {"cellCount", JSONValue(r.cellCount)},
                              {"structuralKinds", JSONValue(std::move(kinds))},
                              {"objectCount", JSONValue(r.objectCount)}});
}

// Combines two sources: the handle gives the revision and undo state, the executor gives the
// recorded changes. Resolving comes first, so a workbook that cannot be resolved fails before the
// history is touched.
JSONValue historyBody(const JSONValue& input, const DiduzCommandContext& context) {
    WorkbookHandlePtr handle = context.directory->resolve(context.workbookID);
    const WorkbookInfo info = handle->info();
    // The fallback of 50 matches the schema default and covers input without an integer limit. The
    // context's limit then caps the request: asking for 1000 with maxListItems at 200 reads 200
    // changes.
    const std::int64_t limit = std::min(input["limit"].intValue().value_or(50), context.limits.maxListItems);
    JSONValue::Array changes;
    // Without an executor there is no history to ask for, so the list stays empty while the
    // revision and undo state are still reported.
    if (context.executor) {
        for (const ChangeRecord& r : context.executor->changeHistory(handle->id(), limit)) changes.push_back(reported(r));
    }
    return JSONValue::object({{"changes", JSONValue(std::move(changes))},
                              {"revision", info.revision},
                              {"canUndo", info.canUndo},
                              {"canRedo", info.canRedo},
                              {"undoLabel", JSONValue::optional(info.undoLabel)},
                              {"redoLabel", JSONValue::optional(info.redoLabel)}});
}

// Shared body of undo and redo, with the flag choosing the handle call. The result carries the
// step's label in an optional, and an empty one means the history had no step in that direction.
JSONValue stepBody(const DiduzCommandContext& context, bool undo) {
    WorkbookHandlePtr handle = context.directory->resolve(context.workbookID);
    // The expected revision is compared by the handle in the same hop as the step.
    const auto step = undo ? handle->undo(context.expectedRevision) : handle->redo(context.expectedRevision);
    if (!step.value) {
        // Both directions use the same error code, so a caller can tell undo from redo only by the
        // message or by the command it ran.
        throw DiduzCommandError(Code::nothingToUndo, undo ? "There is nothing to undo." : "There is nothing to redo.");
    }
    // Reached only when a step really took place. The revisions come from the step result and not
    // from a later info() call, so they describe exactly this step.
    context.state->recordStep(handle->id(), step.revisionBefore, step.revisionAfter);
    // Read after the step, because taking it changes what can be undone or redone next. The
    // reported revision still comes from the step itself.
    const WorkbookInfo info = handle->info();
    return JSONValue::object({{"label", *step.value},
                              {"revision", step.revisionAfter},
                              {"canUndo", info.canUndo},
                              {"canRedo", info.canRedo}});
}

// Makes either command from one template, so their schemas, scope and capabilities cannot drift
// apart. The flag is captured by value because the lambda is stored in the command and outlives
// this call.
DiduzCommandPtr step(std::string id, std::string title, bool undo) {
    return std::make_shared<AsyncCommand>(
        Detail::describeCommand(
            std::move(id), std::move(title),
            undo ? "Undoes the last step of the workbook's undo history (whoever made it: the history is shared with the user)."
                 : "Redoes the step that was last undone.",
            Fields::input({}),
            CommandSchema::object({P::required("label", CommandSchema::string("Name of the step.")),
                                   P::required("revision", CommandSchema::integer()),
                                   P::required("canUndo", CommandSchema::boolean()),
                                   P::required("canRedo", CommandSchema::boolean())},
                                  {}, true),
            {CommandScope::workbookWrite}, CommandSideEffect::mutatesWorkbook, Detail::Capabilities{false, true, false, true, false}),
        [undo](const JSONValue&, const DiduzCommandContext& context) { return stepBody(context, undo); });
}

// The index is zero-based, as in JSON paths, while messages count from one: for i = 2 the path is
// "$.steps[2]" and the message says "Step 3".
std::string stepPath(std::size_t i) { return "$.steps[" + std::to_string(i) + "]"; }

}  // namespace

namespace EditCommands {

// The command is built on the first call and kept in a function-local static, whose initialization
// C++ makes thread-safe. Later calls return a reference to the same pointer. The default of 50
// here must stay in step with the fallback in historyBody.
const DiduzCommandPtr& historyList() {
    static const DiduzCommandPtr c = std::make_shared<AsyncCommand>(
        Detail::describeCommand(
            "history.list", "List recent changes",
            "The most recent committed changes of a workbook made through commands: who, which command, when, revisions "
            "and a summary. The history is a bounded ring kept in memory for the life of the open workbook.",
            Fields::input({P::optional("limit", CommandSchema::integer({}, 1, 1000).withDefault(50))}),
            CommandSchema::object(
                {P::required("changes", CommandSchema::array(CommandSchema::openObject(
                                            "sequence, time, actor, command, requestId, revisionBefore, revisionAfter, "
                                            "summary, cellCount, structuralKinds, objectCount"))),
                 P::required("revision", CommandSchema::integer("Current revision of the workbook.")),
                 P::required("canUndo", CommandSchema::boolean()), P::required("canRedo", CommandSchema::boolean())},
                {}, true),
            {CommandScope::workbookRead}, CommandSideEffect::readOnly, Detail::Capabilities{false, false, false, true, false}),
        historyBody);
    return c;
}

const DiduzCommandPtr& undo() {
    static const DiduzCommandPtr c = step("edit.undo", "Undo", true);
    return c;
}

const DiduzCommandPtr& redo() {
    static const DiduzCommandPtr c = step("edit.redo", "Redo", false);
    return c;
}

// Repeated calls hand out the same first three commands but a different transaction object each
// time, so its identity should not be compared across calls.
std::vector<DiduzCommandPtr> all() { return {historyList(), undo(), redo(), std::make_shared<TransactionCommand>()}; }

}  // namespace EditCommands

// The descriptor asks only for the workbookWrite scope. What the individual steps need depends on
// their commands and inputs, so execute checks that separately. The label default is repeated in
// execute, and the two must agree.
TransactionCommand::TransactionCommand()
    : descriptor_(Detail::describeCommand(
          "transaction.run", "Run a transaction",
          "Runs an ordered list of commands on one workbook as a single undoable step. When any step fails, every "
          "earlier step is reverted and nothing is recorded. Each step sees the effects of the previous ones (formulas "
          "are recalculated between steps). Only commands that support transactions can be steps.",
          Fields::input(
              {P::optional("label", CommandSchema::string("Name of the undo step.", 1, 120).withDefault("Transaction")),
               P::required("steps",
                           CommandSchema::array(
                               CommandSchema::object(
                                   {P::required("command", CommandSchema::string("Command identifier, e.g. range.write.", 1)),
                                    P::optional("input", CommandSchema::openObject("Input of the command. \u201Cworkbook\u201D is implied.")
                                                             .withDefault(JSONValue::object()))}),
                               {}, 1))}),
          CommandSchema::object(
              {P::required("label", CommandSchema::string()), P::required("steps", CommandSchema::integer()),
               P::required("results", CommandSchema::array(CommandSchema::object(
                                          {P::required("command", CommandSchema::string()), P::required("output", CommandSchema::any())})))},
              {}, true),
          {CommandScope::workbookWrite}, CommandSideEffect::mutatesWorkbook, Detail::Capabilities{true, true, true, true, false})) {}

// The pointers do not own anything: they refer to this command's member and to descriptors held by
// registered commands, so they are valid only while both this object and those commands live. A
// command named by two steps is listed twice.
std::vector<const CommandDescriptor*> TransactionCommand::approvalDescriptors(const JSONValue& input,
                                                                              const DiduzCommandRegistry& registry) const {
    std::vector<const CommandDescriptor*> out{&descriptor_};
    if (const JSONValue::Array* items = input["steps"].arrayValue()) {
        for (const JSONValue& item : *items) {
            const std::string* name = item["command"].stringValue();
            // A step with no usable name is skipped here, as is an unregistered one below.
            // Refusing such steps is left to steps(), which reports them with their position.
            if (!name) continue;
            if (DiduzCommandPtr c = registry.command(*name)) out.push_back(&c->descriptor());
        }
    }
    return out;
}

// Turns the raw list into commands paired with complete inputs. Each step passes the checks in
// order: name lookup, transaction support, workbook, then input. Input without a steps array gives
// an empty result instead of an error.
std::vector<TransactionCommand::Step> TransactionCommand::steps(const JSONValue& input, const DiduzCommandRegistry& registry,
                                                                std::optional<CommandLimits> limits) {
    std::vector<Step> out;
    const JSONValue::Array* items = input["steps"].arrayValue();
    if (!items) return out;
    const auto count = static_cast<std::int64_t>(items->size());
    // Absent limits switch the cap off. The count is checked before any step is parsed, so an
    // oversized list is refused without work on its items. The limit itself is allowed: with a
    // limit of 50, 50 steps pass and 51 are refused.
    if (limits && limits->maxTransactionSteps < count) {
        throw DiduzCommandError::limitExceeded("A transaction runs at most " + std::to_string(limits->maxTransactionSteps) +
                                                   " steps (" + std::to_string(count) + " given).",
                                               limits->maxTransactionSteps, count);
    }
    for (std::size_t i = 0; i < items->size(); ++i) {
        const JSONValue& item = (*items)[i];
        const std::string n = std::to_string(i + 1);
        const std::string* given = item["command"].stringValue();
        // A missing or non-string name becomes an empty string and goes through the same lookup as
        // any other name.
        const std::string name = given ? *given : std::string();
        // Shared by the next two refusals. The step member is zero-based like the path, unlike the
        // number in the message.
        const JSONValue where = JSONValue::object({{"path", stepPath(i) + ".command"},
                                                   {"step", static_cast<std::int64_t>(i)},
                                                   {"command", name}});
        const DiduzCommandPtr command = registry.command(name);
        if (!command) {
            throw DiduzCommandError(Code::unknownCommand, "Step " + n + ": there is no command named \u201C" + name + "\u201D.", where);
        }
        // The descriptor flag alone is not enough, since execute calls perform, so the object must
        // also be a WorkbookCommand. TransactionCommand derives directly from DiduzCommand, so the
        // cast yields null for it and a transaction cannot be nested in another.
        auto workbookCommand = std::dynamic_pointer_cast<const WorkbookCommand>(command);
        if (!command->descriptor().supportsTransaction || !workbookCommand) {
            throw DiduzCommandError(Code::unsupported, "Step " + n + ": " + name + " cannot run inside a transaction.", where);
        }
        // An absent or null input counts as an empty object. This is a copy, so filling in
        // defaults below leaves the caller's input untouched.
        JSONValue stepInput = item.contains("input") && !item["input"].isNull() ? item["input"] : JSONValue::object();
        const std::string* own = stepInput["workbook"].stringValue();
        const std::string* outer = input["workbook"].stringValue();
        // Compared only when both are given as strings, and by exact text. Repeating the
        // transaction's own workbook in a step is accepted.
        if (own && outer && *own != *outer) {
            throw DiduzCommandError(
                Code::invalidInput,
                "Step " + n + ": a transaction works on one workbook; the step names another one.",
                JSONValue::object(
                    {{"path", stepPath(i) + ".input.workbook"}, {"step", static_cast<std::int64_t>(i)}}));
        }
        try {
            // The order matters: the schema check sees what the caller wrote, defaults are filled
            // in next, and the command's own validation then gets the complete input that perform
            // will receive.
            command->descriptor().inputSchema.validate(stepInput, stepPath(i) + ".input");
            command->descriptor().inputSchema.fillDefaults(stepInput);
            command->validate(stepInput);
        } catch (...) {
            // Whatever was thrown is brought to one error type, then rethrown with the same code.
            // Existing details such as a path are kept if they form an object, and step and
            // command are added, replacing members of the same name.
            DiduzCommandError e = DiduzCommandError::wrap(std::current_exception());
            JSONValue details = e.details() && e.details()->isObject() ? *e.details() : JSONValue::object();
            details.mutableObject()->insert_or_assign("step", static_cast<std::int64_t>(i));
            details.mutableObject()->insert_or_assign("command", name);
            throw DiduzCommandError(e.code(), "Step " + n + " (" + name + "): " + e.message(), std::move(details));
        }
        out.push_back(Step{std::move(workbookCommand), std::move(stepInput)});
    }
    return out;
}

// Refusals from parsing or from missing scopes are thrown before context.write is called, so they
// never open a write.
JSONValue TransactionCommand::execute(const JSONValue& input, const DiduzCommandContext& context) const {
    if (!context.executor) throw DiduzCommandError(Code::internal, "A transaction needs the executor that runs it.");
    const std::vector<Step> parsed = steps(input, *context.executor->registry(), context.limits);
    const ScopeSet& held = context.granted;
    // Scopes are asked for with the step's completed input, because they may depend on it. All
    // missing scopes of the first failing step are gathered into one error, and later steps are
    // not examined.
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        JSONValue::Array missing;
        std::string text;
        for (CommandScope s : parsed[i].command->requiredScopes(parsed[i].input)) {
            if (held.contains(s)) continue;
            missing.emplace_back(std::string(toString(s)));
            text += (text.empty() ? "" : ", ") + std::string(toString(s));
        }
        if (missing.empty()) continue;
        const std::string& id = parsed[i].command->descriptor().id;
        throw DiduzCommandError(Code::permissionDenied,
                                "Step " + std::to_string(i + 1) + ": " + context.actor.displayName + " lacks " + text + " for " + id + ".",
                                JSONValue::object({{"step", static_cast<std::int64_t>(i)},
                                                   {"command", id},
                                                   {"missingScopes", JSONValue(std::move(missing))}}));
    }
    // Repeats the schema default for input that reaches this point without its defaults filled in.
    const std::string* given = input["label"].stringValue();
    const std::string label = given ? *given : "Transaction";
    JSONValue::Array results = context.write(label, [&](WorkbookScope& scope) {
        JSONValue::Array out;
        const auto m = parsed.size();
        for (std::size_t i = 0; i < m; ++i) {
            // Checked before each step and outside the try block, so a cancellation noticed here
            // is not reported as a failure of the step.
            if (scope.isCancelled()) throw DiduzCommandError::cancelled();
            const std::string& id = parsed[i].command->descriptor().id;
            // The fraction counts finished steps: with four steps it goes 0, 0.25, 0.5, 0.75.
            // Completion is not reported from this loop.
            scope.report("Step " + std::to_string(i + 1) + " of " + std::to_string(m) + ": " + id,
                         static_cast<double>(i) / static_cast<double>(m));
            try {
                JSONValue output = parsed[i].command->perform(parsed[i].input, scope);
                // Settling after every step lets the next one see recalculated formulas. It stays
                // inside the try block so that a failure while settling is attributed to the step
                // that caused it.
                scope.settle();
                out.push_back(JSONValue::object({{"command", id}, {"output", std::move(output)}}));
            } catch (...) {
                DiduzCommandError e = DiduzCommandError::wrap(std::current_exception());
                // A cancellation raised within a step keeps its plain form, without the step
                // wrapping that would make it read as a failure.
                if (e.code() == Code::cancelled) throw e;
                // The outer error keeps the code, and the original is nested whole under "error".
                // Since steps run in order, the index is also the number completed: a failure at i
                // = 2 says "Step 3" with completedSteps 2.
                throw DiduzCommandError(e.code(),
                                        "Step " + std::to_string(i + 1) + " (" + id + ") failed, nothing was changed: " + e.message(),
                                        JSONValue::object({{"step", static_cast<std::int64_t>(i)},
                                                           {"command", id},
                                                           {"error", e.json()},
                                                           {"completedSteps", static_cast<std::int64_t>(i)}}));
            }
        }
        return out;
    });
    const auto count = static_cast<std::int64_t>(parsed.size());
    return JSONValue::object({{"label", label}, {"steps", count}, {"results", JSONValue(std::move(results))}});
}

}  // namespace DiduzCommands
