#pragma once

// The chat provider for Google's Gemini API: text-model listing, key checks, and streamed generations with
// thought signatures replayed across turns and a bounded repair of settings a model rejects.

#include <memory>
#include <string>

#include "HalyxProviders/Gemini/GeminiStreamDecoder.hpp"
#include "HalyxProviders/Support/ProviderExchange.hpp"

namespace HalyxProviders {

class GeminiProvider : public HalyxCore::ChatProvider {
  public:
    static constexpr std::string_view defaultBaseURL = "https://generativelanguage.googleapis.com/v1beta";
    // Sent on the first call of a turn that has no signature of its own, so that the service accepts the replay.
    static constexpr std::string_view placeholderSignature = "vcgl_vjsnowe_jamejxzvy_woqtkpxqe";

    GeminiProvider(std::shared_ptr<HalyxCore::HTTPTransport> transport, KeyFunction apiKey,
                   std::shared_ptr<HalyxCore::DiagnosticsSink> diagnostics = nullptr,
                   std::string baseURL = std::string(defaultBaseURL));

    HalyxCore::ProviderKind kind() const override { return HalyxCore::ProviderKind::google; }
    std::vector<HalyxCore::ModelInfo> listModels() override;
    HalyxCore::ConnectionStatus verify() override;
    HalyxCore::EventStream stream(const HalyxCore::GenerationRequest& request,
                                  std::optional<Platform::CancellationToken> parent = std::nullopt) override;

    static std::optional<HalyxCore::ModelInfo> modelInfo(const JSONValue& element, HalyxCore::Date fetchedAt);
    static bool isTextModel(std::string_view id);
    static JSONValue::Object body(const HalyxCore::GenerationRequest& request, const ThoughtSignatureStore& signatures);
    static JSONValue::Array contents(const std::vector<HalyxCore::PromptMessage>& messages,
                                     const ThoughtSignatureStore& signatures);
    static std::optional<JSONValue> thinkingConfig(std::optional<HalyxCore::ReasoningEffort> effort, std::string_view modelID);
    static ProviderHTTP::Failure normalize(const ProviderHTTP::Failure& failure);
    static bool adjust(const ProviderHTTP::Failure& failure, JSONValue::Object& body);

  private:
    ProviderHTTP http_;
    KeyFunction apiKey_;
    std::string baseURL_;
};

}  // namespace HalyxProviders
