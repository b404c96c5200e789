#pragma once

// The chat provider for Anthropic's Messages API: one streaming request per generation with thinking
// configured from the curated catalogue, thinking blocks replayed within a tool-use turn, up to three
// repairs of a rejected body, a cache breakpoint on a large system prompt, and model listing.

#include <memory>
#include <string>

#include "HalyxProviders/Support/ProviderExchange.hpp"

namespace HalyxProviders {

class AnthropicProvider : public HalyxCore::ChatProvider {
  public:
    static constexpr std::string_view defaultBaseURL = "https://api.anthropic.com/v1";
    static constexpr std::string_view apiVersion = "2026-10-21";
    static constexpr std::string_view replayBeta = "thinking-binding-controls-2026-08-01";

    AnthropicProvider(std::shared_ptr<HalyxCore::HTTPTransport> transport, KeyFunction apiKey,
                      std::shared_ptr<HalyxCore::DiagnosticsSink> diagnostics = nullptr,
                      std::string baseURL = std::string(defaultBaseURL));

    HalyxCore::ProviderKind kind() const override { return HalyxCore::ProviderKind::anthropic; }
    std::vector<HalyxCore::ModelInfo> listModels() override;
    HalyxCore::ConnectionStatus verify() override;
    HalyxCore::EventStream stream(const HalyxCore::GenerationRequest& request,
                                  std::optional<Platform::CancellationToken> parent = std::nullopt) override;

    static JSONValue::Object body(const HalyxCore::GenerationRequest& request);
    static JSONValue::Array messages(const std::vector<HalyxCore::PromptMessage>& messages);
    static std::optional<HalyxCore::ModelInfo> modelInfo(const JSONValue& element, HalyxCore::Date fetchedAt);
    static bool adjust(const ProviderHTTP::Failure& failure, JSONValue::Object& body);
    static bool replaysThinking(const JSONValue::Object& body);
    static void stripThinkingBlocks(JSONValue::Object& body);
    static void removeBlockBinding(JSONValue::Object& body);
    // The request for one attempt; the beta header rides only with a body that binds thinking blocks.
    HalyxCore::HTTPRequest streamingRequest(const JSONValue::Object& body, const std::string& key) const;

  private:
    ProviderHTTP http_;
    KeyFunction apiKey_;
    std::string baseURL_;
};

}  // namespace HalyxProviders
