#pragma once

// The one place through which callers that know a run only by its id (the application's agent host, the
// automation API) start, follow, answer, cancel, await and undo runs. Each run is held with the broker of
// its pending interactions; finished runs beyond the retention are forgotten when a run starts.
//
// The manager's own table is behind one lock held only to read or change the table: starting a run,
// waiting for a report and undoing happen outside it.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "DiduzAgent/Run/Engine.hpp"

namespace DiduzAgent {

struct AgentRunSnapshot {
    struct PendingDisclosure {
        Platform::Uuid id;
        std::int64_t turn = 0;
        std::string destination;
        std::string sha256;
        std::int64_t workbookCharacters = 0;
        std::int64_t newWorkbookCharacters = 0;
        std::int64_t cellCount = 0;
        std::vector<DiduzAI::DataDisclosure::Item> items;
        friend bool operator==(const PendingDisclosure&, const PendingDisclosure&) = default;
    };
    Platform::Uuid id;
    std::string status;
    std::string statusDetail;
    std::string goal;
    DiduzCommands::WorkbookID workbook;
    Date startedAt;
    std::int64_t lastSequence = 0;
    BudgetSnapshot budget;
    std::int64_t changeCount = 0;
    std::vector<AgentApprovalRequest> pendingApprovals;
    std::vector<PendingDisclosure> pendingDisclosures;
    std::vector<AgentQuestion> pendingQuestions;
    std::optional<AgentRunReport> report;
    friend bool operator==(const AgentRunSnapshot&, const AgentRunSnapshot&) = default;
};
Json toJSON(const AgentRunSnapshot& s);
AgentRunSnapshot decodeRunSnapshot(const Json& j);

class AgentRunManager {
  public:
    AgentRunManager(DiduzAgentEnginePtr engine, std::int64_t retention);

    // Throws the engine's refusal; a resume while the held run of that id is still going is refused with a
    // conflict (two runs would write one workbook and one checkpoint file).
    AgentRunSnapshot start(const AgentRunRequest& request, const std::optional<AgentRunCheckpoint>& resume = std::nullopt,
                           ResumePolicy policy = ResumePolicy::strict);
    std::optional<AgentRunSnapshot> get(const Platform::Uuid& id) const;
    std::vector<AgentRunSnapshot> list() const;
    std::optional<std::vector<AgentTimelineEvent>> events(const Platform::Uuid& id, std::int64_t after) const;
    std::unique_ptr<TimelineStream> eventStream(const Platform::Uuid& id) const;
    bool approve(const Platform::Uuid& id, const std::string& approvalID, const AgentApprovalDecision& decision) const;
    std::optional<DisclosureProposal> disclosure(const Platform::Uuid& id, const Platform::Uuid& disclosureID) const;
    bool resolveDisclosure(const Platform::Uuid& id, const Platform::Uuid& disclosureID, bool approved) const;
    bool answer(const Platform::Uuid& id, const std::string& questionID, const std::optional<std::string>& text) const;
    bool cancel(const Platform::Uuid& id) const;
    std::optional<AgentRunReport> wait(const Platform::Uuid& id) const;
    // Throws the handle's UndoRunError, or not_found for a run not held.
    UndoRunResult undo(const Platform::Uuid& id) const;
    std::optional<AgentRunCheckpoint> checkpoint(const Platform::Uuid& id) const;
    AgentRunHandlePtr handle(const Platform::Uuid& id) const;

  private:
    struct Entry {
        AgentRunHandlePtr handle;
        std::shared_ptr<PendingInteractionBroker> broker;
        Date startedAt;
    };
    std::optional<Entry> entry(const Platform::Uuid& id) const;
    static AgentRunSnapshot snapshot(const Entry& e);
    void prune();

    DiduzAgentEnginePtr engine_;
    std::int64_t retention_;
    mutable std::mutex lock_;
    std::map<Platform::Uuid, Entry> runs_;
    std::vector<Platform::Uuid> order_;
};

}  // namespace DiduzAgent
