// python.execute and python.validate through the executor, against a headless workbook: consent, limits,
// the snapshot the script reads, what it writes (applied as one undo step, previewed, or discarded) and
// the static inspection.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include "DiduzCommands/Core/CommandExecutor.hpp"
#include "DiduzCommands/Core/HeadlessWorkbook.hpp"
#include "DiduzCommandsPlus/Host.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzPython/PythonAudit.hpp"
#include "DiduzPython/PythonTrust.hpp"
#include "DiduzPython/Sandbox.hpp"
#include "TestSupport/TempDir.hpp"

namespace {

using namespace DiduzCommands;
using Code = DiduzCommandError::Code;

// A fixed record, not the result of a discovery. Scripts are started from this path, while the
// version is just the text given here, which the progress message repeats.
DiduzPython::PythonInterpreter systemPython() {
    DiduzPython::PythonInterpreter p;
    p.path = p.executable = "/usr/bin/python3";
    p.prefix = p.basePrefix = "/usr";
    p.version = "3.11.2";
    p.source = DiduzPython::PythonInterpreter::Source::system;
    return p;
}

// Sandbox support depends on the machine. Tests that need restricted mode skip without it; others
// use this to switch to unrestricted runs.
bool sandboxWorks() { return !DiduzPython::Sandbox::unavailabilityReason(); }

// One headless workbook behind a registry with the commands registered. The tests read the
// workbook object directly while the commands reach it through the directory, so a check sees what
// was really applied. The temporary folder is declared first and therefore removed last, after the
// objects that use it.
struct Session {
    TestSupport::TempDir support{"zelk-python-execute"};
    std::shared_ptr<HeadlessWorkbookDirectory> directory = std::make_shared<HeadlessWorkbookDirectory>();
    DiduzCommandRegistryPtr registry = DiduzCommandRegistry::standard();
    DiduzCore::WorkbookPtr workbook = std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Data", "Summary"});
    std::shared_ptr<HeadlessWorkbookHandle> handle;
    // Read at each run, so a test can set it after construction. While false, no approval callback
    // is installed and a script that needs an approval is refused.
    bool approve = false;

    // Unrestricted runs are refused unless granted here. The configure callback comes after the
    // defaults, so it can override any of them.
    explicit Session(bool grantUnrestricted = false,
                     const std::function<void(DiduzCommandsPlus::PythonCommandOptions&)>& configure = {}) {
        // Fills A1:C100 of Data with r * 3 + c, the numbers 0 to 299: A1 is 0, B1 is 1 and C100 is
        // 299. Summary stays empty.
        for (std::int64_t r = 0; r < 100; ++r)
            for (std::int64_t c = 0; c < 3; ++c)
                workbook->sheets[0]->cells().set(r, c, DiduzCore::Cell(DiduzCore::Value::num(double(r * 3 + c))));
        handle = directory->adopt(workbook, "Sales");
        DiduzCommandsPlus::PlusCommandsHost host;
        host.python.discover = [] { return std::vector{systemPython()}; };
        host.python.supportFolder = support.path;
        if (grantUnrestricted) host.python.allowUnrestricted = [](const CommandActor&) { return true; };
        // Has to come before the registration, which is handed the finished host options.
        if (configure) configure(host.python);
        DiduzCommandsPlus::registerPlusCommands(*registry, host);
    }
    // Builds a policy and an executor for every call, so whatever must last between calls, such as
    // a preview's result or the number of running scripts, cannot depend on one executor.
    DiduzCommandResult run(const std::string& command, JSONValue input,
                           ExecutionMode mode = ExecutionMode::commit, ProgressSink progress = {}) {
        auto policy = DiduzPermissionPolicy::allowAll();
        if (approve) {
            // Only python.execute is put up for approval, and the callback grants it at once; a
            // range.write made in the same session is not held up.
            policy.needsApproval = [](const CommandActor&, const CommandDescriptor& d) { return d.id == "python.execute"; };
            policy.approval = [](const ApprovalRequest&) { return ApprovalDecision::approve(); };
        }
        // The support folder is the one folder the file policy names, so the figure test keeps its
        // output folder below it.
        auto executor = DiduzCommandExecutor::make(registry, directory, policy, FileAccessPolicy::folders({}, {support.path}));
        auto request = CommandRequest::of(command, std::move(input), CommandActor::cli(), mode, std::nullopt);
        request.progress = std::move(progress);
        return executor->run(request);
    }
    // Runs a command that is expected to fail and returns its error for inspection. If nothing is
    // thrown, the test is marked failed and an internal error is returned, so the caller's checks
    // still have an object to read. Exceptions of other types pass through.
    DiduzCommandError failure(const std::string& command, JSONValue input, ExecutionMode mode = ExecutionMode::commit) {
        try {
            run(command, std::move(input), mode);
        } catch (const DiduzCommandError& e) {
            return e;
        }
        ADD_FAILURE() << "the command did not fail";
        return DiduzCommandError(Code::internal, "");
    }
    // Trust is stored under the hash of the code text, so a script changed by one character is no
    // longer trusted. The true stands for restricted mode; the audit test adds the entry for
    // unrestricted mode with false.
    void trust(const std::string& code) const {
        DiduzPython::PythonTrust(support.path).trust(DiduzPython::codeHash(code), "", true, "test");
    }
    // Sheet 0 is Data and 1 is Summary; rows and columns count from zero. A cell without a number
    // gives -1, which no script here writes, so -1 on Summary means that the cell was left empty.
    double value(std::int64_t sheet, std::int64_t row, std::int64_t col) const {
        return workbook->sheets[static_cast<std::size_t>(sheet)]->value(row, col).numberValue().value_or(-1);
    }
};

// The mode is set last and replaces one given in extra. Where the sandbox does not work it becomes
// unrestricted, which needs a Session that grants such runs.
JSONValue request(std::string code, std::initializer_list<std::pair<std::string, JSONValue>> extra = {}) {
    JSONValue input = JSONValue::object({{"code", JSONValue(std::move(code))}});
    for (auto& [k, v] : extra) (*input.mutableObject())[k] = v;
    if (!sandboxWorks()) (*input.mutableObject())["mode"] = JSONValue("unrestricted");
    return input;
}

// Reads Data, the first sheet, without naming it, and writes two rows of two cells to Summary: the
// total 44850 lands in B1 and the row count 100 in B2.
const std::string summary =
    "import zelk\n"
    "rows = zelk.read_range('A1:C100')\n"
    "total = sum(sum(r) for r in rows)\n"
    "zelk.write('A1', [['Total', total], ['Rows', len(rows)]], diduz='Summary')\n";

}  // namespace

