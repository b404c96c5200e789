#pragma once

// The opening description of the workbook that a run shows its model: structure, the user's active sheet
// and selection, a few sample rows of the first sheets and, on request, audit findings, gathered through
// read-only commands and fitted into a character budget, wrapped as untrusted tool data.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DiduzAgent/Events/RunRecords.hpp"
#include "DiduzCommands/Core/CommandExecutor.hpp"
#include "HalyxAgents/Safety/UntrustedEnvelope.hpp"

namespace DiduzAgent {

struct ContextBudgetSpec {
    std::int64_t maxCharacters = 6000;
    std::int64_t sampleRows = 4;
    std::int64_t maxColumns = 12;
    std::int64_t maxSampledSheets = 3;
    std::int64_t maxCellCharacters = 60;
    bool includeAuditFindings = false;

    // Raises each count to its minimum (200, 0, 1, 0, 8).
    static ContextBudgetSpec make(std::int64_t maxCharacters, std::int64_t sampleRows, std::int64_t maxColumns,
                                  std::int64_t maxSampledSheets, std::int64_t maxCellCharacters, bool includeAuditFindings);
    static ContextBudgetSpec structureOnly();
    friend bool operator==(const ContextBudgetSpec&, const ContextBudgetSpec&) = default;
};
Json toJSON(const ContextBudgetSpec& s);
ContextBudgetSpec decodeContextBudgetSpec(const Json& j);

struct AgentWorkspace {
    std::optional<DiduzCommands::WorkbookID> workbook;
    std::optional<std::string> activeSheet;
    std::optional<std::string> selection;
    friend bool operator==(const AgentWorkspace&, const AgentWorkspace&) = default;
};

// What the user is looking at; the application reports its frontmost window.
class AgentWorkspaceProvider {
  public:
    virtual ~AgentWorkspaceProvider() = default;
    virtual std::optional<AgentWorkspace> workspace() = 0;
};

class NoWorkspaceProvider final : public AgentWorkspaceProvider {
  public:
    std::optional<AgentWorkspace> workspace() override { return std::nullopt; }
};

class FixedWorkspaceProvider final : public AgentWorkspaceProvider {
  public:
    explicit FixedWorkspaceProvider(AgentWorkspace value) : value_(std::move(value)) {}
    std::optional<AgentWorkspace> workspace() override { return value_; }

  private:
    AgentWorkspace value_;
};

struct WorkspaceContextBuilder {
    struct ReadItem {
        std::string sheet;
        std::string range;
        std::int64_t cells = 0;
        friend bool operator==(const ReadItem&, const ReadItem&) = default;
    };
    struct Built {
        ContextReport report;
        std::optional<std::int64_t> errorsAtStart;
        std::optional<std::int64_t> revision;
        std::vector<ReadItem> readItems;
    };

    DiduzCommands::DiduzCommandExecutorPtr executor;
    DiduzCommands::CommandActor actor;
    DiduzCommands::WorkbookID workbook;
    ContextBudgetSpec spec;

    // Never fails: a read that fails is left out with what depends on it.
    Built build(const std::optional<AgentWorkspace>& workspace, const HalyxAgents::UntrustedEnvelope& envelope) const;
    static std::string columnType(const std::vector<DiduzCommands::JSONValue>& values,
                                  const std::vector<DiduzCommands::JSONValue>& formulas,
                                  const std::vector<DiduzCommands::JSONValue>& display);
};

}  // namespace DiduzAgent
