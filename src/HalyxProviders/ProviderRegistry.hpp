#pragma once

// Where a provider kind becomes a working chat provider: the adapter type, its base address and the
// credential account its key is read from, on every use (a key saved later takes effect at once).

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "HalyxCore/Credentials/Credentials.hpp"
#include "HalyxCore/Provider/ChatProvider.hpp"
#include "HalyxCore/Transport/Diagnostics.hpp"
#include "HalyxCore/Transport/HTTPTransport.hpp"

namespace HalyxProviders::ProviderRegistry {

// Every kind but the two on-device ones, in declaration order.
std::span<const HalyxCore::ProviderKind> supportedKinds();

// Throws HalyxError: invalidRequest for a custom endpoint that is not configured, unsupported for an
// on-device kind.
std::shared_ptr<HalyxCore::ChatProvider> makeProvider(HalyxCore::ProviderKind kind, const std::optional<std::string>& endpointID,
                                                      std::shared_ptr<HalyxCore::CredentialStore> credentials,
                                                      const std::vector<HalyxCore::EndpointProfile>& endpoints,
                                                      std::shared_ptr<HalyxCore::HTTPTransport> transport,
                                                      std::shared_ptr<HalyxCore::DiagnosticsSink> diagnostics = nullptr);
std::shared_ptr<HalyxCore::ChatProvider> makeProvider(const HalyxCore::ModelRef& ref,
                                                      std::shared_ptr<HalyxCore::CredentialStore> credentials,
                                                      const std::vector<HalyxCore::EndpointProfile>& endpoints,
                                                      std::shared_ptr<HalyxCore::HTTPTransport> transport,
                                                      std::shared_ptr<HalyxCore::DiagnosticsSink> diagnostics = nullptr);

}  // namespace HalyxProviders::ProviderRegistry
