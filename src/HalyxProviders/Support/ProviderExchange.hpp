#pragma once

// One streaming send of an adapter: the transport call, the diagnostics report, and the reading of a
// failed answer's error body.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "HalyxCore/Transport/SSEParser.hpp"
#include "HalyxProviders/Support/ProviderSupport.hpp"

namespace HalyxProviders {

struct Exchange {
    std::optional<HalyxCore::StreamedResponse> response;  // a 2xx answer
    std::optional<ProviderHTTP::Failure> failure;         // any other
};

// A transport failure is thrown wrapped and scrubbed; the sink, when present, hears of every head.
Exchange sendStreaming(const ProviderHTTP& http, const std::string& modelID, const std::vector<std::string>& secrets,
                       const HalyxCore::HTTPRequest& request, int attempt, const Platform::CancellationToken& token);

// The request that carries a body, made again for each send.
using MakeRequest = std::function<HalyxCore::HTTPRequest(const JSONValue::Object& body)>;
// A provider's rewrite of a failure before it is repaired or mapped.
using FailureNormalize = std::function<ProviderHTTP::Failure(const ProviderHTTP::Failure&)>;
// A repair of the body after a rejection; true when the body changed and is worth sending again.
using BodyRepair = std::function<bool(const ProviderHTTP::Failure&, JSONValue::Object& body)>;

// Sends the body and, while the answer is a failure (normalized when normalize is given) that repair
// mends in the body, sends it again: at most four sends. The 2xx answer is returned; the last failure is
// thrown as reportFailure for the model.
HalyxCore::StreamedResponse sendRepairing(const ProviderHTTP& http, const std::string& modelID,
                                          const std::vector<std::string>& secrets, JSONValue::Object& body,
                                          const MakeRequest& makeRequest, const FailureNormalize& normalize,
                                          const BodyRepair& repair, const Platform::CancellationToken& token);

// Reads the answer's lines as server-sent events and yields what consume makes of each, until finished
// is true or the lines end. Returns early when the consumer has gone; throws cancelled when the stream
// was cancelled and closedEarly when the lines end before finished.
void yieldServerEvents(HalyxCore::StreamedResponse& response, const HalyxCore::EventStream::Continuation& out,
                       const std::function<std::vector<HalyxCore::StreamEvent>(const HalyxCore::SSEEvent&)>& consume,
                       const std::function<bool()>& finished);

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
