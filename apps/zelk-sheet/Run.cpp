// zelk-sheet run: a workflow file checked against an optional pin, validated and run on the workflow
// engine, with progress lines on standard error and the summary (or the JSON run record) on standard
// output; the run is recorded in the shared history.

#include <cstdio>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "Commands.hpp"
#include "DiduzAutomation/Engine/Host.hpp"
#include "DiduzAutomation/Engine/WorkflowEngine.hpp"
#include "DiduzAutomation/Model/WorkflowError.hpp"
#include "DiduzAutomation/PDF/PrintPDFRenderer.hpp"
#include "DiduzAutomation/Store/WorkflowHistory.hpp"
#include "DiduzAutomation/Store/WorkflowStore.hpp"
#include "DiduzAutomation/Store/WorkflowTrust.hpp"
#include "LoadWorkbook.hpp"
#include "RunSignals.hpp"
#include "Support.hpp"

namespace CLI {

namespace fs = std::filesystem;
using namespace DiduzAutomation;

namespace {

// Thrown as the message of status 64 when the command line does not hold exactly one positional
// argument.
constexpr std::string_view runUsage =
    "Usage: zelk-sheet run <workflow.zelkflow> [--param name=value …] [--workbook file] [--base-dir dir] [--json]";

// Both the progress lines and the final summary print seconds through this, so 1.5 reads "1.50" in
// either place. snprintf cuts the text at the buffer size rather than writing past it.
std::string fixed2(double seconds) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", seconds);
    return buffer;
}

// Step paths count from 0 inside the engine and from 1 for people: {1, 0} becomes "2.1". An empty
// path gives an empty text.
std::string numbered(const std::vector<std::int64_t>& path) {
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) out += (i ? "." : "") + std::to_string(path[i] + 1);
    return out;
}

// Collects the values given for a repeatable option. An absent option yields an empty list, while
// one missing location stops the command with status 1. Paths are made canonical only once they
// are known to exist, and runCommand compares the workbook's canonical path against the same form.
std::vector<fs::path> roots(const Arguments& args, const std::string& option) {
    std::vector<fs::path> out;
    const auto it = args.values.find(option);
    if (it == args.values.end()) return out;
    for (const auto& value : it->second) {
        const fs::path path = fileURL(value);
        std::error_code ec;
        if (!fs::exists(path, ec)) throw CLIError{1, "--" + option + ": " + path.string() + " does not exist."};
        out.push_back(WorkflowPaths::canonical(path));
    }
    return out;
}

// The access options as a host: unrestricted without them; --restrict folders writable, --read locations
// readable, --read-only moves everything to the readable list (the root "/" when nothing was named). The
// CSV and TSV files a run exports end their lines with a line feed, as every one the tool writes does.
std::shared_ptr<StandardWorkflowHost> runHost(const Arguments& args, const fs::path& base) {
    const bool readOnly = args.flag("read-only");
    const bool restrict = args.values.contains("restrict"), read = args.values.contains("read");
    const auto renderer = std::make_shared<AutomationPDF::PrintPDFRenderer>();
    DiduzIO::SaveOptions exportOptions;
    exportOptions.csv.lineEnding = DiduzIO::CSVWriteOptions::LineEnding::lf;
    if (!restrict && !read && !readOnly)
        return std::make_shared<StandardWorkflowHost>(base, std::vector<fs::path>{}, std::vector<fs::path>{},
                                                      true, renderer, exportOptions);
    // Both lists are resolved before --read-only is applied, so a folder that does not exist is
    // reported in that mode too.
    std::vector<fs::path> writable = roots(args, "restrict");
    std::vector<fs::path> readable = roots(args, "read");
    // With --restrict /a --read /b --read-only, the readable list becomes /b, /a and the writable
    // list ends up empty.
    if (readOnly) {
        readable.insert(readable.end(), writable.begin(), writable.end());
        writable.clear();
    }
    // The early return above took the case without options, so here a run that names neither list
    // must have --read-only.
    if (!restrict && !read) readable = {"/"};
    return std::make_shared<StandardWorkflowHost>(base, readable, writable, false, renderer, exportOptions);
}

// The total counts top-level steps only, while the path may go deeper: with three top-level steps,
// path {1, 0} prints as "[2.1/3] ". Lines go to standard error, which leaves standard output to
// the summary or the JSON.
void progressLine(const WorkflowProgress& p, std::int64_t total) {
    const std::string head = "[" + numbered(p.path) + "/" + std::to_string(total) + "] ";
    const std::string iteration = p.iteration ? " [" + *p.iteration + "]" : "";
    if (std::holds_alternative<WorkflowProgress::Started>(p.phase)) {
        printError(head + p.title + iteration + "\u2026");
    } else if (const auto* d = std::get_if<WorkflowProgress::Detail>(&p.phase)) {
        printError(head + "  " + d->text);
    } else if (const auto* f = std::get_if<WorkflowProgress::Finished>(&p.phase)) {
        std::string text = head + p.title + iteration + ": " + std::string(toString(f->result.status)) + " (" +
                           fixed2(f->result.duration) + " s) " + f->result.message;
        // At most 20 issues are listed, so a step with thousands of them does not flood the
        // terminal.
        for (std::size_t i = 0; i < f->result.issues.size() && i < 20; ++i) text += "\n        " + f->result.issues[i];
        printError(text);
    }
}

