/*
 * Builds a session around a workbook's engine and runs its recalculation, undo history and change
 * notices. A change first halts the background pass, then alters the engine, then calls runCalc,
 * which calculates at once when little is pending and otherwise queues a pass whose statistics
 * return through publish. The pass number, the cancel flag and isCalculating together decide
 * whether a pass still counts. After that, invalidate raises the revision counters and wakes the
 * listeners, and mutation observers are told last, so they see the model and the counters already
 * up to date.
 */
#include "DiduzUI/Session/WorkbookSession.hpp"

#include <chrono>
#include <mutex>

#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Session/Workspace.hpp"

namespace DiduzUI {

using namespace DiduzCore;

std::string_view toString(MutationOrigin o) { return o == MutationOrigin::interface ? "interface" : "command"; }
// The match is exact, so "Command" with a capital gives nullopt, as does an empty text.
std::optional<MutationOrigin> mutationOriginFromString(std::string_view raw) {
    if (raw == "interface") return MutationOrigin::interface;
    if (raw == "command") return MutationOrigin::command;
    return std::nullopt;
}

namespace {
// Indexed by the numeric value of SessionMutation::Kind, so the order must follow that enum. A new
// kind needs its name here and a higher bound in mutationKindFromString.
constexpr std::string_view kindNames[] = {"edit", "undo", "redo", "untracked"};
}
std::string_view toString(SessionMutation::Kind k) { return kindNames[static_cast<int>(k)]; }
std::optional<SessionMutation::Kind> mutationKindFromString(std::string_view raw) {
    for (int i = 0; i < 4; ++i)
        if (kindNames[i] == raw) return static_cast<SessionMutation::Kind>(i);
    return std::nullopt;
}

namespace {
// An empty name selects the process's current locale, not a fixed default.
InputLocale inputLocale(const std::string& locale) {
    return locale.empty() ? InputLocale::current() : InputLocale::named(locale);
}
// A formula without a result: what a file that holds no cached values (every file a script writes)
// gives its formulas.
bool hasFormulaWithoutResult(const Workbook& workbook) {
    for (const auto& sheet : workbook.sheets) {
        bool missing = false;
        sheet->cells().forEachFormula([&](std::int64_t, std::int64_t, const CellView& v) {
            // The visitor has no early exit, so the flag keeps its first true and later formulas
            // cannot clear it. The search ends after the first sheet that has such a formula.
            missing = missing || (v.formula && v.formula->value.isBlank());
        });
        if (missing) return true;
    }
    return false;
}

}  // namespace

// A null workbook skips the scan and is refused by the constructor with invalid_argument.
// Observers run last, when small recalculations are already finished and larger ones are under way
// with isCalculating set.
std::shared_ptr<WorkbookSession> WorkbookSession::create(WorkbookPtr workbook, bool trustCachedValues,
                                                         std::string locale, SessionServices services) {
    // Cached values are trusted only when the file gave every formula one; otherwise everything is
    // calculated, as the file's missing results would otherwise show as empty cells.
    if (trustCachedValues && workbook && hasFormulaWithoutResult(*workbook)) trustCachedValues = false;
    auto session = std::make_shared<WorkbookSession>(Token{}, std::move(workbook), trustCachedValues,
                                                     std::move(locale), std::move(services));
    // After construction: a pass queued from here must be able to find the session again.
    if (!trustCachedValues) session->runCalc(false);
    for (const auto& observer : session->workspace_->sessionObservers) observer(session);
    return session;
}

std::shared_ptr<WorkbookSession> WorkbookSession::adopting(std::unique_ptr<CalcEngine> engine, std::string locale,
                                                           SessionServices services) {
    if (!engine) throw std::invalid_argument("a session needs an engine to adopt");
    // Taken before the engine is moved into the constructor call, since the pointer can't be read
    // from it afterwards.
    WorkbookPtr workbook = engine->workbookPtr();
    // The true for trusted cached values has no effect here, because the constructor uses that
    // argument only when it has to make an engine itself.
    auto session = std::make_shared<WorkbookSession>(Token{}, std::move(workbook), true, std::move(locale),
                                                     std::move(services), std::move(engine));
    if (session->engine_->hasPendingWork()) session->runCalc(false);
    for (const auto& observer : session->workspace_->sessionObservers) observer(session);
    return session;
}

WorkbookSession::WorkbookSession(Token, WorkbookPtr workbook, bool trustCachedValues, std::string locale,
                                 SessionServices services, std::unique_ptr<CalcEngine> engine)
    : workbook_(std::move(workbook)), services_(std::move(services)), locale_(std::move(locale)) {
    if (!workbook_) throw std::invalid_argument("a session needs a workbook");
    if (!services_.pasteboard) services_.pasteboard = std::make_shared<MemoryPasteboard>();
    if (!services_.mainQueue) services_.mainQueue = &Platform::MainQueue::main();
    // The services fall back to working defaults before anything else uses them, so later code can
    // use the pasteboard, main queue and workspace without null checks. Only beep may stay empty.
    workspace_ = services_.workspace ? services_.workspace : &Workspace::shared();
    calcQueue_ = std::make_unique<Platform::SerialQueue>("ai.tarnwick.zelk.diduz.calc");
    engine_ = engine ? std::move(engine)
                     : std::make_unique<CalcEngine>(workbook_, FunctionRegistry::standard(), trustCachedValues);
    // Reads the member, as the parameter of nearly the same name has already been moved from.
    parser_ = std::make_unique<InputParser>(inputLocale(locale_), workbook_->date1904);
    if (workbook_->sheets.empty()) workbook_->addSheet(workbook_->uniqueSheetName(L("Sheet")));
}

WorkbookSession::~WorkbookSession() {
    // Stop a running pass before the engine goes; the queue's own destructor then has nothing to wait for.
    cancelFlag_->store(true);
    // A result that was already posted to the main queue finds its weak pointer expired and does
    // nothing.
    calcQueue_->sync([] {});
}

void WorkbookSession::setLocale(std::string locale) {
    locale_ = std::move(locale);
    parser_ = std::make_unique<InputParser>(inputLocale(locale_), workbook_->date1904);
}

void WorkbookSession::invalidate(bool content) {
    // Both counters rise before the listeners run, so a listener that compares revisions sees the
    // new numbers. A call with content false leaves contentRevision alone.
    revision.set(revision.get() + 1);
    if (content) contentRevision.set(contentRevision.get() + 1);
    listeners_.emit();
}

void WorkbookSession::invalidateFrom(MutationOrigin origin, bool content) {
    // The outer value is put back on leaving, even by an exception, because a listener may change
    // the workbook itself and so nest these calls.
    const bool outer = commandChange_;
    commandChange_ = origin == MutationOrigin::command;
    struct Restore {
        bool& flag;
        bool value;
        ~Restore() { flag = value; }
    } restore{commandChange_, outer};
    invalidate(content);
}

std::function<void()> WorkbookSession::onChange() {
    // The callback holds only a weak reference, so a feature that keeps it does not keep the
    // session alive.
    std::weak_ptr<WorkbookSession> weak = weak_from_this();
    return [weak] {
        if (auto s = weak.lock()) s->noteUntrackedChange();
    };
}

void WorkbookSession::noteUntrackedChange() {
    const std::int64_t before = modelRevision();
    // modelRevision adds this counter to the engine's change count, so the revision moves although
    // the engine recorded nothing: 7 before gives 8 after.
    ++untrackedChanges_;
    if (hostOnChange) hostOnChange();
    mutations_.emit(SessionMutation{SessionMutation::Kind::untracked, "Document Change", before, modelRevision(),
                                    MutationOrigin::interface, 0, 0, 0});
}

void WorkbookSession::afterChange(std::string_view label, MutationOrigin origin, std::int64_t revisionBefore,
                                  std::int64_t changeBefore) {
    // Nothing was changed, so there is no mutation and no call of the host's hook. The calculation
    // still has to run, because perform halted any background pass and its remaining work would
    // otherwise stay pending.
    if (engine_->changeCount() == changeBefore) {
        runCalc(false);
        invalidateFrom(origin, true);
        return;
    }
    runCalc(false);
    invalidateFrom(origin, true);
    if (hostOnChange) hostOnChange();
    SessionMutation m{SessionMutation::Kind::edit, std::string(label), revisionBefore, modelRevision(), origin, 0, 0, 0};
    if (auto step = engine_->lastUndoStep()) {
        m.cellCount = step->cellCount;
        m.metaCount = step->metaCount;
        m.structuralCount = step->structuralCount;
    }
    mutations_.emit(m);
}

void WorkbookSession::applyStep(bool undo) {
    // The pass works on the same engine, so it must have stopped before the history is applied.
    haltCalculation();
    const std::int64_t before = modelRevision();
    std::optional<std::string> label = undo ? engine_->undo() : engine_->redo();
    // The step may have removed sheets or cells that the selection pointed to, so this comes
    // before listeners read it.
    clampSelection();
    runCalc(false);
    invalidateFrom(historyOrigin_, true);
    if (hostOnChange) hostOnChange();
    // Without a label no step was applied, so observers get no mutation, though the listeners have
    // been notified.
    if (!label) return;
    SessionMutation m{undo ? SessionMutation::Kind::undo : SessionMutation::Kind::redo, *label, before,
                      modelRevision(), historyOrigin_, 0, 0, 0};
    // An undone step now lies on top of the redo stack, and a redone one on top of the undo stack,
    // so the counts are read from the opposite side.
    if (auto step = undo ? engine_->lastRedoStep() : engine_->lastUndoStep()) {
        m.cellCount = step->cellCount;
        m.metaCount = step->metaCount;
        m.structuralCount = step->structuralCount;
    }
    mutations_.emit(m);
}

std::vector<std::string> WorkbookSession::stepHistory(bool undo, MutationOrigin origin) {
    // Held-back edits land first, so they become part of the history before canUndo or canRedo is
    // asked, and before the collector starts listening.
    flushPendingEdits();
    std::vector<std::string> labels;
    const auto wanted = undo ? SessionMutation::Kind::undo : SessionMutation::Kind::redo;
    Subscription collector = mutations_.subscribe([&](const SessionMutation& m) {
        if (m.kind == wanted) labels.push_back(m.label);
    });
    // applyStep takes the origin from this member. Reset returns it to interface on every way out.
    historyOrigin_ = origin;
    struct Reset {
        MutationOrigin& o;
        ~Reset() { o = MutationOrigin::interface; }
    } reset{historyOrigin_};
    if (undo ? engine_->canUndo() : engine_->canRedo()) applyStep(undo);
    return labels;
}

std::vector<std::string> WorkbookSession::undo(MutationOrigin origin) { return stepHistory(true, origin); }
std::vector<std::string> WorkbookSession::redo(MutationOrigin origin) { return stepHistory(false, origin); }

// ---- recalculation ----

void WorkbookSession::setLastCalc(RecalcStats stats) {
    lastCalc_ = stats;
    lastCalcChanged_.emit(lastCalc_);
}

namespace {
// Forwards at most one progress report per 0.08 s to the main thread.
class ProgressReporter {
  public:
    // The callback runs on the main queue, while report is called from the calculation thread.
    ProgressReporter(Platform::MainQueue* main, std::function<void(double)> apply)
        : main_(main), apply_(std::move(apply)) {}
    void report(double fraction) {
        const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        {
            std::lock_guard guard(lock_);
            // Reports at 0.00, 0.05 and 0.09 s post the first and the third. The last report of a
            // pass can be dropped too, so the shown progress need not reach 1.
            if (!(now - last_ > 0.08)) return;
            last_ = now;
        }
        main_->post([apply = apply_, fraction] { apply(fraction); });
    }

