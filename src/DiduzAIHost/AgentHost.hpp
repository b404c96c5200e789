#pragma once

// The one place through which the application starts workbook agent runs: from the AI sidebar (origin
// interface), a one-shot question (intent) or the automation API (api). The host owns the engine and the
// run manager (which keeps 50 finished runs), records every change an agent applies in the command
// centre's change history under the run's actor (kind agent, id "run-" + the first 8 characters of the run
// id in lower case), keeps a register of the last 200 runs it started, and announces each started run to
// its listeners.
//
// Locks: the register's one mutex guards the runs, their order and the listeners; it is never held while a
// listener is called or while the manager is asked. Each run's recorder is a thread that follows the run's
// timeline until it ends; the host's destructor stops the recorders and joins them.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DiduzAgent/Run/RunManager.hpp"
#include "DiduzHost/CommandCenter.hpp"

namespace DiduzAIHost {

class AgentHost {
  public:
    enum class Origin { interface, api, intent };
    static constexpr std::size_t registerCapacity = 200;
    static constexpr std::int64_t retention = 50;

    struct RunInfo {
        Platform::Uuid id;
        DiduzCommands::WorkbookID workbook;
        Origin origin = Origin::interface;
        std::optional<std::string> owner;       // API runs: the starting token's id
        std::optional<std::string> clientName;  // API runs: that token's client name
        std::string goal;
        std::chrono::system_clock::time_point startedAt;
        friend bool operator==(const RunInfo&, const RunInfo&) = default;
    };
    using Listener = std::function<void(const RunInfo&)>;

    // An announcement subscription; destroying it unsubscribes.
    class Subscription {
      public:
        Subscription() = default;
        Subscription(Subscription&&) noexcept = default;
        Subscription& operator=(Subscription&&) noexcept = default;
        ~Subscription() { reset(); }
        void reset();

      private:
        friend class AgentHost;
        std::function<void()> cancel_;
    };

    AgentHost(std::shared_ptr<DiduzAI::GenerationService> generation, std::shared_ptr<DiduzHost::CommandCenter> center);
    ~AgentHost();
    AgentHost(const AgentHost&) = delete;
    AgentHost& operator=(const AgentHost&) = delete;

    // Asked before every start, new or resumed alike, with the request and the checkpoint to resume; it
    // throws to refuse the run (the application's daily cloud budget). Set once, before runs start.
    using Admission = std::function<void(const DiduzAgent::AgentRunRequest&, const std::optional<DiduzAgent::AgentRunCheckpoint>&)>;
    void setAdmission(Admission admission) { admission_ = std::move(admission); }

    // Starts (or resumes) a run through the manager and returns its first snapshot. Throws what the
    // admission or the manager throws (AIBudgetRefusal, AgentRefusal among others); a refused run is
    // neither registered, recorded nor announced.
    DiduzAgent::AgentRunSnapshot start(const DiduzAgent::AgentRunRequest& request, Origin origin,
                                       std::optional<std::string> owner = std::nullopt,
                                       std::optional<std::string> clientName = std::nullopt,
                                       const std::optional<DiduzAgent::AgentRunCheckpoint>& resume = std::nullopt,
                                       DiduzAgent::ResumePolicy policy = DiduzAgent::ResumePolicy::strict);
    std::optional<RunInfo> info(const Platform::Uuid& id) const;
    std::vector<RunInfo> runs() const;
    std::vector<RunInfo> runs(const DiduzCommands::WorkbookID& workbook) const;
    // Calls the listener with every run started from now on (on the starting thread, outside the lock).
    [[nodiscard]] Subscription announcements(Listener listener);

    // "run-" + the first 8 characters of the run id in lower case, as actor of kind agent.
    static DiduzCommands::CommandActor actor(const Platform::Uuid& run);

    const std::shared_ptr<DiduzHost::CommandCenter>& center() const { return center_; }
    const DiduzAgent::DiduzAgentEnginePtr& engine() const { return engine_; }
    const std::shared_ptr<DiduzAgent::AgentRunManager>& manager() const { return manager_; }

  private:
    void add(const RunInfo& info);

    std::shared_ptr<DiduzHost::CommandCenter> center_;
    Admission admission_;
    DiduzAgent::DiduzAgentEnginePtr engine_;
    std::shared_ptr<DiduzAgent::AgentRunManager> manager_;

    mutable std::mutex lock_;
    std::map<Platform::Uuid, RunInfo> infos_;
    std::vector<Platform::Uuid> order_;
    std::map<std::uint64_t, Listener> listeners_;
    std::uint64_t nextListener_ = 1;

    Platform::CancellationToken stop_;  // cancelled by the destructor: the recorders stop waiting
    struct Recorder {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex recordersLock_;
    std::vector<Recorder> recorders_;
};

std::string_view rawValue(AgentHost::Origin origin);
std::optional<AgentHost::Origin> originFromRaw(std::string_view text);

}  // namespace DiduzAIHost
