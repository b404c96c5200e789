#pragma once

// A workbook agent over a headless workbook: the standard commands, a generation service whose on-device
// provider answers each model turn from a script, the engine and a run manager, and helpers to write the
// script's turns and to wait for what a run does. Free of the test framework, so benchmarks use it too.

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "DiduzAI/tests/support/AITesting.hpp"
#include "DiduzAgent/Run/RunManager.hpp"
#include "DiduzCommands/Core/HeadlessWorkbook.hpp"
#include "DiduzCore/Model/Sheet.hpp"

namespace AgentTesting {

using namespace DiduzAgent;
using HalyxCore::StreamEvent;

// An on-device provider that answers each request with the next scripted turn (a final "Done." once the
// script is used up); a turn may also be computed from the request.
class ScriptedModel final : public DiduzAI::LocalModelProviding {
  public:
    using Turn = std::function<std::vector<StreamEvent>(const HalyxCore::GenerationRequest&)>;
    explicit ScriptedModel(HalyxCore::ProviderKind kind = HalyxCore::ProviderKind::mlx) : kind_(kind) {}

    HalyxCore::ProviderKind kind() const override { return kind_; }
    std::vector<HalyxCore::ModelInfo> listModels() override {
        std::lock_guard guard(lock_);
        ++listings;
        return listed;
    }
    HalyxCore::ConnectionStatus verify() override { return {true, "Ready.", 1, std::nullopt, {}}; }
    HalyxCore::EventStream stream(const HalyxCore::GenerationRequest& request,
                                  std::optional<Platform::CancellationToken> parent) override {
        Turn turn;
        {
            std::lock_guard guard(lock_);
            if (recording) requests_.push_back(request);
            if (!turns_.empty()) {
                turn = std::move(turns_.front());
                turns_.pop_front();
            }
        }
        auto events = turn ? turn(request) : text("Done.");
        return HalyxCore::EventStream::start(
            [events](const HalyxCore::EventStream::Continuation& out) {
                for (const auto& e : events)
                    if (!out.yield(e)) return;
            },
            HalyxCore::eventWeight, HalyxCore::EventStream::defaultLimit, {}, std::move(parent));
    }

    void add(Turn turn) {
        std::lock_guard guard(lock_);
        turns_.push_back(std::move(turn));
    }
    void add(std::vector<StreamEvent> events) {
        add([events](const HalyxCore::GenerationRequest&) { return events; });
    }
    std::vector<HalyxCore::GenerationRequest> requests() const {
        std::lock_guard guard(lock_);
        return requests_;
    }

    static std::vector<StreamEvent> text(const std::string& t, std::int64_t in = 100, std::int64_t out = 20) {
        return {StreamEvent::messageStarted(), StreamEvent::textDelta(t), StreamEvent::usage(HalyxCore::TokenUsage::make(in, out)),
                StreamEvent::messageCompleted(HalyxCore::StopReason::endOfTurn)};
    }
    // A native tool call.
    static std::vector<StreamEvent> call(const std::string& id, const std::string& name, std::string_view arguments) {
        HalyxCore::ToolCall c{id, name, *HalyxCore::JSONValue::parse(arguments), std::nullopt};
        return {StreamEvent::messageStarted(), StreamEvent::toolCallStarted(id, name), StreamEvent::toolCallCompleted(c),
                StreamEvent::usage(HalyxCore::TokenUsage::make(100, 20)),
                StreamEvent::messageCompleted(HalyxCore::StopReason::toolCalls)};
    }

    // Off, the requests are not kept (a benchmark that runs many times measures no record of them).
    std::atomic<bool> recording{true};
    // What the provider lists (nothing unless a test says so), and how often it was asked; under lock_.
    std::vector<HalyxCore::ModelInfo> listed;
    int listings = 0;

