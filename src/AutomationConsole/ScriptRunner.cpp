/*
 * Runs a script by substituting its parameters, parsing all its lines and then executing them
 * through the callback given at construction. A syntax error on any line therefore stops the
 * script before its first command. In transaction mode every line is resolved up front and sent as
 * a single request, so the steps succeed or fail together. In step-by-step mode each line is
 * resolved just before it runs, so it can use values captured by earlier lines, and completed
 * steps stay applied after a failure. Both modes append step records to the run record and notify
 * the observer.
 */
#include "AutomationConsole/ScriptRunner.hpp"

#include <chrono>

#include "AutomationConsole/ConsoleParser.hpp"
#include "DiduzCommands/Core/DiduzCommandError.hpp"
#include "Platform/Text/Whitespace.hpp"

namespace AutomationConsole {

using DiduzCommands::CommandRequest;
using DiduzCommands::DiduzCommandError;
using Outcome = ScriptRunRecord::Outcome;
using Clock = std::chrono::steady_clock;

namespace {

double millisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string lineText(std::int64_t n) { return "Line " + std::to_string(n); }

// The message and code of any failure of a step.
std::pair<std::string, std::string> failureOf(std::exception_ptr error) {
    // Rethrowing is how the stored exception's type is recovered. A ConsoleError without a code is
    // reported as "invalid_input"; anything else takes the message and code that DiduzCommandError
    // gives it.
    try {
        std::rethrow_exception(error);
    } catch (const ConsoleError& e) {
        return {e.message(), e.code().value_or("invalid_input")};
    } catch (...) {
        const DiduzCommandError wrapped = DiduzCommandError::wrap(std::current_exception());
        return {wrapped.message(), std::string(DiduzCommandError::rawValue(wrapped.code()))};
    }
}

}  // namespace

ScriptRunner::ScriptRunner(DiduzCommands::DiduzCommandRegistryPtr registry, DiduzCommands::CommandActor actor, Execute execute)
    : registry_(std::move(registry)), actor_(std::move(actor)), execute_(std::move(execute)) {}

std::vector<ScriptRunner::Parsed> ScriptRunner::parse(std::string_view source) {
    std::vector<Parsed> out;
    std::int64_t n = 0;
    for (std::string_view text : sourceLines(source)) {
        ++n;
        std::optional<ConsoleLine> line;
        try {
            line = ConsoleParser::parse(text);
        } catch (const ConsoleError& e) {
            // Rebuilt to put the line number in front; the column still counts within that one
            // line.
            throw ConsoleError(lineText(n) + ": " + e.message(), e.column(), e.path(), e.code());
        }
        if (line) out.push_back(Parsed{n, std::string(Platform::trimWhitespace(text)), std::move(*line)});
    }
    return out;
}

// Looks at syntax and command names, not at arguments, which may depend on values captured while
// the script runs. A syntax error is returned alone because there are then no lines to look up,
// whereas unknown commands are all listed.
std::vector<ConsoleError> ScriptRunner::check(const CommandScript& script, const Values& values) const {
    std::vector<Parsed> lines;
    try {
        lines = parse(script.substituted(values, true));
    } catch (const ConsoleError& e) {
        return {e};
    }
    if (lines.empty()) return {ConsoleError("The script has no command.")};
    std::vector<ConsoleError> out;
    for (const auto& l : lines)
        if (!registry_->command(l.line.command))
            out.emplace_back(lineText(l.number) + ": there is no command named “" + l.line.command + "”.", std::nullopt,
                             std::nullopt, "unknown_command");
    return out;
}

// Gives the first reason found. The steps of a transaction go out in one request holding just a
// command and an input for each, so there is no earlier result to capture from and no place for a
// line's own preview mode or expected revision.
TransactionEligibility ScriptRunner::eligibility(const std::vector<Parsed>& lines) const {
    if (lines.empty()) return {false, "The script has no command."};
    for (const auto& l : lines) {
        const std::string n = std::to_string(l.number);
        if (l.line.usesBindings()) return {false, lineText(l.number) + " captures or uses a captured value ($name)."};
        if (l.line.preview) return {false, lineText(l.number) + " is a preview."};
        if (l.line.expectedRevision) return {false, lineText(l.number) + " uses --expect."};
        const auto command = registry_->command(l.line.command);
        if (!command) return {false, lineText(l.number) + ": unknown command " + l.line.command + "."};
        if (!command->descriptor().supportsTransaction)
            return {false, command->descriptor().id + " (line " + n + ") cannot be a transaction step."};
    }
    return {true, {}};
}

// A script that does not parse is reported as not eligible, with the parse message as the reason.
TransactionEligibility ScriptRunner::transactionEligibility(const CommandScript& script, const Values& values) const {
    try {
        return eligibility(parse(script.substituted(values, true)));
    } catch (const ConsoleError& e) {
        return {false, e.message()};
    }
}

// Falls back to the command's own name when the registry does not know it.
std::string ScriptRunner::titleOf(const std::string& command) const {
    const auto c = registry_->command(command);
    return c ? c->descriptor().title : command;
}

ScriptRunRecord ScriptRunner::run(const CommandScript& script, const Values& values, const ConsoleEnvironment& environment,
                                  std::optional<CommandScript::RunMode> mode, const StepObserver& onStep,
                                  DiduzCommands::CancellationTokenPtr cancellation) const {
    // The system clock gives the time shown in the record. The duration comes from the steady
    // clock, which is not affected by changes to the system time.
    const auto startedAt = std::chrono::system_clock::now();
    const auto start = Clock::now();
    ScriptRunRecord record;
    record.id = Platform::Uuid::random();
    record.scriptID = script.id;
    record.scriptName = script.name;
    record.startedAt = startedAt;
    record.mode = mode.value_or(script.mode);
    // Records the value each parameter really had, given or default, even if the run then fails to
    // parse.
    for (const auto& p : script.effectiveParameters()) {
        const auto it = values.find(p.name);
        record.parameters[p.name] = it != values.end() ? it->second : p.defaultValue;
    }
    // Starts as failed so that the paths that run nothing have only a message to fill in.
    Ending ending{Outcome::failed, {}};
    try {
        // The run functions receive record.steps by reference, so the steps done before a failure
        // remain in the record.
        const auto lines = parse(script.substituted(values, false));
        if (lines.empty()) ending.message = "The script has no command.";
        else if (record.mode == CommandScript::RunMode::transaction)
            ending = runTransaction(script, lines, environment, record.steps, onStep, cancellation);
        else ending = runStepByStep(lines, environment, record.steps, onStep, cancellation);
    } catch (const ConsoleError& e) {
        ending.message = e.message();
    }
    record.outcome = ending.outcome;
    record.message = std::move(ending.message);
    record.durationMs = millisSince(start);
    return record;
}

ScriptRunner::Ending ScriptRunner::runTransaction(const CommandScript& script, const std::vector<Parsed>& lines,
                                                  const ConsoleEnvironment& env, std::vector<ScriptStepRecord>& steps,
                                                  const StepObserver& onStep,
                                                  const DiduzCommands::CancellationTokenPtr& cancellation) const {
    // Eligibility is decided on the lines as they will run, after substitution.
    if (const auto e = eligibility(lines); !e.isEligible)
        return {Outcome::failed, "This script cannot run as one transaction: " + e.reason + " Nothing was run."};
    JSONValue::Array stepObjects;
    std::optional<JSONValue> workbook;
    // Every line is resolved before anything is executed, which is what makes "Nothing was run"
    // true for each return in this loop.
    for (const auto& l : lines) {
        ConsoleInvocation inv;
        try {
            inv = ConsoleResolver::resolve(l.line, *registry_, env);
        } catch (const ConsoleError& e) {
            return {Outcome::failed, lineText(l.number) + ": " + e.message() + " Nothing was run."};
        }
        JSONValue input = inv.input.isObject() ? inv.input : JSONValue(JSONValue::Object{});
        JSONValue lineWorkbook;
        // The workbook belongs to the transaction as a whole, so it is taken out of each step's
        // input and set once on the outer request.
        if (auto* object = input.mutableObject(); object->contains("workbook")) {
            lineWorkbook = object->at("workbook");
            object->erase("workbook");
        }
        if (!workbook) workbook = lineWorkbook;
        else if (!(*workbook == lineWorkbook))
            return {Outcome::failed,
                    lineText(l.number) + " targets another workbook: a transaction changes one workbook. Nothing was run."};
        stepObjects.push_back(JSONValue::object({{"command", inv.command}, {"input", std::move(input)}}));
    }
    JSONValue input = JSONValue::object({{"label", script.name}, {"steps", JSONValue(std::move(stepObjects))}});
    if (workbook && !workbook->isNull()) (*input.mutableObject())["workbook"] = *workbook;
    CommandRequest request = CommandRequest::of("transaction.run", std::move(input), actor_, DiduzCommands::ExecutionMode::commit, std::nullopt);
    request.cancellation = cancellation;
    DiduzCommands::DiduzCommandResult result;
    try {
        // Last check before the single request, so a run cancelled by now executes nothing.
        if (cancellation) cancellation->check();
        result = execute_(request);
    } catch (...) {
        const DiduzCommandError e = DiduzCommandError::wrap(std::current_exception());
        return {e.code() == DiduzCommandError::Code::cancelled ? Outcome::cancelled : Outcome::failed,
                "The transaction failed and nothing was changed: " + e.message()};
    }
    const JSONValue::Array* results = result.output["results"].arrayValue();
    // Only the total time is known, so it is shared equally: 90 ms over 3 lines gives 30 ms each.
    // The division is sound because eligibility refuses an empty script.
    const double share = result.durationMs / static_cast<double>(lines.size());
    // Records are made only after the whole transaction has succeeded. The observer therefore
    // hears of all steps at the end, and a failed transaction leaves no step records.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ScriptStepRecord r;
        r.index = static_cast<std::int64_t>(i);
        r.line = lines[i].number;
        r.text = lines[i].text;
        r.command = lines[i].line.command;
        r.succeeded = true;
        r.summary = titleOf(lines[i].line.command);
        r.durationMs = share;
        // Gives the reference below a lasting null value to bind to when there is no result for
        // this step.
        static const JSONValue none;
        const JSONValue& element = results && i < results->size() ? (*results)[i] : none;
        r.output = element.isObject() && element.contains("output") ? element["output"] : JSONValue();
        // The changes describe the whole transaction, so they are attached once, to the last step;
        // on every step they would appear to be repeated.
        if (i + 1 == lines.size()) r.changes = result.changes;
        steps.push_back(std::move(r));
        if (onStep) onStep(steps.back());
    }
    return {Outcome::succeeded, result.changes ? "One transaction: " + result.changes->summary() + "." : "One transaction."};
}

