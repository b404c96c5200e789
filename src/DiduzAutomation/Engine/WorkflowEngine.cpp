/*
 * Drives a run from validation to the writing of its files. run claims the engine, validates, sets
 * up the variables and the RunContext, and calls execute, which walks a list of items and files
 * one StepResult for each item it starts. For each of these, runStep switches off undo recording
 * where there is an engine, and dispatch substitutes the references and calls the handler. One
 * LoopState is passed by reference through these calls, so failures, progress and result ids add
 * up over the run. Output files wait in the context's stage: a stopped or cancelled run discards
 * them, while a run that got to its end commits them even if some steps failed.
 */
#include "DiduzAutomation/Engine/WorkflowEngine.hpp"

#include <array>
#include <chrono>
#include <cstring>

#include "DiduzAutomation/Engine/RunContext.hpp"
#include "DiduzAutomation/Engine/SQLBinding.hpp"
#include "DiduzAutomation/Engine/Validator.hpp"
#include "DiduzAutomation/Model/WorkflowError.hpp"
#include "DiduzAutomation/Steps/Steps.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzIO/FormatRegistration.hpp"

namespace DiduzAutomation {

namespace {

// Wall-clock time for the record's start and finish. Step durations use the steady clock instead,
// which a change of the system time does not disturb.
std::int64_t nowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Gives an exception without text a fallback, so that a failed step still has a message to show.
std::string describeFailure(const std::exception& e) {
    const std::string text = e.what();
    return text.empty() ? "The step failed." : text;
}

using Handler = StepOutcome (*)(const Steps::Settings&, RunContext&);

// The handler of each step kind, in the kinds' order; For each file and Recalculate are run by runStep itself.
Handler handlerOf(StepKind kind) {
    using K = StepKind;
    // There is no default case, so a compiler can warn when a new kind is not listed. For a null
    // handler, dispatch returns an empty outcome, which counts as success.
    switch (kind) {
        case K::openWorkbook: return Steps::openWorkbook;
        case K::newWorkbook: return Steps::newWorkbook;
        case K::importFile: return Steps::importFile;
        case K::importDataset: return Steps::importDataset;
        case K::rangeToDataset: return Steps::rangeToDataset;
        case K::runTransform: return Steps::runTransform;
        case K::runSQL: return Steps::runSQL;
        case K::cleanRange: return Steps::cleanRange;
        case K::setCell: return Steps::setCell;
        case K::setFormulaRange: return Steps::fillFormula;
        case K::sort: return Steps::sortRange;
        case K::formatRange: return Steps::formatRange;
        case K::renameSheet: return Steps::renameSheet;
        case K::addSheet: return Steps::addSheet;
        case K::deleteSheet: return Steps::deleteSheet;
        case K::recalculate: return nullptr;  // run by runStep, which gives it the step's path for progress
        case K::runPython: return Steps::runPython;
        case K::createPivot: return Steps::createPivot;
        case K::createChart: return Steps::createChart;
        case K::validate: return Steps::validate;
        case K::exportFile: return Steps::exportFile;
        case K::exportPDF: return Steps::exportPDF;
        case K::exportChart: return Steps::exportChart;
        case K::saveWorkbook: return Steps::saveWorkbook;
        // dispatch takes this kind before it looks up a handler.
        case K::forEachFile: return nullptr;
    }
    return nullptr;
}

}  // namespace

namespace {

// One SplitMix64 step: the state advances by an odd constant, so it passes through all 2^64 values
// before it repeats, and the shifts and multiplications scramble a copy of it. Unsigned overflow
// wraps, as intended.
std::uint64_t splitMix(std::uint64_t& state) noexcept {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

}  // namespace

// The 16 random bytes are split in two: the first 8 seed one sequence, the last 8 the other.
StepIDs::StepIDs() {
    const Platform::Uuid seed = Platform::Uuid::random();
    std::memcpy(&a_, seed.bytes().data(), sizeof a_);
    std::memcpy(&b_, seed.bytes().data() + sizeof a_, sizeof b_);
}

// Each call advances both sequences, one for each half of the id. Then 6 bits are fixed to mark
// the format: a byte 6 of 0xE7 becomes 0x47, and a byte 8 of 0xE7 becomes 0xA7. The other 122 bits
// stay as drawn.
Platform::Uuid StepIDs::next() noexcept {
    std::array<std::uint8_t, 16> b;
    const std::uint64_t hi = splitMix(a_), lo = splitMix(b_);
    std::memcpy(b.data(), &hi, sizeof hi);
    std::memcpy(b.data() + sizeof hi, &lo, sizeof lo);
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return Platform::Uuid(b);
}

// Joins the indexes counted from one: [1, 0, 2] gives "2.1.3", and an empty path gives an empty
// string.
std::string dottedPath(const std::vector<std::int64_t>& path) {
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) out += (i ? "." : "") + std::to_string(path[i] + 1);
    return out;
}

std::string failureText(const std::vector<std::int64_t>& path, StepKind kind, const std::optional<std::string>& iteration,
                        const std::string& message) {
    return "Step " + dottedPath(path) + " \u201C" + std::string(title(kind)) + "\u201D" + (iteration ? " (" + *iteration + ")" : "") +
           " failed: " + message;
}

// A null token is replaced by a new flag, so flag_ can be used without a null check.
WorkflowEngine::WorkflowEngine(WorkflowHostPtr host, CancelFlagPtr cancellation)
    : host_(std::move(host)), flag_(cancellation ? std::move(cancellation) : std::make_shared<CancelFlag>()) {}

// Only sets the shared flag. execute looks at it before each step and again when the step ends, so
// the run stops at one of those points unless the step itself reacts sooner.
void WorkflowEngine::cancel() { flag_->set(); }

std::vector<WorkflowDiagnostic> WorkflowEngine::validate(const Workflow& workflow, const WorkflowVariables::Values& parameters,
                                                         bool hasWorkbook) const {
    return WorkflowValidator::validate(workflow, parameters, *host_, hasWorkbook, true);
}

WorkflowEngine::Result WorkflowEngine::run(const Workflow& workflow, const WorkflowVariables::Values& parameters,
                                           DiduzCore::WorkbookPtr workbook, std::optional<std::filesystem::path> workbookURL,
                                           ProgressCallback progress) {
    // The exchange tests and claims in one atomic step, so two threads cannot both get past it.
    if (running_.exchange(true)) throw WorkflowError::step("This engine is already running a workflow.");
    // Frees the engine on every way out, including the throw for validation errors. It is declared
    // after the refusal above, so a refused call does not release the claim of the run in
    // progress.
    struct Idle {
        std::atomic<bool>& running;
        ~Idle() { running = false; }
    } idle{running_};
    // All error messages are gathered into one exception; diagnostics of lower severity do not
    // hold up the run.
    std::vector<std::string> errors;
    for (const auto& d : validate(workflow, parameters, workbook != nullptr))
        if (d.severity == WorkflowDiagnostic::Severity::error) errors.push_back(d.message);
    if (!errors.empty()) throw WorkflowError::invalid(errors);
    DiduzEngine::bootstrap();
    DiduzIO::registerFileFormats();

    // This one moment serves both the parameter values and the clock variables, so the two cannot
    // disagree when a run starts just before midnight.
    const auto start = std::chrono::system_clock::now();
    const std::int64_t startedAt = nowMillis();
    const auto values = WorkflowValidator::resolvedParameters(workflow, parameters, start);
    WorkflowVariables::Values variables = WorkflowVariables::clock(start);
    // Parameters are written over the clock's entries, so a declared parameter wins over a clock
    // variable of the same name.
    for (const auto& [k, v] : values) variables[k] = v;
    // Names the caller gave that the workflow does not declare are kept in the record, not as variables.
    RunContext ctx(host_, flag_, variables);
    if (workbook) ctx.adopt(workbook, workbookURL, std::nullopt, true);
    ctx.results.reserve(workflow.steps.size());
    LoopState state;
    state.workflow = &workflow;
    state.progress = progress;
    // At least 1, so that fraction() does not divide by zero for a workflow without steps.
    state.total = std::max<std::int64_t>(1, static_cast<std::int64_t>(workflow.steps.size()));

    WorkflowRun record;
    record.id = Platform::Uuid::random();
    record.workflowID = workflow.id;
    record.workflowName = workflow.name;
    record.startedAt = startedAt;
    record.parameterValues = values;
    Result result;

    // The empty prefix marks the top level, the only level that moves the progress fraction.
    const Flow flow = execute(workflow.steps, {}, ctx, state);
    if (flow.kind == FlowKind::cancelled) {
        ctx.stage().discard();
        record.status = RunStatus::cancelled;
        record.message = "Cancelled. No file was written and the workbook was not changed.";
    } else if (flow.kind == FlowKind::stopped) {
        ctx.stage().discard();
        record.status = RunStatus::failed;
        record.message = flow.failure;
    } else {
        // Committing may still fail, so it sits in a try block of its own. The workbook is put
        // into the result only after the commit has gone through.
        try {
            ctx.settle();
            const auto written = ctx.stage().commit();
            const auto n = static_cast<std::int64_t>(written.size());
            const std::string files = n == 1 ? "1 file written" : std::to_string(n) + " files written";
            const auto steps = static_cast<std::int64_t>(ctx.results.size());
            // Failures counted here come from steps whose policy let the run go on. With 2 of them
            // and one file the message reads "2 steps failed; 1 file written."
            record.status = state.failures > 0 ? RunStatus::completedWithErrors : RunStatus::succeeded;
            record.message = state.failures > 0
                                 ? std::to_string(state.failures) + " step" + plural(state.failures) + " failed; " + files + "."
                                 : std::to_string(steps) + " step" + plural(steps) + " completed, " + files + ".";
            result.workbook = ctx.workbook;
        } catch (const std::exception& e) {
            ctx.stage().discard();
            // An exception that arrives while the flag is set is put down to the cancel, not
            // recorded as a failure.
            record.status = flag_->isCancelled() ? RunStatus::cancelled : RunStatus::failed;
            record.message = describeFailure(e);
        }
    }
    record.finishedAt = nowMillis();
    record.stepResults = std::move(ctx.results);
    ctx.releaseData();
    result.run = std::move(record);
    return result;
}

// Runs the items in order and turns a step's standard exceptions into a filed result instead of
// letting them through. The prefix is the path of the enclosing item: under [2, 0], the item at
// index 1 gets the path [2, 0, 1]. The returned Flow tells the caller whether to go on, and
// carries the failure text when a step stopped the run.
WorkflowEngine::Flow WorkflowEngine::execute(const std::vector<WorkflowItem>& items, const std::vector<std::int64_t>& prefix,
                                             RunContext& ctx, LoopState& state) {
    // Each step reads the clock once, when it ends: it started when the step before it ended, or here.
    state.lastEnd = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const WorkflowItem& item = items[i];
        // A step that has not begun gets no result, so the record ends with the last step that was
        // started.
        if (flag_->isCancelled()) return {FlowKind::cancelled, {}};
        StepResult result;
        result.path.reserve(prefix.size() + 1);
        result.path = prefix;
        result.path.push_back(static_cast<std::int64_t>(i));
        const std::vector<std::int64_t>& path = result.path;  // until the result is filed
        result.title = item.step.title();
        // (A progress callback may take its time, which is no step's.)
        if (state.progress) state.progress({WorkflowProgress::Started{}, path, result.title, ctx.iteration, state.fraction()});
        const auto started = state.progress ? std::chrono::steady_clock::now() : state.lastEnd;
        result.status = StepStatus::succeeded;
        try {
            StepOutcome outcome = runStep(item, path, ctx, state);
            // A handler may return normally although a cancel came in meanwhile; its outcome is
            // then dropped and the step counts as cancelled.
            if (flag_->isCancelled()) {
                result.status = StepStatus::cancelled;
            } else {
                result.message = std::move(outcome.message);
                result.outputs = std::move(outcome.outputs);
                result.issues = std::move(outcome.issues);
            }
        } catch (const WorkflowError& e) {
            // A step can also report a cancel through the error's kind alone, with the flag not
            // yet set. An error of kind findings brings a list of issues, which is kept in the
            // result.
            if (flag_->isCancelled() || e.kind() == WorkflowError::Kind::cancelled) {
                result.status = StepStatus::cancelled;
            } else {
                result.status = StepStatus::failed;
                result.message = e.errorDescription();
                if (e.kind() == WorkflowError::Kind::findings) result.issues = e.issues();
            }
        } catch (const std::exception& e) {
            result.status = flag_->isCancelled() ? StepStatus::cancelled : StepStatus::failed;
            if (result.status == StepStatus::failed) result.message = describeFailure(e);
        }
        // All the ways a step can be cancelled meet here. Setting the flag makes sure that
        // enclosing loops stop too when only the error announced the cancel, and the outputs are
        // cleared because no file of this run will be written.
        if (result.status == StepStatus::cancelled) {
            flag_->set();
            result.message = "Cancelled.";
            result.outputs.clear();
            result.issues.clear();
        }
        result.id = state.ids.next();
        result.index = static_cast<std::int64_t>(ctx.results.size());
        result.kind = item.step.kind();
        state.lastEnd = std::chrono::steady_clock::now();
        result.duration = std::chrono::duration<double>(state.lastEnd - started).count();
        result.iteration = ctx.iteration;
        // Copied before the move below, after which `result` and the `path` that refers into it
        // must not be read.
        const StepStatus status = result.status;
        ctx.results.push_back(std::move(result));
        // Valid until the next push_back, which may move the vector's storage; it is not used
        // beyond this round of the loop.
        const StepResult& recorded = ctx.results.back();
        // Nested items do not count, so the fraction cannot pass 1. Counting comes before the
        // Finished callback: of 4 items, the third reports 0.75 when it ends and the fourth 1.
        if (prefix.empty()) ++state.completedTopLevel;
        if (state.progress)
            state.progress({WorkflowProgress::Finished{recorded}, recorded.path, recorded.title, ctx.iteration, state.fraction()});
        if (status == StepStatus::cancelled) return {FlowKind::cancelled, {}};
        if (status == StepStatus::failed) {
            ++state.failures;
            // The item's own policy goes before the workflow's. Under any policy but stop, the
            // failure is only counted and the loop takes the next item.
            const ErrorPolicy policy = item.onError.value_or(state.workflow->onError);
            if (policy == ErrorPolicy::stop)
                return {FlowKind::stopped, failureText(recorded.path, item.step.kind(), ctx.iteration, recorded.message)};
        }
    }
    return {FlowKind::done, {}};
}

