/*
 * CompatibleProvider wraps a KeyedChatCompletions, forwards kind and streaming to it and lends its
 * subclasses one listing loop. CompatibleService sits between that base and a concrete service,
 * and builds the core from the static members of the service it is given. What is special about a
 * service's requests travels as data and function pointers in the dialect, while listModels and
 * verify are ordinary overrides. Entry readers and hooks are static and get all they need as
 * arguments, so they can be called without a provider.
 */
#pragma once

// The cloud services that speak the Chat Completions protocol with a dialect of their own: DeepSeek,
// Cerebras and DeepInfra. Streaming is the keyed core's work; each provider fixes its dialect, how it
// lists its models and what its key check reports.

#include <memory>
#include <string>

#include "HalyxProviders/ChatCompletions/KeyedChatCompletions.hpp"

namespace HalyxProviders {

// Can be constructed only through a subclass, which has to supply listModels and verify itself.
class CompatibleProvider : public HalyxCore::ChatProvider {
  public:
    HalyxCore::ProviderKind kind() const override { return core_.kind; }
    // The stream works on its own copy of the core, so it does not need this provider to outlive
    // it.
    HalyxCore::EventStream stream(const HalyxCore::GenerationRequest& request,
                                  std::optional<Platform::CancellationToken> parent = std::nullopt) override {
        return core_.stream(request, std::move(parent));
    }
    // The reference is good only as long as the provider lives.
    const KeyedChatCompletions& core() const noexcept { return core_; }

  protected:
    CompatibleProvider(HalyxCore::ProviderKind kind, std::shared_ptr<HalyxCore::HTTPTransport> transport, KeyFunction apiKey,
                       std::shared_ptr<HalyxCore::DiagnosticsSink> diagnostics, std::string baseURL,
                       ChatCompletionsDialect dialect);
    using EntryReader = std::optional<HalyxCore::ModelInfo> (*)(const JSONValue& entry, HalyxCore::Date fetchedAt);
    // The models that read makes of the listing's entries; a missing key fails only when keyRequired.
    std::vector<HalyxCore::ModelInfo> listed(EntryReader read, bool keyRequired) const;

    // Listing, key checks and streaming all read this one core, so they agree on address, key
    // function and dialect.
    KeyedChatCompletions core_;
};

// The constructor every service shares, from its kind, its dialect() and its defaultBaseURL.
template <class Service, HalyxCore::ProviderKind Kind>
class CompatibleService : public CompatibleProvider {
  public:
    // Service is still incomplete when this base class is instantiated. Its members may be named
    // here because default arguments and constructor bodies are instantiated only on use; naming
    // them in a class-level declaration, such as a static_assert, would not compile.
    CompatibleService(std::shared_ptr<HalyxCore::HTTPTransport> transport, KeyFunction apiKey,
                      std::shared_ptr<HalyxCore::DiagnosticsSink> diagnostics = nullptr,
                      std::string baseURL = std::string(Service::defaultBaseURL))
        : CompatibleProvider(Kind, std::move(transport), std::move(apiKey), std::move(diagnostics), std::move(baseURL),
                             Service::dialect()) {}
};

// Hooks into both directions: prepare changes what is sent and normalize changes how a failure is
// reported.
class DeepSeekProvider : public CompatibleService<DeepSeekProvider, HalyxCore::ProviderKind::deepSeek> {
  public:
    static constexpr std::string_view defaultBaseURL = "https://api.deepseek.com/";
    using CompatibleService::CompatibleService;
    static ChatCompletionsDialect dialect();

    std::vector<HalyxCore::ModelInfo> listModels() override;
    HalyxCore::ConnectionStatus verify() override;

