#include "DiduzCommands/Core/CommandContext.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "DiduzCore/Engine/Edit/EditJournal.hpp"

namespace DiduzCommands {

using Code = DiduzCommandError::Code;

std::string_view toString(ExecutionMode mode) { return mode == ExecutionMode::commit ? "commit" : "preview"; }

std::optional<ExecutionMode> executionModeFromString(std::string_view text) {
    if (text == "commit") return ExecutionMode::commit;
    if (text == "preview") return ExecutionMode::preview;
    return std::nullopt;
}

// ---- CancellationToken ----

bool CancellationToken::isCancelled() const {
    std::lock_guard guard(mutex_);
    return cancelled_;
}

void CancellationToken::cancel() {
    std::vector<std::function<void()>> taken;
    {
        std::lock_guard guard(mutex_);
        if (cancelled_) return;
        cancelled_ = true;
        taken.swap(handlers_);
    }
    for (auto& h : taken) h();
}

void CancellationToken::check() const {
    if (isCancelled()) throw DiduzCommandError::cancelled();
}

void CancellationToken::onCancel(std::function<void()> handler) {
    {
        std::lock_guard guard(mutex_);
        if (!cancelled_) {
            handlers_.push_back(std::move(handler));
            return;
        }
    }
    handler();
}

// ---- ExecutionState ----

void ExecutionState::warn(std::string text) {
    std::lock_guard guard(mutex_);
    if (s_.warnings.size() >= maxWarnings) return;
    if (std::find(s_.warnings.begin(), s_.warnings.end(), text) != s_.warnings.end()) return;
    s_.warnings.push_back(std::move(text));
}

ExecutionState::Snapshot ExecutionState::snapshot() const {
    std::lock_guard guard(mutex_);
    return s_;
}

ExecutionState::Snapshot ExecutionState::take() {
    std::lock_guard guard(mutex_);
    return std::exchange(s_, Snapshot{});
}

void ExecutionState::recordRead(const WorkbookID& id, std::int64_t revision) {
    std::lock_guard guard(mutex_);
    s_.workbook = id;
    if (!s_.revisionBefore) s_.revisionBefore = revision;
    s_.revisionAfter = revision;
}

void ExecutionState::recordStep(const WorkbookID& id, std::int64_t before, std::int64_t after) {
    std::lock_guard guard(mutex_);
    s_.workbook = id;
    if (!s_.revisionBefore) s_.revisionBefore = before;
    s_.revisionAfter = after;
}

void ExecutionState::recordWrite(const WorkbookID& id, std::int64_t before, std::int64_t after, ChangeSet changes,
                                 std::int64_t cellLimit) {
    std::lock_guard guard(mutex_);
    s_.workbook = id;
    if (!s_.revisionBefore) s_.revisionBefore = before;
    s_.revisionAfter = after;
    if (!s_.changes) {
        s_.changes = std::move(changes);
    } else {
        s_.changes->merge(changes, cellLimit);
    }
}

// ---- WorkbookScope ----

void WorkbookScope::settle() {
    // The pass running in the background owns the engine: only a read with that pass halted can settle.
    if (storedValues) throw SettledReadNeeded{};
    if (!engine.hasPendingWork()) return;
    const auto token = cancellation;
    const auto isCancelled = [token] { return token->isCancelled(); };
    const DiduzCore::RecalcStats stats =
        tracker ? tracker->recalculate(engine, isCancelled) : engine.recalculate(nullptr, isCancelled);
    if (stats.cancelled && token->isCancelled()) throw DiduzCommandError::cancelled();
    if (stats.budgetExceeded) {
        warn("Recalculation stopped early: " + std::to_string(stats.remaining) +
             " formulas are still pending (runaway spill feedback).");
    }
}

void WorkbookScope::settleUnlessStored() {
    if (!storedValues) settle();
}

DiduzCore::Value WorkbookScope::evaluate(const DiduzCore::Expr& expr, std::int64_t sheet,
                                         DiduzCore::CellRef at) const {
    return storedValues ? engine.evaluateWithoutRecalc(expr, sheet, at) : engine.evaluate(expr, sheet, at);
}

void WorkbookScope::checkCancelled() const { cancellation->check(); }
bool WorkbookScope::isCancelled() const { return cancellation->isCancelled(); }
void WorkbookScope::warn(std::string text) const { state->warn(std::move(text)); }
void WorkbookScope::report(std::string message, std::optional<double> fraction) const {
    if (progressSink) progressSink({std::move(message), fraction});
}

// ---- DiduzCommandContext ----

void DiduzCommandContext::checkRevision(std::int64_t actual) const {
    if (!expectedRevision || *expectedRevision == actual) return;
    throw DiduzCommandError(Code::revisionConflict,
                            "The workbook is at revision " + std::to_string(actual) + ", not " +
                                std::to_string(*expectedRevision) + ": read it again before changing it.",
                            JSONValue::object({{"expected", JSONValue(*expectedRevision)}, {"actual", JSONValue(actual)}}));
}

namespace {

// The one convention of callers other than the window. Asking ICU for a locale's symbols and its date
// pattern builds a date-time pattern generator, about 0.4 ms: most of a one-cell write when it was done per
// command. The answers for a fixed locale never change within a process, so they are asked once.
const DiduzCore::InputLocale& commandLocale() {
    static const DiduzCore::InputLocale locale = DiduzCore::InputLocale::named("en_US_POSIX");
    return locale;
}

}  // namespace

WorkbookScope DiduzCommandContext::makeScope(const WorkbookAccess& access, const WorkbookID& id, bool isMutable,
                                             RecalcTracker* tracker) const {
    // Typed input from the window is parsed as the window parses it; every other caller gets one fixed
    // convention, whatever the machine's locale.
    DiduzCore::InputParser parser =
        actor.kind == CommandActor::Kind::ui && access.hostParser
            ? *access.hostParser
            : DiduzCore::InputParser(commandLocale(), access.workbook.date1904);
    return WorkbookScope{access.workbook, access.engine, id,      access.revision, mode,
                         actor,           limits,        files,   isMutable,       std::move(parser),
                         access.hostParser, cancellation, tracker, state,          progressSink,
                         access.preserved,  access.checkExportTarget, access.storedValues};
}

WorkbookHandlePtr DiduzCommandContext::handle() const { return directory->resolve(workbookID); }

void DiduzCommandContext::runRead(const ScopeBody& body) const {
    const WorkbookHandlePtr target = handle();
    const WorkbookID id = target->id();
    try {
        target->runRead([&](const WorkbookAccess& access) {
            checkRevision(access.revision);
            WorkbookScope scope = makeScope(access, id, false, nullptr);
            body(scope);
            state->recordRead(id, access.revision);
        });
    } catch (...) {
        throw DiduzCommandError::wrap(std::current_exception());
    }
}

void DiduzCommandContext::runWrite(const std::string& label, const ScopeBody& body) const {
    const WorkbookHandlePtr target = handle();
    const WorkbookID id = target->id();
    const bool commit = mode == ExecutionMode::commit;
    ChangeSet changes;
    std::int64_t before = 0, after = 0;
    try {
        const auto run = [&](const WorkbookAccess& access) {
            checkRevision(access.revision);
            if (commit && onWrite) onWrite(id, access.revision);
            // The step is the actor's: the window's Undo names who made it when it was not the user there.
            if (auto* step = commit && actor.kind != CommandActor::Kind::ui ? access.engine.openGroup() : nullptr;
                step && step->author.empty())
                step->author = actor.displayName.empty() ? actor.id : actor.displayName;
            changes = journaled(access, label, commit, limits, cancellation, [&](RecalcTracker& tracker) {
                WorkbookScope scope = makeScope(access, id, true, &tracker);
                body(scope);
            });
            before = after = access.revision;
        };
        if (commit) {
            const auto revisions = target->runMutate(label, run);
            before = revisions.before;
            after = revisions.after;
        } else {
            target->runDryRun(run);
        }
    } catch (...) {
        throw DiduzCommandError::wrap(std::current_exception());
    }
    state->recordWrite(id, before, after, std::move(changes), limits.maxChangeCells);
}

namespace {

ErrorCountCache::Key cacheKey(DiduzCore::CalcEngine& engine, std::int64_t changeCount) {
    return {changeCount, engine.generation(), engine.formulaCount(), engine.workbook().sheets.size()};
}

}  // namespace

ChangeSet DiduzCommandContext::journaled(const WorkbookAccess& access, const std::string& label, bool commit,
                                         const CommandLimits& limits, const CancellationTokenPtr& cancellation,
                                         const std::function<void(RecalcTracker&)>& body) {
    DiduzCore::CalcEngine& engine = access.engine;
    ErrorCountCache* cache = access.errorCache;
    RecalcTracker tracker;
    // The error summary needs the count before the change; a handle's cache spares the walk over every
    // stored cell when nothing has happened to the workbook since the last write left it.
    const std::int64_t changeCountBefore = engine.changeCount();
    if (cache && cache->key == cacheKey(engine, changeCountBefore)) {
        tracker.errorsBefore = cache->count;
    } else {
        tracker.errorsBefore = RecalcTracker::errorCount(access.workbook);
    }
    if (cache) cache->key.reset();
    // Volatile formulas are recalculated without passing through the tracker, so their errors are only
    // seen by a full count.
    tracker.countErrorsIncrementally = engine.volatiles().empty();
    ChangeSet changes;
    bool recorded = false;
    // Styles interned by an edit that is rolled back (a preview, a failure) are referred to by nothing
    // once the engine has reverted it: they go too, so that the next save does not write them.
    const std::int32_t stylesBefore = access.workbook.styles.count();
    try {
        engine.journaled(label, commit, [&](const DiduzCore::EditJournalScope& journal) {
            body(tracker);
            const auto stats = tracker.recalculate(engine, [&] { return cancellation->isCancelled(); });
            if (stats.cancelled && cancellation->isCancelled()) throw DiduzCommandError::cancelled();
            // The last moment to give up: a caller that stopped waiting (a deadline, a job cancel, the
            // kill switch) must find nothing committed, or its retry would write twice.
            if (commit) cancellation->check();
            const DiduzCore::EditJournal edits = journal.journal();
            recorded = !edits.isEmpty();
            changes = ChangeSetBuilder::build(edits, access.workbook, tracker, limits.maxChangeCells);
        });
    } catch (...) {
        // The engine reverted the body's edits; bring what the revert made pending up to date.
        if (engine.hasPendingWork()) engine.recalculate();
        access.workbook.styles.truncate(stylesBefore);
        throw;
    }
    if (!commit) {
        if (engine.hasPendingWork()) engine.recalculate();
        access.workbook.styles.truncate(stylesBefore);
    }
    if (cache && engine.volatiles().empty()) {
        // A commit's step is counted when the handle's transaction closes, one more change if it recorded
        // anything; a preview leaves the workbook as it found it.
        const bool moves = commit && recorded && engine.txDepth() == 1;
        cache->key = cacheKey(engine, changeCountBefore + (moves ? 1 : 0));
        cache->count = commit ? changes.recalculation.errorsAfter : tracker.errorsBefore;
    }
    return changes;
}

std::filesystem::path DiduzCommandContext::authorize(const std::string& path, FileAccessPolicy::Access access) const {
    std::string expanded = path;
    if (expanded.starts_with("~")) {
        const char* home = std::getenv("HOME");
        if (home && (expanded.size() == 1 || expanded[1] == '/')) expanded = std::string(home) + expanded.substr(1);
    }
    if (!expanded.starts_with("/")) {
        throw DiduzCommandError::invalidInput("\u201C" + path + "\u201D is not an absolute path.", "$.path");
    }
    std::filesystem::path url = std::filesystem::path(expanded).lexically_normal();
    std::string text = url.string();
    if (text.size() > 1 && text.back() == '/') {
        text.pop_back();
        url = text;
    }
    const std::string verb(FileAccessPolicy::toString(access));
    if (!files.isAuthorized || !files.isAuthorized(url, access, actor)) {
        throw DiduzCommandError(Code::fileAccessDenied, actor.displayName + " may not " + verb + " " + text + ".",
                                JSONValue::object({{"file", text}, {"access", verb}}));
    }
    if (access == FileAccessPolicy::Access::read) {
        std::error_code ec;
        if (!std::filesystem::exists(url, ec)) throw DiduzCommandError(Code::fileNotFound, "File not found: " + text);
    }
    return url;
}

void DiduzCommandContext::report(std::string message, std::optional<double> fraction) const {
    if (progressSink) progressSink({std::move(message), fraction});
}

}  // namespace DiduzCommands
