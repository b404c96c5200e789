// The "Run Python script" step: a script kept in the run's workbook, approved by the user in its exact
// current text, runs in restricted mode on a copy of the workbook; what it wrote is planned as a whole and
// then applied as one undoable change. A workflow never approves a script itself.

#include <cstdio>
#include <stop_token>

#include "DiduzAutomation/Engine/PythonSnapshot.hpp"
#include "DiduzAutomation/Engine/RunContext.hpp"
#include "DiduzAutomation/Model/WorkflowError.hpp"
#include "DiduzAutomation/Steps/Steps.hpp"
#include "DiduzAutomation/Store/PythonScripts.hpp"
#include "DiduzPython/PythonDiscovery.hpp"
#include "DiduzPython/PythonRunner.hpp"
#include "DiduzPython/PythonTrust.hpp"
#include "Platform/Folders.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzAutomation::Steps {

namespace {

PythonScript findScript(const DiduzCore::Workbook& workbook, const std::string& wanted) {
    auto scripts = PythonScripts::load(workbook);
    auto folded = Platform::caseFold(wanted);
    for (auto& s : scripts)
        if (Platform::caseFold(s.name) == folded || Platform::caseFold(s.id) == folded) return s;
    std::string message = "The workbook has no Python script named \u201C" + wanted + "\u201D.";
    if (!scripts.empty()) {
        message += " Scripts: ";
        for (std::size_t i = 0; i < scripts.size(); ++i) message += (i ? ", " : "") + scripts[i].name;
        message += ".";
    }
    throw WorkflowError::step(message);
}

std::string failureReason(const DiduzPython::PythonRunResult& r, double timeout) {
    if (r.error) {
        auto reason = r.error->type + ": " + r.error->message;
        if (r.error->line) reason += " (line " + std::to_string(*r.error->line) + ")";
        return reason;
    }
    if (r.timedOut) return "it ran longer than " + std::to_string(static_cast<std::int64_t>(timeout)) + " s";
    return "exit status " + std::to_string(r.exitStatus);
}

}  // namespace

StepOutcome runPython(const Settings& s, RunContext& ctx) {
    ctx.requireWorkbook();
    ctx.settle();
    const std::string wanted = s.text("script");
    const PythonScript script = findScript(*ctx.workbook, wanted);
    if (!DiduzPython::PythonTrust().isTrusted(DiduzPython::codeHash(script.code), PythonScripts::workbookID(*ctx.workbook, false), true))
        throw WorkflowError::step("Script not approved: \u201C" + script.name +
                                  "\u201D has not been approved in its current form. Open Python Studio, review the script and choose "
                                  "\u201CAlways trust this script\u201D; a workflow never approves a script on its own.");
    std::optional<DiduzPython::PythonInterpreter> interpreter;
    for (auto& candidate : DiduzPython::PythonDiscovery::discover())
        if (candidate.isSupported()) {
            interpreter = candidate;
            break;
        }
    if (!interpreter) throw WorkflowError::step("No Python 3.9 or later interpreter was found on this computer.");

    DiduzPython::PythonRunOptions options;
    options.restricted = true;
    options.allowNetwork = false;
    options.scriptName = script.name.ends_with(".py") ? script.name : script.name + ".py";
    if (auto it = ctx.variables.find("workbook"); it != ctx.variables.end()) options.workbookName = it->second;
    options.date1904 = ctx.workbook->date1904;
    options.timeout = 300;
    options.supportFolder = Platform::Folders::supportFolder();

    // A cancel that comes before the run starts ends it unstarted; a later one stops the script.
    std::stop_source stop;
    auto hook = ctx.cancel().addHook([&stop] { stop.request_stop(); });
    struct Unhook {
        CancelFlag& flag;
        CancelFlag::HookID id;
        ~Unhook() { flag.removeHook(id); }
    } unhook{ctx.cancel(), hook};

    const auto count = static_cast<std::int64_t>(ctx.workbook->sheets.size());
    const std::int64_t active = std::max<std::int64_t>(0, std::min(ctx.workbook->activeSheet, count - 1));
    SnapshotPythonHost host(ctx.workbook->clone(), active, "A1");
    DiduzPython::PythonRunner runner(*interpreter);
    auto result = runner.run(script.code, options, stop.get_token(), &host);
    struct Discard {
        DiduzPython::PythonRunResult& r;
        ~Discard() { r.discard(); }
    } discard{result};
    if (result.cancelled) throw WorkflowError::cancelled();
    if (!result.succeeded())
        throw WorkflowError::step("Script \u201C" + script.name + "\u201D failed: " + failureReason(result, options.timeout));

    std::vector<PythonWritePlan> plans;
    try {
        plans = PythonWritePlan::plan(result.writes, *ctx.workbook, active);
    } catch (const PythonWritePlan::Problem& p) {
        throw WorkflowError::step(p.what());
    }
    StepOutcome out;
    ctx.calc->transaction("Run Python Script", [&] {
        for (auto& p : plans) {
            p.apply(*ctx.calc);
            out.outputs.push_back(ctx.publish(p.range, p.sheet));
        }
    });
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", result.duration);
    out.message = "Ran \u201C" + script.name + "\u201D in restricted mode with Python " + interpreter->version + " (" + seconds + " s); " +
                  std::to_string(plans.size()) + " range" + (plans.size() == 1 ? "" : "s") + " written.";
    out.issues = result.warnings;
    return out;
}

}  // namespace DiduzAutomation::Steps
