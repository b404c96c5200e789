/*
 * Adapts the window's session to the interface that commands use, converting origins and mutation
 * reports between the two sets of types. Observer subscriptions are held here under random keys,
 * and erasing a key is how an observer is removed. A recalculation is answered either before the
 * call returns or later, through a subscription parked in pendingCalcs_ until the session
 * publishes statistics.
 */
#include "Shell/HostSession.hpp"

namespace ZelkVedur {

namespace {
// Every origin other than command becomes interface.
DiduzUI::MutationOrigin toUI(DiduzHost::MutationOrigin o) {
    return o == DiduzHost::MutationOrigin::command ? DiduzUI::MutationOrigin::command : DiduzUI::MutationOrigin::interface;
}
}  // namespace

Platform::Uuid HostSession::addMutationObserver(std::function<void(const DiduzHost::SessionMutation&)> observer) {
    const auto key = Platform::Uuid::random();
    observers_.emplace(key, session_->addMutationObserver([observer](const DiduzUI::SessionMutation& m) {
        DiduzHost::SessionMutation out;
        // Converted by number, so the two Kind enums must give the same value to the same meaning;
        // a new kind has to be added to both.
        out.kind = static_cast<DiduzHost::SessionMutation::Kind>(m.kind);
        out.label = m.label;
        out.revisionBefore = m.revisionBefore;
        out.revisionAfter = m.revisionAfter;
        out.origin = m.origin == DiduzUI::MutationOrigin::command ? DiduzHost::MutationOrigin::command
                                                                  : DiduzHost::MutationOrigin::interface;
        out.cellCount = m.cellCount;
        out.metaCount = m.metaCount;
        out.structuralCount = m.structuralCount;
        observer(out);
    }));
    return key;
}

void HostSession::perform(const std::string& label, DiduzHost::MutationOrigin origin, const EngineBody& body) {
    // The body is captured by reference, so this relies on the session running it before perform
    // returns.
    session_->perform(label, toUI(origin), [&](DiduzCore::CalcEngine& engine) { body(engine); });
}

void HostSession::withExclusiveModel(const EngineBody& body) {
    session_->withExclusiveModel([&](DiduzCore::CalcEngine& engine) { body(engine); });
}

std::vector<std::string> HostSession::undo(DiduzHost::MutationOrigin origin) { return session_->undo(toUI(origin)); }
std::vector<std::string> HostSession::redo(DiduzHost::MutationOrigin origin) { return session_->redo(toUI(origin)); }

void HostSession::recalculate(bool force, std::function<bool()> isCancelled,
                              std::function<void(DiduzCore::RecalcStats)> done) {
    // With nothing pending no pass runs, and the answer is that none was needed, not the last pass's.
    const bool ran = session_->runCalc(force);
    // When no calculation is in progress the outcome is already known, so `done` runs inside this
    // call. Callers must be ready for that.
    if (!session_->isCalculating.get()) {
        done(ran ? session_->lastCalc() : DiduzCore::RecalcStats{});
        return;
    }
    // The session publishes the pass's statistics on the main thread; the first publication after
    // this request answers it. A cancelled request halts the pass through the session's own check.
    (void)isCancelled;
    // The callback has to find its own subscription, which exists only after observeLastCalc
    // returns; the shared holder gives it something to refer to beforehand. It captures the holder
    // weakly, because a strong reference would make the subscription keep itself alive.
    auto holder = std::make_shared<DiduzUI::Subscription>();
    // This list is the lasting owner of the subscription, so a request still unanswered goes with
    // the HostSession, whose `this` the callback uses.
    pendingCalcs_.push_back(holder);
    std::weak_ptr<DiduzUI::Subscription> weak = holder;
    *holder = session_->observeLastCalc([this, weak, done](const DiduzCore::RecalcStats& stats) {
        done(stats);
        if (auto h = weak.lock())
            std::erase_if(pendingCalcs_, [&](const auto& p) { return p == h; });
    });
}

}  // namespace ZelkVedur
