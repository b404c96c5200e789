#pragma once

// OpenRouter: a catalogue of many vendors' models with prices, a key check that reports the remaining
// credit, and generations through the Chat Completions runner with routing and replayed reasoning details.

#include <memory>
#include <string>

#include "HalyxProviders/ChatCompletions/KeyedChatCompletions.hpp"

namespace HalyxProviders {

class OpenRouterProvider : public HalyxCore::ChatProvider {
  public:
    static constexpr std::string_view defaultBaseURL = "https://openrouter.ai/api/v1";
    static constexpr std::string_view referer = "https://zelk-vedur.app";
    static constexpr std::string_view title = "Zelk Halyx";

    OpenRouterProvider(std::shared_ptr<HalyxCore::HTTPTransport> transport, KeyFunction apiKey,
                       std::shared_ptr<HalyxCore::DiagnosticsSink> diagnostics = nullptr,
                       std::string baseURL = std::string(defaultBaseURL));

    HalyxCore::ProviderKind kind() const override { return HalyxCore::ProviderKind::openRouter; }
    std::vector<HalyxCore::ModelInfo> listModels() override;
    HalyxCore::ConnectionStatus verify() override;
    HalyxCore::EventStream stream(const HalyxCore::GenerationRequest& request,
                                  std::optional<Platform::CancellationToken> parent = std::nullopt) override;

    static std::optional<HalyxCore::ModelInfo> modelInfo(const JSONValue& entry, HalyxCore::Date fetchedAt);
    static HalyxCore::HeaderList headers(const std::optional<std::string>& key);
    static ChatCompletionsDialect dialect();

  private:
    ProviderHTTP http_;
    KeyFunction apiKey_;
    std::string baseURL_;
};

}  // namespace HalyxProviders
