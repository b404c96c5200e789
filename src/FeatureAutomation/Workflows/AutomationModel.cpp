#include "FeatureAutomation/Workflows/AutomationModel.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "DiduzAutomation/Store/WorkflowHistory.hpp"
#include "DiduzAutomation/Store/WorkflowStore.hpp"
#include "DiduzAutomation/Store/WorkflowTemplates.hpp"
#include "DiduzAutomation/Store/WorkflowTrust.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureAutomation/Workflows/AutomationStrings.hpp"
#include "Platform/Folders.hpp"

namespace FeatureAutomation {

namespace DA = DiduzAutomation;
using DA::StepKind;
namespace WorkflowStore = DA::WorkflowStore;
namespace WorkflowTrust = DA::WorkflowTrust;

std::string_view toString(AutomationModel::Source s) noexcept {
    switch (s) {
        case AutomationModel::Source::workbook: return "workbook";
        case AutomationModel::Source::library: return "library";
        case AutomationModel::Source::template_: return "template";
    }
    return {};
}

std::shared_ptr<AutomationModel> AutomationModel::make(const std::shared_ptr<DiduzUI::WorkbookSession>& session, Environment env) {
    auto model = std::make_shared<AutomationModel>(session, std::move(env));
    // The session's save, undo and close read the workbook: a waiting edit is written first.
    if (session) {
        std::weak_ptr<AutomationModel> weak = model;
        model->flusher_ = session->addPendingEditFlusher([weak] {
            if (const auto m = weak.lock()) m->flushEdits();
        });
    }
    // The first selection: the workbook's first workflow, else the library's, else the first template.
    if (!model->workbookFlows.empty()) model->select(model->workbookFlows.front().id, Source::workbook);
    else if (!model->libraryFlows.empty()) model->select(model->libraryFlows.front().id, Source::library);
    else if (!model->templates_.empty()) model->select(model->templates_.front().id, Source::template_);
    return model;
}

AutomationModel::AutomationModel(const std::shared_ptr<DiduzUI::WorkbookSession>& session, Environment env)
    : session_(session), env_(std::move(env)), templates_(DA::WorkflowTemplates::all()) {
    baseDirectory = Platform::Folders::home();
    reload();
}

AutomationModel::~AutomationModel() {
    try {
        flushEdits();
    } catch (...) {  // the notice has no reader any more
    }
}

const std::vector<Workflow>& AutomationModel::flows(Source source) const {
    switch (source) {
        case Source::workbook: return workbookFlows;
        case Source::library: return libraryFlows;
        case Source::template_: break;
    }
    return templates_;
}

const Workflow* AutomationModel::workflow() const {
    if (!selectedID) return nullptr;
    for (const auto& w : flows(selectedSource))
        if (w.id == *selectedID) return &w;
    return nullptr;
}

bool AutomationModel::isEditable() const { return selectedSource != Source::template_ && workflow(); }

bool AutomationModel::isTrusted() const {
    const Workflow* w = workflow();
    if (!w) return false;
    if (selectedSource == Source::template_) return true;
    // An edit not yet written is approved exactly when the version it replaces was: the write moves the
    // approval along.
    if (pending_ && pending_->stored.id == w->id && pending_->stored.source == selectedSource) return pending_->trusted;
    const auto s = session();
    return WorkflowTrust::isTrusted(*w, s ? &s->workbook() : nullptr, texts_.digest(*w));
}

bool AutomationModel::isApprovedInWorkbook(const Workflow& workflow) const {
    if (pending_ && pending_->stored.source == Source::workbook && pending_->stored.id == workflow.id) return pending_->trusted;
    const auto s = session();
    return WorkflowTrust::isTrusted(workflow, s ? &s->workbook() : nullptr);
}

std::vector<bool> AutomationModel::libraryApprovals() const {
    std::set<std::string> approved;
    for (const auto& record : WorkflowTrust::records()) approved.insert(record.hash);
    std::vector<bool> out;
    out.reserve(libraryFlows.size());
    for (const auto& w : libraryFlows) {
        if (pending_ && pending_->stored.source == Source::library && pending_->stored.id == w.id) {
            out.push_back(pending_->trusted);
            continue;
        }
        const auto digest = WorkflowTrust::hash(w);
        out.push_back(digest && approved.contains(*digest));
    }
    return out;
}

std::optional<DA::WorkflowItem> AutomationModel::selectedItem() const {
    const Workflow* w = workflow();
    if (!w || !selectedPath) return std::nullopt;
    return WorkflowEditing::item(*w, *selectedPath);
}

std::int64_t AutomationModel::errorCount() const {
    return std::count_if(diagnostics.begin(), diagnostics.end(), [](const auto& d) { return d.severity == DA::WorkflowDiagnostic::Severity::error; });
}

std::int64_t AutomationModel::warningCount() const {
    return static_cast<std::int64_t>(diagnostics.size()) - errorCount();
}

std::optional<std::vector<IndexPath>> AutomationModel::stepsChangedSince(std::uint64_t serial) const {
    if (serial < layoutSerial_ || serial > editSerial_) return std::nullopt;
    std::vector<IndexPath> out;
    for (auto it = stepEdits_.rbegin(); it != stepEdits_.rend() && it->first > serial; ++it) out.push_back(it->second);
    return out;
}

void AutomationModel::noteSteps(std::vector<IndexPath> paths) {
    ++editSerial_;
    for (auto& path : paths) stepEdits_.emplace_back(editSerial_, std::move(path));
    // A view this far behind builds itself again.
    constexpr std::size_t kept = 1024;
    while (stepEdits_.size() > kept) {
        layoutSerial_ = stepEdits_.front().first;
        stepEdits_.pop_front();
    }
}

void AutomationModel::noteLayout() {
    ++listSerial_;
    layoutSerial_ = ++editSerial_;
    stepEdits_.clear();
}

std::vector<DA::WorkflowDiagnostic> AutomationModel::diagnosticsAt(const IndexPath& path) const {
    std::vector<DA::WorkflowDiagnostic> out;
    for (const auto& d : diagnostics)
        if (d.path && *d.path == path) out.push_back(d);
    return out;
}

void AutomationModel::reload() {
    flushEdits();
    stored_.reset();  // the lists are read again: what was stored may have changed meanwhile
    if (const auto s = session()) workbookFlows = WorkflowStore::load(s->workbook());
    libraryFlows = WorkflowStore::library();
    refreshHistory();
    noteLayout();
    emit();
}

void AutomationModel::refreshLibrary() {
    flushEdits();
    auto now = WorkflowStore::library();
    const auto same = [](const Workflow& a, const Workflow& b) { return a.id == b.id && a.toJSON() == b.toJSON(); };
    if (std::equal(now.begin(), now.end(), libraryFlows.begin(), libraryFlows.end(), same)) return;
    libraryFlows = std::move(now);
    stored_.reset();
    noteLayout();
    emit();
}

void AutomationModel::refreshHistory() { history = DA::WorkflowHistory::recent(200, selectedID); }

void AutomationModel::select(const Platform::Uuid& id, Source source) {
    const auto& list = flows(source);
    const auto it = std::find_if(list.begin(), list.end(), [&](const Workflow& w) { return w.id == id; });
    if (it == list.end()) return;
    if (pending_ && (pending_->stored.id != id || pending_->stored.source != source)) flushEdits();
    noteLayout();
    selectedID = id;
    selectedSource = source;
    selectedPath.reset();
    refreshHistory();
    const auto& steps = it->steps;
    const bool opens = std::any_of(steps.begin(), steps.end(), [](const auto& i) {
        return i.step.kind() == StepKind::openWorkbook || i.step.kind() == StepKind::newWorkbook;
    });
    if (opens) runsOnOpenWorkbook = false;
    else if (!steps.empty() && DA::needsWorkbook(steps.front().step.kind())) runsOnOpenWorkbook = true;
    else runsOnOpenWorkbook = source == Source::workbook;
    revalidate();
}

void AutomationModel::selectStep(std::optional<IndexPath> path) {
    if (selectedPath == path) return;
    selectedPath = std::move(path);
    emit();
}

void AutomationModel::setTab(Tab t) {
    // The History tab shows what the history file holds when it is shown: other processes add runs too.
    if (tab == t && t != Tab::history) return;
    tab = t;
    if (t == Tab::history) refreshHistory();
    emit();
}

void AutomationModel::setRunsOnOpenWorkbook(bool on) {
    runsOnOpenWorkbook = on;
    revalidate();
}

void AutomationModel::revalidate() {
    validateSelected();
    emit();
}

void AutomationModel::validateSelected() {
    const Workflow* w = workflow();
    if (!w) {
        diagnostics.clear();
        return;
    }
    const auto values = parameterValues.contains(w->id) ? parameterValues.at(w->id) : Values{};
    const DA::StandardWorkflowHost host(baseDirectory, {}, {}, true);
    diagnostics = DA::WorkflowValidator::validate(*w, values, host, runsOnOpenWorkbook, false);
}

void AutomationModel::show(std::string text, bool error) {
    notice = std::move(text);
    noticeIsError = error;
    emit();
}

// ---- storing ----

bool AutomationModel::store(Workflow workflow, bool approved) {
    if (selectedSource == Source::template_) return false;
    // A library file that cannot be written is said so, but the list keeps the new version (and its
    // approval), so that the user can save it again or export it elsewhere; the file on disk stays the
    // old one. A workbook attachment that cannot be written leaves the list as the workbook holds it.
    std::optional<std::string> digest;
    try {
        if (selectedSource == Source::library) {
            try {
                WorkflowStore::saveToLibrary(workflow);
            } catch (const std::exception& e) {
                show(AT("The workflow could not be saved: %@", {std::string(e.what())}), true);
            }
        } else if (const auto s = session()) {
            // One encoding serves the attachment and the approval: the digest is of the very bytes stored.
            auto encoded = texts_.encode(workflow);
            WorkflowStore::saveCompact(workflow.id, encoded.text, s->workbook());
            digest = std::move(encoded.digest);
        }
    } catch (const std::exception& e) {
        show(AT("The workflow could not be saved: %@", {std::string(e.what())}), true);
        return false;
    }
    const auto s = session();
    if (approved)
        WorkflowTrust::approve(workflow, selectedSource == Source::workbook && s ? &s->workbook() : nullptr,
                               digest ? digest : texts_.digest(workflow));
    auto& list = selectedSource == Source::library ? libraryFlows : workbookFlows;
    const auto it = std::find_if(list.begin(), list.end(), [&](const Workflow& w) { return w.id == workflow.id; });
    if (it != list.end()) *it = std::move(workflow);
    else list.push_back(std::move(workflow));
    noteLayout();
    if (selectedSource == Source::workbook)
        if (s) s->onChange()();
    return true;
}

Workflow* AutomationModel::editableWorkflow() {
    if (!isEditable() || !selectedID) return nullptr;
    auto& list = selectedSource == Source::library ? libraryFlows : workbookFlows;
    const auto it = std::find_if(list.begin(), list.end(), [&](const Workflow& w) { return w.id == *selectedID; });
    return it == list.end() ? nullptr : &*it;
}

void AutomationModel::beginEdit(const Workflow& current) {
    if (pending_ && pending_->stored.id == current.id && pending_->stored.source == selectedSource) return;
    flushEdits();  // an edit of another workflow is written first
    // The stored form is known from the last write of this workflow; else the unedited workflow is encoded.
    if (!stored_ || stored_->id != current.id || stored_->source != selectedSource) {
        StoredForm form{current.id, selectedSource, {}, std::nullopt};
        try {
            auto encoded = texts_.encode(current);
            form.text = std::move(encoded.text);
            form.digest = std::move(encoded.digest);
        } catch (const std::exception&) {  // a version that cannot be encoded has no approval to move
        }
        stored_ = std::move(form);
    }
    const auto s = session();
    const bool trusted = WorkflowTrust::isTrusted(current, s ? &s->workbook() : nullptr, stored_->digest);
    pending_ = PendingStore{*stored_, trusted};
}

void AutomationModel::endEdit() {
    validateSelected();
    emit();
    scheduleFlush();
}

void AutomationModel::scheduleFlush() {
    if (!pending_ || flushPosted_) return;
    if (!env_.main && !session()) return flushEdits();  // no main queue to wait for
    flushPosted_ = true;
    std::weak_ptr<AutomationModel> weak = weak_from_this();
    mainExecutor()([weak] {
        if (const auto m = weak.lock()) {
            m->flushPosted_ = false;
            m->flushEdits();
        }
    });
}

void AutomationModel::flushEdits() {
    if (!pending_) return;
    const PendingStore pending = std::move(*pending_);
    pending_.reset();
    const StoredForm& before = pending.stored;
    auto& list = before.source == Source::library ? libraryFlows : workbookFlows;
    const auto it = std::find_if(list.begin(), list.end(), [&](const Workflow& w) { return w.id == before.id; });
    if (it == list.end()) return;
    const auto s = session();
    // One encoding serves the attachment, the approval and the next edit's record of what is stored.
    StoredForm after{before.id, before.source, {}, std::nullopt};
    std::optional<std::string> unwritten;  // why the library file could not be written
    try {
        auto encoded = texts_.encode(*it);
        if (before.source == Source::library) {
            // The edit stays in the list (and its approval moves) when the library cannot be written:
            // the user sees the notice and can save it again or elsewhere.
            try {
                WorkflowStore::saveToLibrary(*it);
            } catch (const std::exception& e) {
                unwritten = e.what();
            }
        } else if (s) {
            WorkflowStore::saveCompact(it->id, encoded.text, s->workbook());
        }
        after.text = std::move(encoded.text);
        after.digest = std::move(encoded.digest);
    } catch (const std::exception& e) {
        // A workflow that cannot be encoded or attached goes back to what the store holds, so what the
        // pane shows is what a reopened window finds, and no approval moves.
        if (!before.text.empty()) {
            try {
                *it = Workflow::decode(before.text);
            } catch (const std::exception&) {
            }
        }
        const bool shown = selectedID == before.id && selectedSource == before.source;
        if (shown) noteLayout();
        if (shown && selectedPath && !WorkflowEditing::item(*it, *selectedPath)) selectedPath.reset();
        show(AT("The workflow could not be saved: %@", {std::string(e.what())}), true);
        if (shown) revalidate();
        return;
    }
    if (pending.trusted) {
        WorkflowTrust::revoke(before.digest);
        WorkflowTrust::approve(*it, before.source == Source::workbook && s ? &s->workbook() : nullptr, after.digest);
    }
    // Grants belong to one exact content: an edit withdraws those given to any other content of this
    // workflow (a location chosen in a field's file panel was granted to the content written now).
    if (!grants_.empty()) {
        const std::string prefix = grantKey(before.id, std::string()), kept = grantKey(before.id, after.digest);
        std::erase_if(grants_, [&](const auto& entry) { return entry.first.starts_with(prefix) && entry.first != kept; });
    }
    stored_ = std::move(after);
    if (unwritten) show(AT("The workflow could not be saved: %@", {*unwritten}), true);
    if (before.source == Source::workbook && s) s->onChange()();
}

void AutomationModel::applyEdit(const std::function<std::optional<IndexPath>(Workflow&)>& change, bool moveSelection, bool inPlace) {
    const Workflow* current = workflow();
    if (!isEditable() || !current) return;
    Workflow copy = *current;
    const auto path = change(copy);
    if (moveSelection && path) selectedPath = path;
    if (copy == *current) {
        emit();
        return;
    }
    // The canvas's header shows the summary and what the workflow asks for: a change to either lays the
    // canvas out again, as a change to its steps' places does.
    const bool header = copy.summary != current->summary || copy.parameters != current->parameters;
    auto changed = inPlace && !header ? WorkflowEditing::changedInPlace(*current, copy) : std::nullopt;
    if (copy.name != current->name) ++listSerial_;
    beginEdit(*current);
    *editableWorkflow() = std::move(copy);
    if (changed) noteSteps(std::move(*changed));
    else noteLayout();
    endEdit();
}

void AutomationModel::edit(const std::function<void(Workflow&)>& change) {
    applyEdit([&](Workflow& w) -> std::optional<IndexPath> {
        change(w);
        return std::nullopt;
    }, false, true);
}

const Workflow* AutomationModel::newWorkflow(Source target, const Workflow* from) {
    flushEdits();  // a copy's approval follows its origin's, as stored
    if (target == Source::template_) target = Source::library;
    const std::optional<Workflow> source = from ? std::optional<Workflow>(*from) : std::nullopt;
    const std::string base = source ? AT("%@ copy", {source->name}) : AT("New workflow");
    const auto& list = flows(target);
    const auto taken = [&](const std::string& name) {
        return std::any_of(list.begin(), list.end(), [&](const Workflow& w) { return w.name == name; });
    };
    std::string name = base;
    for (int n = 2; taken(name); ++n) name = base + " " + std::to_string(n);
    Workflow made;
    if (source) {
        made = source->duplicated(name);
    } else {
        made.name = name;
    }
    const bool approved = !source || std::find(templates_.begin(), templates_.end(), *source) != templates_.end() ||
                          WorkflowTrust::isTrusted(*source);
    selectedSource = target;
    selectedID = made.id;
    selectedPath.reset();
    if (!store(made, approved)) return nullptr;
    select(made.id, target);
    return workflow();
}

void AutomationModel::duplicateSelected(std::optional<Source> into) {
    flushEdits();
    const Workflow* w = workflow();
    if (!w) return;
    const Workflow copy = *w;
    Source target = into.value_or(selectedSource);
    if (target == Source::template_) target = Source::library;
    newWorkflow(target, &copy);
}

void AutomationModel::deleteSelected() {
    const Workflow* w = workflow();
    if (!isEditable() || !w) return;
    const Workflow gone = *w;
    // A waiting edit of the workflow deleted is dropped; one of another workflow is written.
    if (pending_ && pending_->stored.id == gone.id && pending_->stored.source == selectedSource) pending_.reset();
    flushEdits();
    if (stored_ && stored_->id == gone.id) stored_.reset();
    if (selectedSource == Source::library) {
        std::erase_if(libraryFlows, [&](const Workflow& x) { return x.id == gone.id; });
        WorkflowStore::removeFromLibrary(gone.id);
    } else {
        std::erase_if(workbookFlows, [&](const Workflow& x) { return x.id == gone.id; });
        if (const auto s = session()) {
            WorkflowStore::remove(gone.id, s->workbook());
            s->onChange()();
        }
    }
    WorkflowTrust::revoke(gone);
    grants_.erase(grantKey(gone));
    noteLayout();
    selectedID.reset();
    const auto& list = flows(selectedSource);
    if (!list.empty()) select(list.front().id, selectedSource);
    else if (!templates_.empty()) select(templates_.front().id, Source::template_);
    else emit();
}

void AutomationModel::importWorkflow(const std::filesystem::path& file) {
    try {
        const auto bytes = WorkflowStore::readFileData(file);
        const Workflow imported = WorkflowStore::decodeFile(bytes, file.filename().string()).duplicated();
        WorkflowStore::saveToLibrary(imported);
        flushEdits();
        stored_.reset();
        libraryFlows = WorkflowStore::library();
        select(imported.id, Source::library);
    } catch (const std::exception& e) {
        show(e.what(), true);
    }
}

void AutomationModel::exportSelected(const std::filesystem::path& file) {
    const Workflow* w = workflow();
    if (!w) return;
    try {
        WorkflowStore::exportFile(*w, file);
    } catch (const std::exception& e) {
        show(e.what(), true);
    }
}

// ---- step edits ----

void AutomationModel::addStep(StepKind kind, std::optional<IndexPath> inside) {
    applyEdit([&](Workflow& w) -> std::optional<IndexPath> {
        if (inside)
            if (const auto list = WorkflowEditing::items(w, *inside); list && !inside->empty()) {
                IndexPath at = *inside;
                at.push_back(static_cast<std::int64_t>(list->size()));
                return WorkflowEditing::insert(DA::WorkflowStep::make(kind), w, at);
            }
        return WorkflowEditing::add(kind, w, selectedPath);
    }, true, false);
}

void AutomationModel::removeStep(const IndexPath& at) {
    applyEdit([&](Workflow& w) -> std::optional<IndexPath> {
        WorkflowEditing::remove(w, at);
        return std::nullopt;
    }, false, false);
    const Workflow* w = workflow();
    if (selectedPath == at || (selectedPath && (!w || !WorkflowEditing::item(*w, *selectedPath)))) {
        selectedPath.reset();
        emit();
    }
}

void AutomationModel::duplicateStep(const IndexPath& at) {
    applyEdit([&](Workflow& w) { return WorkflowEditing::duplicate(w, at); }, true, false);
}

void AutomationModel::moveStep(const IndexPath& at, std::int64_t by) {
    applyEdit([&](Workflow& w) { return WorkflowEditing::move(w, at, by); }, true, false);
}

void AutomationModel::dropStep(const Platform::Uuid& id, const IndexPath& before) {
    applyEdit([&](Workflow& w) { return WorkflowEditing::move(id, w, before); }, true, false);
}

void AutomationModel::setField(const DA::StepField& field, const DA::FieldValue& value, const IndexPath& at) {
    if (const double* number = std::get_if<double>(&value); number && !std::isfinite(*number)) {
        show(AT("“%@” needs a finite number.", {AT(field.label)}), true);
        return;
    }
    // One step changes: it is replaced in place, without copying the workflow.
    Workflow* current = editableWorkflow();
    if (!current) return;
    const auto* item = WorkflowEditing::itemAt(*current, at);
    if (!item) {
        emit();
        return;
    }
    std::optional<DA::WorkflowStep> changed;
    try {
        changed = DA::setting(item->step, field, value);
    } catch (const std::exception&) {
        // A value the step refuses leaves the workflow as it was. A number field refuses only a text that
        // reads as a number a document cannot hold, such as "inf".
        if (field.kind == DA::StepField::Kind::number) {
            show(AT("“%@” needs a finite number.", {AT(field.label)}), true);
            return;
        }
    }
    if (!changed || *changed == item->step) {
        emit();
        return;
    }
    beginEdit(*current);
    WorkflowEditing::update(std::move(*changed), *current, at);
    noteSteps({at});
    endEdit();
}

// ---- the store of models ----

AutomationStore& AutomationStore::shared() {
    static AutomationStore store;
    return store;
}

std::shared_ptr<AutomationModel> AutomationStore::model(const std::shared_ptr<DiduzUI::WorkbookSession>& session) {
    std::erase_if(models_, [](const auto& e) { return e.second.session.expired(); });
    const auto it = models_.find(session.get());
    if (it != models_.end()) return it->second.model;
    auto model = AutomationModel::make(session, environment);
    models_[session.get()] = Entry{session, model};
    return model;
}

}  // namespace FeatureAutomation