TEST(PythonExecute, AnUntrustedScriptIsOnlyInspectedInPreviewAndRefusedWithoutAnApproval) {
    // The input is built without request(), so it stays in restricted mode and cannot fall back to
    // an unrestricted run.
    if (!sandboxWorks()) GTEST_SKIP() << *DiduzPython::Sandbox::unavailabilityReason();
    Session s;
    // The script is not trusted, so the preview stops at the inspection, which already tells that
    // the code would write to the workbook.
    auto preview = s.run("python.execute", JSONValue::object({{"code", JSONValue(summary)}}), ExecutionMode::preview);
    EXPECT_EQ(preview.output["executed"], JSONValue(false));
    EXPECT_EQ(preview.output["stopReason"], JSONValue("approval_required"));
    EXPECT_EQ(preview.output["approvalRequired"], JSONValue(true));
    EXPECT_EQ(preview.output["analysis"]["capabilities"]["workbookWrite"], JSONValue(true));
    ASSERT_EQ(preview.warnings.size(), 1u);
    EXPECT_TRUE(preview.warnings[0].ends_with("Commit the request to ask for the approval."));

    // The same request as a commit needs an approval, and this session has nobody to give one.
    auto denied = s.failure("python.execute", JSONValue::object({{"code", JSONValue(summary)}}));
    EXPECT_EQ(denied.code(), Code::approvalDenied);
    // The message shows the first 12 characters of the hash, enough to tell which text was
    // refused.
    auto hash = DiduzPython::codeHash(summary);
    EXPECT_NE(std::string(denied.what()).find("(SHA-256 " + hash.substr(0, 12) + "\u2026)"), std::string::npos) << denied.what();
    EXPECT_EQ(s.value(1, 0, 1), -1) << "nothing was written";
}

