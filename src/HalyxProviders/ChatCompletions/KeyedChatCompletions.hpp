#pragma once

// A Chat Completions client with a key, shared by the providers that speak the protocol: listing through
// "models", streaming through "chat/completions".

#include <string>

#include "HalyxProviders/ChatCompletions/ChatCompletionsStream.hpp"

namespace HalyxProviders {

struct KeyedChatCompletions {
    HalyxCore::ProviderKind kind = HalyxCore::ProviderKind::openAI;
    ProviderHTTP http;
    KeyFunction apiKey;   // callable from any thread; may throw
    std::string baseURL;  // the root of the interface, ending in "/"
    ChatCompletionsDialect dialect;

    // GET with a JSON answer; a failed status is mapped (after the dialect's normalize) with the key
    // removed from every text. Throws HalyxError.
    JSONValue get(const std::string& url, const std::optional<std::string>& key) const;
    // The elements of the listing's "data" array (or of the answer itself when it is an array).
    JSONValue::Array modelEntries(const std::optional<std::string>& key) const;
    HalyxCore::EventStream stream(const HalyxCore::GenerationRequest& request,
                                  std::optional<Platform::CancellationToken> parent = std::nullopt) const;
};

}  // namespace HalyxProviders
