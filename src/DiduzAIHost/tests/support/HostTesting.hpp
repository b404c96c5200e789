#pragma once

// The AI root as the application builds it, in test mode over its own private folder: a command centre
// with one headless window on a main queue this thread serves, and a scripted on-device provider in place
// of the local runtime (listed with native tool calls, so agent runs call tools directly).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <type_traits>

#include "DiduzAIHost/AIServices.hpp"
#include "DiduzAgent/tests/support/AgentTesting.hpp"
#include "DiduzHost/tests/FakeSession.hpp"
#include "DiduzHost/tests/OnWorker.hpp"
#include "Platform/Dispatch/MainQueue.hpp"

namespace HostTesting {

using namespace DiduzAIHost;
using AgentTesting::ScriptedModel;

// The scripted model, listed as one model that calls tools natively.
class ListedModel final : public DiduzAI::LocalModelProviding {
  public:
    std::shared_ptr<ScriptedModel> script = std::make_shared<ScriptedModel>();
    HalyxCore::ModelRef ref{HalyxCore::ProviderKind::mlx, "tiny-agent"};

    HalyxCore::ProviderKind kind() const override { return ref.provider; }
    std::vector<HalyxCore::ModelInfo> listModels() override {
        HalyxCore::ModelInfo m;
        m.ref = ref;
        m.displayName = "Tiny agent";
        m.contextLength = 32768;
        m.capabilities = {HalyxCore::Capability::text, HalyxCore::Capability::tools};
        return {m};
    }
    HalyxCore::ConnectionStatus verify() override { return script->verify(); }
    HalyxCore::EventStream stream(const HalyxCore::GenerationRequest& request,
                                  std::optional<Platform::CancellationToken> parent) override {
        return script->stream(request, std::move(parent));
    }
};

using FakeSessions::onWorker;

// Serves the main queue until the condition holds (at most 10 s). The condition is polled: what it waits
// for may change on another thread without posting anything.
inline bool serveUntil(Platform::MainQueue& queue, const std::function<bool()>& condition) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        queue.runFor(std::chrono::milliseconds(2));
    }
    return true;
}

struct Root {
    Platform::MainQueue queue;
    std::shared_ptr<DiduzHost::CommandCenter> center =
        DiduzHost::CommandCenter::make(DiduzCommands::DiduzCommandRegistry::standard(), {}, 500, 1000, queue);
    std::shared_ptr<FakeSessions::FakeSession> session = std::make_shared<FakeSessions::FakeSession>();
    std::shared_ptr<DiduzHost::SessionWorkbookHandle> window =
        center->registerSession(session, DiduzHost::DocumentHooks::detached("Book", session));
    std::shared_ptr<ListedModel> model = std::make_shared<ListedModel>();
    WindowView view;
    std::shared_ptr<AIServices> ai;
    std::filesystem::path testFolder;

    explicit Root(bool withModel = true, const std::function<void(AIEnvironment&)>& adjust = {}) {
        auto env = AIEnvironment::app({"ZelkVedur", "-ZELKTesting", "YES"});
        testFolder = env.supportDirectory.parent_path();
        if (adjust) adjust(env);
        env.center = center;
        env.mainQueue = &queue;
        env.windows.view = [this](const DiduzHost::SessionWorkbookHandle&) { return std::optional(view); };
        if (withModel) env.localProviderOverrides = {model};
        ai = AIServices::make(std::move(env));
        ai->agents->engine()->setInflightWait(std::chrono::milliseconds(200));
        if (withModel) {
            ai->directory->models(DiduzAI::ProviderIdentity(HalyxCore::ProviderKind::mlx), 0, true);
            ai->settings->setDefaultModel(model->ref);
        }
    }
    ~Root() {
        std::error_code ec;
        std::filesystem::remove_all(testFolder, ec);
    }
    DiduzCommands::WorkbookID workbook() const { return window->id(); }
    double a1() const {
        const auto v = session->workbook().sheets[0]->value(0, 0);
        return v.isNumber() ? v.asNumber() : -1;
    }
};

}  // namespace HostTesting
