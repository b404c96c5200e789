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
    const auto s = session();
    return WorkflowTrust::isTrusted(*w, s ? &s->workbook() : nullptr, texts_.digest(*w));
}

std::vector<bool> AutomationModel::libraryApprovals() const {
    std::set<std::string> approved;
    for (const auto& record : WorkflowTrust::records()) approved.insert(record.hash);
    std::vector<bool> out;
    out.reserve(libraryFlows.size());
    for (const auto& w : libraryFlows) {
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

std::vector<DA::WorkflowDiagnostic> AutomationModel::diagnosticsAt(const IndexPath& path) const {
    std::vector<DA::WorkflowDiagnostic> out;
    for (const auto& d : diagnostics)
        if (d.path && *d.path == path) out.push_back(d);
    return out;
}

void AutomationModel::reload() {
    if (const auto s = session()) workbookFlows = WorkflowStore::load(s->workbook());
    libraryFlows = WorkflowStore::library();
    history = DA::WorkflowHistory::recent(200);
    emit();
}

void AutomationModel::select(const Platform::Uuid& id, Source source) {
    const auto& list = flows(source);
    const auto it = std::find_if(list.begin(), list.end(), [&](const Workflow& w) { return w.id == id; });
    if (it == list.end()) return;
    selectedID = id;
    selectedSource = source;
    selectedPath.reset();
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
    if (tab == t) return;
    tab = t;
    emit();
}

void AutomationModel::setRunsOnOpenWorkbook(bool on) {
    runsOnOpenWorkbook = on;
    revalidate();
}

void AutomationModel::revalidate() {
    const Workflow* w = workflow();
    if (!w) {
        diagnostics.clear();
        emit();
        return;
    }
    const auto values = parameterValues.contains(w->id) ? parameterValues.at(w->id) : Values{};
    const DA::StandardWorkflowHost host(baseDirectory, {}, {}, true);
    diagnostics = DA::WorkflowValidator::validate(*w, values, host, runsOnOpenWorkbook, false);
    emit();
}

void AutomationModel::show(std::string text, bool error) {
    notice = std::move(text);
    noticeIsError = error;
    emit();
}

// ---- storing ----

bool AutomationModel::store(Workflow workflow, const std::optional<Replaced>& replacing, bool approved) {
    if (selectedSource == Source::template_) return false;
    // The write comes first: a failed write leaves the list as the store holds it and moves no approval,
    // so what the pane shows is what a reopened window finds.
    std::optional<std::string> digest;
    try {
        if (selectedSource == Source::library) {
            WorkflowStore::saveToLibrary(workflow);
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
    if (approved) {
        if (replacing) WorkflowTrust::revoke(replacing->digest);
        WorkflowTrust::approve(workflow, selectedSource == Source::workbook && s ? &s->workbook() : nullptr,
                               digest ? digest : texts_.digest(workflow));
    }
    // Grants belong to one exact content: an edit withdraws those given to the old one.
    if (replacing && !grants_.empty()) grants_.erase(grantKey(workflow.id, replacing->digest));
    auto& list = selectedSource == Source::library ? libraryFlows : workbookFlows;
    const auto it = std::find_if(list.begin(), list.end(), [&](const Workflow& w) { return w.id == workflow.id; });
    if (it != list.end()) *it = std::move(workflow);
    else list.push_back(std::move(workflow));
    if (selectedSource == Source::workbook)
        if (s) s->onChange()();
    return true;
}

void AutomationModel::applyEdit(const std::function<std::optional<IndexPath>(Workflow&)>& change, bool moveSelection) {
    const Workflow* current = workflow();
    if (!isEditable() || !current) return;
    Workflow copy = *current;
    const auto path = change(copy);
    if (!(copy == *current)) {
        // The version replaced, digested once for the approval check, the revocation and the grants.
        const Replaced replaced{texts_.digest(*current)};
        const auto s = session();
        const bool trusted = WorkflowTrust::isTrusted(*current, s ? &s->workbook() : nullptr, replaced.digest);
        if (store(std::move(copy), replaced, trusted)) revalidate();
    }
    if (moveSelection && path) selectedPath = path;
    emit();
}

void AutomationModel::edit(const std::function<void(Workflow&)>& change) {
    applyEdit([&](Workflow& w) -> std::optional<IndexPath> {
        change(w);
        return std::nullopt;
    }, false);
}

const Workflow* AutomationModel::newWorkflow(Source target, const Workflow* from) {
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
    if (!store(made, std::nullopt, approved)) return nullptr;
    select(made.id, target);
    return workflow();
}

void AutomationModel::duplicateSelected(std::optional<Source> into) {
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
    }, true);
}

void AutomationModel::removeStep(const IndexPath& at) {
    applyEdit([&](Workflow& w) -> std::optional<IndexPath> {
        WorkflowEditing::remove(w, at);
        return std::nullopt;
    }, false);
    const Workflow* w = workflow();
    if (selectedPath == at || (selectedPath && (!w || !WorkflowEditing::item(*w, *selectedPath)))) {
        selectedPath.reset();
        emit();
    }
}

void AutomationModel::duplicateStep(const IndexPath& at) {
    applyEdit([&](Workflow& w) { return WorkflowEditing::duplicate(w, at); }, true);
}

void AutomationModel::moveStep(const IndexPath& at, std::int64_t by) {
    applyEdit([&](Workflow& w) { return WorkflowEditing::move(w, at, by); }, true);
}

void AutomationModel::dropStep(const Platform::Uuid& id, const IndexPath& before) {
    applyEdit([&](Workflow& w) { return WorkflowEditing::move(id, w, before); }, true);
}

void AutomationModel::setField(const DA::StepField& field, const DA::FieldValue& value, const IndexPath& at) {
    if (const double* number = std::get_if<double>(&value); number && !std::isfinite(*number)) {
        show(AT("“%@” needs a finite number.", {AT(field.label)}), true);
        return;
    }
    applyEdit([&](Workflow& w) -> std::optional<IndexPath> {
        const auto item = WorkflowEditing::item(w, at);
        if (!item) return std::nullopt;
        try {
            WorkflowEditing::update(DA::setting(item->step, field, value), w, at);
        } catch (const std::exception&) {
            // A value the step refuses leaves the workflow as it was.
        }
        return std::nullopt;
    }, false);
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