StepOutcome WorkflowEngine::runStep(const WorkflowItem& item, const std::vector<std::int64_t>& path, RunContext& ctx,
                                    LoopState& state) {
    // The run's engine works on a private copy that is merged elsewhere or saved, never undone: its steps
    // record no undo history, which would cost as much as their writes and hold every changed cell twice.
    // The engine is kept alive for the call, since a step may replace the run's engine.
    if (const std::shared_ptr<DiduzCore::CalcEngine> engine = ctx.calc)
        return engine->withoutUndoRecording([&] { return dispatch(item, path, ctx, state); });
    // Without an engine there is no recording to switch off. A step that creates the run's first
    // engine therefore runs unwrapped.
    return dispatch(item, path, ctx, state);
}

// Takes one of three routes: For each file, steps without references, and steps whose settings are
// substituted first. Recalculate and SQL steps branch off in both of the latter, since they need
// more than a plain handler receives.
StepOutcome WorkflowEngine::dispatch(const WorkflowItem& item, const std::vector<std::int64_t>& path, RunContext& ctx,
                                     LoopState& state) {
    const WorkflowStep& step = item.step;
    const auto& vars = ctx.variables;
    const auto sub = [&](const std::string& s) { return WorkflowVariables::substitute(s, vars); };
    if (step.kind() == StepKind::forEachFile) {
        JSONValue settings = step.settings();
        JSONValue::Object& members = *settings.objectValue();
        // Only these two settings are substituted here, in a copy. The item is passed on as
        // written, so the references in its nested steps are still there to be resolved for each
        // file.
        for (const char* key : {"folder", "pattern"})
            if (const auto* text = members[key].stringValue()) members[key] = sub(*text);
        WorkflowStep substituted(StepKind::forEachFile, settings);
        return forEachFile(substituted, item, path, ctx, state);
    }
    // Most steps name no parameter: they run with their settings as decoded.
    if (!step.mentionsReferences()) {
        // Saves copying and walking the settings. An SQL step has nothing to bind here, so its
        // parameter list is empty.
        const Steps::Settings s(step);
        if (step.kind() == StepKind::runSQL) return Steps::deliver(s.text("sql"), {}, s, ctx);
        if (step.kind() == StepKind::recalculate) return Steps::recalculate(s, ctx, path, state);
        const Handler handler = handlerOf(step.kind());
        return handler ? handler(s, ctx) : StepOutcome{};
    }
    JSONValue settings = step.settings();
    std::string sql;
    if (step.kind() == StepKind::runSQL) {
        // The query's references are bound, not pasted: see SQLBinding.
        if (const JSONValue* q = step.member("sql"); q && q->stringValue()) sql = *q->stringValue();
        // Taken out before the strings are mapped; otherwise the values would be pasted into the
        // query and its text would count towards the size limit.
        settings.objectValue()->erase("sql");
    }
    // The limit holds for all strings of the step together: two that each expand to just over half
    // of it are refused at the second. The sum is checked after each string, so the expansion ends
    // at the first one that goes over.
    std::size_t total = 0;
    const JSONValue mapped = settings.mapStrings([&](const std::string& s) {
        std::string out = sub(s);
        total += out.size();
        if (total > WorkflowVariables::maxSubstitutedBytes)
            throw WorkflowError::step("The settings of this step expand to more than " +
                                      std::to_string(WorkflowVariables::maxSubstitutedBytes) + " bytes.");
        return out;
    });
    const WorkflowStep decoded(step.kind(), mapped);
    const Steps::Settings s(decoded);
    if (step.kind() == StepKind::runSQL) {
        // The query goes in with its references intact, and the values travel beside it in
        // bound.parameters. The step's other settings, in `s`, have already been substituted as
        // text.
        const SQLBinding::Bound bound = SQLBinding::bind(sql, vars);
        return Steps::deliver(bound.sql, bound.parameters, s, ctx);
    }
    if (step.kind() == StepKind::recalculate) return Steps::recalculate(s, ctx, path, state);
    const Handler handler = handlerOf(step.kind());
    return handler ? handler(s, ctx) : StepOutcome{};
}

}  // namespace DiduzAutomation