    static std::optional<HalyxCore::ModelInfo> modelInfo(const JSONValue& entry, HalyxCore::Date fetchedAt);
    // Looks for "messages" already in the body, so it has to run after they have been written
    // there.
    static void prepare(const HalyxCore::GenerationRequest& request, JSONValue::Object& body);
    // The model listing uses it as well as the dialect's other readers, since the core's get()
    // hands dialect.normalize to its fetch.
    static ProviderHTTP::Failure normalize(const ProviderHTTP::Failure& failure);
};

class CerebrasProvider : public CompatibleService<CerebrasProvider, HalyxCore::ProviderKind::cerebras> {
  public:
    static constexpr std::string_view defaultBaseURL = "https://api.cerebras.ai/v1/";
    // Only a label stored with each price. The request address is derived from the base address
    // instead, so with another base the two differ.
    static constexpr std::string_view pricingSource = "https://api.cerebras.ai/public/v1/models";
    using CompatibleService::CompatibleService;
    static ChatCompletionsDialect dialect();

    std::vector<HalyxCore::ModelInfo> listModels() override;
    HalyxCore::ConnectionStatus verify() override;

    // Takes two sources and always returns a model, so it does not fit EntryReader and cannot be
    // passed to listed(). A null detail means the catalogue had no entry for the id.
    static HalyxCore::ModelInfo modelInfo(const std::string& id, const JSONValue& listed, const JSONValue* detail,
                                          HalyxCore::Date fetchedAt);
    // The public catalogue beside a base address: ".../v1/" gives ".../public/v1/models".
    static std::string publicCatalogueURL(const std::string& baseURL);
};

// The listing accepts having no key but the key check does not, so verify() can fail where
// listModels() succeeds.
class DeepInfraProvider : public CompatibleService<DeepInfraProvider, HalyxCore::ProviderKind::deepInfra> {
  public:
    static constexpr std::string_view defaultBaseURL = "https://api.deepinfra.com/v1/openai/";
    // Stored with each price as its origin; it equals the default base address plus "models" and
    // does not follow a different base.
    static constexpr std::string_view pricingSource = "https://api.deepinfra.com/v1/openai/models";
    using CompatibleService::CompatibleService;
    static ChatCompletionsDialect dialect();

    std::vector<HalyxCore::ModelInfo> listModels() override;
    HalyxCore::ConnectionStatus verify() override;

    static std::optional<HalyxCore::ModelInfo> modelInfo(const JSONValue& entry, HalyxCore::Date fetchedAt);
};

class MistralProvider : public CompatibleService<MistralProvider, HalyxCore::ProviderKind::mistral> {
  public:
    static constexpr std::string_view defaultBaseURL = "https://api.mistral.ai/v1/";
    using CompatibleService::CompatibleService;
    static ChatCompletionsDialect dialect();

    std::vector<HalyxCore::ModelInfo> listModels() override;
    HalyxCore::ConnectionStatus verify() override;

    // Has the signature of EntryReader, so it can be handed to listed() directly.
    static std::optional<HalyxCore::ModelInfo> modelInfo(const JSONValue& entry, HalyxCore::Date fetchedAt);
    static ProviderHTTP::Failure normalize(const ProviderHTTP::Failure& failure);
};

class MoonshotProvider : public CompatibleService<MoonshotProvider, HalyxCore::ProviderKind::moonshot> {
  public:
    static constexpr std::string_view defaultBaseURL = "https://api.moonshot.ai/v1/";
    // Takes effect only when a caller passes it as baseURL; the shared constructor falls back to
    // defaultBaseURL.
    static constexpr std::string_view chinaBaseURL = "https://api.moonshot.cn/v1/";
    using CompatibleService::CompatibleService;
    static ChatCompletionsDialect dialect();

    std::vector<HalyxCore::ModelInfo> listModels() override;
    HalyxCore::ConnectionStatus verify() override;

    static std::optional<HalyxCore::ModelInfo> modelInfo(const JSONValue& entry, HalyxCore::Date fetchedAt);
    static void prepare(const HalyxCore::GenerationRequest& request, JSONValue::Object& body);
    // Unlike prepare, it is given a failure, so it belongs after an attempt that failed. The
    // failure is read-only and the body may be changed.
    static bool adjust(const ProviderHTTP::Failure& failure, JSONValue::Object& body);
};

// Rounded to six decimal places, half away from zero.
double roundToMillionths(double value);

}  // namespace HalyxProviders
