/*
 * Passes token bytes through a chain of stages and emits what comes out. push() sends them through
 * utf8_ and parser_ to segments(), which emits reasoning directly and hands other text to tools_,
 * if present, and then to answerText() and the stop filter. Each stage may hold back text it
 * cannot decide on yet, so finish() has to follow the last push(). Once stopped_ is set, nothing
 * more is emitted.
 */
#include "AnswerStream.hpp"

#include <cctype>

#include "Platform/Uuid.hpp"

namespace MLXRunner {

using Segment = MLXRunnerProtocol::ReasoningParser::Segment;

namespace {

// "call_" and 12 lower-case characters of a new UUID, for a call the model gave no id.
std::string newCallID() {
    std::string s = Platform::Uuid::random().string().substr(0, 12);
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return "call_" + s;
}

}  // namespace

// Only a reference to `emit` is kept, so the caller's function must outlive this object.
AnswerStream::AnswerStream(std::vector<std::string> stops, std::vector<MLXRunnerProtocol::ReasoningMarker> markers,
                           bool startsInsideReasoning, std::optional<ToolCallParser::Format> tools,
                           const ModelRuntime::Emit& emit)
    : emit_(emit), parser_(std::move(markers), startsInsideReasoning), stop_(std::move(stops)) {
    if (tools) tools_.emplace(*tools);
}

void AnswerStream::push(std::string_view piece) {
    if (stopped_) return;
    // The state is read on both sides of the parse so that both markers count: an opening token
    // goes from outside to inside, a closing one from inside to outside.
    const bool wasInside = parser_.isInsideReasoning();
    segments(parser_.consume(utf8_.append(piece)));
    if (wasInside || parser_.isInsideReasoning()) ++reasoningTokens_;
}

void AnswerStream::finish() {
    if (stopped_) {
        // After a stop the held text is dropped; the parser is finished only to learn whether
        // reasoning was left open.
        if (parser_.producedReasoning()) unterminated_ = parser_.finish().second;
        return;
    }
    // The stages are emptied in stream order, because what one releases must still pass through
    // those after it. Emptying the stop filter earlier would let late text skip the stop check.
    segments(parser_.consume(utf8_.finish()));
    auto [rest, unterminated] = parser_.finish();
    segments(rest);
    if (parser_.producedReasoning()) unterminated_ = unterminated;
    if (tools_ && !stopped_) toolPieces(tools_->finish());
    if (stopped_) return;
    if (std::string tail = stop_.finish(); !tail.empty()) {
        answer_ += tail;
        emit_({RuntimeEvent::Kind::text, tail, {}});
    }
}

std::optional<bool> AnswerStream::reasoningUnterminated() { return unterminated_; }

void AnswerStream::segments(const MLXRunnerProtocol::ReasoningParser::Segments& segs) {
    for (const auto& seg : segs) {
        if (stopped_) return;
        if (seg.kind == Segment::Kind::reasoning) {
            reasoningText_ += seg.text;
            emit_({RuntimeEvent::Kind::reasoning, std::string(seg.text), {}});
            continue;
        }
        if (tools_) toolPieces(tools_->consume(seg.text));
        else answerText(seg.text);
    }
}

void AnswerStream::toolPieces(std::vector<ToolCallParser::Piece> pieces) {
    for (auto& piece : pieces) {
        // A stop string in one piece also discards the later pieces of the same batch, tool calls
        // included.
        if (stopped_) return;
        if (!piece.call) {
            answerText(piece.text);
            continue;
        }
        ++toolCalls_;
        WireToolCall call{piece.call->id.value_or(newCallID()), piece.call->name, piece.call->arguments};
        emit_({RuntimeEvent::Kind::toolCall, {}, std::move(call)});
    }
}

void AnswerStream::answerText(std::string_view text) {
    if (stopped_ || text.empty()) return;
    // Tool calls and reasoning are cut out before this point: only answer text starts the answer.
    if (!firstAnswer_) firstAnswer_ = std::chrono::steady_clock::now();
    const auto res = stop_.consume(text);
    if (!res.emit.empty()) {
        answer_ += res.emit;
        emit_({RuntimeEvent::Kind::text, std::string(res.emit), {}});
    }
    // Set only after emitting, since a result that reports a stop may still carry the text allowed
    // through before it.
    stopped_ = res.stopped;
}

}  // namespace MLXRunner
