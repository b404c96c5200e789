/*
 * Runs one Chat Completions exchange from request body to final event. Each line of the response
 * goes through the SSE parser to the decoder, and the decoded events go straight to the
 * continuation. Lines that do not look like SSE are kept aside until the first event, in case the
 * service answered with one plain JSON body. How the lines run out decides between a normal end,
 * an early-close error and that JSON fallback.
 */
#include "HalyxProviders/ChatCompletions/ChatCompletionsStream.hpp"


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

// False means the continuation refused an event; callers then stop reading.
bool yieldAll(const HalyxCore::EventStream::Continuation& out, std::vector<StreamEvent> events) {
    for (auto& e : events)
        if (!out.yield(std::move(e))) return false;
    return true;
}

}  // namespace

void runChatCompletionsStream(const ProviderHTTP& http, const HalyxCore::GenerationRequest& request,
                              const ChatCompletionsDialect& dialect, const std::vector<std::string>& secrets,
                              const MakeRequest& makeRequest, const HalyxCore::EventStream::Continuation& out) {
    JSONValue::Object body = ChatCompletionsEncoder::body(request, dialect);
    // The dialect's own repair goes first, and the generic one runs only if it changed nothing.
    const auto repair = [&](const ProviderHTTP::Failure& f, JSONValue::Object& b) {
        return (dialect.adjust && dialect.adjust(f, b)) || ChatCompletionsEncoder::adjust(f, b);
    };
    auto response = sendRepairing(http, request.model.modelID, secrets, body, makeRequest, dialect.normalize, repair,
                                  out.token());

    ChatCompletionsStreamDecoder decoder(request.model.modelID, dialect.replay);
    HalyxCore::SSEParser parser;
    std::string raw;
    const auto handle = [&](const std::optional<HalyxCore::SSEEvent>& event) {
        if (!event) return true;
        return yieldAll(out, decoder.consume(std::string_view(event->data)));
    };
    while (auto line = response.lines.next()) {
        // Empty lines must still reach the parser, because a blank line is what ends an SSE event.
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
    // Flushes an event that was not closed by a blank line before the end is judged.
    if (!handle(parser.finish())) return;
    if (out.isCancelled()) throw HalyxError::cancelled();
    if (decoder.finished()) return;
    const HalyxError early = closedEarly();
    if (decoder.sawEvents()) {
        // A finish reason without [DONE] still counts as a complete answer; without either, the
        // stream was cut off.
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
