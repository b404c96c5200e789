// Revalidating the selected pipeline on the workspace's work queue, the preview of the selected step,
// and the values the views and automation derive from the last validation.

#include "DiduzData/Engine/DataEngineOptions.hpp"
#include "DiduzData/Engine/DataError.hpp"
#include "DiduzData/Transform/TransformCompiler.hpp"
#include "DiduzData/Transform/TransformRunner.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureData/Pivot/RangeSnapshot.hpp"
#include "FeatureData/Support/Fmt.hpp"
#include "FeatureData/Support/Strings.hpp"
#include "FeatureData/Transform/TransformStudioModel.hpp"

namespace FeatureData {

namespace T = DiduzData::Transform;

void TransformStudioModel::revalidate(bool reloadSource, std::chrono::milliseconds delay) {
    delay_.stop();
    ++generation_;
    // The job reads this atomic copy on the work queue, while generation_ stays with the main
    // thread. Being shared, it also outlives the model if a job is still queued.
    liveGeneration_->store(generation_);
    // The superseded run: skipped if still queued, interrupted if its statement is running.
    if (item_) ws_->cancel(*item_);
    item_.reset();
    // A wanted reload survives being superseded: if a source change is followed by a step edit
    // before its run ends, the edit's run still reloads. Only a successful run clears the flag.
    reloadWanted_ = reloadWanted_ || reloadSource;
    // With nothing to check, the model must not stay pending, or isSettled would never become
    // true.
    if (!current() || !ws_->session()) {
        pending_ = false;
        notify();
        return;
    }
    pending_ = true;
    const auto gen = generation_;
    if (delay.count() > 0) {
        std::weak_ptr<TransformStudioModel> weak = weak_from_this();
        delay_ = Platform::Timer::oneShot(ws_->mainQueue(), delay, [weak, gen] {
            // The generation is compared again, so a timer callback that was already on its way
            // when a newer change came does nothing.
            if (auto self = weak.lock(); self && self->generation_ == gen) self->startValidation(gen);
        });
    } else {
        startValidation(gen);
    }
    notify();
}

void TransformStudioModel::startValidation(std::int64_t gen) {
    const auto* current = this->current();
    auto s = ws_->session();
    if (!current || !s) return;
    // The job works on its own copy, since the list may change on the main thread while it runs.
    const Pipeline p = *current;
    const bool reload = reloadWanted_;
    // The number of steps to compile for the preview: 0 for the source alone, 2 when step 1 is
    // selected.
    const std::optional<std::int64_t> n = selectedStep ? *selectedStep + 1 : 0;
    const bool readable = mayRead(p);
    sourceNeedsApproval = !readable;
    // A range is copied here, on the main thread, so that the job never waits for the main thread.
    std::shared_ptr<RangeSnapshot> snapshot;
    if (const auto* r = std::get_if<T::RangeSource>(&p.source)) {
        try {
            snapshot = std::make_shared<RangeSnapshot>(RangeSnapshot::take(s->workbook(), r->sheetID, r->range, r->hasHeader,
                                                                           r->dateColumns,
                                                                           DiduzData::DataEngineOptions{}.maxImportedCells, p.name));
        } catch (const std::exception&) {  // the sheet is gone or the range is too large: a failed run
            // Ends the run as failed without queuing a job, so pending_ is cleared and the message
            // reaches sourceError.
            finishValidation(gen, std::unexpected(std::current_exception()));
            return;
        }
    }
    validating = true;
    // Lets finishValidation tell whether a superseded result belongs to the latest run that
    // started, and so whether validating may be cleared.
    runningGeneration_ = gen;
    auto live = liveGeneration_;
    std::weak_ptr<TransformStudioModel> weak = weak_from_this();
    try {
        item_ = ws_->run<Outcome>(
            L("Checking \u201C%@\u201D\u2026", {Fmt::visible(p.name)}),
            [p, n, reload, readable, snapshot, live, gen](DiduzData::DataEngine& e, const Platform::CancellationToken&) {
                // The error ends up in finishValidation, where the older generation makes it
                // disappear without a message.
                if (live->load() != gen) throw DiduzData::DataError::interrupted();  // superseded while queued
                const std::string R = p.sourceRelationName();
                if (std::holds_alternative<T::FileSource>(p.source)) {
                    // Loaded data stays in the engine under this name, so step edits reuse it; it
                    // is read again only on a reload or when it is missing. The permission was
                    // settled by mayRead on the main thread, so the loader's own question is
                    // answered with yes.
                    if (readable && (reload || !e.exists(R)))
                        T::TransformRunner::loadSource(p, e, nullptr, [](const std::filesystem::path&) { return true; });
                } else if (snapshot && (reload || !e.exists(R))) {
                    snapshot->load(e, R);
                }
                Outcome o;
                o.reloaded = reload;
                o.diagnostics = T::Compiler::validate(p, e);
                const bool clean = std::all_of(o.diagnostics.begin(), o.diagnostics.end(), [](const auto& d) {
                    return d.status == T::StepDiagnostic::Status::ok;
                });
                // Caught on its own, so that the diagnostics still get back and can say which step
                // is wrong.
                try {
                    o.stepSQL = T::Compiler::sql(p, n, e);
                } catch (const std::exception&) {  // a step up to the selected one fails: no step SQL
                }
                if (clean) {
                    try {
                        // When the selected step is the last, its SQL already covers the whole
                        // pipeline and is reused: with three steps and step 2 selected, n is 3.
                        // Otherwise the pipeline is compiled again without a step limit.
                        o.fullSQL = *n >= static_cast<std::int64_t>(p.steps.size()) && o.stepSQL ? *o.stepSQL
                                                                                                 : T::Compiler::sql(p, std::nullopt, e);
                    } catch (const std::exception&) {  // the whole pipeline does not compile
                    }
                }
                return o;
            },
            [weak, gen](Result<Outcome> r) {
                if (auto self = weak.lock()) self->finishValidation(gen, std::move(r));
            });
    } catch (...) {  // the engine would not open
        // No completion will arrive for a run that could not be queued, so it is finished here.
        finishValidation(gen, std::unexpected(std::current_exception()));
    }
    notify();
}

void TransformStudioModel::finishValidation(std::int64_t gen, Result<Outcome> r) {
    if (gen != generation_) {
        // A superseded run: its result is dropped; the flag is cleared only if no later run started.
        if (runningGeneration_ == gen) validating = false;
        notify();
        return;
    }
    item_.reset();
    // After a reload the rows may differ although the SQL text is the same, so the preview has to
    // be loaded regardless.
    const bool force = r && r->reloaded;
    if (r) {
        sourceError.reset();
        diagnostics = std::move(r->diagnostics);
        stepSQL = std::move(r->stepSQL);
        fullSQL = std::move(r->fullSQL);
        // Left set on failure, so the next run tries the load again.
        reloadWanted_ = false;
    } else {
        sourceError = Fmt::error(r.error());
        diagnostics.clear();
        stepSQL.reset();
        fullSQL.reset();
    }
    validating = false;
    pending_ = false;
    // Comes after the new stepSQL is in place, since the preview is chosen from it; after a
    // failure it is empty and the grid is cleared.
    showPreview(force);
    notify();
}

void TransformStudioModel::showPreview(bool force) {
    if (stepSQL) {
        // Unchanged SQL keeps the grid as it is, so an edit after the selected step does not
        // reload its rows.
        if (shownSQL_ == stepSQL && !force) return;
        shownSQL_ = stepSQL;
        std::shared_ptr<PageProvider> provider;
        try {
            provider = std::make_shared<EnginePageProvider>(ws_->engine());
        } catch (const std::exception&) {  // no engine: the grid shows nothing; sourceError says why
        }
        preview_->load(GridSource::sql(*stepSQL), provider);
    } else {
        shownSQL_.reset();
        preview_->load(GridSource::none(), nullptr);
    }
}

// ---- derived values ----

bool TransformStudioModel::isSettled() const {
    // pending_ also covers the wait for the edit timer, when no job is running yet.
    if (pending_ || validating) return false;
    return preview_->hasSettled();
}

bool TransformStudioModel::isValid() const {
    // Empty diagnostics mean that no check has succeeded, and all_of below would return true for
    // them.
    if (sourceError || diagnostics.empty() || !fullSQL) return false;
    return std::all_of(diagnostics.begin(), diagnostics.end(),
                       [](const auto& d) { return d.status == T::StepDiagnostic::Status::ok; });
}

// Looks for the most basic cause first: a failed run, then a missing approval, then the first step
// in error. The last two are held back during a run, as they would describe the check before it.
std::optional<std::string> TransformStudioModel::previewProblem() const {
    if (sourceError) return sourceError;
    if (!current()) return std::nullopt;
    if (sourceNeedsApproval && !stepSQL && !validating)
        return L("This pipeline reads a file named in the workbook. Review and approve the workbook's linked data to load it.");
    if (!stepSQL && !validating && !diagnostics.empty()) {
        // Steps count from 0 here and from 1 in the message, so step 2 is reported as "Step 3"; a
        // negative step means the source.
        for (const auto& d : diagnostics)
            if (d.status == T::StepDiagnostic::Status::error)
                return d.step < 0 ? L("The source is not valid: %@", {d.message.value_or("")})
                                  : L("Step %@ is not valid: %@", {std::to_string(d.step + 1), d.message.value_or("")});
        return L("The pipeline cannot be compiled.");
    }
    return std::nullopt;
}

// Entry 0 of the diagnostics is the source and entry i + 1 is step i, so entry "step" holds the
// columns entering that step. If it has no schema, the nearest earlier one is used: for step 3,
// when entries 3 and 2 have none, entry 1. Before the first check the result is empty.
std::vector<DiduzData::ColumnInfo> TransformStudioModel::inputSchema(std::int64_t step) const {
    for (std::int64_t i = std::min<std::int64_t>(step, static_cast<std::int64_t>(diagnostics.size()) - 1); i >= 0; --i)
        if (diagnostics[static_cast<std::size_t>(i)].schema) return *diagnostics[static_cast<std::size_t>(i)].schema;
    return {};
}

std::optional<std::vector<DiduzData::ColumnInfo>> TransformStudioModel::outputSchema(std::optional<std::int64_t> step) const {
    // One past the step's index, because entry 0 is the source: step 2 reads entry 3. Unlike
    // inputSchema, this does not fall back to an earlier entry.
    const std::int64_t i = step ? *step + 1 : 0;
    if (i < 0 || i >= static_cast<std::int64_t>(diagnostics.size())) return std::nullopt;
    return diagnostics[static_cast<std::size_t>(i)].schema;
}

bool TransformStudioModel::waitUntilSettled(std::chrono::milliseconds timeout) {
    // The queue has to keep running during the wait, because the edit timer fires on it; blocking
    // the thread would leave the model pending until the timeout.
    return ws_->mainQueue().runUntil([this] { return isSettled(); }, timeout);
}

}  // namespace FeatureData
