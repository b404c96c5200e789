/*
 * Turns a provider kind into a ready chat provider, wired to the given transport, diagnostics and
 * a function that looks up its key. Cloud kinds map straight to a class, a custom kind is first
 * matched against the configured endpoints, and on-device kinds end in an error. Nothing is
 * cached: each successful call builds a new object. The overload for a model reference unpacks it
 * and uses the same path.
 */
#include "HalyxProviders/ProviderRegistry.hpp"

#include "HalyxProviders/Anthropic/AnthropicProvider.hpp"
#include "HalyxProviders/ChatCompletions/CompatibleProviders.hpp"
#include "HalyxProviders/ChatCompletions/OpenAICompatibleProvider.hpp"
#include "HalyxProviders/ChatCompletions/OpenRouterProvider.hpp"
#include "HalyxProviders/Gemini/GeminiProvider.hpp"
#include "HalyxProviders/OpenAI/OpenAIProvider.hpp"
#include "HalyxProviders/XAI/XAIProvider.hpp"

namespace HalyxProviders::ProviderRegistry {

using HalyxCore::ProviderKind;

// The count relies on declaration order and must agree with the switch in makeProvider, where ten
// cloud kinds and custom can return a provider. A kind added or moved in the enumeration calls for
// checking both places.
std::span<const ProviderKind> supportedKinds() {
    // The first eleven kinds of the declaration order: everything but the on-device models.
    return HalyxCore::allProviderKinds().first(11);
}

std::shared_ptr<HalyxCore::ChatProvider> makeProvider(ProviderKind kind, const std::optional<std::string>& endpointID,
                                                      std::shared_ptr<HalyxCore::CredentialStore> credentials,
                                                      const std::vector<HalyxCore::EndpointProfile>& endpoints,
                                                      std::shared_ptr<HalyxCore::HTTPTransport> transport,
                                                      std::shared_ptr<HalyxCore::DiagnosticsSink> diagnostics) {
    // Builds a key function without reading the secret yet. The store is asked on each call of
    // that function, so a key saved after the provider was made can be picked up by a later
    // lookup. The captured shared pointer keeps the store alive as long as the function exists,
    // and a null store reads as having no key.
    const auto lookup = [credentials](std::string account) -> KeyFunction {
        return [credentials, account = std::move(account)]() -> std::optional<std::string> {
            return credentials ? credentials->secret(account) : std::nullopt;
        };
    };
    const KeyFunction key = lookup(HalyxCore::CredentialAccount::provider(kind));
    // There is no default case, which lets compilers warn when a new kind is left out.
    switch (kind) {
        case ProviderKind::openAI: return std::make_shared<OpenAIProvider>(transport, key, diagnostics);
        case ProviderKind::anthropic: return std::make_shared<AnthropicProvider>(transport, key, diagnostics);
        case ProviderKind::google: return std::make_shared<GeminiProvider>(transport, key, diagnostics);
        case ProviderKind::xAI: return std::make_shared<XAIProvider>(transport, key, diagnostics);
        case ProviderKind::mistral: return std::make_shared<MistralProvider>(transport, key, diagnostics);
        case ProviderKind::deepSeek: return std::make_shared<DeepSeekProvider>(transport, key, diagnostics);
        case ProviderKind::moonshot: return std::make_shared<MoonshotProvider>(transport, key, diagnostics);
        case ProviderKind::cerebras: return std::make_shared<CerebrasProvider>(transport, key, diagnostics);
        case ProviderKind::deepInfra: return std::make_shared<DeepInfraProvider>(transport, key, diagnostics);
        case ProviderKind::openRouter: return std::make_shared<OpenRouterProvider>(transport, key, diagnostics);
        // The first profile with a matching id wins. Its key comes from the endpoint's own account
        // instead of the one for the kind, so several custom endpoints can hold different keys. A
        // missing endpoint id and an id that matches no profile both reach the error below.
        case ProviderKind::custom: {
            if (endpointID)
                for (const auto& p : endpoints)
                    if (p.id == *endpointID)
                        return std::make_shared<OpenAICompatibleProvider>(p, transport, lookup(HalyxCore::CredentialAccount::endpoint(p.id)),
                                                                          diagnostics);
            throw HalyxError::invalidRequest("This custom endpoint is no longer configured. Add it again in Models.");
        }
        // Leaves the switch for the error below, which both on-device kinds share.
        case ProviderKind::mlx:
        case ProviderKind::appleFoundation: break;
    }
    std::string name(HalyxCore::displayName(kind));  // "Local model", "On-device model"
    // Lowers an ASCII capital so the name fits inside the sentence: L is 76, and 76 - 65 + 97
    // gives 108, which is l, so the message starts with The local model. An empty name is left
    // alone.
    if (!name.empty() && name[0] >= 'A' && name[0] <= 'Z') name[0] = static_cast<char>(name[0] - 'A' + 'a');
    throw HalyxError::unsupported("The " + name + " runs on this device and is not served by a cloud adapter.");
}

// The endpoint id is passed on for each kind, though the other overload reads it for custom alone.
std::shared_ptr<HalyxCore::ChatProvider> makeProvider(const HalyxCore::ModelRef& ref,
                                                      std::shared_ptr<HalyxCore::CredentialStore> credentials,
                                                      const std::vector<HalyxCore::EndpointProfile>& endpoints,
                                                      std::shared_ptr<HalyxCore::HTTPTransport> transport,
                                                      std::shared_ptr<HalyxCore::DiagnosticsSink> diagnostics) {
    return makeProvider(ref.provider, ref.endpointID, std::move(credentials), endpoints, std::move(transport),
                        std::move(diagnostics));
}

}  // namespace HalyxProviders::ProviderRegistry