// Needs no working sandbox, because every request here is refused before an interpreter would
// start.
TEST(PythonExecute, RequestsBeyondTheHostsGrantsAreRefusedBeforeAnythingRuns) {
    Session s;
    // Trusted beforehand, so the refusals of this code come from the mode and the time limit and
    // not from a missing approval.
    s.trust(summary);
    auto unrestricted = s.failure("python.execute", JSONValue::object({{"code", JSONValue(summary)}, {"mode", JSONValue("unrestricted")}}));
    EXPECT_EQ(unrestricted.code(), Code::permissionDenied);
    EXPECT_TRUE(std::string(unrestricted.what()).ends_with(" may not run Python in unrestricted mode: the host has not granted it."));
    // One second above the limit of 600. The request is refused rather than shortened to the
    // limit.
    auto slow = s.failure("python.execute", JSONValue::object({{"code", JSONValue(summary)}, {"timeoutSeconds", JSONValue(601.0)}}));
    EXPECT_EQ(slow.code(), Code::limitExceeded);
    EXPECT_EQ(std::string(slow.what()), "timeoutSeconds is limited to 600 by the host.");
    auto both = s.failure("python.execute", JSONValue::object({{"code", JSONValue("1")}, {"script", JSONValue("x")}}));
    EXPECT_EQ(both.code(), Code::invalidInput);
    // A member given as null counts as absent: the other one names the script.
    auto stored = s.failure("python.execute", JSONValue::object({{"code", JSONValue()}, {"script", JSONValue("Report")}}));
    EXPECT_EQ(stored.code(), Code::notFound) << stored.what();
    EXPECT_EQ(std::string(stored.what()), "The workbook has no Python script named \u201CReport\u201D.");
    // Both members null and a single null member are the same case as giving neither, and get the
    // same message.
    for (const auto& input : {JSONValue::object({{"code", JSONValue()}, {"script", JSONValue()}}), JSONValue::object({{"code", JSONValue()}})}) {
        auto neither = s.failure("python.execute", input);
        EXPECT_EQ(neither.code(), Code::invalidInput);
        EXPECT_EQ(std::string(neither.what()), "$: give exactly one of \u201Ccode\u201D and \u201Cscript\u201D");
    }
    // The figure folder is checked with the input, before the script is looked at for trust: the
    // code "1" is not trusted, yet the error is about the path.
    auto relative = s.failure("python.execute", JSONValue::object({{"code", JSONValue("1")}, {"figureDirectory", JSONValue("plots")}}));
    EXPECT_EQ(std::string(relative.what()).find("$.figureDirectory: must be an absolute path") != std::string::npos, true) << relative.what();
}

TEST(PythonExecute, ATrustedScriptsWritesArePreviewedDiscardedOrAppliedAsOneUndoStep) {
    Session s;
    s.trust(summary);
    if (!sandboxWorks()) GTEST_SKIP() << *DiduzPython::Sandbox::unavailabilityReason();
    // The sum of 0 to 299: 299 * 300 / 2 = 44850.
    const double total = 299.0 * 300 / 2;

    // A trusted script does run in a preview: its four cells are counted in the reply, while B1 of
    // Summary stays empty.
    auto preview = s.run("python.execute", request(summary, {{"allowWorkbookWrites", JSONValue(true)}}), ExecutionMode::preview);
    ASSERT_EQ(preview.output["succeeded"], JSONValue(true)) << preview.output["stderr"].stringValue();
    EXPECT_EQ(preview.output["applied"], JSONValue(false));
    EXPECT_EQ(preview.output["cellCount"].intValue(), 4);
    EXPECT_EQ(s.value(1, 0, 1), -1);

    // The commit of the previewed request applies the preview's result once; a second commit runs again.
    auto reused = s.run("python.execute", request(summary, {{"allowWorkbookWrites", JSONValue(true)}}));
    EXPECT_EQ(reused.output["reusedPreview"], JSONValue(true));
    EXPECT_EQ(s.value(1, 0, 1), total);
    // Takes the applied cells back, so that the next commit meets the same values as the first one
    // did.
    s.handle->undo();
    auto again = s.run("python.execute", request(summary, {{"allowWorkbookWrites", JSONValue(true)}}));
    // The preview's result was used up by the first commit. The key is absent altogether rather
    // than false.
    EXPECT_FALSE(again.output.contains("reusedPreview"));
    s.handle->undo();

    // Without allowWorkbookWrites the run still succeeds and lists what it wrote, here the 2 by 2
    // block A1:B2, but the workbook keeps its values.
    auto discarded = s.run("python.execute", request(summary));
    EXPECT_EQ(discarded.output["cellsWritten"][0]["range"], JSONValue("Summary!A1:B2"));
    EXPECT_EQ(discarded.warnings.at(0), "The script wrote 4 cells, which were discarded: allowWorkbookWrites is false.");
    EXPECT_EQ(s.value(1, 0, 1), -1);

    auto applied = s.run("python.execute", request(summary, {{"allowWorkbookWrites", JSONValue(true)}}));
    EXPECT_EQ(applied.output["applied"], JSONValue(true));
    EXPECT_EQ(s.value(1, 0, 1), total);
    EXPECT_EQ(s.value(1, 1, 1), 100);
    // A single undo removes the whole write; B1 reads as empty again, and the step carries the
    // label the user would see.
    auto undone = s.handle->undo();
    EXPECT_EQ(undone.value, std::optional<std::string>("Run Python Script"));
    EXPECT_EQ(s.value(1, 0, 1), -1);
}

