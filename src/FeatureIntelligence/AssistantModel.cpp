/*
 * Keeps the assistant's state in step with the workbook and the selection. refresh clears the old
 * context, takes a snapshot where the task needs one and builds the new context on a worker
 * thread; the result is posted back and dropped if a newer refresh has started. pendingRequest
 * turns that context into a request for the current task, and publishPrompt shows the prompt it
 * would send. blocker reads the same state to tell why a run cannot start. Changes to the watched
 * properties are passed on through the single signal changed.
 */
#include "FeatureIntelligence/AssistantModel.hpp"

#include "DiduzCore/Model/Sheet.hpp"
#include "FeatureIntelligence/Detail/Poster.hpp"
#include "FeatureIntelligence/Localization.hpp"
#include "FeatureIntelligence/SnapshotContext.hpp"
#include "Platform/Dispatch/ThreadPool.hpp"

namespace FeatureIntelligence {

using DiduzCore::CellRef;
using DiduzCore::RangeRef;
using DiduzUI::WorkbookSession;
using Request = DiduzIntelligence::Intelligence::Request;
namespace DI = DiduzIntelligence;

namespace {

// Blank text returns early, because substr would throw for a start at npos. For "  sum \n" the
// first and last positions are 2 and 4, so three characters remain.
std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n\v\f");
    return s.substr(first, last - first + 1);
}

}  // namespace

// The sizes are the same for each task; only the sharing of sample values follows the caller's
// setting.
DI::ContextLimits AssistantModel::limits(bool includeSampleValues) {
    DI::ContextLimits l;
    l.maxCharacters = 6000;
    l.reducedCharacters = 2400;
    l.maxColumns = 24;
    l.sampleRows = 5;
    l.maxCellCharacters = 32;
    l.maxLabels = 12;
    l.maxNames = 20;
    l.maxSteps = 40;
    l.maxReferences = 24;
    l.maxFindings = 20;
    l.maxKeyFormulas = 14;
    l.maxInputs = 20;
    l.maxScannedCells = 200'000;
    l.includeSampleValues = includeSampleValues;
    return l;
}

template <class P>
void AssistantModel::watch(P& property) {
    // The callback captures this, so the observation is kept in the model and must not outlive it.
    watches_.push_back(property.observe([this](const auto&) { changed.emit(); }));
}

// A new property needs a line here, or its changes will not reach listeners of changed.
AssistantModel::AssistantModel(std::shared_ptr<const Intelligence> intelligence) : intelligence_(std::move(intelligence)) {
    watch(availability);
    watch(language);
    watch(task);
    watch(request);
    watch(includeSampleValues);
    watch(phase);
    watch(answer);
    watch(answerIsMarkdown);
    watch(unverifiedNumbers);
    watch(suggestions);
    watch(charts);
    watch(plan);
    watch(python);
    watch(review);
    watch(outputTask);
    watch(target);
    watch(formula);
    watch(profile);
    watch(findings);
    watch(documentation);
    watch(dataRange);
    watch(sharedContext);
    watch(focusRequest);
    watch(wantsContextPreview);
    watch(isReadingContext);
    watch(isAuditing);
}

// Cancels both the answer in progress, if there is one, and the reading of the context.
AssistantModel::~AssistantModel() {
    if (work_) work_->cancel();
    contextToken_.cancel();
}

bool AssistantModel::isAvailable() const { return availability.get() && availability.get()->isAvailable(); }

// Output shows while the answer is still running, not just at the end. In other phases it stays
// hidden even if outputTask is set.
bool AssistantModel::hasOutput() const {
    const auto k = phase.get().kind;
    return outputTask.get() && (k == AssistantPhase::Kind::finished || k == AssistantPhase::Kind::running);
}

