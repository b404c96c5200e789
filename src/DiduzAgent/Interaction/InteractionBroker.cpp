/*
 * Blocks a run's thread on a request until someone else supplies the answer. The three request
 * methods go through park, which stores a copy of the request with a waiter and then sleeps on it;
 * the resolve methods and cancellation go through settle, which removes the entry and wakes the
 * waiter. Removal under the lock decides who answers, so a late or second answer finds nothing.
 * close empties the three maps in one step and sends out the refusals itself. The closure handler
 * parks nothing and calls the given functions directly.
 */
#include "DiduzAgent/Interaction/InteractionBroker.hpp"

#include <algorithm>

namespace DiduzAgent {

template <class Key, class Record, class Value>
Value PendingInteractionBroker::park(Table<Key, Record, Value>& table, const Key& key, const Record& record,
                                     Value refusal, const Platform::CancellationToken& token) {
    auto waiter = std::make_shared<Detail::Waiter<Value>>();
    bool refuse = false;
    {
        // The test and the insertion share one lock, so close cannot slip between them: an entry
        // is either stored before close drains the maps or refused because closed_ is set. Without
        // the duplicate test, emplace would leave the old entry in place and this caller would
        // wait on a waiter nobody can reach.
        std::lock_guard guard(lock_);
        // A request whose id is already pending is refused at once, so the pending one keeps its waiter.
        if (closed_ || token.isCancelled() || table.contains(key)) refuse = true;
        else table.emplace(key, std::make_pair(record, waiter));
    }
    if (refuse) return refusal;
    // Registered after the entry is stored: a cancellation at any moment either finds the entry here or
    // runs at once inside onCancel.
    auto onCancel = token.onCancel([this, &table, key, refusal] { settle(table, key, refusal); });
    // An answer that came between the insertion and this line is already stored in the waiter, so
    // the wait returns at once.
    return waiter->wait();
}

// Returns false when the id is unknown, already answered or cancelled. Of two racing answers, the
// one that erases the entry delivers its value.
template <class Key, class Record, class Value>
bool PendingInteractionBroker::settle(Table<Key, Record, Value>& table, const Key& key, Value value) {
    std::shared_ptr<Detail::Waiter<Value>> waiter;
    {
        std::lock_guard guard(lock_);
        auto it = table.find(key);
        if (it == table.end()) return false;
        // The shared pointer is copied before the erase, which destroys the map's own reference;
        // the waiter must still exist when it is resumed after the lock is released.
        waiter = it->second.second;
        table.erase(it);
    }
    waiter->resume(std::move(value));
    return true;
}

AgentApprovalDecision PendingInteractionBroker::decide(const AgentApprovalRequest& request,
                                                       const Platform::CancellationToken& token) {
    return park(approvals_, request.id, request, stoppedDecision(), token);
}

bool PendingInteractionBroker::approveDisclosure(const DisclosureProposal& proposal,
                                                 const Platform::CancellationToken& token) {
    return park(disclosures_, proposal.id(), proposal, false, token);
}

std::optional<std::string> PendingInteractionBroker::answer(const AgentQuestion& question,
                                                            const Platform::CancellationToken& token) {
    // The refusal is spelled as a typed optional because park deduces Value from the table and
    // from this argument; a bare std::nullopt would have a different type and the deduction would
    // fail.
    return park(questions_, question.id, question, std::optional<std::string>(), token);
}

std::vector<AgentApprovalRequest> PendingInteractionBroker::pendingApprovals() const {
    std::lock_guard guard(lock_);
    std::vector<AgentApprovalRequest> out;
    for (const auto& [id, entry] : approvals_) out.push_back(entry.first);  // the map is in id order
    return out;
}

std::vector<DisclosureProposal> PendingInteractionBroker::pendingDisclosures() const {
    std::vector<DisclosureProposal> out;
    {
        std::lock_guard guard(lock_);
        for (const auto& [id, entry] : disclosures_) out.push_back(entry.first);
    }
    // Works on the copies, after the lock is released. The sort is stable, so disclosures of the
    // same turn keep the map's id order: turns 3, 1, 1 come out as 1, 1, 3.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.turn < b.turn; });
    return out;
}

std::vector<AgentQuestion> PendingInteractionBroker::pendingQuestions() const {
    std::lock_guard guard(lock_);
    std::vector<AgentQuestion> out;
    for (const auto& [id, entry] : questions_) out.push_back(entry.first);
    return out;
}

bool PendingInteractionBroker::resolveApproval(const std::string& id, const AgentApprovalDecision& decision) {
    return settle(approvals_, id, decision);
}

bool PendingInteractionBroker::resolveDisclosure(const Platform::Uuid& id, bool approved) {
    return settle(disclosures_, id, approved);
}

bool PendingInteractionBroker::resolveQuestion(const std::string& id, const std::optional<std::string>& answer) {
    return settle(questions_, id, answer);
}

void PendingInteractionBroker::close() {
    // The entries move into local maps under the lock and are answered after it. A resolve call
    // that arrives meanwhile finds empty maps and returns false, and a second close has nothing
    // left to resume.
    decltype(approvals_) approvals;
    decltype(disclosures_) disclosures;
    decltype(questions_) questions;
    {
        std::lock_guard guard(lock_);
        closed_ = true;
        approvals.swap(approvals_);
        disclosures.swap(disclosures_);
        questions.swap(questions_);
    }
    for (auto& [id, entry] : approvals) entry.second->resume(stoppedDecision());
    for (auto& [id, entry] : disclosures) entry.second->resume(false);
    for (auto& [id, entry] : questions) entry.second->resume(std::nullopt);
}

bool PendingInteractionBroker::isClosed() const {
    std::lock_guard guard(lock_);
    return closed_;
}

ClosureInteractionHandler::ClosureInteractionHandler(Approval approval, Disclosure disclosure, Question question)
    : approval_(std::move(approval)), disclosure_(std::move(disclosure)), question_(std::move(question)) {}

std::shared_ptr<AgentInteractionHandler> ClosureInteractionHandler::denyAll() {
    // One instance serves all callers. It has no functions set and its methods change no state, so
    // sharing it between runs mixes nothing up.
    static const auto handler = std::make_shared<ClosureInteractionHandler>();
    return handler;
}

AgentApprovalDecision ClosureInteractionHandler::decide(const AgentApprovalRequest& request,
                                                        const Platform::CancellationToken&) {
    // Runs on the requester's own thread; the answer is simply the function's return value.
    if (approval_) return approval_(request);
    return AgentApprovalDecision::reject("Approvals are not available in this context.");
}

bool ClosureInteractionHandler::approveDisclosure(const DisclosureProposal& proposal, const Platform::CancellationToken&) {
    return disclosure_ ? disclosure_(proposal) : false;
}

std::optional<std::string> ClosureInteractionHandler::answer(const AgentQuestion& question,
                                                             const Platform::CancellationToken&) {
    if (question_) return question_(question);
    return std::nullopt;
}

}  // namespace DiduzAgent