// The verdict of --validate-only --json: the diagnostics in the shape workflow.validate answers them
// (1-based dotted step, null for the workflow as a whole), so a script reads one form from both.
std::string verdictJSON(const Workflow& workflow, const std::vector<WorkflowDiagnostic>& diagnostics) {
    // Diagnostics are split by severity but keep their order within each list. Anything that is
    // not an error lands among the warnings.
    nlohmann::ordered_json errors = nlohmann::ordered_json::array(), warnings = nlohmann::ordered_json::array();
    for (const auto& d : diagnostics) {
        // Both branches are spelled as ordered_json because the conditional operator needs one
        // common type; the default-constructed one is null.
        nlohmann::ordered_json entry{{"step", d.path ? nlohmann::ordered_json(numbered(*d.path)) : nlohmann::ordered_json()},
                                     {"message", d.message}};
        (d.severity == WorkflowDiagnostic::Severity::error ? errors : warnings).push_back(std::move(entry));
    }
    // The order of these entries matters: a braced list is evaluated left to right, so "valid"
    // reads the errors before the later entry moves them away.
    const nlohmann::ordered_json out{{"workflow", workflow.name},
                                     {"valid", errors.empty()},
                                     {"steps", workflow.flattened().size()},
                                     {"errors", std::move(errors)},
                                     {"warnings", std::move(warnings)}};
    // Bytes that are not valid UTF-8, in a name or message, are replaced; the default handler
    // would throw instead.
    return out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Keeps partial success (2) apart from outright failure (1), so a script can tell them apart.
// Status 3 is not produced here: runCommand returns it when the pin does not match.
int exitStatus(RunStatus status) {
    switch (status) {
        case RunStatus::succeeded: return 0;
        case RunStatus::completedWithErrors: return 2;
        case RunStatus::failed: return 1;
        case RunStatus::cancelled: return kCancelledStatus;
    }
    // Reached only by a value outside the named statuses, which then counts as a failure.
    return 1;
}

}  // namespace

