#pragma once

// The chat provider for xAI: language models listed with the prices the service publishes, keys checked
// by listing, generations streamed through the Responses API with the reported cost in dollars.

#include <memory>
#include <string>

#include "HalyxProviders/Responses/ResponsesAPI.hpp"

namespace HalyxProviders {

class XAIProvider : public HalyxCore::ChatProvider {
  public:
    static constexpr std::string_view defaultBaseURL = "https://api.x.ai/v1";
    static constexpr std::string_view priceSource = "https://api.x.ai/v1/language-models";
    static constexpr double costTicksPerUSD = 10'000'000'000.0;

    XAIProvider(std::shared_ptr<HalyxCore::HTTPTransport> transport, KeyFunction apiKey,
                std::shared_ptr<HalyxCore::DiagnosticsSink> diagnostics = nullptr,
                std::string baseURL = std::string(defaultBaseURL));

    HalyxCore::ProviderKind kind() const override { return HalyxCore::ProviderKind::xAI; }
    std::vector<HalyxCore::ModelInfo> listModels() override;
    HalyxCore::ConnectionStatus verify() override;
    HalyxCore::EventStream stream(const HalyxCore::GenerationRequest& request,
                                  std::optional<Platform::CancellationToken> parent = std::nullopt) override;

    static ProviderHTTP::Failure normalize(const ProviderHTTP::Failure& failure);
    static ResponsesModelPlan plan(std::string_view modelID);
    static std::optional<HalyxCore::ModelInfo> modelInfo(const JSONValue& entry, HalyxCore::Date now,
                                                         const std::map<std::string, std::int64_t>& contextWindows);

  private:
    ProviderHTTP http_;
    KeyFunction apiKey_;
    std::string baseURL_;
};

}  // namespace HalyxProviders
