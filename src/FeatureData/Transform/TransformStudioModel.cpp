/*
 * Edits the workbook's pipelines and keeps the list, the selection and the step draft consistent
 * with each other. An edit copies the selected pipeline, changes the copy and passes it to store,
 * which puts it in the list and saves it to the workbook. The selected index is then corrected
 * where steps moved, syncDraft rebuilds the draft, and revalidate starts a new check. The order
 * matters because syncDraft and revalidate read the stored list and the selected index. An empty
 * selectedStep stands for the source itself, before the first step.
 */
#include "FeatureData/Transform/TransformStudioModel.hpp"

#include "DiduzData/Transform/TransformRunner.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureData/Core/RangeInspector.hpp"
#include "FeatureData/Support/Fmt.hpp"
#include "FeatureData/Support/Strings.hpp"

namespace FeatureData {

namespace T = DiduzData::Transform;

std::shared_ptr<TransformStudioModel> TransformStudioModel::of(DiduzUI::WorkbookSession& session) {
    auto ws = DataWorkspace::of(session);
    return ws->feature<TransformStudioModel>([ws] { return std::make_shared<TransformStudioModel>(ws); });
}

TransformStudioModel::TransformStudioModel(std::shared_ptr<DataWorkspace> workspace)
    : ws_(std::move(workspace)), preview_(DatasetGridModel::make(ws_->mainQueue())) {
    watchPreview_ = preview_->changed.subscribe([this] {
        // Once the preview knows its columns and rows, its first page is asked for, with or without a view
        // (a view asks for the same page; the grid fetches it once), so that a settled model shows rows.
        if (!preview_->isLoading() && !preview_->error() && preview_->displayedRows() > 0 && preview_->cachedPageCount() == 0)
            preview_->prefetch(0, 1);
        // Passed on because isSettled depends on the preview too, so listeners of this model must
        // hear of its changes.
        notify();
    });
}

TransformStudioModel::~TransformStudioModel() {
    // The subscription's callback holds a plain this, so it must be cancelled before the members
    // go.
    watchPreview_.cancel();
    delay_.stop();
}

// The pointer leads into the pipelines vector, so adding or erasing an entry can invalidate it.
// Null means nothing is selected or the selected id is no longer in the list.
const TransformStudioModel::Pipeline* TransformStudioModel::current() const {
    if (!selectedID) return nullptr;
    for (const auto& p : pipelines)
        if (p.id == *selectedID) return &p;
    return nullptr;
}

TransformStudioModel::Pipeline* TransformStudioModel::mutableCurrent() { return const_cast<Pipeline*>(current()); }

// ---- loading and storing ----

void TransformStudioModel::loadIfNeeded() {
    if (loaded_) return;
    auto s = ws_->session();
    if (!s) return;
    // Set only once there is a session, so a call made without one leaves the loading to a later
    // call.
    loaded_ = true;
    pipelines = T::TransformStore::all(s->workbook());
    // A selection made before loading is kept; otherwise the first pipeline is selected, which
    // also starts its validation.
    if (!selectedID && !pipelines.empty()) select(pipelines.front().id);
    notify();
}

// Replaces the entry with the same id, or appends the pipeline if there is none. The list changes
// before the save, so when the save throws, the list holds the new version and error holds the
// message.
void TransformStudioModel::store(const Pipeline& pipeline) {
    bool replaced = false;
    for (auto& p : pipelines)
        if (p.id == pipeline.id) {
            p = pipeline;
            replaced = true;
        }
    if (!replaced) pipelines.push_back(pipeline);
    if (auto s = ws_->session()) {
        try {
            T::TransformStore::save(pipeline, s->workbook());
            s->noteUntrackedChange();
        } catch (const std::exception& e) {
            error = Fmt::error(e);
        }
    }
    notePipelineFiles();
    notify();
}

void TransformStudioModel::notePipelineFiles() {
    auto s = ws_->session();
    if (!s) return;
    // Built from what the workbook holds, not from the list here, so this must run after the save
    // or removal it is to reflect.
    ws_->setPipelineFiles(DataWorkspace::pipelineFileRecipes(T::TransformStore::all(s->workbook())));
}

// Only file sources are held back. A file is readable through the workbook's approval or through
// its own entry in chosenFiles_, which is matched by the exact url string.
bool TransformStudioModel::mayRead(const Pipeline& pipeline) const {
    const auto* f = std::get_if<T::FileSource>(&pipeline.source);
    if (!f) return true;
    return ws_->linkedDataApproved || chosenFiles_.contains(f->url);
}

// Must follow a change of the selected index or pipeline, or the form would edit one step while
// showing another. With the source selected, or an index out of range, there is no draft.
void TransformStudioModel::syncDraft() {
    draftError.reset();
    const auto* p = current();
    if (p && selectedStep && *selectedStep >= 0 && *selectedStep < static_cast<std::int64_t>(p->steps.size()))
        draft = StepDraft::from(p->steps[static_cast<std::size_t>(*selectedStep)]);
    else
        draft.reset();
}

// ---- selection ----

void TransformStudioModel::select(const Platform::Uuid& id) {
    selectedID = id;
    const auto* p = current();
    // Selects the last step, so the preview shows the pipeline's end result: with three steps that
    // is index 2. Without steps the source is selected.
    selectedStep = p && !p->steps.empty() ? std::optional<std::int64_t>(static_cast<std::int64_t>(p->steps.size()) - 1) : std::nullopt;
    // These describe the pipeline selected before; inputSchema would otherwise hand its columns to
    // the new one.
    diagnostics.clear();
    sourceError.reset();
    syncDraft();
    revalidate(false, {});
}

void TransformStudioModel::selectStep(std::optional<std::int64_t> step) {
    const auto* p = current();
    if (!p) return;
    if (!step || *step < 0 || *step >= static_cast<std::int64_t>(p->steps.size())) selectedStep.reset();
    else selectedStep = step;
    syncDraft();
    revalidate(false, {});
}

void TransformStudioModel::adopt(const Pipeline& pipeline, std::optional<std::int64_t> step) {
    // Loading assigns the whole list, so it has to happen before the new entry is stored in it.
    loadIfNeeded();
    store(pipeline);
    selectedID = pipeline.id;
    const auto n = static_cast<std::int64_t>(pipeline.steps.size());
    if (n == 0) selectedStep.reset();
    else selectedStep = !step || *step > n - 1 || *step < 0 ? n - 1 : *step;
    syncDraft();
    revalidate(false, {});
}

// Names are compared exactly and numbering starts at 2: if "Sales pipeline" is taken the result is
// "Sales pipeline 2", and if that is taken too, "Sales pipeline 3".
std::string TransformStudioModel::uniquePipelineName(const std::string& base) const {
    const auto taken = [&](const std::string& n) {
        return std::any_of(pipelines.begin(), pipelines.end(), [&](const Pipeline& p) { return p.name == n; });
    };
    if (!taken(base)) return base;
    for (int i = 2;; ++i)
        if (const std::string n = base + " " + std::to_string(i); !taken(n)) return n;
}

// ---- new pipelines and sources ----

namespace {
TransformStudioModel::Pipeline fresh(std::string name, T::TransformSource source) {
    TransformStudioModel::Pipeline p;
    // A new id makes store append the pipeline rather than replace one.
    p.id = Platform::Uuid::random();
    p.name = std::move(name);
    p.source = std::move(source);
    return p;
}
T::FileSource fileSource(const std::filesystem::path& url) {
    T::FileSource f;
    // This string is also the key kept in chosenFiles_ and looked up by mayRead, so both sides
    // have to use this same conversion.
    f.url = T::TransformRunner::fileURL(url);
    f.format = DiduzData::detectFormat(url);
    return f;
}
}  // namespace

void TransformStudioModel::newPipeline(const std::string& dataset) {
    // uniquePipelineName sees only names in the list, so the list is loaded first.
    loadIfNeeded();
    adopt(fresh(uniquePipelineName(L("%@ pipeline", {dataset})), T::DatasetSource{dataset}), std::nullopt);
}

void TransformStudioModel::newPipelineFromSelection() {
    auto s = ws_->session();
    if (!s) return;
    loadIfNeeded();
    const auto source = selectionSource();
    // selectionSource has already set the error message for an empty selection.
    if (!source) return;
    adopt(fresh(uniquePipelineName(L("%@ pipeline", {s->sheet().name()})), *source), std::nullopt);
}

void TransformStudioModel::newPipelineFromFile(const std::filesystem::path& url) {
    loadIfNeeded();
    auto source = fileSource(url);
    // Must come before adopt, which starts validation without delay; startValidation asks mayRead
    // at once and would find the file unapproved.
    chosenFiles_.insert(source.url);
    adopt(fresh(uniquePipelineName(L("%@ pipeline", {url.stem().string()})), source), std::nullopt);
}

std::optional<T::TransformSource> TransformStudioModel::selectionSource() {
    auto s = ws_->session();
    if (!s) return std::nullopt;
    const auto sel = s->selection();
    auto range = sel.primary();
    // A single selected cell stands for the region around it, so the user need not select the
    // whole table.
    if (range.r0 == range.r1 && range.c0 == range.c1) range = s->currentRegion(sel.active);
    if (!RangeInspector::hasContent(*s, range)) {
        error = L("The selection is empty. Select the cells to use as a source first.");
        notify();
        return std::nullopt;
    }
    T::RangeSource r;
    r.sheetID = s->workbook().sheets[static_cast<std::size_t>(s->sheetIndex())]->id();
    r.range = range;
    r.hasHeader = s->guessHeader(range);
    // Needs the header guess from the line above, since it is told whether the range starts with a
    // header row.
    r.dateColumns = RangeInspector::dateColumns(*s, s->sheetIndex(), range, r.hasHeader);
    return r;
}

// The steps and the selected index stay as they are. The reload flag is needed because the engine
// may still hold data loaded from the previous source.
void TransformStudioModel::replaceSource(T::TransformSource source) {
    auto* p = mutableCurrent();
    if (!p) return;
    Pipeline copy = *p;
    copy.source = std::move(source);
    store(copy);
    revalidate(true, {});
}

void TransformStudioModel::setSource(const std::string& dataset) { replaceSource(T::DatasetSource{dataset}); }

void TransformStudioModel::setSourceFromSelection() {
    if (!current()) return;
    if (auto source = selectionSource()) replaceSource(*source);
}

void TransformStudioModel::setSourceFromFile(const std::filesystem::path& url) {
    auto source = fileSource(url);
    chosenFiles_.insert(source.url);
    replaceSource(source);
}

void TransformStudioModel::approveLinkedData() {
    // Held weakly, so that a callback still waiting for approval does not keep the model alive.
    std::weak_ptr<TransformStudioModel> weak = weak_from_this();
    ws_->approveLinkedData([weak] {
        if (auto self = weak.lock()) self->revalidate(true, {});
    });
}

// ---- steps ----

void TransformStudioModel::addStep(StepKind kind) {
    auto* p = mutableCurrent();
    if (!p) return;
    // The new step goes right after the selected one, or to the front when the source is selected.
    // With step 1 selected it becomes step 2, and the old step 2 becomes step 3.
    const std::int64_t at = selectedStep ? *selectedStep + 1 : 0;
    std::vector<std::string> datasets = ws_->datasetNames();
    // The pipeline's own source dataset is not offered as a second input.
    if (const auto* d = std::get_if<T::DatasetSource>(&p->source)) std::erase(datasets, d->name);
    T::TransformStep step;
    try {
        // The draft starts from the columns that reach this position according to the last
        // validation. If no step can be made from it, the pipeline stays unchanged.
        step = StepDraft::make(kind, inputSchema(at), datasets).makeStep();
    } catch (const DraftError& e) {
        error = e.message();
        notify();
        return;
    }
    Pipeline copy = *p;
    const auto n = static_cast<std::int64_t>(copy.steps.size());
    copy.steps.insert(copy.steps.begin() + std::min(at, n), std::move(step));
    store(copy);
    selectedStep = std::min(static_cast<std::int64_t>(copy.steps.size()) - 1, at);
    syncDraft();
    revalidate(false, {});
}

void TransformStudioModel::removeStep(std::int64_t index) {
    auto* p = mutableCurrent();
    if (!p || index < 0 || index >= static_cast<std::int64_t>(p->steps.size())) return;
    Pipeline copy = *p;
    copy.steps.erase(copy.steps.begin() + index);
    store(copy);
    // Keeps the same step selected where possible. With step 2 of four selected, removing step 0
    // gives 1, and removing step 2 keeps 2, now the step that followed. Removing a selected last
    // step 3 selects 2.
    if (selectedStep) {
        const auto s = *selectedStep;
        const auto n = static_cast<std::int64_t>(copy.steps.size());
        if (n == 0) selectedStep.reset();
        else if (s > index) selectedStep = s - 1;
        else if (s == index) selectedStep = std::min(s, n - 1);
    }
    syncDraft();
    revalidate(false, {});
}

void TransformStudioModel::moveSteps(std::int64_t c, std::int64_t destination) {
    auto* p = mutableCurrent();
    if (!p) return;
    const auto n = static_cast<std::int64_t>(p->steps.size());
    // The destination is a gap counted before the move, so moving down loses one place: step 1 to
    // gap 3 ends at index 2, while step 3 to gap 1 ends at 1. Gaps 1 and 2 leave step 1 where it
    // is.
    const std::int64_t d = c < destination ? destination - 1 : destination;
    if (d == c || c < 0 || d < 0 || c >= n || d >= n) return;
    std::optional<T::TransformStep> remembered;
    // Kept by value, because the move can shift the index of a selected step that is not itself
    // moved.
    if (selectedStep && *selectedStep >= 0 && *selectedStep < n) remembered = p->steps[static_cast<std::size_t>(*selectedStep)];
    const bool movedSelected = selectedStep == c;
    Pipeline copy = *p;
    copy.moveStep(c, d);
    store(copy);
    if (movedSelected) {
        selectedStep = d;
    } else if (remembered) {
        for (std::int64_t i = 0; i < n; ++i)
            if (copy.steps[static_cast<std::size_t>(i)] == *remembered) {
                selectedStep = i;
                break;
            }
    }
    syncDraft();
    revalidate(false, {});
}

void TransformStudioModel::update(const StepDraft& edited) {
    // Kept even when no step can be made from it, so that half-finished input stays in the form;
    // syncDraft is not called here for the same reason.
    draft = edited;
    auto* p = mutableCurrent();
    if (!p || !selectedStep || *selectedStep < 0 || *selectedStep >= static_cast<std::int64_t>(p->steps.size())) {
        notify();
        return;
    }
    T::TransformStep step;
    try {
        step = edited.makeStep();
    } catch (const DraftError& e) {
        draftError = e.message();
        notify();
        return;
    }
    draftError.reset();
    // An edit that yields the same step is neither saved nor checked again.
    if (step == p->steps[static_cast<std::size_t>(*selectedStep)]) {
        notify();
        return;
    }
    Pipeline copy = *p;
    copy.steps[static_cast<std::size_t>(*selectedStep)] = std::move(step);
    store(copy);
    // Each edit restarts the wait: changes at 0 and 200 ms lead to one check at about 480 ms. The
    // save above is not delayed.
    revalidate(false, editDelay);
}

void TransformStudioModel::commitRename() {
    renaming = false;
    std::string t = renameText;
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.erase(t.begin());
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
    const auto* p = current();
    // A name of only spaces or tabs, or an unchanged one, leaves the pipeline alone. A rename does
    // not touch the steps, so nothing is revalidated.
    if (p && !t.empty() && t != p->name) {
        Pipeline copy = *p;
        copy.name = t;
        store(copy);
    }
    notify();
}

void TransformStudioModel::deleteCurrent() {
    const auto* p = current();
    auto s = ws_->session();
    if (!p || !s) return;
    // Stops the timer, raises the generation and cancels the run before anything is removed, so
    // that a late result for this pipeline is dropped by finishValidation.
    delay_.stop();
    pending_ = false;
    ++generation_;
    liveGeneration_->store(generation_);
    if (item_) ws_->cancel(*item_);
    // A copy, because erasing the entry invalidates p while the id and source are still needed.
    const Pipeline gone = *p;
    T::TransformStore::remove(gone.id, s->workbook());
    s->noteUntrackedChange();
    std::erase_if(pipelines, [&](const Pipeline& x) { return x.id == gone.id; });
    // A dataset source belongs to the workspace and outlives the pipeline; only data loaded for a
    // range or file source is dropped.
    if (!std::holds_alternative<T::DatasetSource>(gone.source))
        if (auto e = ws_->engineIfOpen()) {
            try {
                e->dropDataset(gone.sourceRelationName());
            } catch (const std::exception&) {  // nothing of it may have been loaded
            }
        }
    notePipelineFiles();
    selectedID.reset();
    selectedStep.reset();
    diagnostics.clear();
    sourceError.reset();
    stepSQL.reset();
    fullSQL.reset();
    // Forgotten along with the grid's content, so that showPreview loads again even if the next
    // SQL has the same text.
    shownSQL_.reset();
    draft.reset();
    validating = false;
    preview_->load(GridSource::none(), nullptr);
    if (!pipelines.empty()) select(pipelines.front().id);
    notify();
}

}  // namespace FeatureData
