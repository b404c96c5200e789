#include "Automation/AutomationHost.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <future>
#include <thread>

#include "DiduzCommandsPlus/Host.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "Platform/UserDefaults.hpp"

namespace ZelkVedur::Automation {

using DiduzAPIHost::AutomationAPIService;
using DiduzAPIHost::AutomationPreferences;
using DiduzCommands::ApprovalDecision;
using DiduzCommands::ApprovalRequest;

DiduzAPIHost::ApplicationInfo applicationIdentity(const std::optional<std::string>& version,
                                                  const std::optional<std::string>& build,
                                                  const std::optional<std::string>& identifier) {
    DiduzAPIHost::ApplicationInfo info;
    info.name = "Zelk Vedur";
    info.version = version.value_or("0");
    info.build = build.value_or("");
    info.bundleIdentifier = identifier;
    info.host = "app";
    return info;
}

bool ensureExtraCommands(DiduzCommands::DiduzCommandRegistry& registry) {
    const auto& ids = DiduzCommandsPlus::plusCommandIDs();
    const auto present = [&] {
        return std::all_of(ids.begin(), ids.end(), [&](const std::string& id) { return registry.command(id) != nullptr; });
    };
    if (present()) return true;
    try {
        DiduzCommandsPlus::registerPlusCommands(registry, DiduzCommandsPlus::PlusCommandsHost());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Zelk Vedur: the Python, workflow and PDF commands were not registered: %s\n", e.what());
    }
    return present();
}

AutomationHost& AutomationHost::shared() {
    // Never destroyed: a request still waiting at exit must not find its host gone.
    static auto* host = new AutomationHost();
    return *host;
}

AutomationHost::~AutomationHost() {
    if (service_) service_->shutdown();
}

void AutomationHost::connectAI(DiduzAutomationServer::DiduzAPIServices services) { ai_ = std::move(services); }

void AutomationHost::connectStudio(std::function<void(const std::shared_ptr<AutomationAPIService>&)> studio) {
    studio_ = std::move(studio);
    if (service_ && studio_) studio_(service_);
}

void AutomationHost::install(Options options) {
    if (installed_) return;
    installed_ = true;
    options_ = std::move(options);
    std::promise<void> none;
    none.set_value();
    bootstrapped_ = none.get_future().share();
    auto fail = [this](const std::string& why) {
        problem_ = why;
        std::fprintf(stderr, "Zelk Vedur: the automation API is off: %s\n", why.c_str());
    };
    try {
        const FolderInputs inputs =
            options_.folders ? *options_.folders : FolderInputs::fromEnvironment(options_.automationDirectory, options_.testing);
        folder_ = chooseFolder(inputs);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    std::shared_ptr<AutomationPreferences> preferences;
    if (folder_->inMemoryPreferences || !options_.defaults) preferences = AutomationPreferences::inMemory();
    else preferences = AutomationPreferences::userDefaults(*options_.defaults, preferencesPrefix);

    ensureExtraCommands(*options_.center->registry());

    AutomationAPIService::Environment environment{folder_->directory, preferences, options_.application, defaultAPIPort, ai_};
    try {
        service_ = AutomationAPIService::make(options_.center, std::move(environment), *options_.mainQueue);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    // Scripts and shortcuts on this computer (D-Bus) may use the folders the user granted to API clients,
    // and nothing else: the grants of Settings are the one place where file access is given.
    options_.center->setFileConsent(service_->grantedFiles().isAuthorized);
    if (!options_.testing) {
        auto approver = [this](const ApprovalRequest& request) { return askApproval(request); };
        service_->setCodeApprover(approver);
        options_.center->setCodeApprover(approver);
    }
    if (options_.notices) service_->setNoticeHandler(options_.notices);
    if (studio_) studio_(service_);
    bootstrapped_ = service_->bootstrap();
}

ApprovalDecision AutomationHost::askApproval(const ApprovalRequest& request) {
    const auto denied = ApprovalDecision::deny(approvalDeniedReason);
    const auto token = request.cancellation;
    // The alert is withdrawn once nobody waits for its answer: the caller left (or closed its end of the
    // call), or its time is over.
    const auto cancelled = [token, answerBy = request.answerBy, closed = request.callerClosed] {
        return (token && token->isCancelled()) ||
               (answerBy && std::chrono::steady_clock::now() > *answerBy) || (closed && closed());
    };
    if (!options_.presenter || !options_.mainQueue || cancelled()) return denied;
    std::weak_ptr<AutomationAPIService> weak = service_;
    ApprovalLookups lookups{[weak](const std::string& id) -> std::optional<std::string> {
                                if (auto service = weak.lock()) return service->clientName(id);
                                return std::nullopt;
                            },
                            options_.documentName};
    auto pending = std::make_shared<PendingApproval>();
    pending->prompt = approvalPrompt(request, lookups);
    pending->cancelled = cancelled;
    auto answer = pending->answer.get_future();
    auto& queue = *options_.mainQueue;
    if (queue.isCurrent()) {
        // A caller on the main thread while an alert is up (its loop runs this call) cannot wait for its
        // turn without stopping that alert: it is refused at once, and may ask again.
        if (presenting_) return ApprovalDecision::deny(approvalBusyReason);
        waiting_.push_back(pending);
        presentWaiting();
    } else {
        queue.post([this, pending] {
            waiting_.push_back(pending);
            presentWaiting();
        });
        // Waiting for its turn and for the answer, and leaving as soon as the caller has: the alert then
        // closes (or is never shown), as it asks the same question.
        while (answer.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
            if (cancelled()) return denied;
    }
    bool yes = false;
    try {
        yes = answer.get();
    } catch (const std::future_error&) {
        yes = false;  // the queue went away with the request still waiting
    }
    // An answer that comes after the caller gave up runs nothing: nobody awaits the result, and a retry
    // would run the code a second time.
    if (!yes || cancelled()) return denied;
    return ApprovalDecision::approve();
}

void AutomationHost::presentWaiting() {
    // The alert that is up already presents the rest when it closes: alerts never stack, so none hides
    // another.
    if (presenting_) return;
    presenting_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{presenting_};
    while (!waiting_.empty()) {
        auto next = std::move(waiting_.front());
        waiting_.pop_front();
        bool yes = false;
        // A request whose caller left while it waited is never shown.
        if (!next->cancelled()) {
            try {
                yes = options_.presenter(next->prompt, next->cancelled);
            } catch (...) {
                // The main loop is the alert's boundary: a failed alert is a denial, never an approval.
                yes = false;
            }
        }
        next->answer.set_value(yes);
    }
}

std::shared_future<void> AutomationHost::stopNow() {
    if (!service_) {
        std::promise<void> none;
        none.set_value();
        return none.get_future().share();
    }
    return service_->kill();
}

bool AutomationHost::isActive() const {
    if (!service_) return false;
    const auto kind = service_->status().kind;
    return kind == DiduzAPIHost::ServiceStatus::Kind::running || kind == DiduzAPIHost::ServiceStatus::Kind::starting;
}

bool AutomationHost::shutdown(std::chrono::milliseconds bound) {
    if (!service_) return true;
    auto done = std::make_shared<std::atomic<bool>>(false);
    // The worker holds the service, so it stays whole should the bound pass first; the process then ends
    // around it, as the server's threads are stopped by the exit.
    std::thread([service = service_, done, queue = options_.mainQueue] {
        service->shutdown();
        done->store(true);
        if (queue) queue->post([] {});
    }).detach();
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!done->load() && std::chrono::steady_clock::now() < until) {
        if (options_.mainQueue && options_.mainQueue->isCurrent()) options_.mainQueue->processPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done->load();
}

}  // namespace ZelkVedur::Automation
