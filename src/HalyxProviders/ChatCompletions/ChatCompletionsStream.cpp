#include "HalyxProviders/ChatCompletions/ChatCompletionsStream.hpp"

#include <chrono>

#include "HalyxCore/Transport/SSEParser.hpp"

namespace HalyxProviders {

using HalyxCore::StreamEvent;

namespace {

constexpr std::size_t maxRawBody = 4'000'000;

bool isStreamLine(const std::string& line) {
    for (std::string_view p : {"data:", ":", "event:", "id:", "retry:"})
        if (line.starts_with(p)) return true;
    return false;
}

// Sends one attempt; the response of a 2xx status, or the judged failure.
struct Sent {
    std::optional<HalyxCore::StreamedResponse> response;
    std::optional<ProviderHTTP::Failure> failure;
};

Sent sendOnce(const ProviderHTTP& http, const HalyxCore::GenerationRequest& request, const std::vector<std::string>& secrets,
              const HalyxCore::HTTPRequest& urlRequest, int attempt, const Platform::CancellationToken& token) {
    const auto began = std::chrono::steady_clock::now();
    HalyxCore::StreamedResponse response;
    try {
        response = http.transport->stream(urlRequest, token);
    } catch (...) {  // the transport's failure, masked before it leaves the adapter
        throw Secrets::scrub(HalyxError::wrap(std::current_exception()), secrets);
    }
    if (http.diagnostics)
        http.diagnostics->record(http.kind, request.model.modelID, response.head.status, ProviderHTTP::requestID(response.head),
                                 std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(), attempt);
    if (response.head.isSuccess()) return {std::move(response), std::nullopt};
    return {std::nullopt, readFailure(response)};
}

bool yieldAll(const HalyxCore::EventStream::Continuation& out, std::vector<StreamEvent> events) {
    for (auto& e : events)
        if (!out.yield(std::move(e))) return false;
    return true;
}

}  // namespace

ProviderHTTP::Failure readFailure(HalyxCore::StreamedResponse& response) {
    ProviderHTTP::Failure f;
    f.status = response.head.status;
    const std::string text = HalyxCore::collectBody(response.lines, 64'000);
    if (auto json = JSONValue::parse(text)) f.body = ProviderErrorBody::parse(*json);
    f.retryAfter = response.head.retryAfter();
    if (!f.retryAfter) f.retryAfter = f.body.retryDelay;
    return f;
}

void runChatCompletionsStream(const ProviderHTTP& http, const HalyxCore::GenerationRequest& request,
                              const ChatCompletionsDialect& dialect, const std::vector<std::string>& secrets,
                              const MakeRequest& makeRequest, const HalyxCore::EventStream::Continuation& out) {
    JSONValue::Object body = ChatCompletionsEncoder::body(request, dialect);
    std::optional<HalyxCore::StreamedResponse> response;
    for (int attempt = 0;; ++attempt) {
        Sent sent = sendOnce(http, request, secrets, makeRequest(body), attempt, out.token());
        if (sent.response) {
            response = std::move(sent.response);
            break;
        }
        ProviderHTTP::Failure f = dialect.normalize ? dialect.normalize(*sent.failure) : *sent.failure;
        if (attempt < 3 && ((dialect.adjust && dialect.adjust(f, body)) || ChatCompletionsEncoder::adjust(f, body))) continue;
        std::optional<std::string> message;
        if (f.body.message) message = Secrets::scrub(*f.body.message, secrets);
        throw Secrets::scrub(HalyxCore::mapHTTPError(f.status, f.body.code, message, f.retryAfter, request.model.modelID), secrets);
    }

    ChatCompletionsStreamDecoder decoder(request.model.modelID, dialect.replay);
    HalyxCore::SSEParser parser;
    std::string raw;
    const auto handle = [&](const std::optional<HalyxCore::SSEEvent>& event) {
        if (!event) return true;
        return yieldAll(out, decoder.consume(std::string_view(event->data)));
    };
    while (auto line = response->lines.next()) {
        if (!decoder.sawEvents() && !line->empty() && !isStreamLine(*line)) {
            if (raw.size() < maxRawBody) {
                raw += *line;
                raw += '\n';
            }
            continue;
        }
        if (!handle(parser.feed(*line))) return;
        if (decoder.finished()) return;
    }
    if (!handle(parser.finish())) return;
    if (out.isCancelled()) throw HalyxError::cancelled();
    if (decoder.finished()) return;
    const HalyxError early = HalyxError::network("The connection closed before the answer was complete.");
    if (decoder.sawEvents()) {
        if (!decoder.hasFinishReason()) throw early;
        yieldAll(out, decoder.finish());
        return;
    }
    auto whole = JSONValue::parse(raw);
    if (!whole) throw early;
    if (!yieldAll(out, decoder.consume(*whole))) return;
    yieldAll(out, decoder.finish());
}

}  // namespace HalyxProviders