// Checks go from cheap to costly: command line, pin, decoding, parameters, folders, workbook,
// validation, and only then the run. Failures before the run are thrown as CLIError, apart from a
// pin mismatch, which returns 3, and the --validate-only verdict, which returns 0 or 1.
int runCommand(std::span<const std::string> list) {
    const Arguments args(list, {"param", "workbook", "base-dir", "expect-sha256", "restrict", "read"},
                         {"json", "validate-only", "no-history", "read-only"});
    if (args.positionals.size() != 1) throw CLIError{64, std::string(runUsage)};
    std::optional<std::string> pin;
    if (const auto given = args.value("expect-sha256")) {
        // A malformed pin is a usage error, raised before the file is read. The normalized form is
        // what the digest is compared with.
        pin = WorkflowPin::normalized(*given);
        if (!pin) throw CLIError{64, "--expect-sha256 expects the 64 hexadecimal digits of a SHA-256 (got \u201C" + *given + "\u201D)."};
    }
    const fs::path file = fileURL(args.positionals[0]);
    std::vector<std::uint8_t> bytes;
    try {
        bytes = WorkflowStore::readFileData(file);
    } catch (const WorkflowError& e) {
        throw CLIError{1, e.what()};
    }
    // The digest is of the very bytes decoded next: the file cannot change between check and use.
    if (pin) {
        const std::string digest = WorkflowPin::sha256(bytes);
        if (digest != *pin) {
            printError("refused: " + file.string() + " changed since it was scheduled (expected sha256 " + *pin + ", found " + digest +
                       "). Open Zelk Vedur and approve the schedule again.");
            return 3;
        }
    }
    Workflow workflow;
    try {
        workflow = WorkflowStore::decodeFile(bytes, file.filename().string());
    } catch (const WorkflowError& e) {
        throw CLIError{1, e.what()};
    }
    WorkflowVariables::Values parameters;
    if (const auto it = args.values.find("param"); it != args.values.end())
        for (const auto& pair : it->second) {
            // Splits at the first equals sign, so "a=b=c" sets a to "b=c" and "a=" sets it to an
            // empty text, while "=b" is refused. When a name is repeated, the last value wins.
            const auto eq = pair.find('=');
            if (eq == std::string::npos || eq == 0) throw CLIError{64, "--param expects name=value (got \u201C" + pair + "\u201D)."};
            parameters[pair.substr(0, eq)] = pair.substr(eq + 1);
        }
    const fs::path base = args.value("base-dir") ? fileURL(*args.value("base-dir")) : fs::current_path();
    std::error_code ec;
    if (!fs::is_directory(base, ec)) throw CLIError{1, "--base-dir: " + base.string() + " is not a folder."};
    // File and folder parameters are made absolute with fileURL, which resolves relative ones
    // against the current directory, not --base-dir. Empty values are left alone, because fileURL
    // would turn them into the current directory itself.
    for (const auto& p : workflow.parameters) {
        if (p.kind != WorkflowParameter::Kind::file && p.kind != WorkflowParameter::Kind::folder) continue;
        const auto it = parameters.find(p.name);
        if (it != parameters.end() && !it->second.empty()) it->second = fileURL(it->second).string();
    }
    const auto host = runHost(args, base);
    WorkflowEngine engine(host);

    DiduzCore::WorkbookPtr book;
    std::optional<fs::path> bookURL;
    if (const auto typed = args.value("workbook")) {
        const fs::path path = fileURL(*typed);
        // The workbook is opened by this command and not by a step, so the access options have to
        // be applied to it here, before loading.
        if (!host->isAuthorized(WorkflowPaths::canonical(path), FileAccess::read))
            throw CLIError{1, "--workbook: " + path.string() + " is outside the locations allowed by --restrict / --read."};
        LoadedWorkbook loaded = loadWorkbook(*typed, {"run"});
        book = loaded.workbook;
        bookURL = loaded.url;
    }
    std::int64_t errors = 0;
    // The last argument tells the validation whether a workbook was given; the book was therefore
    // loaded first.
    const auto diagnostics = engine.validate(workflow, parameters, book != nullptr);
    for (const auto& d : diagnostics) {
        const bool isError = d.severity == WorkflowDiagnostic::Severity::error;
        // The bool adds 1 for an error and 0 for a warning. Only this count decides whether the
        // workflow may run.
        errors += isError;
        printError(std::string(isError ? "error: " : "warning: ") + (d.path ? "step " + numbered(*d.path) + ": " : "") + d.message);
    }
    const std::string noun = errors == 1 ? " error" : " errors";
    // Returns before the engine runs and before history is written, so a validation leaves no run
    // record.
    if (args.flag("validate-only")) {
        if (args.flag("json")) {
            printOut(verdictJSON(workflow, diagnostics));
            return errors > 0 ? 1 : 0;
        }
        if (errors > 0) {
            printOut("\u201C" + workflow.name + "\u201D has " + std::to_string(errors) + noun + ".");
            return 1;
        }
        const std::size_t steps = workflow.flattened().size();
        printOut("\u201C" + workflow.name + "\u201D is valid (" + std::to_string(steps) + (steps == 1 ? " step)." : " steps)."));
        return 0;
    }
    if (errors > 0) throw CLIError{1, "\u201C" + workflow.name + "\u201D cannot run: " + std::to_string(errors) + noun + " above."};

    // A workflow without steps still gets a total of 1.
    const auto total = std::max<std::int64_t>(1, static_cast<std::int64_t>(workflow.steps.size()));
    // Declared outside the block below so that it outlives the signal handling.
    WorkflowEngine::Result result;
    {
        // The callback runs on the watcher thread while engine.run occupies this one. Leaving the
        // block, normally or by an exception, joins that thread, so the captured engine must be
        // declared before it. History and output then run with the previous signal handlers back
        // in place.
        RunSignals signals([&engine] {
            printError("Cancelling\u2026");
            engine.cancel();
        });
        try {
            result = engine.run(workflow, parameters, book, bookURL, [total](const WorkflowProgress& p) { progressLine(p, total); });
        } catch (const WorkflowError& e) {
            throw CLIError{1, e.what()};
        }
    }
    const WorkflowRun& run = result.run;
    // Failed and cancelled runs are recorded as well, since the status is not looked at here. A
    // run that ended in a WorkflowError has already left through the throw above and adds no
    // entry.
    if (!args.flag("no-history")) WorkflowHistory::append(run);
    if (args.flag("json")) {
        printOut(run.jsonData(true));
    } else {
        std::string text = workflow.name + ": " + std::string(toString(run.status)) + " in " + fixed2(run.duration()) + " s \u2014 " + run.message;
        for (const auto& path : run.outputFiles()) text += "\n  " + path;
        printOut(text);
    }
    // The output is printed whatever the status, so a script gets the record of a failed run along
    // with its exit code.
    return exitStatus(run.status);
}

}  // namespace CLI
