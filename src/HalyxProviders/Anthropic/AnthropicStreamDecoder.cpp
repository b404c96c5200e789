/*
 * Translates the server-sent events of one Messages API answer into StreamEvents, with one
 * consume() call per event in arrival order. An open content block keeps its state in blocks_
 * under its index from its start to its stop. Finished thinking waits in pendingThinking_ and
 * leaves with the next completed tool call, in whose provider state it is kept for replay. Usage
 * and the stop reason build up across events, and message_stop closes whatever is still open.
 * Because all this state belongs to one message, a decoder can't be reused for another.
 */
#include "HalyxProviders/Anthropic/AnthropicStreamDecoder.hpp"

#include <cmath>

#include "HalyxProviders/Detail/JSONFields.hpp"

namespace HalyxProviders {

using HalyxCore::StopReason;
using HalyxCore::StreamEvent;
using Events = std::vector<StreamEvent>;

using Detail::nonEmpty;
using Detail::str;

namespace {

// Token counts and indexes must be whole numbers: 3 and 3.0 pass, while 3.5, a string or a missing
// value gives nothing.
std::optional<std::int64_t> integral(const JSONValue* v) {
    if (!v || !v->isNumber()) return std::nullopt;
    const double d = *v->numberValue();
    if (d != std::trunc(d)) return std::nullopt;
    return v->intValue();
}

}  // namespace

// The type in the JSON takes precedence over the SSE event name. Types not handled here, such as
// "ping", give an empty list, and block events without a whole-number index are skipped.
Events AnthropicStreamDecoder::consume(const HalyxCore::SSEEvent& event) {
    auto parsed = JSONValue::parse(event.data);
    if (!parsed) throw HalyxError::decoding("a stream event was not valid JSON");
    const JSONValue& e = *parsed;
    std::string type = str(e["type"]) ? *str(e["type"]) : event.event.value_or("");
    Events out;
    const auto index = integral(e["index"]);
    if (type == "message_start") {
        const JSONValue* msg = e["message"];
        // A repeated message_start announces no second message, though its usage is still merged
        // below.
        if (!started_) {
            started_ = true;
            HalyxCore::MessageStart s;
            if (msg && str((*msg)["id"])) s.responseID = *str((*msg)["id"]);
            if (msg && str((*msg)["model"])) s.reportedModel = *str((*msg)["model"]);
            out.push_back(StreamEvent::messageStarted(std::move(s)));
        }
        applyUsage(msg ? (*msg)["usage"] : nullptr, out);
    } else if (type == "content_block_start") {
        if (index) blockStart(e, *index, out);
    } else if (type == "content_block_delta") {
        if (index) blockDelta(e, *index, out);
    } else if (type == "content_block_stop") {
        if (index) blockStop(*index, out);
    } else if (type == "message_delta") {
        if (const auto* d = e["delta"]; d && str((*d)["stop_reason"])) stopReason_ = stopReason(*str((*d)["stop_reason"]));
        applyUsage(e["usage"], out);
    } else if (type == "message_stop") {
        // Tool calls that never got their content_block_stop are completed here, ahead of
        // messageCompleted, so no started call is left open when the message ends.
        for (const auto& [i, block] : blocks_)
            if (const auto* tool = std::get_if<Tool>(&block)) out.push_back(completedCall(*tool));
        blocks_.clear();
        out.push_back(StreamEvent::messageCompleted(stopReason_.value_or(StopReason::unknown)));
        finished_ = true;
    } else if (type == "error") {
        const JSONValue* err = e["error"];
        std::optional<std::string> errType, message;
        if (err && str((*err)["type"])) errType = *str((*err)["type"]);
        if (err && str((*err)["message"])) message = *str((*err)["message"]);
        throw streamError(errType, message, modelID_);
    }
    return out;
}

// The event carries the merged usage and not just the numbers that have arrived now, so a consumer
// takes the latest one and doesn't add them up.
void AnthropicStreamDecoder::applyUsage(const JSONValue* value, Events& out) {
    if (auto u = usage(value)) {
        usage_ = usage_.merged(*u);
        out.push_back(StreamEvent::usage(usage_));
    }
}

void AnthropicStreamDecoder::blockStart(const JSONValue& e, std::int64_t index, Events& out) {
    const JSONValue* block = e["content_block"];
    if (!block || !block->objectValue()) {
        // Blocks of no interest are stored too, which replaces any older state under the same
        // index.
        blocks_[index] = Other{};
        return;
    }
    const std::string type = str((*block)["type"]) ? *str((*block)["type"]) : "";
    if (type == "text") {
        blocks_[index] = Text{};
        if (nonEmpty((*block)["text"])) out.push_back(StreamEvent::textDelta(*str((*block)["text"])));
    } else if (type == "thinking") {
        Thinking t;
        if (const auto* s = str((*block)["thinking"])) t.text = *s;
        if (const auto* s = str((*block)["signature"])) t.signature = *s;
        // The limit covers text and signature together. Beyond it both are dropped, since a
        // signature is of no use without its exact text; the flag then keeps the block from being
        // replayed, while its deltas still reach the reader.
        t.oversize = t.text.size() + t.signature.size() > maxThinkingBytes;
        if (t.oversize) t = Thinking{{}, {}, true};
        blocks_[index] = std::move(t);
        // From the second thinking block on, a blank line separates the summaries, which the
        // consumer receives as one run of text.
        if (++thinkingBlocks_ >= 2) out.push_back(StreamEvent::reasoningSummaryDelta("\n\n"));
        if (nonEmpty((*block)["thinking"])) out.push_back(StreamEvent::reasoningSummaryDelta(*str((*block)["thinking"])));
    } else if (type == "tool_use") {
        Tool tool;
        // A missing id is made up from the index, so block 2 becomes "toolu_2" and the later
        // deltas and the completion can still refer to the call.
        tool.id = str((*block)["id"]) ? *str((*block)["id"]) : "toolu_" + std::to_string(index);
        tool.name = str((*block)["name"]) ? *str((*block)["name"]) : "";
        // An empty object at the start is only a placeholder for the fragments to come, so it's
        // neither stored nor sent as a delta.
        if (const auto* input = (*block)["input"]; input && input->objectValue() && !input->objectValue()->empty())
            tool.json = input->serialized(false);
        out.push_back(StreamEvent::toolCallStarted(tool.id, tool.name));
        if (!tool.json.empty()) out.push_back(StreamEvent::toolCallDelta(tool.id, tool.json));
        blocks_[index] = std::move(tool);
    } else if (type == "redacted_thinking") {
        blocks_[index] = Other{};
        // Redacted thinking arrives whole in its start event, so it's queued here and not at the
        // stop.
        if (nonEmpty((*block)["data"]) && block->data().size() <= maxThinkingBytes) pendingThinking_.push_back(*block);
    } else {
        blocks_[index] = Other{};
    }
}

void AnthropicStreamDecoder::blockDelta(const JSONValue& e, std::int64_t index, Events& out) {
    const JSONValue* delta = e["delta"];
    if (!delta || !str((*delta)["type"])) return;
    const std::string& type = *str((*delta)["type"]);
    auto it = blocks_.find(index);
    // Both pointers are null when the index has no open block or one of another kind. Text and
    // reasoning deltas are passed on even then, but tool fragments are dropped because there is no
    // call to attach them to.
    Thinking* thinking = it == blocks_.end() ? nullptr : std::get_if<Thinking>(&it->second);
    Tool* tool = it == blocks_.end() ? nullptr : std::get_if<Tool>(&it->second);
    // Callers must have checked that thinking is set. The piece that would pass the limit discards
    // everything gathered so far, and later pieces are ignored, so a truncated block is never
    // kept.
    const auto keep = [&](std::string& into, const std::string& piece) {
        if (thinking->oversize) return;
        if (thinking->text.size() + thinking->signature.size() + piece.size() > maxThinkingBytes) {
            *thinking = Thinking{{}, {}, true};
            return;
        }
        into += piece;
    };
    if (type == "text_delta") {
        if (nonEmpty((*delta)["text"])) out.push_back(StreamEvent::textDelta(*str((*delta)["text"])));
    } else if (type == "thinking_delta") {
        if (!nonEmpty((*delta)["thinking"])) return;
        out.push_back(StreamEvent::reasoningSummaryDelta(*str((*delta)["thinking"])));
        if (thinking) keep(thinking->text, *str((*delta)["thinking"]));
    } else if (type == "signature_delta") {
        if (thinking && str((*delta)["signature"])) keep(thinking->signature, *str((*delta)["signature"]));
    } else if (type == "input_json_delta") {
        if (!tool || !str((*delta)["partial_json"])) return;
        // With {"a":1} from the start event and the fragments {"a" and :1} after it, the first
        // fragment clears the copy and the second, which doesn't begin with a brace, is appended,
        // giving {"a":1} once.
        const std::string& f = *str((*delta)["partial_json"]);
        // A start that carried the whole input may be followed by the same object again in fragments: the
        // first fragment of the resend replaces the copy from the start.
        if (!f.empty() && f.front() == '{' && tool->json.starts_with('{') && tool->json.ends_with('}') &&
            JSONValue::parse(tool->json))
            tool->json.clear();
        // Checked before appending, so the stored arguments never exceed the limit.
        if (tool->json.size() + f.size() > maxArgumentBytes)
            throw HalyxError::protocolViolation("the arguments of a tool call exceeded 8 MB");
        tool->json += f;
        if (!f.empty()) out.push_back(StreamEvent::toolCallDelta(tool->id, f));
    }
}

// A stop for an unknown index does nothing. Thinking is queued only with a signature, because the
// API rejects unsigned blocks on replay. The erase comes last, as the pointers above refer into
// the entry.
void AnthropicStreamDecoder::blockStop(std::int64_t index, Events& out) {
    auto it = blocks_.find(index);
    if (it == blocks_.end()) return;
    if (const auto* tool = std::get_if<Tool>(&it->second)) {
        out.push_back(completedCall(*tool));
    } else if (const auto* t = std::get_if<Thinking>(&it->second); t && !t->oversize && !t->signature.empty()) {
        pendingThinking_.push_back(JSONValue::object({{"type", "thinking"}, {"thinking", t->text}, {"signature", t->signature}}));
    }
    blocks_.erase(it);
}

// Hands all waiting thinking to this call and empties the queue. Of two parallel calls the first
// gets the blocks and the second gets only what arrived between them; messages() in the provider
// depends on this to put them back in place.
StreamEvent AnthropicStreamDecoder::completedCall(const Tool& tool) {
    auto state = ProviderState::make(anthropicThinkingFormat, JSONValue(pendingThinking_));
    pendingThinking_.clear();
    return StreamEvent::toolCallCompleted(HalyxCore::ToolCall{tool.id, tool.name, ToolArguments::parse(tool.json), std::move(state)});
}

// The API reports cached input apart from input_tokens, so the total is their sum: 100 fresh, 2000
// read and 500 written make 2600. Without input_tokens the cache figures are left out as well, so
// they never appear without a total.
std::optional<HalyxCore::TokenUsage> AnthropicStreamDecoder::usage(const JSONValue* value) {
    if (!value || !value->objectValue()) return std::nullopt;
    const auto input = integral((*value)["input_tokens"]);
    const auto read = integral((*value)["cache_read_input_tokens"]);
    const auto write = integral((*value)["cache_creation_input_tokens"]);
    const JSONValue* details = (*value)["output_tokens_details"];
    return HalyxCore::TokenUsage::make(input ? HalyxCore::TokenUsage::sum({input, read, write}) : std::nullopt,
                                       integral((*value)["output_tokens"]), input ? read : std::nullopt,
                                       input ? write : std::nullopt,
                                       details ? integral((*details)["thinking_tokens"]) : std::nullopt);
}

// A paused turn counts as an ordinary end, and a full context window as reaching the token limit.
// Reasons not listed become unknown and don't fail the stream.
StopReason AnthropicStreamDecoder::stopReason(std::string_view r) {
    if (r == "end_turn" || r == "pause_turn") return StopReason::endOfTurn;
    if (r == "max_tokens" || r == "model_context_window_exceeded") return StopReason::maxTokens;
    if (r == "tool_use") return StopReason::toolCalls;
    if (r == "stop_sequence") return StopReason::stopSequence;
    if (r == "refusal") return StopReason::contentFilter;
    return StopReason::unknown;
}

// An error inside a stream comes after a 200 status, so its type is translated into the HTTP
// status it stands for and takes the same mapping as a failed request: "overloaded_error" becomes
// 529. A missing or unlisted type counts as 500.
HalyxError AnthropicStreamDecoder::streamError(const std::optional<std::string>& type, const std::optional<std::string>& message,
                                               const std::string& modelID) {
    static const std::map<std::string, int, std::less<>> statuses{
        {"overloaded_error", 529},     {"rate_limit_error", 429},     {"invalid_request_error", 400},
        {"authentication_error", 401}, {"billing_error", 402},        {"permission_error", 403},
        {"not_found_error", 404},      {"request_too_large", 413},    {"timeout_error", 408}};
    int status = 500;
    if (type)
        if (auto it = statuses.find(*type); it != statuses.end()) status = it->second;
    return HalyxCore::mapHTTPError(status, type, message, std::nullopt, modelID);
}

}  // namespace HalyxProviders
