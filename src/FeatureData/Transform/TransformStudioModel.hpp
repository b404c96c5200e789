#pragma once

// The model behind the Transform Studio pane of one window: the workbook's transform pipelines, the
// selected pipeline and step, the draft of that step, the last validation, the SQL up to the selected
// step and of the whole pipeline, the preview grid, and the pane's messages and small dialogs. One per
// data workspace (`of`); main thread only; `changed` fires after each change.
//
// Every change of a pipeline is written through to the workbook at once and revalidates it. A
// revalidation raises the generation: queued work of an older generation is skipped when its turn comes,
// the running one is interrupted through its own work item, and results of older generations are
// dropped. Form edits revalidate 0.28 s after the last change.
//
// Outside reads. A file source belongs to the workbook and would read any file the user can read, so it
// is loaded only once the workbook's linked data is approved (the pipeline files are part of that
// approval) or when the user picked the file in this session; until then the pipeline is validated
// without loading and its source is badged as needing approval. A sheet range is copied on the main
// thread, within the engine's cell budget, before the work is queued: no job waits for the main thread.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "DiduzData/Transform/TransformPipeline.hpp"
#include "FeatureData/Core/DataWorkspace.hpp"
#include "FeatureData/Core/DatasetGridModel.hpp"
#include "FeatureData/Transform/StepDraft.hpp"
#include "Platform/Dispatch/Timer.hpp"

namespace FeatureData {

struct StepBadge {
    enum class Kind { unchecked, ok, error, blocked, needsApproval };
    Kind kind = Kind::unchecked;
    std::int64_t columns = 0;
    std::string message;
    static StepBadge unchecked() { return {}; }
    static StepBadge ok(std::int64_t n) { return {Kind::ok, n, {}}; }
    static StepBadge error(std::string m) { return {Kind::error, 0, std::move(m)}; }
    static StepBadge blocked() { return {Kind::blocked, 0, {}}; }
    static StepBadge needsApproval() { return {Kind::needsApproval, 0, "Waiting for approval to read this file."}; }
    friend bool operator==(const StepBadge&, const StepBadge&) = default;
};

struct SourceDescription {
    std::string title, detail, icon;
};

namespace StepSummary {
std::string detail(const DiduzData::Transform::TransformStep& step);
std::string condition(const DiduzData::FilterCondition& c);
}  // namespace StepSummary

class TransformStudioModel : public std::enable_shared_from_this<TransformStudioModel> {
  public:
    using Pipeline = DiduzData::Transform::TransformPipeline;
    static constexpr std::chrono::milliseconds editDelay{280};

    static std::shared_ptr<TransformStudioModel> of(DiduzUI::WorkbookSession& session);
    explicit TransformStudioModel(std::shared_ptr<DataWorkspace> workspace);
    ~TransformStudioModel();

    DiduzUI::Signal<> changed;
    void notify() { changed.emit(); }
    const std::shared_ptr<DataWorkspace>& workspace() const { return ws_; }
    const std::shared_ptr<DatasetGridModel>& preview() const { return preview_; }

    // ---- state ----
    std::vector<Pipeline> pipelines;
    std::optional<Platform::Uuid> selectedID;
    std::optional<std::int64_t> selectedStep;
    std::vector<DiduzData::Transform::StepDiagnostic> diagnostics;
    std::optional<std::string> sourceError;
    std::optional<std::string> stepSQL, fullSQL;
    bool validating = false;
    bool sourceNeedsApproval = false;
    std::optional<StepDraft> draft;
    std::optional<std::string> draftError;
    bool showSQL = false;
    std::optional<std::string> error, notice;
    bool savingDataset = false;
    std::string saveName;
    bool renaming = false;
    std::string renameText;

    const Pipeline* current() const;

    // ---- pipelines and steps ----
    void loadIfNeeded();
    void select(const Platform::Uuid& pipeline);
    void selectStep(std::optional<std::int64_t> step);
    void adopt(const Pipeline& pipeline, std::optional<std::int64_t> step);
    void newPipeline(const std::string& dataset);
    void newPipelineFromSelection();
    // The file was chosen by the user in this session's panel: it counts as approved.
    void newPipelineFromFile(const std::filesystem::path& url);
    std::string uniquePipelineName(const std::string& base) const;
    void setSource(const std::string& dataset);
    void setSourceFromSelection();
    void setSourceFromFile(const std::filesystem::path& url);
    void addStep(StepKind kind);
    void removeStep(std::int64_t index);
    void moveSteps(std::int64_t from, std::int64_t destination);
    void update(const StepDraft& draft);
    void commitRename();
    void deleteCurrent();
    // Approves the workbook's linked data (its datasets and its pipeline files), then loads the source.
    void approveLinkedData();

    // ---- validation ----
    void revalidate(bool reloadSource, std::chrono::milliseconds delay);
    // No validation is pending or running and the preview shows its first rows (or nothing, or its error).
    bool isSettled() const;
    bool isValid() const;
    std::optional<std::string> previewProblem() const;
    std::vector<DiduzData::ColumnInfo> inputSchema(std::int64_t step) const;
    std::optional<std::vector<DiduzData::ColumnInfo>> outputSchema(std::optional<std::int64_t> step) const;
    std::int64_t generation() const { return generation_; }
    // Runs the main queue until settled or the timeout passed (tests, automation).
    bool waitUntilSettled(std::chrono::milliseconds timeout);

    // ---- badges and descriptions ----
    StepBadge badge(std::int64_t step) const;
    StepBadge sourceBadge() const;
    SourceDescription sourceDescription(const DiduzData::Transform::TransformSource& source) const;

    // ---- outputs ----
    void beginSaveDataset();
    void commitSaveDataset();
    void insertIntoSheet(bool newSheet);
    void exportTo(const std::filesystem::path& url, DiduzData::ExportFormat format);

    // Whether the pipeline may read its file now.
    bool mayRead(const Pipeline& pipeline) const;

  private:
    void store(const Pipeline& pipeline);
    void syncDraft();
    std::optional<DiduzData::Transform::TransformSource> selectionSource();
    void replaceSource(DiduzData::Transform::TransformSource source);
    struct Outcome {
        std::vector<DiduzData::Transform::StepDiagnostic> diagnostics;
        std::optional<std::string> stepSQL, fullSQL;
        bool reloaded = false;
    };
    void startValidation(std::int64_t generation);
    void finishValidation(std::int64_t generation, Result<Outcome> outcome);
    void showPreview(bool force);
    void notePipelineFiles();
    Pipeline* mutableCurrent();

    std::shared_ptr<DataWorkspace> ws_;
    std::shared_ptr<DatasetGridModel> preview_;
    bool loaded_ = false;
    std::optional<std::string> shownSQL_;
    std::int64_t generation_ = 0;
    bool pending_ = false;
    bool reloadWanted_ = false;
    std::int64_t runningGeneration_ = -1;
    std::optional<Platform::Uuid> item_;
    std::shared_ptr<std::atomic<std::int64_t>> liveGeneration_ = std::make_shared<std::atomic<std::int64_t>>(0);
    std::set<std::string> chosenFiles_;
    std::set<std::string> loadedSources_;
    DiduzUI::Subscription watchPreview_;
    Platform::Timer delay_;
};

}  // namespace FeatureData
