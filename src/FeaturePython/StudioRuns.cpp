// The road of one run: Run, the consent rule, the start on a thread of its own, output batches into the
// console, and the end: figures, warnings, writes applied as one undo step, the closing line, the status and
// the history. Also the insertion of a table preview and the changes tab's undo.

#include <chrono>
#include <cmath>
#include <thread>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzPython/PythonTrust.hpp"
#include "DiduzUI/Session/DocumentName.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeaturePython/Figures.hpp"
#include "FeaturePython/Localization.hpp"
#include "FeaturePython/PythonFeature.hpp"
#include "FeaturePython/SessionHost.hpp"
#include "FeaturePython/StudioModel.hpp"
#include "Platform/Uuid.hpp"

namespace FeaturePython {

using DiduzPython::PythonRunResult;
using Kind = ConsoleSegment::Kind;
namespace S = PythonStrings;

// What one run needs from start to finish. The script and interpreter are copies, so edits and new
// choices made meanwhile do not reach it. `active` records the sheet that was active at the start;
// the writes are resolved against it at the end, whatever sheet the user has moved to.
// `registration` is the key that takes the run out of RunningScripts again.
struct PythonStudioModel::Run {
    std::stop_source stop;
    std::shared_ptr<PendingOutput> pending = std::make_shared<PendingOutput>();
    std::shared_ptr<SessionHost> host;
    PythonScript script;
    DiduzPython::PythonInterpreter interpreter;
    double timeout = 60;  // the run's own limit, for its messages
    WriteApplier::ActiveSheet active;
    std::uint64_t registration = 0;
};

// What the thread hands to finish(). `result` is absent when the runner threw, and then `error`
// holds the exception's text.
struct PythonStudioModel::Outcome {
    std::optional<PythonRunResult> result;
    std::string error;  // why the engine refused or failed to start the run
};

namespace {

// Counted from the steady clock's own epoch, so only differences between two values mean anything;
// changes of the system time do not affect them.
double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

namespace {

// The length of the end of `text` that starts a UTF-8 character the text does not finish.
std::size_t unfinishedTail(std::string_view text) {
    // A UTF-8 character has at most four bytes, so an unfinished one leaves at most three. The
    // loop steps back over continuation bytes to the lead byte and compares the length it
    // announces with the bytes present. For the euro sign, E2 82 AC: a text ending in E2 82 gives
    // 2, and one ending in all three bytes gives 0.
    for (std::size_t back = 1; back <= std::min<std::size_t>(3, text.size()); ++back) {
        auto c = static_cast<unsigned char>(text[text.size() - back]);
        if ((c & 0xC0) == 0x80) continue;
        const std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return need > back ? back : 0;
    }
    // Reached for an empty text or one whose last bytes are all continuation bytes, as at the end
    // of a complete four-byte character; nothing is held back.
    return 0;
}

}  // namespace

// Moves the gathered output into the console. A flush that arrives after finish() has cleared run_
// does nothing, because finish() has already flushed.
void PythonStudioModel::flushOutput() {
    if (!run_) return;
    for (auto& [stream, text] : run_->pending->take()) {
        // Each stream has its own carry, so a character split in stdout is not mixed with bytes
        // from stderr. The carry goes in front of the new text, and the new unfinished end is
        // saved before the text is cut.
        auto& carry = utf8Carry_[stream == DiduzPython::PythonStream::stdout_ ? 0 : 1];
        std::string whole = carry + text;
        const std::size_t tail = unfinishedTail(whole);
        carry = whole.substr(whole.size() - tail);
        whole.resize(whole.size() - tail);
        appendConsole(stream == DiduzPython::PythonStream::stdout_ ? ConsoleSegment::Kind::stdout_ : ConsoleSegment::Kind::stderr_,
                      whole);
    }
}

// Returns an empty string once the session is gone.
std::string PythonStudioModel::workbookID(bool create) const {
    auto s = session_.lock();
    return s ? DiduzAutomation::PythonScripts::workbookID(s->workbook(), create) : std::string();
}

// Checks in order: no run in progress, a selected script, an interpreter, restricted mode where it
// is wanted. The first two failures return silently, the others raise an alert. Restricted mode
// that is unavailable ends the attempt; it never falls back to an unrestricted run.
void PythonStudioModel::run() {
    if (isRunning()) return;
    const PythonScript* script = selected();
    if (!script) return;
    const auto* chosen = interpreter();
    if (!chosen) {
        alert_ = S::text("No Python interpreter is available. Install Python 3.9 or later, then choose Rescan.");
        notify();
        return;
    }
    if (restricted_)
        if (auto reason = restrictedUnavailable()) {
            alert_ = S::format("Restricted mode is unavailable on this system, so the script was not run: %@", {*reason});
            notify();
            return;
        }
    const auto id = workbookID(true);
    DiduzPython::PythonTrust trust(environment_.support);
    // An absent requirement means the script may start at once; otherwise the value is the reason
    // to show in the consent sheet.
    auto requirement = PythonConsent::requirement(script->code, id, restricted_, state(script->id),
                                                  [&](const std::string& hash, const std::string& wb, bool restricted) {
                                                      return trust.isTrusted(hash, wb, restricted);
                                                  });
    if (!requirement) {
        start(*script, *chosen);
        return;
    }
    // The request keeps the text, mode and interpreter as they are now, so answerConsent can
    // compare them with the state at the time of the answer. Running again while a request is open
    // replaces it with one under a new id.
    consent_ = ConsentRequest{Platform::Uuid::random().string(), script->id, script->name, script->code, *requirement, restricted_, *chosen};
    notify();
}

// The request is taken out of consent_ first, so a second answer to the same sheet has no effect.
void PythonStudioModel::answerConsent(PythonConsent::Choice choice) {
    if (!consent_) return;
    ConsentRequest request = std::move(*consent_);
    consent_.reset();
    const PythonScript* script = nullptr;
    for (const auto& s : scripts_)
        if (s.id == request.scriptID) script = &s;
    // Consent covers exactly the text and mode that were shown. If the script was removed or
    // edited, or restricted mode switched, nothing is trusted or run; a cancel then passes without
    // an alert.
    if (!script || script->code != request.code || restricted_ != request.restricted) {
        if (choice != PythonConsent::Choice::cancel)
            alert_ = S::text("The script changed while the confirmation was open. Review it and run it again.");
        notify();
        return;
    }
    DiduzPython::PythonTrust trust(environment_.support);
    // resolve() decides whether to run and which state the script gets next; the callback is its
    // way to record trust in the store.
    auto [run, next] = PythonConsent::resolve(choice, request.code, workbookID(true), request.restricted, request.scriptName,
                                              state(script->id),
                                              [&](const std::string& hash, const std::string& wb, bool restricted, const std::string& name) {
                                                  trust.trust(hash, wb, restricted, name);
                                              });
    setState(script->id, next);
    if (choice == PythonConsent::Choice::alwaysTrust) markEdited();
    if (!run) {
        notify();
        return;
    }
    PythonScript copy = *script;
    // Uses the interpreter named in the request, even if another has been chosen since.
    start(copy, request.interpreter);
}

// Takes the settings as they stand at the start of a run. The name "report" becomes "report.py",
// while "report.py" stays as it is.
DiduzPython::PythonRunOptions PythonStudioModel::options(const PythonScript& script) const {
    DiduzPython::PythonRunOptions o;
    o.timeout = timeout_;
    o.restricted = restricted_;
    o.scriptName = script.name.ends_with(".py") ? script.name : script.name + ".py";
    if (auto s = session_.lock()) {
        // The name the window shows; a workbook outside a window goes by its title.
        o.workbookName = DiduzUI::DocumentName::of(*s);
        if (o.workbookName.empty()) o.workbookName = s->workbook().properties.title;
        o.date1904 = s->workbook().date1904;
    }
    o.supportFolder = environment_.support;
    return o;
}

// Prepares the studio, then runs the script on a detached thread. Does nothing if the session is
// gone or a run is still held. The thread keeps only a weak reference to the model and never
// touches it directly: output and outcome are posted to the session's queue.
void PythonStudioModel::start(const PythonScript& script, const DiduzPython::PythonInterpreter& interpreter) {
    auto session = session_.lock();
    if (!session || run_) return;
    resetResults();
    status_ = {StudioRunStatus::Running{}};
    runStarted_ = steadySeconds();
    tab_ = StudioTab::console;
    std::string header = console_.empty() ? "" : "\n";
    header += S::format("\u25B6 %@ \u00B7 Python %@ \u00B7 %@",
                        {script.name, interpreter.version, S::text(restricted_ ? "restricted" : "unrestricted")});
    appendConsole(Kind::info, header + "\n");

    auto run = std::make_shared<Run>();
    run->script = script;
    run->interpreter = interpreter;
    run->timeout = timeout_;
    run->active = WriteApplier::activeSheet(*session);
    const auto options = this->options(script);
    // The host gives up a read once the run's own limit (and the engine's grace) has passed.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(options.timeout + options.terminationGrace + 5));
    // With a limit of 60 s, the deadline is 65 s plus the engine's grace from now. The host also
    // gets the stop token, so it shares the run's cancellation.
    run->host = std::make_shared<SessionHost>(session_, session->mainQueue(), run->stop.get_token(), deadline);
    run->registration = RunningScripts::add(run->stop);
    // Must be set before the thread starts: flushOutput ignores output without it, and finish()
    // reads the host through it.
    run_ = run;
    notify();

    std::weak_ptr<PythonStudioModel> weak = weak_from_this();
    Platform::MainQueue* queue = &session->mainQueue();
    std::thread([weak, queue, runner = environment_.runner, interpreter, code = script.code, options, token = run->stop.get_token(),
                 host = run->host, pending = run->pending, registration = run->registration] {
        Outcome outcome;
        // Called during the run. A flush is posted only when add() returns true, and one flush
        // takes everything gathered so far.
        auto onOutput = [&](DiduzPython::PythonStream stream, std::string_view text) {
            if (pending->add(stream, text))
                queue->post([weak] {
                    if (auto m = weak.lock()) m->flushOutput();
                });
        };
        // An exception that left the thread's function would end the whole process, so it is
        // turned into the outcome's error text.
        try {
            outcome.result = runner->run(interpreter, code, options, token, host.get(), onOutput);
        } catch (const std::exception& e) {
            outcome.error = e.what();
        }
        RunningScripts::remove(registration);
        // With the model gone nobody will read the result, so it is discarded here; otherwise
        // finish() does that. The lambda is mutable so that the outcome can be moved out of it.
        queue->post([weak, outcome = std::move(outcome)]() mutable {
            if (auto m = weak.lock())
                m->finish(std::move(outcome));
            else if (outcome.result)
                outcome.result->discard();
        });
    }).detach();
}

// Only asks the run to stop. The status stays running and run_ stays set until finish() arrives;
// repeated requests have no further effect.
void PythonStudioModel::stop() {
    if (run_) run_->stop.request_stop();
}

// Flushes while run_ is still set, since flushOutput needs it. The local reference then keeps the
// Run alive after run_ is cleared, for the host, the active sheet and the time limit.
void PythonStudioModel::finish(Outcome outcome) {
    flushOutput();
    auto run = run_;
    run_.reset();
    run->host->close();
    // Bytes of a character that never finished are shown as they are, and the carries are emptied
    // so that they do not open the next run's output.
    for (auto& carry : utf8Carry_) {
        appendConsole(Kind::stdout_, carry);
        carry.clear();
    }
    if (!outcome.result) {
        appendConsole(Kind::failure, "\n" + outcome.error + "\n");
        status_ = {StudioRunStatus::Failed{outcome.error}};
        runStarted_.reset();
    } else {
        PythonRunResult& result = *outcome.result;
        // Figures must be collected before discard(). Warnings, writes and tables are still read
        // from the result after it.
        auto collected = Figures::collect(result);
        result.discard();
        for (const auto& w : result.warnings) appendConsole(Kind::info, w + "\n");
        if (collected.skipped > 0)
            appendConsole(Kind::info, S::format("%d figure(s) were left out: not a PNG picture, or too large to show.",
                                                {static_cast<std::int64_t>(collected.skipped)}) +
                                          "\n");
        if (result.succeeded())
            finishSucceeded(result, *run);
        else
            finishFailed(result, *run);
        if (result.outputTruncated) appendConsole(Kind::info, S::text("Output was truncated.") + "\n");
        tables_ = result.tables;
        figures_ = std::move(collected.figures);
        ++resultsRevision_;
        errorLine_ = !result.succeeded() && result.error ? result.error->line : std::nullopt;
        runStarted_.reset();
        // Tests the status, not result.succeeded(): a script can succeed and still end as failed
        // when its writes are rejected. Figures win over tables. Changes come forward only if the
        // console holds fewer than three segments, as when the header and closing line are its
        // only content; text from earlier runs counts too.
        if (std::holds_alternative<StudioRunStatus::Succeeded>(status_.value)) {
            if (!figures_.empty())
                tab_ = StudioTab::plots;
            else if (!tables_.empty())
                tab_ = StudioTab::tables;
            else if (!changes_.empty() && console_.segments().size() < 3)
                tab_ = StudioTab::changes;
            if (auto s = session_.lock()) s->statusMessage.set(S::text("Python: done"));
        }
    }
    history_ = DiduzPython::PythonAuditLog(environment_.support).recent(historyLimit);
    notify();
    // Comes last, so the callback sees the final status, results and history.
    if (onRunFinished) onRunFinished();
}

// Applies the script's writes together and keeps the undo token for the changes tab. A rejected
// write sets the failed status and returns before the success line, with changes_ empty.
void PythonStudioModel::finishSucceeded(const PythonRunResult& result, Run& run) {
    auto session = session_.lock();
    changes_.clear();
    changesNote_.reset();
    runUndo_.reset();
    if (!result.writes.empty() && session) {
        try {
            auto applied = WriteApplier::apply(result.writes, *session, std::nullopt, true, run.active);
            for (auto& t : applied.targets) changes_.push_back({t, true});
            runUndo_ = applied.undo;
            changesNote_ = S::text("Applied as one step. Undo (Ctrl+Z) reverts everything this run wrote.");
        } catch (const WriteApplier::ApplyError& e) {
            appendConsole(Kind::failure, std::string("\n") + e.what() + "\n");
            changesNote_ = e.what();
            status_ = {StudioRunStatus::Failed{e.what()}};
            return;
        }
    }
    std::string line = "\n" + S::format("\u2713 Finished in %@", {S::duration(result.duration)});
    // The console line counts the targets that were written; the status below counts the writes
    // the script asked for.
    if (!changes_.empty())
        line += " \u00B7 " + S::format("%d write(s) applied", {static_cast<std::int64_t>(changes_.size())});
    appendConsole(Kind::success, line + "\n");
    status_ = {StudioRunStatus::Succeeded{result.duration, static_cast<std::int64_t>(result.writes.size())}};
}

// The first matching cause gives the message, so a run that both timed out and was cancelled
// reports the time limit. Limits and cancellation end as Stopped; a Python error or a plain exit
// status ends as Failed.
void PythonStudioModel::finishFailed(const PythonRunResult& result, Run& run) {
    std::string message;
    bool stopped = true;
    auto withError = [&](std::string text) { return result.error ? text + " " + result.error->message : text; };
    // Uses the run's own limit, as the setting may have changed meanwhile. The fraction is
    // dropped: 90.5 is shown as 90.
    if (result.timedOut)
        message = S::format("Stopped: the script ran longer than the %d s limit.", {static_cast<std::int64_t>(std::trunc(run.timeout))});
    else if (result.cancelled)
        message = S::text("Stopped by you.");
    else if (result.memoryLimitExceeded)
        message = S::text("Stopped: the script used too much memory.");
    else if (result.bridgeLimitExceeded)
        message = withError(S::text("Stopped: the script exceeded a limit of the connection to Zelk Vedur."));
    else if (result.processLimitExceeded)
        message = withError(S::text("Stopped: the script started too many processes."));
    else {
        stopped = false;
        if (result.error && result.error->line)
            message = S::format("%@ on line %d: %@", {result.error->type, *result.error->line, result.error->message});
        else if (result.error)
            message = result.error->type + ": " + result.error->message;
        else
            message = S::format("Python exited with status %d.", {static_cast<std::int64_t>(result.exitStatus)});
    }
    appendConsole(Kind::failure, "\n\u2717 " + message + "\n");
    if (stopped)
        status_ = {StudioRunStatus::Stopped{message}};
    else
        status_ = {StudioRunStatus::Failed{message}};
    changes_.clear();
    changesNote_.reset();
    runUndo_.reset();
    auto session = session_.lock();
    if (!result.writes.empty() && session) {
        // Lists what the run would have written, each entry marked as not applied. If the targets
        // cannot be resolved the list stays empty, and the failure already reported stands.
        try {
            for (auto& t : WriteApplier::targets(result.writes, session->workbook(), run.active)) changes_.push_back({t, false});
        } catch (const WriteApplier::ApplyError&) {
        }
        changesNote_ = S::text("The run did not succeed: nothing was written to the workbook.");
    }
}

// The step must still be next in line; otherwise an undo would take back a later edit instead of
// the run.
bool PythonStudioModel::canUndoRun() const {
    auto s = session_.lock();
    return s && runUndo_ && WriteApplier::isNextUndo(*s, *runUndo_);
}

// Clears the token after the undo, so a second call returns false. The list of changes stays as it
// was.
bool PythonStudioModel::undoRun() {
    auto s = session_.lock();
    if (!canUndoRun()) return false;
    s->undo();
    runUndo_.reset();
    notify();
    return true;
}

namespace {

// A previewed cell's text as a cell: empty is blank, a finite number in full is a number, the rest text.
DiduzPython::PythonCell previewCell(const std::string& text) {
    if (text.empty()) return {};
    // strtod skips leading white space, so " 5" would become a number without this test; such text
    // stays text.
    if (!std::isspace(static_cast<unsigned char>(text.front())) && !std::isspace(static_cast<unsigned char>(text.back()))) {
        char* end = nullptr;
        errno = 0;
        double v = std::strtod(text.c_str(), &end);
        // The number must use up the whole text: "12" becomes 12, while "12 kg" stays text. "nan",
        // "inf" and an overflowing "1e999" are not finite and stay text too.
        if (end == text.c_str() + text.size() && std::isfinite(v)) return {v};
    }
    return {text};
}

}  // namespace

// Turns the preview into a single write, column names first, anchored at the active cell of the
// current sheet. It contains only the rows held in the preview.
void PythonStudioModel::insertTable(const DiduzPython::PythonTablePreview& table) {
    auto session = session_.lock();
    if (!session) return;
    DiduzPython::PythonWrite write;
    write.sheet = session->sheet().name();
    const std::size_t width = table.columns.size();
    if (width == 0) return;
    // Room for the header as well: 10 rows of 3 columns need 33 cells.
    write.rows.reserve((table.rows.size() + 1) * width);
    for (const auto& c : table.columns) write.rows.addText(c.name);
    write.rows.endRow();
    for (const auto& row : table.rows) {
        // Each row gets exactly `width` cells: a short row is filled with blanks, and cells beyond
        // the last column are left out.
        for (std::size_t j = 0; j < width; ++j) write.rows.add(j < row.size() ? previewCell(row[j]) : DiduzPython::PythonCell{});
        write.rows.endRow();
    }
    const auto active = session->selection().active;
    write.anchorA1 = DiduzCore::CellRef{active.row, active.col}.a1();
    try {
        // Goes first, because it may throw: the changes, note and undo token of the last run are
        // replaced only once the insertion has succeeded.
        auto applied = WriteApplier::apply({write}, *session, S::text("Insert Table Preview"), true, WriteApplier::activeSheet(*session));
        session->statusMessage.set(S::format("Inserted %d rows", {static_cast<std::int64_t>(table.rows.size())}));
        // The changes tab now shows the insertion, and its Undo takes it back while it is the next step.
        changes_.clear();
        for (auto& t : applied.targets) changes_.push_back({t, true});
        changesNote_ = S::text("Inserted as one step. Undo reverts it.");
        runUndo_ = applied.undo;
        ++resultsRevision_;
        notify();
    } catch (const WriteApplier::ApplyError& e) {
        alert_ = e.what();
        notify();
    }
}

}  // namespace FeaturePython
