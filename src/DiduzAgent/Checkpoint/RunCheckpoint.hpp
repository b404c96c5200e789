#pragma once

// The resumable state of one agent run: identity, goal, model, autonomy level, workbook and revisions,
// plan, changes, the approval it waits on, grants, loaded tools, budget use, model requests and the lead
// agent's loop state with its tool outputs redacted or dropped. Saved as one owner-only JSON file per run
// (compact, keys sorted at every depth, ISO 8601 dates), written atomically into an owner-only folder.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "DiduzAgent/Events/RunRecords.hpp"
#include "DiduzAgent/Interaction/Interaction.hpp"
#include "HalyxAgents/Model/AgentCheckpoint.hpp"
#include "HalyxAgents/Model/AgentPlan.hpp"
#include "HalyxCore/Domain/ProviderKind.hpp"

namespace DiduzAgent {

struct CheckpointSettings {
    std::filesystem::path directory;
    bool persistToolOutputs = true;
    friend bool operator==(const CheckpointSettings&, const CheckpointSettings&) = default;
};

enum class ResumePolicy { strict, reinspect };

struct StaleCheckpoint {
    struct WorkbookNotOpen {
        std::string workbook;
        friend bool operator==(const WorkbookNotOpen&, const WorkbookNotOpen&) = default;
    };
    struct RevisionChanged {
        std::int64_t then = 0, now = 0;
        friend bool operator==(RevisionChanged, RevisionChanged) = default;
    };
    struct ToolOutputsNotPersisted { friend bool operator==(ToolOutputsNotPersisted, ToolOutputsNotPersisted) = default; };
    std::variant<WorkbookNotOpen, RevisionChanged, ToolOutputsNotPersisted> value;
    std::string message() const;
    friend bool operator==(const StaleCheckpoint&, const StaleCheckpoint&) = default;
};

struct AgentRunCheckpoint {
    static constexpr std::int64_t currentVersion = 1;
    static constexpr std::string_view droppedOutput = "[tool output not persisted]";

    std::int64_t version = currentVersion;
    Platform::Uuid runID;
    Date savedAt;
    std::string goal;
    HalyxCore::ModelRef model;
    std::string autonomyLevel;
    DiduzCommands::WorkbookID workbook;
    std::int64_t revision = 0;
    std::int64_t revisionAtStart = 0;
    std::optional<std::int64_t> errorsAtStart;
    std::optional<HalyxAgents::AgentPlan> plan;
    std::vector<RunChange> changes;
    std::optional<AgentApprovalRequest> pendingApproval;
    std::vector<std::string> grants;
    std::vector<std::string> loadedTools;
    BudgetSnapshot budgets;
    std::vector<ModelRequestRecord> requests;
    std::int64_t injectionFlags = 0;
    bool toolOutputsPersisted = true;
    bool isComplete = false;
    std::optional<HalyxAgents::AgentCheckpoint> loop;

    // The file bytes. Throws Platform::JsonDecodeError for a value that cannot be written.
    std::string encoded() const;
    // Throws Platform::JsonDecodeError for text that is no checkpoint, and DiduzCommandError (unsupported)
    // for one of a newer version.
    static AgentRunCheckpoint decode(std::string_view bytes);
    // <folder>/<run id in lower case>.agent-checkpoint.json
    static std::filesystem::path fileURL(const std::filesystem::path& folder, const Platform::Uuid& runID);
    // Throws Platform::FileSystemError for a file that cannot be read, and what decode throws.
    static AgentRunCheckpoint load(const std::filesystem::path& folder, const Platform::Uuid& runID);
    // Creates the folder (owner only) when missing and writes the file atomically (owner only); returns its
    // path. Throws the file system's error; a failed save leaves an earlier file as it was.
    std::filesystem::path save(const std::filesystem::path& folder) const;
    class Redactions;
    // The loop state without images, with tool outputs redacted (kept) or replaced by the placeholder.
    // With `redactions`, a result already redacted at its position is not redacted again.
    static HalyxAgents::AgentCheckpoint sanitised(HalyxAgents::AgentCheckpoint loop, bool keepToolOutputs,
                                                  Redactions* redactions = nullptr);

    friend bool operator==(const AgentRunCheckpoint&, const AgentRunCheckpoint&) = default;
};

// The redacted tool results of one conversation by position, for a run that saves its checkpoint at every
// step: each result is redacted once, not once per step. Safe from any thread.
class AgentRunCheckpoint::Redactions {
  public:
    std::string redacted(std::size_t position, const std::string& text);

  private:
    std::mutex lock_;
    std::vector<std::pair<std::string, std::string>> byPosition_;  // (result, its redaction)
};

}  // namespace DiduzAgent