  private:
    Platform::MainQueue* main_;
    std::function<void(double)> apply_;
    std::mutex lock_;
    double last_ = -1e300;  // the first report always passes
};
}  // namespace

void WorkbookSession::haltCalculation() {
    // Raised even when nothing runs, so that publish drops a result carrying an older number.
    ++calcPassID_;
    // No pass is queued or running (each one started is marked until it reports or is halted): nothing
    // to wait for. A busy API client writes hundreds of times a second, and each write would otherwise
    // wait for a turn of the calculation thread.
    if (!isCalculating.get()) return;
    cancelFlag_->store(true);
    calcQueue_->sync([] {});  // waits until a running pass has seen the flag and returned
    // Lowered only after the wait: earlier, the running pass could miss it, and left raised, the
    // next pass would be cancelled at its start.
    cancelFlag_->store(false);
    isCalculating.set(false);
}

bool WorkbookSession::runCalc(bool force) {
    haltCalculation();
    if (force) engine_->markAllDirty();
    if (!engine_->hasPendingWork()) return false;
    if (engine_->pendingCount() <= syncCalcThreshold.get()) {
        // Few formulas can still be costly, so both limits must hold. With the default limit of
        // 100000, a cost of 100000 is calculated here and 100001 goes to the background.
        const std::int64_t cost = engine_->pendingCost(syncCostLimit.get() + 1);
        if (cost <= syncCostLimit.get()) {
            setLastCalc(engine_->recalculate());
            return true;
        }
    }
    isCalculating.set(true);
    calcProgress.set(0);
    std::weak_ptr<WorkbookSession> weak = weak_from_this();
    auto reporter = std::make_shared<ProgressReporter>(services_.mainQueue, [weak](double f) {
        if (auto s = weak.lock()) s->calcProgress.set(f);
    });
    // Captured after haltCalculation has raised it, so this pass carries the current number until
    // the next halt.
    const std::uint64_t passID = calcPassID_;
    CalcEngine* engine = engine_.get();  // outlived by the queue: the destructor halts the pass first
    auto flag = cancelFlag_;
    Platform::MainQueue* main = services_.mainQueue;
    calcQueue_->async([engine, flag, reporter, passID, weak, main] {
        RecalcStats stats = engine->recalculate(
            [reporter](std::int64_t done, std::int64_t total) {
                // A total of zero reports 0 instead of dividing by it.
                reporter->report(total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 0);
            },
            [flag] { return flag->load(); });
        main->post([weak, passID, stats] {
            if (auto s = weak.lock()) s->publish(passID, stats);
        });
    });
    return true;
}

void WorkbookSession::publish(std::uint64_t passID, RecalcStats stats) {
    if (passID != calcPassID_) return;  // halted after the pass started
    isCalculating.set(false);
    setLastCalc(stats);
    // This pass was not superseded but stopped early, so the rest is started again. isCalculating
    // may therefore be true once more when the listeners hear of it.
    if (stats.cancelled && engine_->hasPendingWork()) runCalc(false);
    invalidate(true);
}

void WorkbookSession::recalculateAll() {
    runCalc(true);
    invalidate(true);
}

RecalcStats WorkbookSession::recalculateAndWait(bool force, const std::function<bool()>& isCancelled) {
    // With nothing pending no pass runs, and the answer is that none was needed, not the last pass's.
    const bool ran = runCalc(force);
    invalidate(true);
    if (!ran) return RecalcStats{};
    while (isCalculating.get()) {
        if (isCancelled && isCancelled()) {
            // Halting raises the pass number, so no late result overwrites lastCalc_. The returned
            // statistics are made here and carry only the cancelled mark and the number of
            // formulas still pending.
            haltCalculation();
            invalidate(true);
            RecalcStats stats{};
            stats.cancelled = true;
            stats.remaining = engine_->pendingCount();
            return stats;
        }
        // publish arrives through this queue, so blocking without running it would wait forever.
        // The 100 ms limit brings the loop back to ask isCancelled.
        services_.mainQueue->runUntil([this] { return !isCalculating.get(); }, std::chrono::milliseconds(100));
    }
    return lastCalc_;
}

}  // namespace DiduzUI
