// The stream decoders of the cloud adapters, fed as the transport feeds them: body bytes split into lines,
// lines into server-sent events, events into the decoder that option bits 0-1 choose (Chat Completions,
// Anthropic, Gemini, Responses). Any HalyxError ends a stream as it would end a real one; the invariants
// are that nothing else escapes and a decoder never yields an event after its end; the order check ends a
// stream that breaks it, as it does in the orchestrator.

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.hpp"
#include "HalyxCore/Provider/StreamValidator.hpp"
#include "HalyxCore/Transport/HTTPTransport.hpp"
#include "HalyxCore/Transport/LineSplitter.hpp"
#include "HalyxProviders/Anthropic/AnthropicStreamDecoder.hpp"
#include "HalyxProviders/ChatCompletions/ChatCompletionsStreamDecoder.hpp"
#include "HalyxProviders/Gemini/GeminiStreamDecoder.hpp"
#include "HalyxProviders/Responses/ResponsesAPI.hpp"

using namespace HalyxProviders;
using HalyxCore::StreamEvent;

namespace {

struct Decoders {
    explicit Decoders(int which) : which(which) {}
    int which;
    ChatCompletionsStreamDecoder chat{"m", ChatCompletionsDialect::ReasoningDetails{"f"}};
    AnthropicStreamDecoder anthropic{"m"};
    ThoughtSignatureStore signatures;
    GeminiStreamDecoder gemini{"m", signatures};
    ResponsesStreamDecoder responses{"m", 1e10, "f"};

    std::vector<StreamEvent> consume(const HalyxCore::SSEEvent& e) {
        switch (which) {
            case 0: return chat.consume(std::string_view(e.data));
            case 1: return anthropic.consume(e);
            case 2: return gemini.consume(e.data);
            default: return responses.consume(e);
        }
    }
    bool finished() const {
        switch (which) {
            case 0: return chat.finished();
            case 1: return anthropic.finished();
            case 2: return gemini.finished();
            default: return responses.finished();
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ZelkFuzz::Input input(data, size);
    Decoders decoders(input.options & 3);
    HalyxCore::LineSplitter splitter(HalyxCore::maxStreamLineBytes);
    HalyxCore::SSEParser parser;
    HalyxCore::StreamValidator validator;
    bool ended = false;
    const auto handle = [&](const std::optional<HalyxCore::SSEEvent>& event) {
        if (!event) return true;
        for (auto& e : decoders.consume(*event)) {
            if (ended) ZelkFuzz::brokenInvariant("an event after the end of the message");
            // The order check runs on every real stream too: a stream whose own events break the order (a
            // tool call's start sent twice) ends there with the check's protocol error, as a user sees it.
            validator.accept(e);
            ended = ended || e.isTerminal();
        }
        return !decoders.finished();
    };
    try {
        splitter.feed(input.text(), [&](std::string line) { return handle(parser.feed(line)); });
        splitter.finish([&](std::string line) { return handle(parser.feed(line)); });
        handle(parser.finish());
    } catch (const HalyxError&) {
        // a malformed stream ends with the model layer's error, as it should
    }
    return 0;
}
