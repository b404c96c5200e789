#pragma once

// The chat provider for OpenAI: chat models listed and merged with the curated table, keys checked by
// listing, generations streamed through the Responses API with a per-model plan.

#include <memory>
#include <string>

#include "HalyxProviders/Responses/ResponsesAPI.hpp"

namespace HalyxProviders {

class OpenAIProvider : public HalyxCore::ChatProvider {
  public:
    static constexpr std::string_view defaultBaseURL = "https://api.openai.com/v1";

    OpenAIProvider(std::shared_ptr<HalyxCore::HTTPTransport> transport, KeyFunction apiKey,
                   std::shared_ptr<HalyxCore::DiagnosticsSink> diagnostics = nullptr,
                   std::string baseURL = std::string(defaultBaseURL));

    HalyxCore::ProviderKind kind() const override { return HalyxCore::ProviderKind::openAI; }
    std::vector<HalyxCore::ModelInfo> listModels() override;
    HalyxCore::ConnectionStatus verify() override;
    HalyxCore::EventStream stream(const HalyxCore::GenerationRequest& request,
                                  std::optional<Platform::CancellationToken> parent = std::nullopt) override;

    static bool isChatModel(std::string_view id);
    static ResponsesModelPlan plan(std::string_view modelID);

  private:
    ProviderHTTP http_;
    KeyFunction apiKey_;
    std::string baseURL_;
};

}  // namespace HalyxProviders
