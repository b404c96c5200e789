/*
 * Computes the scenario comparison off the main thread and hands the current outcome back on the
 * session's main queue. A request with a new key arms a one-shot timer. When it fires, the stored
 * set, the result addresses and a snapshot of the workbook go to the thread pool, and the worker
 * posts its outcome back. The shared state is read and changed on the main queue, so it has no
 * lock. The worker holds it weakly, and a token identifies the run in flight.
 */
#include "WhatIfTools/ScenarioSummaryTask.hpp"

#include <optional>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "Platform/Dispatch/ThreadPool.hpp"
#include "Platform/Dispatch/Timer.hpp"
#include "WhatIfTools/ScenarioStore.hpp"
#include "WhatIfTools/Support.hpp"

namespace WhatIfTools {

struct ScenarioSummaryTask::State : std::enable_shared_from_this<State> {
    DiduzUI::WorkbookSession& session;
    std::function<void(const Outcome&)> deliver;
    std::chrono::milliseconds debounce;
    std::string lastKey;
    Platform::Timer timer;
    std::optional<Platform::CancellationToken> inFlight;
    bool pending = false;  // a newer request waits for the running computation to stop
    bool closed = false;
    int started = 0;

    State(DiduzUI::WorkbookSession& s, std::function<void(const Outcome&)> d, std::chrono::milliseconds pause)
        : session(s), deliver(std::move(d)), debounce(pause) {}

    // While run A is in flight, a request B only cancels A and sets pending; when A reports to
    // finished, B starts from the workbook as it is then. A request C arriving before that sets
    // the same flag, so one new run serves both.
    void fire() {
        if (closed) return;
        if (inFlight) {
            inFlight->cancel();
            pending = true;
            return;
        }
        start();
    }

    void start() {
        const auto set = session.read([&] { return ScenarioStore::loadOrEmpty(session.workbook()); });
        if (set.scenarios.empty()) {
            deliver(NoScenarios{});
            return;
        }
        const auto results = session.read([&] { return ScenarioStore::resultAddresses(set, session.workbook()); });
        auto copy = WhatIfSupport::snapshot(session);
        Platform::CancellationToken token;
        inFlight = token;
        // An empty set has returned above, so it is delivered at once and not counted.
        ++started;
        std::weak_ptr<State> weak = weak_from_this();
        auto& queue = session.mainQueue();
        Platform::ThreadPool::shared().submit(
            [weak, &queue, set, results, copy, token](const Platform::TaskContext& context) {
                Outcome outcome;
                try {
                    auto& model = copy->engine([&] { return context.isCancelled(); });
                    const auto summary = ScenarioStore::summary(set, results, model, context);
                    outcome = std::make_shared<const AnalysisKit::ToolResult>(
                        ScenarioStore::report(summary, set, results, model.workbook()));
                } catch (const std::exception& e) {
                    // The thread's boundary: every failure becomes the card's message.
                    outcome = AnalysisKit::ToolError::describe(e);
                }
                // Posted after success, failure and cancellation alike: finished is what clears
                // inFlight, and without that call every later fire would only set pending and
                // nothing would start again.
                queue.post([weak, token, outcome = std::move(outcome)] {
                    if (auto s = weak.lock()) s->finished(token, outcome);
                });
            },
            token);
    }

    void finished(const Platform::CancellationToken& token, const Outcome& outcome) {
        if (!inFlight || !(*inFlight == token)) return;
        // Cleared before start, which stores the token of the next run here.
        inFlight.reset();
        if (closed) return;
        if (pending) {
            pending = false;
            start();
            return;
        }
        if (!token.isCancelled()) deliver(outcome);
    }
};

ScenarioSummaryTask::ScenarioSummaryTask(DiduzUI::WorkbookSession& session, std::function<void(const Outcome&)> deliver,
                                         std::chrono::milliseconds debounce)
    : state_(std::make_shared<State>(session, std::move(deliver), debounce)) {}

ScenarioSummaryTask::~ScenarioSummaryTask() {
    // fire and finished test this flag before they start or deliver, so a callback that still
    // reaches the state does neither.
    state_->closed = true;
    state_->timer.stop();
    if (state_->inFlight) state_->inFlight->cancel();
}

std::string ScenarioSummaryTask::key() const {
    auto& s = state_->session;
    const auto set = s.read([&] { return ScenarioStore::loadOrEmpty(s.workbook()); });
    std::size_t hash = 0;
    try {
        hash = std::hash<std::string>{}(WhatIf::ScenarioStore::encode(set));
    } catch (const std::exception&) {
        // A set that cannot be encoded keeps the key of the empty set.
    }
    return std::to_string(s.contentRevision.get()) + "|" + std::to_string(hash);
}

void ScenarioSummaryTask::request() {
    const auto k = key();
    // lastKey begins empty while a key contains "|", so the first request goes through. The key is
    // stored when the timer is armed, so a failed run is not repeated until the key changes.
    if (k == state_->lastKey) return;
    state_->lastKey = k;
    std::weak_ptr<State> weak = state_;
    state_->timer = Platform::Timer::oneShot(state_->session.mainQueue(), state_->debounce, [weak] {
        if (auto s = weak.lock()) s->fire();
    });
}

int ScenarioSummaryTask::started() const { return state_->started; }

}  // namespace WhatIfTools
