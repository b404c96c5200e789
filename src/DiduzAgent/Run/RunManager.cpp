// GCC 12 reports the moves of the JSON variants of the snapshots as possibly uninitialised; they are not.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "DiduzAgent/Run/RunManager.hpp"


#include "DiduzCommands/Core/DiduzCommandError.hpp"

namespace DiduzAgent {

namespace J = Platform::Json;
using namespace JsonForm;

namespace {

}  // namespace

// The key names written here are the ones decodeRunSnapshot reads back, so a key that is renamed
// or added has to change in both functions.
Json toJSON(const AgentRunSnapshot& s) {
    Json disclosures = Json::array();
    for (const auto& d : s.pendingDisclosures) {
        Json items = Json::array();
        for (const auto& i : d.items) items.push_back(ordered(DiduzAI::toJSON(i)));
        disclosures.push_back(Json{{"id", uuid(d.id)},
                                   {"turn", d.turn},
                                   {"destination", d.destination},
                                   {"sha256", d.sha256},
                                   {"workbookCharacters", d.workbookCharacters},
                                   {"newWorkbookCharacters", d.newWorkbookCharacters},
                                   {"cellCount", d.cellCount},
                                   {"items", items}});
    }
    Json out = Json::object();
    out["id"] = uuid(s.id);
    out["status"] = s.status;
    out["statusDetail"] = s.statusDetail;
    out["goal"] = s.goal;
    out["workbook"] = s.workbook.rawValue;
    out["startedAt"] = date(s.startedAt);
    out["lastSequence"] = s.lastSequence;
    out["budget"] = toJSON(s.budget);
    out["changeCount"] = s.changeCount;
    out["pendingApprovals"] = toJSONList(s.pendingApprovals);
    out["pendingDisclosures"] = disclosures;
    out["pendingQuestions"] = toJSONList(s.pendingQuestions);
    // The key is left out while the run has no report, and the decoder looks it up as optional. A
    // reader can therefore tell an unfinished run by the missing key.
    if (s.report) out["report"] = toJSON(*s.report);
    return out;
}

AgentRunSnapshot decodeRunSnapshot(const Json& j) {
    AgentRunSnapshot s;
    s.id = decodeUuid(J::member(j, "id"));
    s.status = text(j, "status");
    s.statusDetail = text(j, "statusDetail");
    s.goal = text(j, "goal");
    s.workbook = DiduzCommands::WorkbookID{text(j, "workbook")};
    s.startedAt = decodeDate(J::member(j, "startedAt"));
    s.lastSequence = integer(j, "lastSequence");
    s.budget = decodeBudgetSnapshot(J::member(j, "budget"));
    s.changeCount = integer(j, "changeCount");
    s.pendingApprovals = decodeList<AgentApprovalRequest>(J::member(j, "pendingApprovals"), decodeApprovalRequest);
    s.pendingDisclosures = decodeList<AgentRunSnapshot::PendingDisclosure>(J::member(j, "pendingDisclosures"), [](const Json& d) {
        AgentRunSnapshot::PendingDisclosure p;
        p.id = decodeUuid(J::member(d, "id"));
        p.turn = integer(d, "turn");
        p.destination = text(d, "destination");
        p.sha256 = text(d, "sha256");
        p.workbookCharacters = integer(d, "workbookCharacters");
        p.newWorkbookCharacters = integer(d, "newWorkbookCharacters");
        p.cellCount = integer(d, "cellCount");
        // Items went through ordered() on the way out, so they go through plain() here before the
        // item decoder sees them.
        for (const auto& i : J::member(d, "items")) p.items.push_back(DiduzAI::decodeDisclosureItem(plain(i)));
        return p;
    });
    s.pendingQuestions = decodeList<AgentQuestion>(J::member(j, "pendingQuestions"), decodeQuestion);
    if (const Json* r = J::optionalMember(j, "report")) s.report = decodeRunReport(*r);
    return s;
}

// A retention of 0 or -5 becomes 1. prune() casts the value to an unsigned size, where a negative
// number would turn into a huge one and nothing would ever be forgotten.
AgentRunManager::AgentRunManager(DiduzAgentEnginePtr engine, std::int64_t retention)
    : engine_(std::move(engine)), retention_(std::max<std::int64_t>(retention, 1)) {}

AgentRunSnapshot AgentRunManager::start(const AgentRunRequest& request, const std::optional<AgentRunCheckpoint>& resume,
                                        ResumePolicy policy) {
    if (resume) {
        // Refuses only while the held run has no report yet. An id that is not in the table, for
        // instance because prune() dropped it, goes straight on to the engine.
        if (auto held = entry(resume->runID); held && !held->handle->isFinished())
            throw DiduzCommands::DiduzCommandError(
                DiduzCommands::DiduzCommandError::Code::conflict,
                "The agent run " + JsonForm::lowerUuid(resume->runID) + " is still going. Stop it before resuming it.");
    }
    // Each start gets its own broker, shared by the engine, the table entry and the completion
    // hook below, so closing it touches no other run's questions.
    auto broker = std::make_shared<PendingInteractionBroker>();
    AgentRunHandlePtr handle = engine_->start(request, broker, resume, policy);
    // Taken from the clock after the engine has started the run, so a resumed run shows the time
    // of its resumption and not that of its first start.
    Entry e{handle, broker, std::chrono::system_clock::now()};
    {
        std::lock_guard guard(lock_);
        runs_[handle->id] = e;
        order_.push_back(handle->id);
    }
    // Approvals, disclosures and questions still open when the run ends are answered as stopped.
    handle->addCompletionHook([broker] { broker->close(); });
    // prune() takes lock_ itself and the mutex is not recursive, so this call must stay outside
    // the locked block above. The snapshot is built from the local entry and does not depend on
    // what is left in the table.
    prune();
    return snapshot(e);
}

// Collects the finished runs in the order they were started, then forgets the ones at the front.
// With a retention of 2 and A, B, C, D finished, the list is cut to 4 - 2 = 2 ids, so A and B go.
// Runs still going are neither counted nor dropped, however old they are.
void AgentRunManager::prune() {
    std::lock_guard guard(lock_);
    std::vector<Platform::Uuid> finished;
    for (const auto& id : order_) {
        auto it = runs_.find(id);
        // start() appends without looking for the id, so order_ can hold one twice. Counting it
        // once keeps a repeated id from using up two places of the retention.
        if (it != runs_.end() && it->second.handle->isFinished() &&
            std::find(finished.begin(), finished.end(), id) == finished.end())
            finished.push_back(id);
    }
    const auto keep = static_cast<std::size_t>(retention_);
    // Must come before the subtraction, which is unsigned and would wrap round when fewer runs
    // have finished than are kept.
    if (finished.size() <= keep) return;
    finished.resize(finished.size() - keep);
    for (const auto& id : finished) {
        runs_.erase(id);
        // Removes every occurrence of the id, so no repeated one stays behind without its table
        // entry.
        std::erase(order_, id);
    }
}

// Returns a copy of the entry. Its shared pointers keep the handle and broker alive after the lock
// is released, so callers can block or call into them even if prune() forgets the run meanwhile.
std::optional<AgentRunManager::Entry> AgentRunManager::entry(const Platform::Uuid& id) const {
    std::lock_guard guard(lock_);
    auto it = runs_.find(id);
    if (it == runs_.end()) return std::nullopt;
    return it->second;
}

// Reads the handle, hub, shared state and broker one after another, each on its own, so the fields
// need not all belong to one instant. The report is fetched first, and status and budget follow
// from that one copy, which keeps these three in agreement if the run ends halfway through.
AgentRunSnapshot AgentRunManager::snapshot(const Entry& e) {
    AgentRunSnapshot s;
    s.report = e.handle->finishedReport();
    // Without a report the status is running, even for a run that was cancelled a moment ago and
    // is still winding down.
    const DiduzAgentRunStatus status = s.report ? s.report->status : DiduzAgentRunStatus::running();
    s.status = status.code();
    s.statusDetail = status.label();
    s.id = e.handle->id;
    s.goal = e.handle->goal;
    s.workbook = e.handle->workbook;
    s.startedAt = e.startedAt;
    s.lastSequence = e.handle->hub->lastSequence();
    // A finished run's use is what it was when it ended; the live counters would go on adding the time
    // since then to its elapsed seconds.
    s.budget = s.report ? s.report->budgets : e.handle->shared->snapshot();
    // Only the size leaves the locked section, so the change list is not copied.
    s.changeCount = e.handle->shared->with([](const RunShared::State& st) { return static_cast<std::int64_t>(st.changes.size()); });
    s.pendingApprovals = e.broker->pendingApprovals();
    // The destination's own name is shown when it has one, otherwise the display name of its kind.
    for (const auto& p : e.broker->pendingDisclosures())
        s.pendingDisclosures.push_back({p.id(), p.turn,
                                        p.destinationName.empty() ? std::string(HalyxCore::displayName(p.disclosure.destination.kind))
                                                                  : p.destinationName,
                                        p.sha256, p.workbookCharacters, p.newWorkbookCharacters, p.disclosure.cellCount,
                                        p.disclosure.items});
    s.pendingQuestions = e.broker->pendingQuestions();
    return s;
}

std::optional<AgentRunSnapshot> AgentRunManager::get(const Platform::Uuid& id) const {
    if (auto e = entry(id)) return snapshot(*e);
    return std::nullopt;
}

// Copies the entries under the lock and builds the snapshots after it, so no handle or broker is
// called while the table is locked.
std::vector<AgentRunSnapshot> AgentRunManager::list() const {
    std::vector<Entry> entries;
    {
        std::lock_guard guard(lock_);
        for (const auto& id : order_)
            if (auto it = runs_.find(id); it != runs_.end()) entries.push_back(it->second);
    }
    std::vector<AgentRunSnapshot> out;
    for (const auto& e : entries) out.push_back(snapshot(e));
    return out;
}

// No value means the run is not held, which differs from an empty list for a held run without
// newer events.
std::optional<std::vector<AgentTimelineEvent>> AgentRunManager::events(const Platform::Uuid& id, std::int64_t after) const {
    if (auto e = entry(id)) return e->handle->hub->events(after);
    return std::nullopt;
}

std::unique_ptr<TimelineStream> AgentRunManager::eventStream(const Platform::Uuid& id) const {
    if (auto e = entry(id)) return e->handle->hub->stream();
    return nullptr;
}

// False covers both a run that is not held and an approval the broker did not resolve, so callers
// cannot tell the two apart.
bool AgentRunManager::approve(const Platform::Uuid& id, const std::string& approvalID, const AgentApprovalDecision& decision) const {
    auto e = entry(id);
    return e && e->broker->resolveApproval(approvalID, decision);
}

// Gives the whole proposal, where the snapshot carries selected fields. It searches the pending
// ones only, so a disclosure that is no longer pending is not found.
std::optional<DisclosureProposal> AgentRunManager::disclosure(const Platform::Uuid& id, const Platform::Uuid& disclosureID) const {
    auto e = entry(id);
    if (!e) return std::nullopt;
    for (auto& p : e->broker->pendingDisclosures())
        if (p.id() == disclosureID) return p;
    return std::nullopt;
}

bool AgentRunManager::resolveDisclosure(const Platform::Uuid& id, const Platform::Uuid& disclosureID, bool approved) const {
    auto e = entry(id);
    return e && e->broker->resolveDisclosure(disclosureID, approved);
}

bool AgentRunManager::answer(const Platform::Uuid& id, const std::string& questionID, const std::optional<std::string>& text) const {
    auto e = entry(id);
    return e && e->broker->resolveQuestion(questionID, text);
}

// True says that the run was held, not that it was still going or has already stopped. The handle
// is cancelled before the broker is closed, so whoever is woken by the closing already finds the
// run cancelled.
bool AgentRunManager::cancel(const Platform::Uuid& id) const {
    auto e = entry(id);
    if (!e) return false;
    e->handle->cancel();
    e->broker->close();
    return true;
}

// Blocks without a time limit until the report is there. The copied entry keeps the handle alive
// for the wait, and lock_ is free, so other runs can be used meanwhile.
std::optional<AgentRunReport> AgentRunManager::wait(const Platform::Uuid& id) const {
    auto e = entry(id);
    if (!e) return std::nullopt;
    return e->handle->report();
}

UndoRunResult AgentRunManager::undo(const Platform::Uuid& id) const {
    auto e = entry(id);
    if (!e)
        throw DiduzCommands::DiduzCommandError(DiduzCommands::DiduzCommandError::Code::notFound,
                                               "There is no agent run " + JsonForm::lowerUuid(id) + ".");
    return e->handle->undo();
}

// No value has two causes: the run is not held, or its handle has no checkpoint.
std::optional<AgentRunCheckpoint> AgentRunManager::checkpoint(const Platform::Uuid& id) const {
    auto e = entry(id);
    if (!e) return std::nullopt;
    return e->handle->checkpoint();
}

// Null when the run is not held. The returned pointer stays usable after the table has forgotten
// the run.
AgentRunHandlePtr AgentRunManager::handle(const Platform::Uuid& id) const {
    auto e = entry(id);
    return e ? e->handle : nullptr;
}

}  // namespace DiduzAgent
