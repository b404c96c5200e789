/*
 * Starts agent runs through the run manager and keeps the bookkeeping around them. A start passes
 * the admission check, then the manager, then gets a recorder thread that copies applied changes
 * from the run's timeline into the change history, and last enters the register and is announced.
 * Two mutexes split the shared state: one for the register and listeners, one for the recorder
 * list. Queries return copies, so callers hold no lock while they use them.
 */
#include "DiduzAIHost/AgentHost.hpp"

#include <algorithm>
#include <array>

#include "DiduzAgent/Events/JsonForms.hpp"

namespace DiduzAIHost {

namespace {
// Indexed by the enum's value, so the entries must keep the order of Origin: 0 interface, 1 api, 2
// intent.
constexpr std::array<std::string_view, 3> originNames{"interface", "api", "intent"};
}

std::string_view rawValue(AgentHost::Origin origin) { return originNames[static_cast<std::size_t>(origin)]; }

// Exact, case-sensitive match: "api" gives Origin::api, while "API" or an empty text gives
// nothing.
std::optional<AgentHost::Origin> originFromRaw(std::string_view text) {
    for (std::size_t i = 0; i < originNames.size(); ++i)
        if (originNames[i] == text) return static_cast<AgentHost::Origin>(i);
    return std::nullopt;
}

void AgentHost::Subscription::reset() {
    // The function is taken out before it is called, so a second reset, or the destructor after a
    // reset, finds it empty and does nothing.
    if (cancel_) std::exchange(cancel_, {})();
}

AgentHost::AgentHost(std::shared_ptr<DiduzAI::GenerationService> generation, std::shared_ptr<DiduzHost::CommandCenter> center)
    : center_(std::move(center)) {
    engine_ = DiduzAgent::DiduzAgentEngine::make(std::move(generation), center_->registry(), center_->directory());
    manager_ = std::make_shared<DiduzAgent::AgentRunManager>(engine_, retention);
}

AgentHost::~AgentHost() {
    // Cancelled before the joins: a recorder still waiting for the next event of a running run
    // would otherwise hold up the destructor until that run ended.
    stop_.cancel();
    std::lock_guard guard(recordersLock_);
    for (auto& r : recorders_) r.thread.join();
}

DiduzCommands::CommandActor AgentHost::actor(const Platform::Uuid& run) {
    return DiduzCommands::CommandActor::agent("run-" + DiduzAgent::JsonForm::lowerUuid(run).substr(0, 8));
}

DiduzAgent::AgentRunSnapshot AgentHost::start(const DiduzAgent::AgentRunRequest& request, Origin origin,
                                              std::optional<std::string> owner, std::optional<std::string> clientName,
                                              const std::optional<DiduzAgent::AgentRunCheckpoint>& resume,
                                              DiduzAgent::ResumePolicy policy) {
    // Both calls may throw, and they come before any state of the host changes, so a refusal
    // leaves nothing to undo.
    if (admission_) admission_(request, resume);
    auto snapshot = manager_->start(request, resume, policy);
    RunInfo info{snapshot.id, snapshot.workbook, origin, std::move(owner), std::move(clientName), snapshot.goal, snapshot.startedAt};
    if (auto stream = manager_->eventStream(snapshot.id)) {
        std::lock_guard guard(recordersLock_);
        // Finished recorders are joined as new ones start, so the list holds about the running runs.
        std::erase_if(recorders_, [](Recorder& r) {
            // The flag is read before joining, so a start never waits for a recorder that is still
            // following its run.
            if (!r.done->load()) return false;
            r.thread.join();
            return true;
        });
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::thread thread([this, done, s = std::shared_ptr<DiduzAgent::TimelineStream>(std::move(stream)), info] {
            // Ends when the timeline has no further event or when stop_ is cancelled. The thread
            // works on its own copy of the run info and does not touch the register, so a run
            // dropped from the register is still recorded.
            while (auto e = s->next(stop_)) {
                const auto* applied = e->as<DiduzAgent::AgentTimelineEvent::ChangesApplied>();
                if (!applied) continue;
                const auto& c = applied->change;
                center_->history()->record(info.workbook, actor(info.id), c.commandID, c.requestID, c.revisionBefore,
                                           c.revisionAfter, c.summary, c.cellCount, c.structuralKinds,
                                           static_cast<std::int64_t>(c.objects.size()), e->time);
            }
            // Set as the thread's last step, so a join after seeing it waits just for the thread
            // to exit.
            done->store(true);
        });
        recorders_.push_back({std::move(thread), std::move(done)});
    }
    // Comes after the recorder is in place, so listeners hear of a run whose changes are already
    // being followed.
    add(info);
    return snapshot;
}

void AgentHost::add(const RunInfo& info) {
    std::vector<Listener> listeners;
    {
        std::lock_guard guard(lock_);
        // A resumed run keeps its id: it is listed once, at its latest start.
        if (infos_.contains(info.id)) std::erase(order_, info.id);
        infos_[info.id] = info;
        // With 200 runs listed, a new one pushes out the oldest. A resumed run among them was
        // taken out of the order above, leaving 199, so nothing else is dropped for it.
        if (order_.size() >= registerCapacity) {
            infos_.erase(order_.front());
            order_.erase(order_.begin());
        }
        order_.push_back(info.id);
        // Copied so that they can be called after the lock is released: the mutex is not
        // recursive, and a listener may ask for info or runs, or end its subscription. One
        // unsubscribed from another thread meanwhile can still get this call.
        for (const auto& [id, l] : listeners_) listeners.push_back(l);
    }
    for (const auto& l : listeners) l(info);
}

std::optional<AgentHost::RunInfo> AgentHost::info(const Platform::Uuid& id) const {
    std::lock_guard guard(lock_);
    const auto it = infos_.find(id);
    if (it == infos_.end()) return std::nullopt;
    return it->second;
}

std::vector<AgentHost::RunInfo> AgentHost::runs() const {
    std::lock_guard guard(lock_);
    std::vector<RunInfo> out;
    // Follows order_ rather than the map, which is sorted by id, so the result runs from the
    // earliest start to the latest.
    for (const auto& id : order_)
        if (auto it = infos_.find(id); it != infos_.end()) out.push_back(it->second);
    return out;
}

std::vector<AgentHost::RunInfo> AgentHost::runs(const DiduzCommands::WorkbookID& workbook) const {
    auto all = runs();
    std::erase_if(all, [&](const RunInfo& r) { return !(r.workbook == workbook); });
    return all;
}

AgentHost::Subscription AgentHost::announcements(Listener listener) {
    std::uint64_t id;
    {
        std::lock_guard guard(lock_);
        id = nextListener_++;
        listeners_[id] = std::move(listener);
    }
    Subscription s;
    // Holds a plain pointer to the host, so the subscription must be reset or destroyed before the
    // host is.
    s.cancel_ = [this, id] {
        std::lock_guard guard(lock_);
        listeners_.erase(id);
    };
    return s;
}

}  // namespace DiduzAIHost