// The engine is asked on a pool thread and the answer is posted back. then runs after both
// properties are set, so it can rely on them.
void AssistantModel::refreshAvailability(WorkbookSession& session, std::function<void()> then) {
    const Detail::Poster post(*this, session);
    Platform::ThreadPool::shared().submit([engine = intelligence_, post, then = std::move(then)] {
        auto found = engine->availability();
        auto lang = engine->answerLanguage();
        post([found = std::move(found), lang = std::move(lang), then](AssistantModel& m, WorkbookSession&) {
            m.availability.set(found);
            m.language.set(lang);
            if (then) then();
        });
    });
}

// Returns the first reason that applies, or nothing when a run may start, so the order of the
// checks decides which message the user sees.
std::optional<std::string> AssistantModel::blocker(const WorkbookSession&) const {
    const auto& a = availability.get();
    if (!a) return T("Checking the on-device model…");
    if (!a->isAvailable()) return T("The on-device model is unavailable.");
    const AssistantTask t = task.get();
    if (needsRequest(t) && trimmed(request.get()).empty()) return T("Type a request first.");
    // Has to come before the switch: during a read the profile, formula and data range are already
    // cleared, and the user would be told to select a cell that is selected.
    if (isReadingContext.get()) return T("Reading the selection…");
    switch (t) {
    case AssistantTask::describe:
    case AssistantTask::charts:
    case AssistantTask::plan:
        if (!profile.get()) return T("Select a cell inside a block of data.");
        break;
    case AssistantTask::statistics:
        if (!dataRange.get()) return T("Select the table of results to explain.");
        break;
    case AssistantTask::explain:
        if (!formula.get()) return T("Select a cell that contains a formula.");
        break;
    case AssistantTask::suggest:
    case AssistantTask::review:
    case AssistantTask::python:
    case AssistantTask::document: break;
    }
    return std::nullopt;
}

void AssistantModel::refresh(WorkbookSession& session, bool force) {
    const auto selection = session.selection();
    const RangeRef primary = selection.primary();
    const std::int64_t sheet = session.sheetIndex();
    const auto flag = [](bool b) { return b ? std::string("true") : std::string("false"); };
    // Lists what the context depends on, so an equal signature means that nothing has to be read
    // again. The request text is left out because it changes the prompt but not the context.
    const std::string sig = std::string(id(task.get())) + "|" + std::to_string(sheet) + "|" + selection.active.a1() + "|" +
                            primary.a1() + "|" + std::to_string(session.contentRevision.get()) + "|" +
                            flag(includeSampleValues.get()) + "|" + flag(wantsContextPreview.get());
    if (!force && sig == signature_) {
        // Typing only rebuilds the prompt, and only if the trimmed text differs from the one last
        // shown.
        if (trimmed(request.get()) != previewedRequest_) publishPrompt();
        return;
    }
    signature_ = sig;
    // Cleared before the new read starts, so that neither blocker nor pendingRequest can use the
    // data of the previous selection.
    formula.set(std::nullopt);
    profile.set(std::nullopt);
    documentation.set(std::nullopt);
    dataRange.set(std::nullopt);
    sheetContext.reset();
    report.reset();
    // The build below does not produce findings, so a review keeps those it has; other tasks drop
    // them.
    if (task.get() != AssistantTask::review) findings.set(std::nullopt);

    const DiduzCore::Sheet& live = session.sheet();
    const auto [used, stored] = session.read([&] { return std::pair(live.cells().usedRange(true), live.cells().count()); });
    reviewScope = ReviewScope{live.name(), used ? std::optional(used->a1()) : std::nullopt};

    // A newer refresh supersedes the context still being read.
    contextToken_.cancel();
    // Cancelling can come too late for a job that is already running or posted. The number catches
    // it: a result from refresh 4 is dropped once refresh 5 has begun. It also goes up when no
    // snapshot is needed, so an older read cannot fill the context afterwards.
    const std::uint64_t generation = ++contextGeneration_;
    if (!SnapshotContext::needsSnapshot(task.get(), wantsContextPreview.get(), stored, maxDocumentedCells)) {
        // The superseded read returns early and will not reset this flag, so it is done here.
        isReadingContext.set(false);
        publishPrompt();
        return;
    }
    // The snapshot is taken on the calling thread, so the worker does not touch the live workbook
    // while the user edits it.
    SnapshotContext::Inputs in{task.get(), SnapshotContext::take(session), sheet, primary, selection.active,
                               limits(includeSampleValues.get()), wantsContextPreview.get(),
                               DiduzCore::FunctionRegistry::standard()};
    // The old token stays cancelled, so each read needs a new one.
    contextToken_ = Platform::CancellationToken();
    isReadingContext.set(true);
    // Replaces the old selection's prompt at once, without waiting for the read to end.
    publishPrompt();
    const Detail::Poster post(*this, session);
    Platform::ThreadPool::shared().submit(
        [in = std::move(in), post, generation] {
            auto built = SnapshotContext::build(in, maxProfiledCells, maxDocumentedCells);
            post([built = std::move(built), generation](AssistantModel& m, WorkbookSession& s) {
                if (generation != m.contextGeneration_) return;
                m.formula.set(std::move(built.formula));
                m.profile.set(std::move(built.profile));
                m.dataRange.set(built.dataRange);
                m.report = std::move(built.report);
                m.sheetContext = std::move(built.sheetContext);
                m.documentation.set(std::move(built.documentation));
                // Reset before a waiting run goes on, as blocker would otherwise still report that
                // the selection is being read.
                m.isReadingContext.set(false);
                m.publishPrompt();
                // The flag is cleared before the call, so a run that waited for the context goes
                // on once and a later refresh does not start it again.
                if (std::exchange(m.runWhenRead_, false)) m.continueRun(s);
            });
        },
        contextToken_);
}

