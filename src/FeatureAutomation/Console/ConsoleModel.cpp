/*
 * Runs console lines and keeps their scrollback, history, captured variables and completion state.
 * A submitted line becomes an entry, is parsed and resolved, and then executes on a thread pool;
 * its outcome is posted back to the main executor, which updates the entry by id. Entries,
 * bindings and the map of running applies are changed outside the pool task, so they need no lock
 * as long as callers stay on the main thread. A previewed entry keeps its invocation, which apply
 * later runs again in commit mode.
 */
#include "FeatureAutomation/Console/ConsoleModel.hpp"

#include <algorithm>

#include "AutomationConsole/ConsoleResolver.hpp"
#include "DiduzAPIHost/AutomationAPIService.hpp"
#include "DiduzCommands/Core/DiduzCommandError.hpp"
#include "FeatureAutomation/Workflows/AutomationStrings.hpp"
#include "Platform/Dispatch/ThreadPool.hpp"
#include "Platform/UserDefaults.hpp"

namespace FeatureAutomation {

using AutomationConsole::ConsoleInvocation;
using AutomationConsole::ConsoleLine;

namespace {

// Spaces and tabs only: a line break is part of the line.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace

bool isBlank(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

// Bundles what the model needs to resolve and execute lines. The runner sits in a shared_ptr so
// that copies of the returned function use the same runner. Without a command center the registry
// is null, and run reports that as a failed entry.
ConsoleHost ConsoleHost::of(const DiduzAPIHost::AutomationAPIService& service) {
    auto runner = std::make_shared<DiduzHost::CommandRunner>(service.consoleRunner());
    auto registry = service.center() ? service.center()->registry() : nullptr;
    return {std::move(registry), [runner](const DiduzCommands::CommandRequest& r) { return runner->run(r); }};
}

// Turns whatever was thrown into the one error type the entries show. A ConsoleError passes
// through unchanged; anything else is wrapped as a command error, keeping its message and code,
// and its path when the details hold one as text. The pointer must not be null, since rethrowing a
// null exception_ptr is undefined.
ConsoleError consoleError(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const ConsoleError& e) {
        return e;
    } catch (...) {
        const auto wrapped = DiduzCommands::DiduzCommandError::wrap(std::current_exception());
        std::optional<std::string> path;
        if (wrapped.details())
            if (const auto* p = (*wrapped.details())["path"].stringValue()) path = *p;
        return ConsoleError(wrapped.message(), std::nullopt, std::move(path),
                            std::string(DiduzCommands::DiduzCommandError::rawValue(wrapped.code())));
    }
}

// Returns the pointer by reference so that a caller can assign it; it is null until then.
Platform::UserDefaults*& ConsoleModel::historyDefaults() {
    static Platform::UserDefaults* defaults = nullptr;
    return defaults;
}

// With null defaults the history starts empty and lives in memory only.
ConsoleModel::ConsoleModel(Platform::Executor& mainQueue, Platform::UserDefaults* defaults)
    : mainQueue_(mainQueue), defaults_(defaults) {
    if (defaults_)
        if (auto stored = defaults_->getStringList(historyKey)) history.set(std::move(*stored));
}

// Commands still running are not cancelled. Their ids are not reused, because nextID_ is left
// alone, so a late result finds no entry instead of landing in a newer one.
void ConsoleModel::clearEntries() {
    if (entries_.empty()) return;
    entries_.clear();
    entriesChanged.emit({ConsoleEntriesChange::Kind::reset, 0});
}

// The bindings come from this model's own captures; any in the environment passed in are left out.
ConsoleEnvironment ConsoleModel::withBindings(const ConsoleEnvironment& environment) const {
    ConsoleEnvironment env;
    env.variables = environment.variables;
    env.bindings = bindings_;
    return env;
}

// Takes the line out of the input and resets the completion, hint and recall position before
// anything runs. The line is recorded in the history first, so "clear", "help" and lines that fail
// can be recalled too.
void ConsoleModel::submit(const ConsoleHost& host, const ConsoleEnvironment& environment) {
    const std::string line = trimmed(input.get());
    if (line.empty()) return;
    input.set({});
    completion.set(ConsoleCompletion::none());
    hint.set(std::nullopt);
    historyIndex_.reset();
    auto list = history.get();
    // Only a repeat of the latest line is skipped: a, b, a stays three entries, while a, a becomes
    // one.
    if (list.empty() || list.back() != line) list.push_back(line);
    // The oldest lines go first, as the list runs from oldest to newest.
    if (list.size() > historyLimit) list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(historyLimit));
    history.set(list);
    if (defaults_) {
        try {
            defaults_->setStringList(historyKey, list);
        } catch (const std::exception&) {
            // Text that is not UTF-8 is kept in memory only.
        }
    }
    if (line == "clear") return clearEntries();
    if (line == "help") {
        showGrammar.set(true);
        return;
    }
    run(line, host, environment);
}

std::int64_t ConsoleModel::append(const std::string& text) {
    ConsoleEntry entry;
    // Ids rise by one and entries are added at the end, so the list stays sorted by id; the binary
    // searches in finish and apply depend on that.
    entry.id = nextID_++;
    entry.text = text;
    entry.startedAt = std::chrono::system_clock::now();
    entries_.push_back(std::move(entry));
    entriesChanged.emit({ConsoleEntriesChange::Kind::appended, entries_.size() - 1});
    return entries_.back().id;
}

void ConsoleModel::finish(std::int64_t id, const std::function<void(ConsoleEntry&)>& change) {
    // Ids grow with the list: the entry is found by halving, whatever the length of the scrollback.
    const auto it = std::ranges::lower_bound(entries_, id, {}, &ConsoleEntry::id);
    if (it == entries_.end() || it->id != id) return;  // cleared while it ran
    change(*it);
    entriesChanged.emit({ConsoleEntriesChange::Kind::updated, static_cast<std::size_t>(it - entries_.begin())});
}

// Also serves a line that never started. Such an id is not in applying_, so only its own entry
// changes.
void ConsoleModel::fail(std::int64_t id, ConsoleError error) {
    finish(id, [&](ConsoleEntry& e) {
        e.state = ConsoleEntry::State::failed;
        e.error = std::move(error);
    });
    // A refused Apply leaves its preview unapplied, and says so there.
    if (const auto node = applying_.extract(id)) {
        // Resetting applied while setting applyRefused keeps the preview from being applied again,
        // because apply checks both flags.
        finish(node.mapped(), [](ConsoleEntry& e) {
            e.applied = false;
            e.applyRefused = true;
        });
    }
}

void ConsoleModel::run(const std::string& text, const ConsoleHost& host, const ConsoleEnvironment& environment) {
    // The entry is added before parsing, so a line that does not parse still appears, with its
    // error.
    const auto id = append(text);
    std::optional<ConsoleLine> line;
    ConsoleInvocation invocation;
    try {
        line = AutomationConsole::ConsoleParser::parse(text);
        // Text that parses to no command is finished as succeeded, without a result.
        if (!line) {
            finish(id, [](ConsoleEntry& e) { e.state = ConsoleEntry::State::succeeded; });
            return;
        }
        if (line->loop) throw ConsoleError(AT("Loops belong in scripts: save this line as a script to run it."));
        if (!host.registry) throw ConsoleError("No command registry is available.");
        invocation = AutomationConsole::ConsoleResolver::resolve(*line, *host.registry, withBindings(environment));
    } catch (...) {
        fail(id, consoleError(std::current_exception()));
        return;
    }
    start(id, std::move(line), std::move(invocation), host);
}

// Executes on the pool and completes on the main executor. The line must hold a value, since the
// completion dereferences it. The model must be owned by a shared_ptr: otherwise the weak pointer
// is empty and the result is dropped.
void ConsoleModel::start(std::int64_t id, std::optional<ConsoleLine> line, ConsoleInvocation invocation,
                         const ConsoleHost& host) {
    auto request = DiduzCommands::CommandRequest::of(invocation.command, invocation.input,
                                                     DiduzAPIHost::AutomationAPIService::consoleActor(), invocation.mode,
                                                     invocation.expectedRevision);
    // Raised here and lowered in the completion for success and failure alike, so it counts the
    // commands whose result has not yet arrived.
    ++inFlight_;
    std::weak_ptr<ConsoleModel> weak = weak_from_this();
    // The task captures the executor by reference and not through the model, so it can post even
    // when the model is gone; the executor must outlive the running tasks.
    Platform::Executor& main = mainQueue_;
    // The command may run on a window's workbook, which needs the main thread: it never runs there.
    (void)Platform::ThreadPool::shared().submit([weak, &main, id, line = std::move(line), invocation = std::move(invocation),
                                                 request = std::move(request), execute = host.execute]() mutable {
        std::optional<DiduzCommands::DiduzCommandResult> result;
        std::optional<ConsoleError> error;
        // Exceptions are caught on the pool thread and carried over as a value, so that the entry
        // is changed in the completion only.
        try {
            result = execute(request);
        } catch (...) {
            error = consoleError(std::current_exception());
        }
        main.post([weak, id, line = std::move(line), invocation = std::move(invocation), result = std::move(result),
                   error = std::move(error)]() mutable {
            auto self = weak.lock();
            if (!self) return;
            --self->inFlight_;
            if (error) return self->fail(id, std::move(*error));
            // The apply succeeded, so its preview keeps applied set and the link is no longer
            // needed.
            self->applying_.erase(id);
            // The capture is stored even if the entry was cleared meanwhile, and before the result
            // is moved into the entry below. A line resolved before this point does not see the
            // new value.
            if (line->assign) self->bindings_[*line->assign] = result->output;
            self->finish(id, [&](ConsoleEntry& e) {
                e.state = ConsoleEntry::State::succeeded;
                e.result = std::move(result);
                // The invocation is kept for previews only, as apply needs it. The line is read
                // here, so it has to be moved after this step.
                if (line->preview) e.invocation = std::move(invocation);
                e.line = std::move(line);
            });
        });
    });
}

// Commits a finished preview as a new entry. The entry passed in serves only for its id; the
// checks use the stored one, so a stale copy cannot start a second apply.
void ConsoleModel::apply(const ConsoleEntry& entry, const ConsoleHost& host) {
    const auto it = std::ranges::lower_bound(entries_, entry.id, {}, &ConsoleEntry::id);
    if (it == entries_.end() || it->id != entry.id || !it->isPreview() || !it->invocation || !it->result || it->applied ||
        it->applyRefused)
        return;
    // Set before the command runs, so a second call while it is in flight returns early; fail
    // takes it back on a refusal.
    it->applied = true;
    entriesChanged.emit({ConsoleEntriesChange::Kind::updated, static_cast<std::size_t>(it - entries_.begin())});
    std::string text = it->text;
    // Only the shown text is edited here; the mode set below decides what runs. The first pattern
    // removes the flag after other words, the second a flag that starts the line: "--preview x"
    // becomes "x".
    for (const std::string_view cut : {" --preview", "--preview "})
        for (auto at = text.find(cut); at != std::string::npos; at = text.find(cut)) text.erase(at, cut.size());
    // The resolved invocation is reused rather than resolved again, so variables captured since
    // the preview do not change what is applied.
    auto invocation = *it->invocation;
    auto line = *it->line;
    line.preview = false;
    invocation.mode = DiduzCommands::ExecutionMode::commit;
    // The workbook must still be where the preview saw it.
    if (const auto seen = it->result->revisionAfter ? it->result->revisionAfter : it->result->revisionBefore)
        invocation.expectedRevision = seen;
    line.assign.reset();  // the preview stored the capture already
    // Copied before append, which grows the list and may invalidate the iterator.
    const auto previewID = it->id;
    const auto id = append(text);
    // Lets fail find the preview to mark: if preview 4 is applied as entry 7, the map holds 7 to 4
    // until that entry finishes.
    applying_[id] = previewID;
    start(id, std::move(line), std::move(invocation), host);
}

// Recomputes the completion and the hint for the current input. The line is resolved only to learn
// whether it throws; nothing is executed and the resolved invocation is discarded.
void ConsoleModel::refresh(const DiduzCommands::DiduzCommandRegistry& registry, const ConsoleEnvironment& environment) {
    const auto env = withBindings(environment);
    const std::string& text = input.get();
    auto answer = AutomationConsole::ConsoleCompleter::complete(text, registry, env, completionLimit);
    // A single candidate equal to the text it would replace offers nothing new, so the list is
    // emptied, which also lets a hint show below.
    if (answer.candidates.size() == 1) {
        const auto chars = AutomationConsole::ConsoleParser::characters(text);
        std::string covered;
        for (auto i = answer.from; i < answer.to && i < static_cast<std::int64_t>(chars.size()); ++i)
            covered += chars[static_cast<std::size_t>(i)];
        if (covered == answer.candidates.front().text) answer = ConsoleCompletion::none();
    }
    completion.set(answer);
    // The new list may be shorter than the last one, so the selection returns to its start.
    completionIndex.set(0);
    hint.set(std::nullopt);
    if (trimmed(text).empty()) return;
    std::optional<ConsoleError> problem;
    try {
        const auto line = AutomationConsole::ConsoleParser::parse(text);
        // A command the registry does not know, perhaps still being typed, and a loop give no
        // hint.
        if (!line || !registry.command(line->command) || line->loop) return;
        AutomationConsole::ConsoleResolver::resolve(*line, registry, env);
        return;
    } catch (const ConsoleError& e) {
        problem = e;
    } catch (...) {
        problem = consoleError(std::current_exception());
    }
    // Candidates take precedence: the problem is shown only when there is nothing to complete.
    if (completion.get().candidates.empty()) hint.set(problem);
}

// Replaces the completed range with the selected candidate and keeps the text on both sides.
// Returns false, leaving the input alone, when no candidate is selected.
bool ConsoleModel::acceptCompletion() {
    const auto& answer = completion.get();
    const auto index = completionIndex.get();
    if (index < 0 || index >= static_cast<std::int64_t>(answer.candidates.size())) return false;
    const auto& candidate = answer.candidates[static_cast<std::size_t>(index)];
    // The range counts characters of the input it was computed for; a recalled line may be shorter, so
    // the range is clamped to the input rather than written past it.
    const auto chars = AutomationConsole::ConsoleParser::characters(input.get());
    const auto size = static_cast<std::int64_t>(chars.size());
    const auto from = std::clamp<std::int64_t>(answer.from, 0, size);
    // Clamped from the already clamped start, so the range cannot run backwards: with 3
    // characters, a range of 5 to 8 becomes 3 to 3 and the candidate is appended.
    const auto to = std::clamp<std::int64_t>(answer.to, from, size);
    std::string next;
    for (std::int64_t i = 0; i < from; ++i) next += chars[static_cast<std::size_t>(i)];
    next += candidate.text;
    for (auto i = to; i < size; ++i) next += chars[static_cast<std::size_t>(i)];
    using Kind = ConsoleCompletion::Kind;
    // These are followed by a space so that the next word can be typed at once; other candidates
    // leave the cursor text directly after them.
    if (candidate.kind == Kind::command || candidate.kind == Kind::value || candidate.kind == Kind::variable ||
        candidate.text == "--preview")
        next += ' ';
    input.set(std::move(next));
    return true;
}

bool ConsoleModel::moveCompletion(int step) {
    const auto count = static_cast<std::int64_t>(completion.get().candidates.size());
    if (count == 0) return false;
    // The remainder of a negative number is negative in C++, hence the added count: with 3
    // candidates, stepping -1 from 0 gives -1, then 2, the last one.
    completionIndex.set(((completionIndex.get() + step) % count + count) % count);
    return true;
}

// Steps towards older lines and stays on the oldest once there.
void ConsoleModel::historyUp() {
    const auto& list = history.get();
    if (list.empty()) return;
    std::size_t at = list.size();
    // The unfinished input is saved on the first step only, so later steps do not overwrite it
    // with a recalled line.
    if (!historyIndex_) draft_ = input.get();
    else at = std::min(*historyIndex_, list.size());
    if (at > 0) --at;
    historyIndex_ = at;
    input.set(list[at]);
}

void ConsoleModel::historyDown() {
    if (!historyIndex_) return;
    const auto& list = history.get();
    // Adding one before comparing avoids subtracting from an empty list's size, which would wrap
    // around.
    if (*historyIndex_ + 1 < list.size()) {
        historyIndex_ = *historyIndex_ + 1;
        input.set(list[*historyIndex_]);
        return;
    }
    // Past the newest line the recall ends and the saved draft returns.
    historyIndex_.reset();
    input.set(draft_);
}

}  // namespace FeatureAutomation
