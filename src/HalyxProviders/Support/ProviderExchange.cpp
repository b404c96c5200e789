#include "HalyxProviders/Support/ProviderExchange.hpp"

#include <chrono>
#include <functional>

namespace HalyxProviders {

Exchange sendStreaming(const ProviderHTTP& http, const std::string& modelID, const std::vector<std::string>& secrets,
                       const HalyxCore::HTTPRequest& request, int attempt, const Platform::CancellationToken& token) {
    const auto began = std::chrono::steady_clock::now();
    HalyxCore::StreamedResponse response;
    try {
        response = http.transport->stream(request, token);
    } catch (...) {  // the transport's failure, masked before it leaves the adapter
        throw Secrets::scrub(HalyxError::wrap(std::current_exception()), secrets);
    }
    if (http.diagnostics)
        http.diagnostics->record(http.kind, modelID, response.head.status, ProviderHTTP::requestID(response.head),
                                 std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(), attempt);
    if (response.head.isSuccess()) return {std::move(response), std::nullopt};
    return {std::nullopt, readFailure(response)};
}

HalyxCore::StreamedResponse sendRepairing(const ProviderHTTP& http, const std::string& modelID,
                                          const std::vector<std::string>& secrets, JSONValue::Object& body,
                                          const MakeRequest& makeRequest, const FailureNormalize& normalize,
                                          const BodyRepair& repair, const Platform::CancellationToken& token) {
    for (int attempt = 0;; ++attempt) {
        Exchange sent = sendStreaming(http, modelID, secrets, makeRequest(body), attempt, token);
        if (sent.response) return std::move(*sent.response);
        const ProviderHTTP::Failure f = normalize ? normalize(*sent.failure) : *sent.failure;
        if (attempt < 3 && repair(f, body)) continue;
        throw reportFailure(f, secrets, modelID);
    }
}

void yieldServerEvents(HalyxCore::StreamedResponse& response, const HalyxCore::EventStream::Continuation& out,
                       const std::function<std::vector<HalyxCore::StreamEvent>(const HalyxCore::SSEEvent&)>& consume,
                       const std::function<bool()>& finished) {
    HalyxCore::SSEParser parser;
    const auto handle = [&](const std::optional<HalyxCore::SSEEvent>& event) {
        if (!event) return true;
        for (auto& e : consume(*event))
            if (!out.yield(std::move(e))) return false;
        return true;
    };
    while (auto line = response.lines.next()) {
        if (!handle(parser.feed(*line))) return;
        if (finished()) return;
    }
    if (!handle(parser.finish())) return;
    if (out.isCancelled()) throw HalyxError::cancelled();
    if (!finished()) throw closedEarly();
}

ProviderHTTP::Failure failureOf(const HalyxCore::HTTPResponse& head, const std::string& body) {
    ProviderHTTP::Failure f;
    f.status = head.status;
    if (auto json = JSONValue::parse(body)) f.body = ProviderErrorBody::parse(*json);
    f.retryAfter = head.retryAfter();
    if (!f.retryAfter) f.retryAfter = f.body.retryDelay;
    return f;
}

ProviderHTTP::Failure readFailure(HalyxCore::StreamedResponse& response) {
    return failureOf(response.head, HalyxCore::collectBody(response.lines, 64'000));
}

HalyxError reportFailure(const ProviderHTTP::Failure& f, const std::vector<std::string>& secrets,
                         const std::optional<std::string>& modelID) {
    std::optional<std::string> message;
    if (f.body.message) message = Secrets::scrub(*f.body.message, secrets);
    return Secrets::scrub(HalyxCore::mapHTTPError(f.status, f.body.code, message, f.retryAfter, modelID), secrets);
}

JSONValue fetchJSON(const ProviderHTTP& http, const HalyxCore::HTTPRequest& request, const std::vector<std::string>& secrets,
                    const std::function<ProviderHTTP::Failure(const ProviderHTTP::Failure&)>& normalize) {
    std::pair<std::string, HalyxCore::HTTPResponse> answer;
    try {
        answer = http.transport->send(request);
    } catch (...) {  // the transport's failure, masked before it leaves the adapter
        throw Secrets::scrub(HalyxError::wrap(std::current_exception()), secrets);
    }
    if (!answer.second.isSuccess()) {
        auto f = failureOf(answer.second, answer.first);
        throw reportFailure(normalize ? normalize(f) : f, secrets, std::nullopt);
    }
    auto json = JSONValue::parse(answer.first);
    if (!json) throw HalyxError::decoding("the provider did not answer with JSON");
    return *json;
}

HalyxCore::HTTPRequest buildRequest(std::string url, std::string method, const HalyxCore::HeaderList& headers,
                                    const std::optional<JSONValue>& body) {
    HalyxCore::HTTPRequest r;
    r.url = std::move(url);
    r.method = std::move(method);
    r.timeout = 60;
    for (const auto& [k, v] : headers) r.setHeader(k, v);
    if (body) {
        r.body = body->data();
        r.setHeader("Content-Type", "application/json");
    }
    return r;
}

HalyxError closedEarly() { return HalyxError::network("The connection closed before the answer was complete."); }

std::string appendPath(const std::string& base, std::string_view component) {
    std::string out = base;
    if (out.empty() || out.back() != '/') out += '/';
    out += component;
    return out;
}

}  // namespace HalyxProviders
