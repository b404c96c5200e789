#pragma once

// What the model manager's tabs show and allow, derived from the model, so the widgets stay thin: the
// buttons of an installed model's card with their enabled states, the uninstall confirmation's texts,
// the buttons of a download card per state, the benchmark run card's controls and elapsed time, and a
// hub result's inspection, verdict and added card (looked up by the result's repository). Texts are
// looked up through AIModelsLocalization. Main thread (they read the model).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "AIModelsUI/ModelManagerModel.hpp"

namespace AIModelsUI {

// ---- Installed ----
struct InstalledCardState {
    std::string id;
    bool loaded = false;
    bool isDefault = false;
    std::optional<ModelActivity> activity;
    std::string loadTitle;  // "Unload" when loaded, else "Load"
    bool loadEnabled = false;
    std::string useTitle;  // "Used in Zelk AI" / "Use in Zelk AI"
    bool useEnabled = false;
    bool verifyEnabled = false;
    bool repairEnabled = false;
    bool uninstallEnabled = false;
    std::optional<std::string> activityLabel;  // the spinner's text while an activity is recorded
    std::optional<double> progress;            // the loading strip's fraction in [0, 1]
    std::optional<LoadRefusal> refusal;        // this model's refusal; hides the notice
    std::optional<ModelNotice> notice;
    friend bool operator==(const InstalledCardState&, const InstalledCardState&) = default;
};
InstalledCardState installedCard(const ModelManagerModel& model, const LocalModelRuntime::ModelRegistryEntry& entry);

struct Confirmation {
    std::string title, message, confirm, cancel;
    std::string subject;  // the display name of the model it is about
};
Confirmation uninstallConfirmation(const std::string& name);

// "Helper: …" text of the runtime card.
std::string runnerText(const std::optional<LocalModelRuntime::LocalAIService::Snapshot>& snapshot);

// ---- Catalogue ----
struct Fact {
    std::string label, value;
    friend bool operator==(const Fact&, const Fact&) = default;
};
// "Free disk space" (when known) and "Installed models", file style.
std::vector<Fact> diskSummary(const ModelManagerModel& model);

// The card's action element: the first matching row decides.
struct CatalogueAction {
    enum class Kind { installed, download, pauseOrCancel, resumeOrCancel, retry };
    Kind kind = Kind::download;
    std::string downloadTitle;     // "Download %@" with the card's size
    bool downloadEnabled = false;  // false for an unsupported model
    bool showsProgress = false;    // a status neither completed nor cancelled
    std::optional<std::string> error;  // the last failed download request
    friend bool operator==(const CatalogueAction&, const CatalogueAction&) = default;
};
CatalogueAction catalogueAction(const ModelManagerModel& model, const LocalModelRuntime::ModelRegistryEntry& entry);

// ---- Downloads ----
enum class DownloadAction { pause, resume, retry, cancel, verify, repair, downloadAgain };
struct DownloadButton {
    DownloadAction action;
    std::string title;
    bool enabled = true;
    friend bool operator==(const DownloadButton&, const DownloadButton&) = default;
};
// The downloads the Downloads tab shows, in the view model's order: a completed download whose model
// has since been uninstalled is left out, as its card would call it installed.
std::vector<LocalModelRuntime::DownloadStatus> shownDownloads(const ModelManagerModel& model);
// The card's buttons in order for the status's state.
std::vector<DownloadButton> downloadButtons(const ModelManagerModel& model, const LocalModelRuntime::DownloadStatus& status);
// The badge text key of a state ("Queued", ..., "Installed", "Failed").
std::string downloadStateTitle(const LocalModelRuntime::DownloadStatus::State& state);
// The card's percent in [0, 100]; nothing without a total.
std::optional<int> downloadPercent(const LocalModelRuntime::DownloadStatus& status);

// ---- Benchmarks ----
struct BenchmarkControls {
    bool pickerEnabled = true;
    bool runShown = true;  // else "Stop" and the running line
    bool runEnabled = false;
    std::optional<std::int64_t> elapsedSeconds;  // while running, in [0, 2^31 − 1]
    friend bool operator==(const BenchmarkControls&, const BenchmarkControls&) = default;
};
// `selected`: the picker's model id (empty: none).
BenchmarkControls benchmarkControls(const ModelManagerModel& model, const std::string& selected,
                                    std::chrono::system_clock::time_point now);

// ---- Hub ----
struct HubResultState {
    std::string repo;
    bool inspecting = false;
    const LocalModelRuntime::HubRepositoryInspection* inspection = nullptr;
    const LocalModelRuntime::HubCompatibility* compatibility = nullptr;
    std::optional<std::string> error;
    std::optional<std::string> addedID;  // "Show in Catalogue" once added
    bool canInspect = false;
    bool canAdd = false;  // inspected, supported, not added yet
};
HubResultState hubResult(const ModelManagerModel& model, const LocalModelRuntime::HubSearchResult& result);
// "Show in Catalogue": the Experimental category, the search holding the card's id, the Catalogue tab.
void showInCatalogue(ModelManagerModel& model, const std::string& cardID);

}  // namespace AIModelsUI