// Gives nothing while the task's context is missing. A review also needs at least one finding, so
// an empty list makes no request.
std::optional<Request> AssistantModel::pendingRequest() const {
    const std::string req = trimmed(request.get());
    switch (task.get()) {
    case AssistantTask::explain:
        if (formula.get()) return DI::Intelligence::ExplainFormula{*formula.get()};
        break;
    case AssistantTask::suggest:
        if (sheetContext) return DI::Intelligence::SuggestFormulas{req, *sheetContext};
        break;
    case AssistantTask::review:
        if (findings.get() && !findings.get()->empty())
            return DI::Intelligence::ReviewForErrors{*findings.get(), reviewScope.name, reviewScope.usedRange, 20};
        break;
    case AssistantTask::describe:
        if (profile.get()) return DI::Intelligence::DescribeData{*profile.get()};
        break;
    case AssistantTask::charts:
        if (profile.get()) return DI::Intelligence::SuggestCharts{*profile.get()};
        break;
    case AssistantTask::plan:
        if (profile.get()) return DI::Intelligence::TransformationPlan{req, *profile.get()};
        break;
    case AssistantTask::statistics:
        if (report) return DI::Intelligence::ExplainStatistics{*report, T("Statistical results")};
        break;
    case AssistantTask::python:
        if (sheetContext) return DI::Intelligence::PythonHelp{req, *sheetContext, std::nullopt};
        break;
    case AssistantTask::document:
        if (sheetContext) return DI::Intelligence::DocumentSheet{*sheetContext, {}};
        break;
    }
    return std::nullopt;
}

std::optional<Request> AssistantModel::publishPrompt() {
    auto pending = pendingRequest();
    // Recorded even without a pending request, so refresh does not publish again for the same
    // text.
    previewedRequest_ = trimmed(request.get());
    // Without a request the shown prompt is emptied, so an outdated one does not stay on view.
    sharedContext.set(pending ? intelligence_->prompt(*pending, DI::Intelligence::firstBudget) : std::string());
    return pending;
}

}  // namespace FeatureIntelligence
