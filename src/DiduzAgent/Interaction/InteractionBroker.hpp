#pragma once

// Where a run waits for its user. The engine hands an approval request, a disclosure proposal or a
// question to the run's interaction handler and blocks until the answer comes. The broker parks each
// request until the user answers it by id, the waiting work is cancelled, or the run is closed; a closure
// handler answers through given functions (by default it refuses everything).
//
// Waiting holds no lock: the broker's one lock guards its three maps and the closed flag only for short
// updates, and every waiter is resumed exactly once, outside the lock.

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "DiduzAgent/Interaction/Interaction.hpp"
#include "Platform/Dispatch/Cancellation.hpp"

namespace DiduzAgent {

// The token of the waiting work: cancelling it answers the request with its refusal.
class AgentInteractionHandler {
  public:
    virtual ~AgentInteractionHandler() = default;
    virtual AgentApprovalDecision decide(const AgentApprovalRequest& request, const Platform::CancellationToken& token) = 0;
    virtual bool approveDisclosure(const DisclosureProposal& proposal, const Platform::CancellationToken& token) = 0;
    virtual std::optional<std::string> answer(const AgentQuestion& question, const Platform::CancellationToken& token) = 0;
};

namespace Detail {
// A one-shot hand-over from whoever answers to the blocked requester; the first value wins.
template <class T>
class Waiter {
  public:
    void resume(T value) {
        {
            std::lock_guard guard(lock_);
            if (value_) return;
            value_ = std::move(value);
        }
        ready_.notify_all();
    }
    T wait() {
        std::unique_lock guard(lock_);
        ready_.wait(guard, [&] { return value_.has_value(); });
        return *value_;
    }

  private:
    std::mutex lock_;
    std::condition_variable ready_;
    std::optional<T> value_;
};
}  // namespace Detail

class PendingInteractionBroker final : public AgentInteractionHandler {
  public:
    AgentApprovalDecision decide(const AgentApprovalRequest& request, const Platform::CancellationToken& token) override;
    bool approveDisclosure(const DisclosureProposal& proposal, const Platform::CancellationToken& token) override;
    std::optional<std::string> answer(const AgentQuestion& question, const Platform::CancellationToken& token) override;

    // Sorted by id (plain text order); disclosures by turn.
    std::vector<AgentApprovalRequest> pendingApprovals() const;
    std::vector<DisclosureProposal> pendingDisclosures() const;
    std::vector<AgentQuestion> pendingQuestions() const;

    // True when a pending request with that id was answered.
    bool resolveApproval(const std::string& id, const AgentApprovalDecision& decision);
    bool resolveDisclosure(const Platform::Uuid& id, bool approved);
    bool resolveQuestion(const std::string& id, const std::optional<std::string>& answer);
    // Answers everything pending with its refusal and refuses every later request.
    void close();
    bool isClosed() const;

    // The refusals of closing and cancelling.
    static AgentApprovalDecision stoppedDecision() { return AgentApprovalDecision::reject("The run was stopped."); }

  private:
    template <class Key, class Record, class Value>
    using Table = std::map<Key, std::pair<Record, std::shared_ptr<Detail::Waiter<Value>>>>;

    template <class Key, class Record, class Value>
    Value park(Table<Key, Record, Value>& table, const Key& key, const Record& record, Value refusal,
               const Platform::CancellationToken& token);
    template <class Key, class Record, class Value>
    bool settle(Table<Key, Record, Value>& table, const Key& key, Value value);

    mutable std::mutex lock_;
    Table<std::string, AgentApprovalRequest, AgentApprovalDecision> approvals_;
    Table<Platform::Uuid, DisclosureProposal, bool> disclosures_;
    Table<std::string, AgentQuestion, std::optional<std::string>> questions_;
    bool closed_ = false;
};

class ClosureInteractionHandler final : public AgentInteractionHandler {
  public:
    using Approval = std::function<AgentApprovalDecision(const AgentApprovalRequest&)>;
    using Disclosure = std::function<bool(const DisclosureProposal&)>;
    using Question = std::function<std::optional<std::string>(const AgentQuestion&)>;

    // Missing functions refuse: an approval with "Approvals are not available in this context.", a
    // disclosure with false, a question without an answer.
    explicit ClosureInteractionHandler(Approval approval = {}, Disclosure disclosure = {}, Question question = {});
    static std::shared_ptr<AgentInteractionHandler> denyAll();

    AgentApprovalDecision decide(const AgentApprovalRequest& request, const Platform::CancellationToken&) override;
    bool approveDisclosure(const DisclosureProposal& proposal, const Platform::CancellationToken&) override;
    std::optional<std::string> answer(const AgentQuestion& question, const Platform::CancellationToken&) override;

  private:
    Approval approval_;
    Disclosure disclosure_;
    Question question_;
};

}  // namespace DiduzAgent
