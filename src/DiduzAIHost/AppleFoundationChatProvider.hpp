#pragma once

// The on-device model as a model provider (kind appleFoundation, model id "apple-on-device"; the ids are
// what stored settings refer to). On this system the on-device model is the assistant engine's backend:
// the smallest installed local model the hardware probe accepts, run by the model helper. The provider
// serves plain chat only: a request with tools or images is refused (the model would run tools itself,
// outside the preview and approval every change needs). The conversation is flattened into one prompt; the
// growing answer comes back as text deltas. Keeps no state between calls.

#include <functional>
#include <memory>
#include <optional>

#include "DiduzAI/ProviderFactory.hpp"
#include "DiduzIntelligence/Backend.hpp"

namespace DiduzAIHost {

class AppleFoundationChatProvider final : public DiduzAI::LocalModelProviding {
  public:
    static constexpr std::string_view modelID = "apple-on-device";
    using ContextSize = std::function<std::optional<std::int64_t>()>;

    // contextSize: the model's context window, asked each time it is needed; none answers nothing.
    AppleFoundationChatProvider(std::shared_ptr<DiduzIntelligence::LanguageModelBackend> backend, ContextSize contextSize = {});

    static HalyxCore::ModelRef ref();
    HalyxCore::ProviderKind kind() const override { return HalyxCore::ProviderKind::appleFoundation; }
    DiduzIntelligence::IntelligenceAvailability availability() const { return backend_->availability(); }
    // One model named by the backend's description. Throws HalyxError local with unavailableMessage.
    std::vector<HalyxCore::ModelInfo> listModels() override;
    HalyxCore::ConnectionStatus verify() override;
    HalyxCore::EventStream stream(const HalyxCore::GenerationRequest& request,
                                  std::optional<Platform::CancellationToken> parent = std::nullopt) override;

    // The reason's explanation, and its guidance after one space when it has one (the texts the assistant
    // engine shows too).
    static std::string unavailableMessage(const DiduzIntelligence::UnavailableReason& reason);
    static std::string prompt(const std::vector<HalyxCore::PromptMessage>& messages);
    static HalyxCore::HalyxError halyx(std::exception_ptr failure);

  private:
    std::shared_ptr<DiduzIntelligence::LanguageModelBackend> backend_;
    ContextSize contextSize_;
};

}  // namespace DiduzAIHost