ScriptRunner::Ending ScriptRunner::runStepByStep(const std::vector<Parsed>& lines, const ConsoleEnvironment& env,
                                                 std::vector<ScriptStepRecord>& steps, const StepObserver& onStep,
                                                 const DiduzCommands::CancellationTokenPtr& cancellation) const {
    // A private copy: captures and loop values made by this run do not reach the caller's
    // environment.
    ConsoleEnvironment working;
    working.variables = env.variables;
    working.bindings = env.bindings;
    // The index is the position in the record, so loop iterations and the failed step are numbered
    // too. The observer gets a reference into the vector, which the next push_back may invalidate.
    auto add = [&](ScriptStepRecord r) {
        r.index = static_cast<std::int64_t>(steps.size());
        steps.push_back(std::move(r));
        if (onStep) onStep(steps.back());
    };
    // Leaves the output and changes unset and puts the error message where a successful step has
    // its summary.
    auto failed = [&](const Parsed& l, std::string text, const std::string& message, const std::string& code, double ms) {
        ScriptStepRecord r;
        r.line = l.number;
        r.text = std::move(text);
        r.command = l.line.command;
        r.summary = message;
        r.errorCode = code;
        r.durationMs = ms;
        add(std::move(r));
    };
    for (const auto& l : lines) {
        // The iterations: one without a binding, or one per element of the captured list.
        std::vector<std::pair<std::optional<JSONValue>, std::string>> iterations;
        // The list is read when its line is reached, so it can come from an earlier line. Its
        // elements are copied, so capturing over the same name inside the loop does not alter the
        // remaining iterations. An empty list gives no iterations and no step record.
        if (!l.line.loop) {
            iterations.emplace_back(std::nullopt, l.text);
        } else {
            try {
                const ConsoleValue& source = l.line.loop->source;
                if (source.kind != ConsoleValue::Kind::reference) throw ConsoleError("a loop runs over a captured list");
                const JSONValue list = ConsoleResolver::lookup(source.text, source.path, working);
                const auto* items = list.arrayValue();
                if (!items) throw ConsoleError("the value of the loop is not a list");
                for (std::size_t k = 0; k < items->size(); ++k)
                    iterations.emplace_back((*items)[k], "[" + std::to_string(k + 1) + "/" + std::to_string(items->size()) + "] " + l.text);
            } catch (const ConsoleError& e) {
                // The duration is 0 because the loop failed before any command was executed.
                failed(l, l.text, e.message(), e.code().value_or("invalid_input"), 0);
                return {Outcome::failed, lineText(l.number) + ": " + e.message()};
            }
        }
        for (auto& [binding, label] : iterations) {
            // Checked before every iteration, not just every line, so a long loop can be stopped
            // part way. Steps already done stay applied, and no record is added for the one that
            // did not start.
            if (cancellation && cancellation->isCancelled())
                return {Outcome::cancelled, "Cancelled before line " + std::to_string(l.number) + "."};
            // The loop name keeps its last element after the loop, and replaces an earlier capture
            // of the same name.
            if (binding) working.bindings[l.line.loop->binding] = *binding;
            const auto stepStart = Clock::now();
            try {
                // Resolved here and not in advance, because the bindings change from step to step.
                const ConsoleInvocation inv = ConsoleResolver::resolve(l.line, *registry_, working);
                CommandRequest request = CommandRequest::of(inv.command, inv.input, actor_, inv.mode, inv.expectedRevision);
                request.cancellation = cancellation;
                const DiduzCommands::DiduzCommandResult result = execute_(request);
                // In a loop each iteration overwrites the capture, so later lines see the output
                // of the last one.
                if (l.line.assign) working.bindings[*l.line.assign] = result.output;
                ScriptStepRecord r;
                r.line = l.number;
                r.text = label;
                r.command = result.command;
                r.succeeded = true;
                // Commands that changed nothing are summarised by their title instead.
                r.summary = result.changes && !result.changes->isEmpty() ? result.changes->summary() : titleOf(result.command);
                r.durationMs = result.durationMs;
                r.output = result.output;
                r.changes = result.changes;
                add(std::move(r));
            } catch (...) {
                const auto [message, code] = failureOf(std::current_exception());
                failed(l, label, message, code, millisSince(stepStart));
                // The failed step was just added, so it is left out of the count: with 3 records,
                // 2 steps came before it.
                const std::size_t before = steps.size() - 1;
                std::string text = "Stopped at line " + std::to_string(l.number) + ": " + message;
                if (before >= 1)
                    text += " The " + std::to_string(before) + (before == 1 ? " step before it stays applied." : " steps before it stay applied.");
                // A command that stops itself on cancellation arrives here as an exception, and
                // its code separates it from a real failure.
                return {code == "cancelled" ? Outcome::cancelled : Outcome::failed, text};
            }
        }
    }
    // Counts iterations, not script lines: one plain line and a loop over 3 elements give "4 steps
    // succeeded."
    const std::size_t n = steps.size();
    return {Outcome::succeeded, std::to_string(n) + (n == 1 ? " step succeeded." : " steps succeeded.")};
}

}  // namespace AutomationConsole
