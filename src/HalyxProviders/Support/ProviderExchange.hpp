#pragma once

// One streaming send of an adapter: the transport call, the diagnostics report, and the reading of a
// failed answer's error body.

#include <optional>
#include <string>
#include <vector>

#include "HalyxProviders/Support/ProviderSupport.hpp"

namespace HalyxProviders {

struct Exchange {
    std::optional<HalyxCore::StreamedResponse> response;  // a 2xx answer
    std::optional<ProviderHTTP::Failure> failure;         // any other
};

// A transport failure is thrown wrapped and scrubbed; the sink, when present, hears of every head.
Exchange sendStreaming(const ProviderHTTP& http, const std::string& modelID, const std::vector<std::string>& secrets,
                       const HalyxCore::HTTPRequest& request, int attempt, const Platform::CancellationToken& token);

// The failure of a non-success answer: its error body read (at most 64,000 bytes) and parsed, the delay
// from Retry-After or else from the body.
ProviderHTTP::Failure readFailure(HalyxCore::StreamedResponse& response);
ProviderHTTP::Failure failureOf(const HalyxCore::HTTPResponse& head, const std::string& body);

// The failure as the model layer's error, its message and the error scrubbed of the secrets.
HalyxError reportFailure(const ProviderHTTP::Failure& f, const std::vector<std::string>& secrets,
                         const std::optional<std::string>& modelID);

// A JSON exchange for listings and key checks: one send, a failed status mapped without a model, an
// answer that is not JSON refused; every error scrubbed of the secrets.
// normalize, when given, rewrites a failure before it is mapped.
JSONValue fetchJSON(const ProviderHTTP& http, const HalyxCore::HTTPRequest& request, const std::vector<std::string>& secrets,
                    const std::function<ProviderHTTP::Failure(const ProviderHTTP::Failure&)>& normalize = nullptr);

// A request with the adapters' common settings: 60-second time-out, the headers, and a JSON body with its
// content type.
HalyxCore::HTTPRequest buildRequest(std::string url, std::string method, const HalyxCore::HeaderList& headers,
                                    const std::optional<JSONValue>& body = std::nullopt);

// "The connection closed before the answer was complete."
HalyxError closedEarly();

// base + "/" + component, without doubling a slash.
std::string appendPath(const std::string& base, std::string_view component);

}  // namespace HalyxProviders
