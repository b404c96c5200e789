#pragma once

// Sends one Chat Completions request and yields its answer as events: builds the body, repairs and resends
// a rejected body up to three times, reads the event stream (or one plain JSON answer) and decodes it.

#include <functional>
#include <string>
#include <vector>

#include "HalyxProviders/ChatCompletions/ChatCompletionsStreamDecoder.hpp"
#include "HalyxProviders/Support/ProviderExchange.hpp"

namespace HalyxProviders {

// Returns when the answer is complete; throws the HalyxError that ended it (its texts scrubbed of the
// secrets). Events go into the continuation in order; returning early when the consumer has gone.
void runChatCompletionsStream(const ProviderHTTP& http, const HalyxCore::GenerationRequest& request,
                              const ChatCompletionsDialect& dialect, const std::vector<std::string>& secrets,
                              const MakeRequest& makeRequest, const HalyxCore::EventStream::Continuation& continuation);

}  // namespace HalyxProviders
