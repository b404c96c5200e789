#pragma once

// A user-defined endpoint that speaks the Chat Completions protocol: its profile is checked at every use,
// its key is optional, its listing accepts the shapes such servers answer with, and its default model is
// always offered.

#include <memory>

#include "HalyxCore/Credentials/Credentials.hpp"
#include "HalyxProviders/ChatCompletions/KeyedChatCompletions.hpp"

namespace HalyxProviders {

class OpenAICompatibleProvider : public HalyxCore::ChatProvider {
  public:
    OpenAICompatibleProvider(HalyxCore::EndpointProfile profile, std::shared_ptr<HalyxCore::HTTPTransport> transport,
                             KeyFunction apiKey, std::shared_ptr<HalyxCore::DiagnosticsSink> diagnostics = nullptr);

    const HalyxCore::EndpointProfile& profile() const noexcept { return profile_; }
    HalyxCore::ProviderKind kind() const override { return HalyxCore::ProviderKind::custom; }
    std::vector<HalyxCore::ModelInfo> listModels() override;
    HalyxCore::ConnectionStatus verify() override;
    HalyxCore::EventStream stream(const HalyxCore::GenerationRequest& request,
                                  std::optional<Platform::CancellationToken> parent = std::nullopt) override;

    static ChatCompletionsDialect dialect();

  private:
    struct Target {
        std::string base;
        HalyxCore::HeaderList headers;
        std::optional<std::string> key;
    };
    Target target() const;
    std::vector<HalyxCore::ModelInfo> listed(const Target& t) const;
    HalyxCore::ModelInfo defaultModel() const;

    HalyxCore::EndpointProfile profile_;
    ProviderHTTP http_;
    KeyFunction apiKey_;
};

}  // namespace HalyxProviders