// A script's dates are those of the workbook's date system: in the 1904 system 3 January 1904 is serial 2,
// whether the script converts it or writes the date itself.
TEST(PythonExecute, DatesFollowTheWorkbooksDateSystem) {
    if (!sandboxWorks()) GTEST_SKIP() << *DiduzPython::Sandbox::unavailabilityReason();
    Session s;
    // Set before the run, as the script has to be told the date system together with its data.
    s.workbook->date1904 = true;
    // Three cells in one row: the serial the script converts itself, the date object left for the
    // bridge to convert, and the hour read back from a serial with a fraction.
    const std::string code =
        "import datetime, zelk\n"
        "day = datetime.date(1904, 1, 3)\n"
        "zelk.write('A1', [[zelk.to_serial(day), day, zelk.from_serial(2.5).hour]], sheet='Summary')\n";
    s.trust(code);
    auto applied = s.run("python.execute", request(code, {{"allowWorkbookWrites", JSONValue(true)}}));
    ASSERT_EQ(applied.output["applied"], JSONValue(true)) << applied.output["stderr"].stringValue();
    // In this system 1 January 1904 is serial 0, so 3 January is 2 on both paths. The half day in
    // 2.5 is 12 hours.
    EXPECT_EQ(s.value(1, 0, 0), 2);
    EXPECT_EQ(s.value(1, 0, 1), 2);
    EXPECT_EQ(s.value(1, 0, 2), 12);
}

