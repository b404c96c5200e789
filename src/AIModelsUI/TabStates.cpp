/*
 * Turns the model manager's current values into plain structs, strings and lists that widgets can
 * draw without deciding anything themselves. The functions keep nothing between calls, so a result
 * describes the moment it was made and has to be asked for again after the model changes. The
 * button and action functions share one pattern: they look an id up in the model's maps, treat a
 * missing entry as nothing to show, and derive the enabled flags from that. Only showInCatalogue
 * writes to the model.
 */
#include "AIModelsUI/TabStates.hpp"

#include "AIModelsUI/Format.hpp"
#include "AIModelsUI/Localization.hpp"

namespace AIModelsUI {

using namespace LocalModelRuntime;

InstalledCardState installedCard(const ModelManagerModel& model, const ModelRegistryEntry& entry) {
    InstalledCardState s;
    s.id = entry.card.id;
    s.loaded = model.loadedModelID() == s.id;
    s.isDefault = model.isDefault(s.id);
    if (const auto it = model.activity.get().find(s.id); it != model.activity.get().end()) s.activity = it->second;
    const bool busy = s.activity.has_value();
    s.loadTitle = T(s.loaded ? "Unload" : "Load");
    // Unloading needs only that the model has no activity. Loading also needs a compatibility
    // class other than unsupported and no benchmark running for any model, so during a benchmark a
    // loaded model can still be unloaded while the others cannot be loaded.
    s.loadEnabled = s.loaded ? !busy
                             : !busy && entry.compatibility.compatibility != CompatibilityReport::Class::unsupported &&
                                   !model.benchmarkRunning.get();
    s.useTitle = T(s.isDefault ? "Used in Zelk AI" : "Use in Zelk AI");
    // A loaded model whose chat template is missing or does not parse cannot hold a conversation: it
    // is not offered to the assistant.
    const auto& snapshot = model.snapshot.get();
    // The template is known only through the snapshot's loaded model. A model that is not loaded,
    // or a missing snapshot, leaves this false, so such a model can still be chosen for the
    // assistant.
    const bool cannotChat =
        s.loaded && snapshot && snapshot->loadedModel && !snapshot->loadedModel->hasChatTemplate;
    s.useEnabled = !s.isDefault && !cannotChat;
    s.verifyEnabled = !busy;
    // Repair also requires the model to be unloaded, unlike verify and uninstall, which ask only
    // that no activity is recorded.
    s.repairEnabled = !busy && !s.loaded;
    s.uninstallEnabled = !busy;
    if (busy) {
        s.activityLabel = T(s.activity->labelKey());
        // Only loading has a progress value. A loading activity without a fraction yet reads 0, so
        // the strip is present but empty, while other activities leave progress unset.
        if (s.activity->kind == ModelActivity::Kind::loading) s.progress = AIFormat::clampFraction(s.activity->fraction.value_or(0));
    }
    // The model holds one refusal at a time, so its id decides whether it belongs to this card.
    // When it does, the notice is not even looked up.
    if (const auto& r = model.loadRefusal.get(); r && r->id == s.id) s.refusal = r;
    else if (const auto it = model.notices.get().find(s.id); it != model.notices.get().end()) s.notice = it->second;
    return s;
}

Confirmation uninstallConfirmation(const std::string& name) {
    return {T("Uninstall this model?"),
            T("Its files are deleted from this computer. It can be downloaded again from the catalogue."),
            T("Uninstall"), T("Cancel"), name};
}

std::string runnerText(const std::optional<LocalAIService::Snapshot>& snapshot) {
    const std::string notRunning = T("Not running (starts when a model is loaded)");
    // A snapshot that has not arrived reads the same as a helper that is not running.
    if (!snapshot) return notRunning;
    const auto& r = snapshot->runner;
    switch (r.kind) {
        case RunnerState::Kind::notRunning: return notRunning;
        case RunnerState::Kind::starting: return T("Starting");
        case RunnerState::Kind::ready: return T("Running");
        case RunnerState::Kind::crashed: return T("Stopped unexpectedly: %@", {r.reason});
        // This reason is shown as it stands, whereas a crash reason is placed inside a translated
        // sentence.
        case RunnerState::Kind::unavailable: return r.reason;
    }
    return notRunning;
}

std::vector<Fact> diskSummary(const ModelManagerModel& model) {
    std::vector<Fact> out;
    // The optional is tested, not the number, so a known 0 bytes still gets a row and only an
    // unknown figure leaves it out.
    if (const auto free = model.freeDiskBytes.get()) out.push_back({T("Free disk space"), AIFormat::disk(*free)});
    out.push_back({T("Installed models"), AIFormat::disk(model.installedBytes.get())});
    return out;
}

CatalogueAction catalogueAction(const ModelManagerModel& model, const ModelRegistryEntry& entry) {
    using Kind = DownloadStatus::State::Kind;
    CatalogueAction a;
    a.downloadTitle = T("Download %@", {AIFormat::disk(entry.card.totalBytes)});
    a.downloadEnabled = entry.compatibility.compatibility != CompatibilityReport::Class::unsupported;
    if (const auto it = model.downloadErrors.get().find(entry.card.id); it != model.downloadErrors.get().end()) a.error = it->second;
    const auto status = model.downloadStatus(entry.card.id);
    // A paused or failed download keeps its progress on show, since it still has a status that is
    // neither completed nor cancelled.
    a.showsProgress = status && status->state.kind != Kind::completed && status->state.kind != Kind::cancelled;
    // The order matters: being installed wins over any status left behind by the download. A
    // completed or cancelled status of a model that is not installed reaches the last branch and
    // offers the download again.
    if (entry.isInstalled()) a.kind = CatalogueAction::Kind::installed;
    else if (!status) a.kind = CatalogueAction::Kind::download;
    else if (status->state.isActive()) a.kind = CatalogueAction::Kind::pauseOrCancel;
    else if (status->state.kind == Kind::paused) a.kind = CatalogueAction::Kind::resumeOrCancel;
    else if (status->state.kind == Kind::failed) a.kind = CatalogueAction::Kind::retry;
    else a.kind = CatalogueAction::Kind::download;
    return a;
}

std::vector<DownloadStatus> shownDownloads(const ModelManagerModel& model) {
    std::vector<DownloadStatus> out;
    for (const auto& d : model.downloads.get()) {
        if (d.state.kind == DownloadStatus::State::Kind::completed) {
            const auto* entry = model.entry(d.id);
            // The entry may be missing altogether, so it is tested before it is asked whether it
            // is installed.
            if (!entry || !entry->isInstalled()) continue;
        }
        out.push_back(d);
    }
    return out;
}

std::vector<DownloadButton> downloadButtons(const ModelManagerModel& model, const DownloadStatus& status) {
    using Kind = DownloadStatus::State::Kind;
    const auto button = [](DownloadAction a, const char* key, bool enabled = true) { return DownloadButton{a, T(key), enabled}; };
    switch (status.state.kind) {
        case Kind::queued:
        case Kind::downloading:
        case Kind::verifying:
        case Kind::installing: return {button(DownloadAction::pause, "Pause"), button(DownloadAction::cancel, "Cancel")};
        case Kind::paused: return {button(DownloadAction::resume, "Resume"), button(DownloadAction::cancel, "Cancel")};
        case Kind::failed: return {button(DownloadAction::retry, "Retry"), button(DownloadAction::cancel, "Cancel")};
        case Kind::completed: {
            // Verify and repair are disabled together while this model is busy. They are the only
            // buttons here that can come out disabled.
            const bool idle = !model.isBusy(status.id);
            return {button(DownloadAction::verify, "Verify", idle), button(DownloadAction::repair, "Repair", idle)};
        }
        case Kind::cancelled:
            // Downloading again needs a registry entry, so a cancelled download whose id is
            // unknown to the model gets no buttons.
            if (model.entry(status.id)) return {button(DownloadAction::downloadAgain, "Download Again")};
            return {};
    }
    return {};
}

std::string downloadStateTitle(const DownloadStatus::State& state) {
    // The array is indexed by the number of the kind, so the titles must stand in the order in
    // which Kind declares its values, and a new kind needs its title here too.
    static constexpr const char* titles[] = {"Queued",    "Downloading", "Paused",    "Verifying",
                                             "Installing", "Installed",  "Cancelled", "Failed"};
    return T(titles[static_cast<int>(state.kind)]);
}

std::optional<int> downloadPercent(const DownloadStatus& status) {
    // A total of zero or less is treated as unknown, which also keeps the division below from
    // dividing by zero. With 50 of 200 bytes done, 0.25 goes to AIFormat::percent.
    if (status.bytesTotal < 1) return std::nullopt;
    return AIFormat::percent(static_cast<double>(status.bytesDone) / static_cast<double>(status.bytesTotal));
}

BenchmarkControls benchmarkControls(const ModelManagerModel& model, const std::string& selected,
                                    std::chrono::system_clock::time_point now) {
    BenchmarkControls c;
    const bool running = model.benchmarkRunning.get().has_value();
    c.pickerEnabled = !running;
    c.runShown = !running;
    // Any model's activity holds a new run back (the model refuses one then too).
    c.runEnabled = !running && !selected.empty() && model.activity.get().empty();
    // A run without a recorded start leaves the elapsed time unset. A start at 12:00:00 and a now
    // of 12:00:05 give 5.
    if (running && model.benchmarkStartedAt.get()) {
        // A clock moved back reads 0 s, one moved far ahead stops at 2^31 − 1 s.
        const std::chrono::duration<double> elapsed = now - *model.benchmarkStartedAt.get();
        c.elapsedSeconds = AIFormat::clampSeconds(elapsed.count());
    }
    return c;
}

HubResultState hubResult(const ModelManagerModel& model, const HubSearchResult& result) {
    HubResultState s;
    s.repo = result.repo;
    s.inspecting = model.hubInspecting.get().contains(s.repo);
    // The inspection and the verdict are pointers into the model's maps, not copies, so the
    // returned state must not be kept across a change that removes or replaces these entries. The
    // error and the added id are copied.
    if (const auto it = model.hubInspections.get().find(s.repo); it != model.hubInspections.get().end()) s.inspection = &it->second;
    if (const auto it = model.hubCompatibility.get().find(s.repo); it != model.hubCompatibility.get().end()) s.compatibility = &it->second;
    if (const auto it = model.hubInspectErrors.get().find(s.repo); it != model.hubInspectErrors.get().end()) s.error = it->second;
    if (const auto it = model.hubAdded.get().find(s.repo); it != model.hubAdded.get().end()) s.addedID = it->second;
    s.canInspect = !s.inspecting;
    // Adding needs both the inspection and the verdict, and the pointer is tested before supported
    // is read. A recorded added id turns the button off for good as long as the model keeps it.
    s.canAdd = s.inspection && s.compatibility && s.compatibility->supported && !s.addedID;
    return s;
}

void showInCatalogue(ModelManagerModel& model, const std::string& cardID) {
    // Both filters are set before the tab, so they already hold their values when the tab changes.
    model.category.set(ModelCategory::experimental);
    model.catalogueSearch.set(cardID);
    model.tab.set(ModelManagerTab::catalogue);
}

}  // namespace AIModelsUI
