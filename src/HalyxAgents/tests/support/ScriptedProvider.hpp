/*
 * Replaces the model with prepared event lists so that a run can be tested without a network. A
 * test builds its turns with answer, hands them to the provider, wraps that in an orchestrator,
 * then collects the run's events with drain and picks out one type with only. The provider also
 * records the requests it receives, so a test can check what was sent for each turn. Its position
 * in the script and the recorded requests share one lock.
 */
#pragma once

// A chat provider that answers each request with the next scripted turn, and a runner around it, for
// the tests of the agent loop.

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "HalyxAgents/Run/AgentRunner.hpp"
#include "HalyxCore/Provider/ChatProvider.hpp"

namespace AgentTest {

using HalyxCore::StreamEvent;

class ScriptedProvider final : public HalyxCore::ChatProvider {
  public:
    explicit ScriptedProvider(std::vector<std::vector<StreamEvent>> turns) : turns_(std::move(turns)) {}

    HalyxCore::ProviderKind kind() const override { return HalyxCore::ProviderKind::openAI; }
    std::vector<HalyxCore::ModelInfo> listModels() override { return {}; }
    HalyxCore::ConnectionStatus verify() override { return {}; }
    HalyxCore::EventStream stream(const HalyxCore::GenerationRequest& request,
                                  std::optional<Platform::CancellationToken> parent) override {
        // Copied out under the lock, which is released before the stream starts. Once the script
        // is used up the turn stays empty and the stream yields no events, not even a completion.
        std::vector<StreamEvent> turn;
        {
            std::lock_guard guard(lock_);
            requests_.push_back(request);
            if (next_ < turns_.size()) turn = turns_[next_++];
        }
        // The producer owns its copy of the turn and so does not depend on this call or on the
        // provider's state. It stops as soon as yield reports that no more events are wanted.
        return HalyxCore::EventStream::start(
            [turn](const HalyxCore::EventStream::Continuation& c) {
                for (const auto& e : turn)
                    if (!c.yield(e)) return;
            },
            {}, HalyxCore::EventStream::defaultLimit, {}, parent);
    }

    // Returns a copy, so the caller can inspect it while further requests arrive.
    std::vector<HalyxCore::GenerationRequest> requests() const {
        std::lock_guard guard(lock_);
        return requests_;
    }

  private:
    mutable std::mutex lock_;
    std::vector<std::vector<StreamEvent>> turns_;
    std::size_t next_ = 0;
    std::vector<HalyxCore::GenerationRequest> requests_;
};

// One answer: the text, then the calls, then usage and the stop reason.
inline std::vector<StreamEvent> answer(std::string text, std::vector<HalyxCore::ToolCall> calls = {},
                                       std::optional<HalyxCore::TokenUsage> usage = std::nullopt,
                                       std::optional<HalyxCore::StopReason> reason = std::nullopt) {
    std::vector<StreamEvent> out{StreamEvent::messageStarted()};
    if (!text.empty()) out.push_back(StreamEvent::textDelta(text));
    // A call is announced by id and name before it is completed, so both events appear for it, in
    // that order.
    for (auto& c : calls) {
        out.push_back(StreamEvent::toolCallStarted(c.id, c.name));
        out.push_back(StreamEvent::toolCallCompleted(c));
    }
    if (usage) out.push_back(StreamEvent::usage(*usage));
    // Without an explicit reason the calls decide: none gives endOfTurn, at least one gives
    // toolCalls.
    out.push_back(StreamEvent::messageCompleted(
        reason.value_or(calls.empty() ? HalyxCore::StopReason::endOfTurn : HalyxCore::StopReason::toolCalls)));
    return out;
}

// Resolves any model reference to the given provider, which the closure keeps alive. The callback
// passed before it does nothing.
inline HalyxCore::InferenceOrchestrator orchestrator(std::shared_ptr<HalyxCore::ChatProvider> provider) {
    return HalyxCore::InferenceOrchestrator(
        0, [](double, const Platform::CancellationToken&) {},
        [provider](const HalyxCore::ModelRef&) { return provider; });
}

// Every event of a run, up to its end.
inline std::vector<HalyxAgents::AgentEvent> drain(HalyxAgents::AgentRun& run) {
    // Blocks until next() returns nothing, so the run must come to an end by itself or be
    // cancelled elsewhere.
    std::vector<HalyxAgents::AgentEvent> out;
    while (auto e = run.events.next()) out.push_back(std::move(*e));
    return out;
}

// Copies out the events that hold a T, in their original order, and skips the rest.
template <class T>
std::vector<T> only(const std::vector<HalyxAgents::AgentEvent>& events) {
    std::vector<T> out;
    for (const auto& e : events)
        if (const auto* x = e.as<T>()) out.push_back(*x);
    return out;
}

}  // namespace AgentTest