TEST(PythonExecute, FailedRunsAndChangedWorkbooksWriteNothing) {
    if (!sandboxWorks()) GTEST_SKIP() << *DiduzPython::Sandbox::unavailabilityReason();
    Session s;
    // The scripts below all differ, so each would need its own trust entry; approving every run is
    // shorter.
    s.approve = true;
    auto failed = s.run("python.execute", request("import zelk\nzelk.write('A1', 1)\nraise ValueError('late')\n",
                                                  {{"allowWorkbookWrites", JSONValue(true)}}));
    EXPECT_EQ(failed.output["succeeded"], JSONValue(false));
    EXPECT_EQ(failed.output["stopReason"], JSONValue("error"));
    EXPECT_EQ(failed.output["error"]["line"].intValue(), 3);
    EXPECT_EQ(failed.output["cellCount"].intValue(), 0);
    // A1 of Data was filled with 0, so 0 here means unchanged; the script would have left 1.
    EXPECT_EQ(s.value(0, 0, 0), 0);
    // The inline code's traceback starts at the code itself, under the name the caller gave it, and shows
    // none of the runner's own frames, also where the code failed inside a zelk function.
    struct Traceback {
        const char* code;
        const char* name;  // none: the default
        const char* starts;
    } tracebacks[] = {
        {"import zelk\nzelk.write('A1', 1)\nraise ValueError('late')\n", nullptr,
         "Traceback (most recent call last):\n  File \"script.py\", line 3, in <module>\n"},
        {"import zelk\n\nzelk.write('A1', [[1, 2], [3]])\n", "tidy",
         "Traceback (most recent call last):\n  File \"tidy.py\", line 3, in <module>\n"},
    };
    for (const auto& t : tracebacks) {
        auto run = s.run(
            "python.execute",
            t.name ? request(t.code, {{"allowWorkbookWrites", JSONValue(true)}, {"name", JSONValue(t.name)}})
                   : request(t.code, {{"allowWorkbookWrites", JSONValue(true)}}));
        // A missing traceback becomes the empty text, which then fails the comparison with a
        // readable message.
        const std::string traceback = run.output["error"]["traceback"].stringValue()
                                          ? *run.output["error"]["traceback"].stringValue()
                                          : "";
        EXPECT_TRUE(traceback.starts_with(t.starts)) << traceback;
        EXPECT_EQ(traceback.find("runner.py"), std::string::npos) << traceback;
    }

    // A script that does not compile is a result with an error in it, not a failure of the
    // command, so run() returns normally.
    auto syntax = s.run("python.execute", request("x = (\n"));
    EXPECT_EQ(syntax.output["error"]["type"], JSONValue("SyntaxError"));

    // A long message and traceback are cut between whole characters, within 4,000 and 16,000 bytes; the
    // duration is given to the millisecond.
    auto wordy = s.run("python.execute", request("raise ValueError('\u00e9' * 10000)\n"));
    const std::string message = *wordy.output["error"]["message"].stringValue();
    const std::string traceback = *wordy.output["error"]["traceback"].stringValue();
    EXPECT_EQ(message, [] { std::string e; for (int i = 0; i < 2000; ++i) e += "\u00e9"; return e; }());
    // The lower bound shows that the text was cut close to the limit and not dropped; the ending
    // shows that no character was split in two.
    EXPECT_LE(traceback.size(), 16'000u);
    EXPECT_GT(traceback.size(), 15'000u);
    EXPECT_TRUE(traceback.ends_with("\u00e9")) << traceback.substr(traceback.size() - 8);
    const double seconds = *wordy.output["durationSeconds"].doubleValue();
    EXPECT_GT(seconds, 0.0);
    // A duration rounded to milliseconds gives a whole number when multiplied by 1000. The
    // comparison allows for the last bits of the floating point product.
    EXPECT_DOUBLE_EQ(seconds * 1000.0, std::round(seconds * 1000.0)) << seconds;

    // A run stopped at its time limit says so in words, as the memory limit does.
    auto late = s.run("python.execute", request("import time\ntime.sleep(30)\n", {{"timeoutSeconds", JSONValue(1.0)}}));
    EXPECT_EQ(late.output["stopReason"], JSONValue("timeout"));
    EXPECT_EQ(late.output["error"]["type"], JSONValue("TimeLimitExceeded"));
    EXPECT_EQ(late.output["error"]["message"], JSONValue("The script ran longer than 1 s and was stopped."));

    // Here the command itself fails, unlike the runs above: the script finishes, but its writes
    // name a sheet the workbook lacks, and none of them is applied.
    auto missing = s.failure("python.execute", request("import zelk\nzelk.write('A1', 1, diduz='Nope')\n", {{"allowWorkbookWrites", JSONValue(true)}}));
    EXPECT_EQ(missing.code(), Code::validationFailed);
    EXPECT_EQ(std::string(missing.what()), "The script wrote to sheet \u201CNope\u201D, which does not exist. Nothing was written.");

    // An edit while the script sleeps: the script's writes are refused.
    std::jthread editor([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        s.run("range.write", JSONValue::object({{"range", JSONValue("Data!E1")}, {"values", JSONValue::array({JSONValue::array({JSONValue(7.0)})})}}));
    });
    // The edit went to E1 and the script writes A1: the change of the workbook is enough for the
    // conflict, the cells need not overlap.
    auto conflict = s.failure("python.execute", request("import time, zelk\ntime.sleep(2)\nzelk.write('A1', 99)\n", {{"allowWorkbookWrites", JSONValue(true)}}));
    EXPECT_EQ(conflict.code(), Code::revisionConflict) << conflict.what();
    // Still the 0 the session put there, not the script's 99.
    EXPECT_EQ(s.value(0, 0, 0), 0);
}

TEST(PythonValidate, ReportsSyntaxErrorsImportsAndTrustWithoutRunning) {
    if (!sandboxWorks()) GTEST_SKIP() << *DiduzPython::Sandbox::unavailabilityReason();
    Session s;
    // The syntax error is part of a normal reply. The empty line after the final newline is
    // counted, which makes two lines.
    auto bad = s.run("python.validate", JSONValue::object({{"code", JSONValue("x =\n")}})).output;
    EXPECT_EQ(bad["syntaxOK"], JSONValue(false));
    EXPECT_EQ(bad["syntaxError"]["line"].intValue(), 1);
    EXPECT_EQ(bad["lines"].intValue(), 2);

    // The modules are imported under aliases, so the inspection has to follow np and o back to
    // numpy and os to find the file write and the started process. The imports are listed by their
    // real names. Nothing in this code is executed.
    const std::string code = "import numpy as np, os as o\nimport zelk\nnp.savetxt('x', [1])\no.system('ls')\nzelk.write('A1', 1)\n";
    // Records trust for restricted mode, which the reply shows under trusted and which makes an
    // approval unnecessary.
    s.trust(code);
    auto good = s.run("python.validate", JSONValue::object({{"code", JSONValue(code)}})).output;
    EXPECT_EQ(good["syntaxOK"], JSONValue(true));
    EXPECT_EQ(good["imports"], JSONValue::array({JSONValue("numpy"), JSONValue("os"), JSONValue("zelk")}));
    EXPECT_EQ(good["capabilities"]["files"], JSONValue(true));
    EXPECT_EQ(good["capabilities"]["processes"], JSONValue(true));
    EXPECT_EQ(good["capabilities"]["network"], JSONValue(false));
    EXPECT_EQ(good["capabilities"]["workbookWrite"], JSONValue(true));
    EXPECT_EQ(good["trusted"]["restricted"], JSONValue(true));
    EXPECT_EQ(good["approvalRequired"], JSONValue(false));
}

// Four scripts run at once; a fifth is refused while they run, with the count in its details.
TEST(PythonExecute, AtMostFourScriptsRunAtOnce) {
    // The grant lets request() switch to unrestricted mode where there is no sandbox, so this test
    // runs on either kind of machine.
    Session s(true);
    s.approve = true;
    const std::string sleeper = "import time\ntime.sleep(3)\n";
    // Atomic because the four threads below may add to it at the same moment.
    std::atomic<int> succeeded = 0;
    {
        // The inner block ends the threads' lifetime: each jthread joins at the closing brace,
        // also when an assertion leaves early, so succeeded is final when it is read.
        std::vector<std::jthread> runs;
        for (int i = 0; i < 4; ++i)
            runs.emplace_back([&] {
                if (s.run("python.execute", request(sleeper)).output["succeeded"] == JSONValue(true)) ++succeeded;
            });
        // Gives all four scripts time to start and leaves about 1.5 of their 3 seconds for the
        // fifth request to be refused.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        // Each run has its own executor, so the running scripts must be counted across executors
        // for this refusal to happen.
        const auto refused = s.failure("python.execute", request(sleeper));
        EXPECT_EQ(refused.code(), Code::limitExceeded);
        EXPECT_EQ(std::string(refused.what()), "4 Python scripts are already running; retry when one has finished.");
        // Fatal, since the details are dereferenced next.
        ASSERT_TRUE(refused.details());
        EXPECT_EQ((*refused.details())["limit"].intValue(), 4);
        EXPECT_EQ((*refused.details())["actual"].intValue(), 4);
    }
    EXPECT_EQ(succeeded, 4);
}

TEST(PythonExecute, FiguresAreNumberedFilesInTheCallersFolderThatALaterRunReplacesAndAPreviewNeverWrites) {
    if (!sandboxWorks()) GTEST_SKIP() << *DiduzPython::Sandbox::unavailabilityReason();
    Session s;
    // Makes two figures in one run, "Up" and "Down", to check the numbering. The Agg backend draws
    // without a display.
    const std::string plot =
        "import matplotlib\nmatplotlib.use('Agg')\nimport matplotlib.pyplot as plt\nimport zelk\n"
        "plt.plot([1, 2])\nzelk.figure(title='Up')\nplt.figure()\nplt.plot([2, 1])\nzelk.figure(title='Down')\n";
    s.trust(plot);
    // Neither plots nor June exists yet, so a commit has to create both levels.
    const auto folder = s.support.path / "plots" / "June";
    const auto input = request(plot, {{"figureDirectory", JSONValue(folder.string())}});

    // The preview runs the trusted script and reports both figures, but as omitted and with the
    // reason.
    auto preview = s.run("python.execute", input, ExecutionMode::preview);
    ASSERT_EQ(preview.output["succeeded"], JSONValue(true)) << preview.output["stderr"].stringValue();
    ASSERT_EQ(preview.output["figures"].arrayValue()->size(), 2u);
    EXPECT_EQ(preview.output["figures"][0]["omitted"], JSONValue(true));
    EXPECT_EQ(preview.output["figures"][0]["reason"], JSONValue("A preview writes no file."));
    // Looks at the parent folder, so a preview that created the empty folders would be noticed
    // too.
    EXPECT_FALSE(std::filesystem::exists(s.support.path / "plots"));

    // The name is made of a three-digit number from 001 and the first 8 characters of the code's
    // hash. The same script therefore gets the same names again, while a changed one gets others.
    const auto first = folder / ("figure-001-" + DiduzPython::codeHash(plot).substr(0, 8) + ".png");
    auto committed = s.run("python.execute", input);
    EXPECT_EQ(committed.output["figures"][0]["path"], JSONValue(first.string()));
    EXPECT_EQ(committed.output["figures"][1]["title"], JSONValue("Down"));
    EXPECT_EQ(committed.output["figures"][1]["format"], JSONValue("png"));
    EXPECT_TRUE(std::filesystem::is_regular_file(first));

    // A later run of the same script replaces its files, also where a link stands at a name, which is
    // replaced rather than written through.
    const auto elsewhere = s.support.path / "keep.png";
    { std::ofstream(elsewhere) << "kept"; }
    std::filesystem::remove(first);
    // The figure's own file is removed first, as a link cannot be created at a name in use.
    std::filesystem::create_symlink(elsewhere, first);
    auto again = s.run("python.execute", input);
    EXPECT_EQ(again.output["succeeded"], JSONValue(true));
    // The name holds a regular file again, larger than the four bytes of the link's target, and
    // the target has kept its size.
    EXPECT_FALSE(std::filesystem::is_symlink(first));
    EXPECT_GT(std::filesystem::file_size(first), 100u);
    EXPECT_EQ(std::filesystem::file_size(elsewhere), 4u);
}

// Figures announced over the bridge as zelk.figure does, from bytes the script writes itself: a PNG
// signature and `size` bytes in all.
std::string figuresOfSizes(const std::vector<std::size_t>& sizes) {
    // The script takes the figure folder and the request function out of the globals of
    // zelk.figure, so it can announce a file of any exact size without drawing one.
    std::string code =
        "import os, zelk\n"
        "folder, announce = zelk.figure.__globals__['figure_dir'], zelk.figure.__globals__['_request']\n";
    // The signature takes 8 of the bytes, so a size of 20 is written as 8 plus 12. Each size must
    // be at least 8, or the unsigned subtraction wraps around.
    for (std::size_t i = 0; i < sizes.size(); ++i)
        code += "p = os.path.join(folder, 'f" + std::to_string(i) +
                ".png')\n"
                "open(p, 'wb').write(b'\\x89PNG\\r\\n\\x1a\\n' + b'x' * " +
                std::to_string(sizes[i] - 8) +
                ")\n"
                "announce('figure', path=p, title='F" +
                std::to_string(i) + "')\n";
    return code;
}

TEST(PythonExecute, InlineFiguresStopAtTheHostsCountAndSizeAndTheRunSaysWhichInterpreterRuns) {
    // Read from untouched options, because the session below replaces both limits with small ones.
    const DiduzCommandsPlus::PythonCommandOptions defaults;
    EXPECT_EQ(defaults.maxInlineFigures, 8);
    EXPECT_EQ(defaults.maxInlineFigureBytes, 4'194'304);

    // Unrestricted runs are granted exactly where request() asks for them, that is, where the
    // sandbox does not work.
    Session s(!sandboxWorks(), [](DiduzCommandsPlus::PythonCommandOptions& o) {
        o.maxInlineFigures = 3;
        o.maxInlineFigureBytes = 1000;
    });
    // The first two sizes fit, 1000 being exactly the limit; 1001 is one byte over. The last two
    // are small enough but come after the third figure.
    const std::string code = figuresOfSizes({20, 1000, 1001, 30, 40});
    s.trust(code);
    // The progress callback may be called from another thread, so the list is guarded both there
    // and when it is searched below.
    std::mutex lock;
    std::vector<CommandProgress> progress;
    auto out = s.run("python.execute", request(code), ExecutionMode::commit, [&](const CommandProgress& p) {
                    std::lock_guard guard(lock);
                    progress.push_back(p);
                }).output;
    ASSERT_EQ(out["succeeded"], JSONValue(true)) << out["stderr"].stringValue();
    const auto* figures = out["figures"].arrayValue();
    // Fatal, because the loop below indexes the table of five expectations by the figure's
    // position.
    ASSERT_EQ(figures->size(), 5u);
    const std::string many =
        "Only the first 3 figures are returned inline; give figureDirectory to get files.";
    const std::string large = "Larger than 1000 bytes; give figureDirectory to get a file.";
    // The figure of 1001 bytes uses up the third place though it is not returned, so the one of 30
    // bytes is refused for the count with only two figures inline.
    const struct {
        double bytes;
        const char* reason;  // null: returned inline
    } expected[] = {
        {20, nullptr}, {1000, nullptr}, {1001, large.c_str()}, {30, many.c_str()}, {40, many.c_str()}};
    for (std::size_t i = 0; i < figures->size(); ++i) {
        const auto& f = (*figures)[i];
        EXPECT_EQ(f["bytes"], JSONValue(expected[i].bytes)) << i;
        if (expected[i].reason) {
            EXPECT_EQ(f["omitted"], JSONValue(true)) << i;
            EXPECT_EQ(f["reason"], JSONValue(expected[i].reason)) << i;
            EXPECT_TRUE(f["pngBase64"].isNull()) << i;
        } else {
            EXPECT_TRUE(f["omitted"].isNull()) << i;
            // Base64 gives 4 characters for every 3 bytes begun: 20 bytes make 28 characters and
            // 1000 bytes make 1336.
            EXPECT_EQ(f["pngBase64"].stringValue()->size(),
                      (static_cast<std::size_t>(expected[i].bytes) + 2) / 3 * 4)
                << i;
        }
    }
    const std::string mode = sandboxWorks() ? "restricted" : "unrestricted";
    std::lock_guard guard(lock);
    // The message carries the version from systemPython() and the mode the run really used.
    EXPECT_NE(std::find(progress.begin(), progress.end(),
                        CommandProgress{"Running Python 3.11.2 (" + mode + ")", std::nullopt}),
              progress.end());
}

// The reply keeps the first 20 table previews, 200 columns, 50 rows and 200 cells of a row.
TEST(PythonExecute, TablePreviewsInTheReplyAreCut) {
    Session s(!sandboxWorks());
    // Shows 24 tables, 23 in the loop and one more after it, each of the 23 with 60 rows of 300
    // columns. That exceeds every limit of the reply at once.
    const std::string code =
        "import zelk\n"
        "for i in range(23):\n"
        "    zelk.show([list(range(300))] * 60, name='T%d' % i, rows=60)\n"
        "zelk.show([[1, 2]], name='late')\n";
    s.trust(code);
    auto out = s.run("python.execute", request(code)).output;
    ASSERT_EQ(out["succeeded"], JSONValue(true)) << out["stderr"].stringValue();
    const auto* tables = out["tables"].arrayValue();
    // T0 to T19 are kept; T20 to T22 and "late" are left out.
    ASSERT_EQ(tables->size(), 20u);
    const auto& first = (*tables)[0];
    EXPECT_EQ(first["name"], JSONValue("T0"));
    // The counts give the table's full size, so a reader of the cut preview still learns what is
    // missing.
    EXPECT_EQ(first["rowCount"], JSONValue(60.0));
    EXPECT_EQ(first["columnCount"], JSONValue(300.0));
    EXPECT_EQ(first["columns"].arrayValue()->size(), 200u);
    ASSERT_EQ(first["rows"].arrayValue()->size(), 50u);
    EXPECT_EQ(first["rows"][0].arrayValue()->size(), 200u);
    // The last cell kept in the row: the value 199 at index 199, given as text.
    EXPECT_EQ(first["rows"][0][199], JSONValue("199"));
    EXPECT_EQ(first["truncated"], JSONValue(true));
    EXPECT_EQ((*tables)[19]["name"], JSONValue("T19"));
}

// Every run leaves one audit line, the inspection of python.validate included; only the sandbox keeps a
// script off the network, so an unrestricted run is logged as one that could use it.
TEST(PythonExecute, EveryRunLeavesOneAuditLineThatSaysWhetherItCouldUseTheNetwork) {
    Session s(true);
    // Reads the log in the support folder that the host was given, so it sees the entries the
    // commands write.
    const DiduzPython::PythonAuditLog log(s.support.path);
    const std::string code = "print('audited')\n";
    s.trust(code);
    // Trust is kept per mode. The call above covers the restricted run, and this one, with false,
    // covers the unrestricted run of the same text.
    DiduzPython::PythonTrust(s.support.path).trust(DiduzPython::codeHash(code), "", false, "test");
    // One command with the audit entry it should leave. A null mode leaves the field out of the
    // input, as for python.validate.
    struct Case {
        const char* command;
        const char* mode;
        const char* script;
        bool restricted;
        bool needsSandbox;
    };
    const Case cases[] = {
        {"python.execute", "unrestricted", "script.py", false, false},
        {"python.execute", "restricted", "script.py", true, true},
        {"python.validate", nullptr, "python.validate (static inspection)", true, true},
    };
    for (const auto& c : cases) {
        // Skips a single case and says so. GTEST_SKIP would end the test and lose the unrestricted
        // case, which needs no sandbox.
        if (c.needsSandbox && !sandboxWorks()) {
            std::cout << "[ SKIPPED  ] " << c.command << " " << (c.mode ? c.mode : "") << ": "
                      << *DiduzPython::Sandbox::unavailabilityReason() << "\n";
            continue;
        }
        auto input = JSONValue::object({{"code", JSONValue(code)}});
        if (c.mode) (*input.mutableObject())["mode"] = JSONValue(c.mode);
        // The limit of 100 is far above the few runs made here, so it cannot hide the added entry.
        const auto before = log.recent(100).size();
        s.run(c.command, input);
        const auto entries = log.recent(100);
        ASSERT_EQ(entries.size(), before + 1) << c.command;
        // The newest entry comes first, so this is the run just made.
        const auto& e = entries.front();
        EXPECT_EQ(e.script, c.script) << c.command;
        EXPECT_EQ(e.restricted, c.restricted) << c.command;
        // Follows from the mode alone: the script prints one word and uses no network, yet its
        // unrestricted run is logged as allowed to.
        EXPECT_EQ(e.networkAllowed, !c.restricted) << c.command;
        EXPECT_EQ(e.outcome, DiduzPython::PythonAuditEntry::Outcome::ok) << c.command;
        EXPECT_EQ(e.interpreter, "/usr/bin/python3") << c.command;
    }
    // The preview of a text nobody trusted runs only its inspection, and that run is logged too.
    if (!sandboxWorks()) return;
    // Counted afresh, since the cases above have added their own entries.
    const auto before = log.recent(100).size();
    // This text differs from the trusted one, so its hash is unknown and the preview stops after
    // the inspection.
    auto preview = s.run("python.execute", JSONValue::object({{"code", JSONValue("print('new')\n")}}),
                         ExecutionMode::preview);
    EXPECT_EQ(preview.output["executed"], JSONValue(false));
    const auto entries = log.recent(100);
    ASSERT_EQ(entries.size(), before + 1);
    // The entry names the inspection and not script.py, so the log does not claim that the script
    // ran.
    EXPECT_EQ(entries.front().script, "python.validate (static inspection)");
}