  private:
    HalyxCore::ProviderKind kind_;
    mutable std::mutex lock_;
    std::deque<Turn> turns_;
    std::vector<HalyxCore::GenerationRequest> requests_;
};

struct World {
    AITesting::TempFolder folder;
    std::shared_ptr<ScriptedModel> model = std::make_shared<ScriptedModel>();
    std::shared_ptr<DiduzAI::GenerationService> service;
    std::shared_ptr<DiduzCommands::HeadlessWorkbookDirectory> directory =
        std::make_shared<DiduzCommands::HeadlessWorkbookDirectory>();
    std::shared_ptr<DiduzCommands::HeadlessWorkbookHandle> book;
    DiduzCommands::DiduzCommandRegistryPtr registry = DiduzCommands::DiduzCommandRegistry::standard();
    DiduzAgentEnginePtr engine;
    std::shared_ptr<AgentRunManager> manager;
    HalyxCore::ModelRef ref{HalyxCore::ProviderKind::mlx, "tiny-agent"};

    World() {
        auto settings = std::make_shared<DiduzAI::ProviderSettingsStore>(folder.path);
        DiduzAI::ProviderFactory factory(settings, std::make_shared<HalyxCore::InMemoryCredentialStore>(),
                                         std::make_shared<HalyxCore::CurlTransport>(), {model});
        auto directoryOfModels = std::make_shared<DiduzAI::ModelDirectory>(factory, folder.path);
        auto gate = std::make_shared<DiduzAI::PrivacyGate>();
        service = DiduzAI::GenerationService::make(factory, directoryOfModels, gate, nullptr, 0, {},
                                                   [](double, const Platform::CancellationToken&) {});
        book = directory->adopt(std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Sheet1", "Data"}), "Book");
        engine = DiduzAgentEngine::make(service, registry, directory);
        manager = std::make_shared<AgentRunManager>(engine, 50);
    }

    // A request as the application makes it, with native tool calls and the given autonomy.
    AgentRunRequest request(std::string goal, AutonomyPolicy autonomy = AutonomyPolicy::balanced()) const {
        auto r = AgentRunRequest::standard(std::move(goal), book->id(), ref, std::move(autonomy));
        r.toolCalling.forced = ToolCallingMode::native;
        r.privacy = AgentPrivacyMode::localOnly;
        return r;
    }

    // Writes cells straight through the workbook (as a user would, outside the run).
    void userWrite(const std::string& range, std::string_view values) const {
        auto executor = DiduzCommands::DiduzCommandExecutor::make(registry, directory,
                                                                  DiduzCommands::DiduzPermissionPolicy::allowAll(),
                                                                  DiduzCommands::FileAccessPolicy::denyAll());
        executor->run("range.write",
                      DiduzCommands::JSONValue::object({{"range", range}, {"values", DiduzCommands::JSONValue::parse(values)}}),
                      DiduzCommands::CommandActor::ui(), DiduzCommands::ExecutionMode::commit);
    }
    DiduzCommands::JSONValue read(const std::string& range) const {
        auto executor = DiduzCommands::DiduzCommandExecutor::make(registry, directory,
                                                                  DiduzCommands::DiduzPermissionPolicy::allowAll(),
                                                                  DiduzCommands::FileAccessPolicy::denyAll());
        return executor->run("range.read", DiduzCommands::JSONValue::object({{"range", range}}), DiduzCommands::CommandActor::cli(),
                             DiduzCommands::ExecutionMode::commit)
            .output["values"];
    }
    std::int64_t revision() const { return book->info().revision; }
    AgentRunHandlePtr handle(const Platform::Uuid& id) const { return manager->handle(id); }
};

// Waits (at most 10 s) until the condition holds.
inline bool eventually(const std::function<bool()>& condition) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return condition();
}

template <class T>
std::vector<T> kinds(const std::vector<AgentTimelineEvent>& events) {
    std::vector<T> out;
    for (const auto& e : events)
        if (const auto* k = e.as<T>()) out.push_back(*k);
    return out;
}

inline std::vector<std::string> types(const std::vector<AgentTimelineEvent>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.type());
    return out;
}

}  // namespace AgentTesting
