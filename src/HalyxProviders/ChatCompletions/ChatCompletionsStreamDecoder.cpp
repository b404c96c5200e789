/*
 * Decodes Chat Completions chunks into stream events, and a whole non-streamed answer by the same
 * path. Raw data is trimmed and parsed, then each chunk passes through its choices to the tool
 * call fragments. Open calls and replay reasoning build up across chunks until finish, which
 * completes the calls, attaches the reasoning state and ends the message. It runs on [DONE], or
 * must be called by the owner when the input ends without it. After that, further JSON chunks
 * yield nothing.
 */
#include "HalyxProviders/ChatCompletions/ChatCompletionsStreamDecoder.hpp"

#include "HalyxProviders/Detail/JSONFields.hpp"
#include "Platform/Text/Unicode.hpp"

namespace HalyxProviders {

using HalyxCore::StreamEvent;
using HalyxCore::StopReason;
using Events = std::vector<StreamEvent>;

using Detail::nonEmpty;
using Detail::str;

namespace {

bool isHorizontalSpace(char32_t c) {
    return c == ' ' || c == '\t' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

}  // namespace

std::string trimHorizontal(std::string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end) {
        std::size_t i = begin;
        if (!isHorizontalSpace(Platform::decodeUTF8(text, i))) break;
        begin = i;
    }
    while (end > begin) {
        // Steps back over UTF-8 continuation bytes to the start of the last character. A trailing
        // U+00A0 is the bytes C2 A0: the walk moves from A0 to C2, decodes one space and cuts both
        // bytes.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t i = start;
        if (!isHorizontalSpace(Platform::decodeUTF8(text, i))) break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

ChatCompletionsStreamDecoder::ChatCompletionsStreamDecoder(std::string modelID, ChatCompletionsDialect::Replay replay)
    : modelID_(std::move(modelID)), replay_(std::move(replay)) {}

Events ChatCompletionsStreamDecoder::consume(std::string_view payload) {
    const std::string data = trimHorizontal(payload);
    if (data.empty()) return {};
    // Set before parsing, so even [DONE] or broken JSON marks the response as an event stream.
    // Blank data does not count.
    sawEvents_ = true;
    if (data == "[DONE]") return finish();
    auto value = JSONValue::parse(data);
    if (!value) throw HalyxError::decoding("a stream chunk was not valid JSON");
    return consume(*value);
}

Events ChatCompletionsStreamDecoder::consume(const JSONValue& chunk) {
    if (finished_) return {};
    // Checked before anything is emitted, so an error chunk never opens a message. A null error
    // member is ignored.
    if (const auto* e = chunk["error"]; e && !e->isNull()) throw streamError(*e, modelID_);
    Events out;
    // The start event goes out once, with whatever the first chunk reports. The response id is
    // kept because ids made up for tool calls are built from it.
    if (!started_) {
        started_ = true;
        if (const auto* id = str(chunk["id"])) responseID_ = *id;
        HalyxCore::MessageStart s;
        s.responseID = responseID_;
        if (const auto* m = str(chunk["model"])) s.reportedModel = *m;
        if (const auto* p = str(chunk["provider"])) s.servedBy = *p;
        out.push_back(StreamEvent::messageStarted(std::move(s)));
    }
    if (const auto* choices = chunk["choices"]; choices && choices->arrayValue())
        for (const auto& c : *choices->arrayValue()) choice(c, out);
    if (auto u = usage(chunk["usage"])) out.push_back(StreamEvent::usage(*u));
    return out;
}

void ChatCompletionsStreamDecoder::choice(const JSONValue& c, Events& out) {
    // Only the first choice is decoded; a choice without an index is taken as the first.
    if (const auto* index = c["index"])
        if (auto i = index->intValue(); i && *i != 0) return;
    // Streamed chunks carry "delta" and a plain JSON answer carries "message"; both have the same
    // members, so one path reads them.
    const JSONValue* d = c["delta"] ? c["delta"] : c["message"];
    if (d) {
        // Only one of the two members is read, so a service that sends the same reasoning under
        // both names does not have it shown twice.
        const JSONValue* reasoning = str((*d)["reasoning"]) ? (*d)["reasoning"] : (*d)["reasoning_content"];
        if (nonEmpty(reasoning)) out.push_back(StreamEvent::reasoningSummaryDelta(*str(reasoning)));
        if (nonEmpty((*d)["content"])) out.push_back(StreamEvent::textDelta(*str((*d)["content"])));
        // What is kept for replay is read from the dialect's own field, independently of the
        // reasoning shown to the user.
        if (const auto* f = std::get_if<ChatCompletionsDialect::ReasoningField>(&replay_)) {
            if (const auto* s = str((*d)[f->field])) keepReplayText(*s);
        } else if (std::holds_alternative<ChatCompletionsDialect::ReasoningDetails>(replay_)) {
            if (const auto* details = (*d)["reasoning_details"]; details && details->arrayValue()) mergeDetails(*details);
        }
        // Content may also be a list of parts. Thinking is either a string or a list of text
        // pieces, which are joined into one delta.
        if (const auto* parts = (*d)["content"]; parts && parts->arrayValue()) {
            for (const auto& part : *parts->arrayValue()) {
                const auto* type = str(part["type"]);
                if (!type) continue;
                if (*type == "thinking") {
                    std::string w;
                    if (const auto* t = str(part["thinking"])) {
                        w = *t;
                    } else if (const auto* list = part["thinking"]; list && list->arrayValue()) {
                        for (const auto& e : *list->arrayValue())
                            if (const auto* t2 = str(e["text"])) w += *t2;
                    }
                    if (w.empty()) continue;
                    out.push_back(StreamEvent::reasoningSummaryDelta(w));
                    if (std::holds_alternative<ChatCompletionsDialect::ThinkingChunks>(replay_)) keepReplayText(w);
                } else if (*type == "text" && nonEmpty(part["text"])) {
                    out.push_back(StreamEvent::textDelta(*str(part["text"])));
                }
            }
        }
        if (nonEmpty((*d)["refusal"])) out.push_back(StreamEvent::textDelta(*str((*d)["refusal"])));
        if (const auto* calls = (*d)["tool_calls"]; calls && calls->arrayValue()) {
            const auto& list = *calls->arrayValue();
            for (std::size_t p = 0; p < list.size(); ++p) toolCall(list[p], p, list.size(), out);
        }
    }
    // An empty or missing reason does not clear one that arrived earlier.
    if (nonEmpty(c["finish_reason"])) {
        if (*str(c["finish_reason"]) == "error")
            throw HalyxError::server(502, std::string("The provider ended the answer with an error."));
        finishReason_ = *str(c["finish_reason"]);
    }
    if (auto u = usage(c["usage"])) out.push_back(StreamEvent::usage(*u));
}

// Two numbers identify a call: the index on the wire (i) and the internal slot (s). slots_ maps
// the index to the slot and calls_ holds the call by slot, so an index that a service reuses can
// move on to a new call without mixing arguments. The index comes from the fragment itself, else
// from its position among several, else from its id, else from the last call touched.
void ChatCompletionsStreamDecoder::toolCall(const JSONValue& e, std::size_t position, std::size_t count, Events& out) {
    std::optional<std::string> id;
    if (nonEmpty(e["id"])) id = *str(e["id"]);
    // An empty map gives -1, so the callers' "+ 1" starts numbering at 0.
    const auto largestKey = [](const auto& map) -> std::int64_t { return map.empty() ? -1 : map.rbegin()->first; };
    std::int64_t i;
    if (auto index = e["index"] ? e["index"]->intValue() : std::nullopt) {
        i = *index;
    } else if (count >= 2) {
        i = static_cast<std::int64_t>(position);
    } else if (id) {
        std::optional<std::int64_t> slotOfId;
        for (const auto& [slot, call] : calls_)
            if (call.id == *id) slotOfId = slot;
        if (slotOfId) {
            i = *slotOfId;
            // Turns the slot of a known id back into the wire index that points to it, so that the
            // lookup below lands on the same call.
            for (const auto& [index2, slot] : slots_)
                if (slot == *slotOfId) i = index2;
        } else {
            i = largestKey(slots_) + 1;
        }
    } else {
        // A fragment with neither index nor id continues the call touched last, or opens index 0
        // if there is none.
        i = 0;
        if (lastSlot_)
            for (const auto& [index2, slot] : slots_)
                if (slot == *lastSlot_) i = index2;
    }
    std::int64_t s = slots_.contains(i) ? slots_[i] : i;
    if (id) {
        auto existing = calls_.find(s);
        // A different id on a started call means a new call under an old index. If index 0 belongs
        // to started call a in slot 0 and then brings id b, b gets slot 1, and later fragments for
        // index 0 follow it there.
        if (existing != calls_.end() && !existing->second.id.empty() && existing->second.id != *id && existing->second.started)
            s = largestKey(calls_) + 1;
    }
    slots_[i] = s;
    lastSlot_ = s;
    Call& c = calls_[s];
    if (id && c.id.empty()) c.id = *id;
    const JSONValue* function = e["function"];
    // The first name wins; repeats in later fragments are ignored.
    if (function && nonEmpty((*function)["name"]) && c.name.empty()) c.name = *str((*function)["name"]);
    std::string fragment;
    if (const auto* args = function ? (*function)["arguments"] : nullptr) {
        if (const auto* s2 = args->stringValue()) fragment = *s2;
        else if (args->objectValue()) fragment = args->serialized(false);
    }
    // Checked before appending, so the stored arguments never pass the limit.
    if (c.arguments.size() + fragment.size() > maxArgumentBytes)
        throw HalyxError::protocolViolation("the arguments of a tool call exceeded 8 MB");
    // A call cannot be announced without a name, so its arguments are held back until one arrives.
    if (!c.started && c.name.empty()) {
        c.arguments += fragment;
        return;
    }
    if (!c.started) {
        // The id must be settled before the started event, since each delta and the completion
        // refer to it. For response r1 and slot 0 the made-up id is call_r1_0.
        if (c.id.empty()) c.id = "call_" + responseID_.value_or("halyx") + "_" + std::to_string(s);
        c.started = true;
        emittedCalls_ = true;
        out.push_back(StreamEvent::toolCallStarted(c.id, c.name));
        // Sends what was held back before the current fragment. If {"a" came before the name and
        // :1} comes with it, the deltas are {"a" and then :1}, in order.
        if (!c.arguments.empty()) out.push_back(StreamEvent::toolCallDelta(c.id, c.arguments));
    }
    c.arguments += fragment;
    if (!fragment.empty()) out.push_back(StreamEvent::toolCallDelta(c.id, fragment));
}

void ChatCompletionsStreamDecoder::keepReplayText(const std::string& text) {
    // State larger than the limit is dropped at the end, so text past it is not worth keeping.
    if (replayOverflow_) return;
    // Replay text is kept whole or not at all: one piece too many discards everything, and the
    // flag stops collection from starting again halfway through.
    if (replayText_.size() + text.size() > maxReplayBytes) {
        replayOverflow_ = true;
        replayText_.clear();
        replayText_.shrink_to_fit();
        return;
    }
    replayText_ += text;
}

// Joins streamed fragments of reasoning details into whole entries, in order of first arrival. An
// entry without an index is not merged but appended as it is.
void ChatCompletionsStreamDecoder::mergeDetails(const JSONValue& details) {
    for (const auto& n : *details.arrayValue()) {
        const auto* incoming = n.objectValue();
        if (!incoming) continue;
        const auto same = [&](const JSONValue& x, const char* key) {
            const auto* a = x[key];
            const auto* b = n[key];
            return (!a && !b) || (a && b && *a == *b);
        };
        JSONValue* match = nullptr;
        // Searches from the newest entry back, so a fragment continues the latest entry with its
        // index and type. A member missing on both sides counts as equal.
        for (auto it = replayDetails_.rbegin(); it != replayDetails_.rend(); ++it)
            if (it->objectValue() && same(*it, "index") && same(*it, "type")) {
                match = &*it;
                break;
            }
        if (match && n["index"]) {
            auto& x = *match->objectValue();
            for (const auto& [k, v] : *incoming) {
                auto have = x.find(k);
                // These three members arrive in pieces and are concatenated: "Let" and then " me"
                // under the same index and type give "Let me". Other members take the newest
                // value.
                if ((k == "text" || k == "summary" || k == "data") && have != x.end() && have->second.stringValue() &&
                    v.stringValue()) {
                    have->second = JSONValue(*have->second.stringValue() + *v.stringValue());
                } else if (v.isNull() && have != x.end()) {
                    // a null fragment keeps what arrived before
                } else {
                    x[k] = v;
                }
            }
        } else {
            replayDetails_.push_back(n);
        }
    }
}

// Returns the reasoning to attach to a tool call, or nothing when there is none to keep or it is
// too large.
std::optional<JSONValue> ChatCompletionsStreamDecoder::turnState() const {
    if (std::holds_alternative<ChatCompletionsDialect::ReasoningField>(replay_) ||
        std::holds_alternative<ChatCompletionsDialect::ThinkingChunks>(replay_)) {
        if (replayOverflow_) return std::nullopt;
        return ProviderState::make(replayFormat(replay_), JSONValue(replayText_));
    }
    if (const auto* d = std::get_if<ChatCompletionsDialect::ReasoningDetails>(&replay_)) {
        if (replayDetails_.empty()) return std::nullopt;
        auto state = JSONValue::object({{"format", d->format}, {"payload", JSONValue(replayDetails_)}});
        // Measures the whole serialized state, format name included, not just the payload.
        if (state.data().size() > ProviderState::maxBytes) return std::nullopt;
        return state;
    }
    return std::nullopt;
}

// Calls that were really emitted count for more than the service's wording: "stop" after a started
// call is still reported as toolCalls. Running into the token limit stays maxTokens even with
// calls, because their arguments may be cut short.
StopReason ChatCompletionsStreamDecoder::stopReason() const {
    if (!finishReason_) return emittedCalls_ ? StopReason::toolCalls : StopReason::unknown;
    const std::string& r = *finishReason_;
    if (r == "tool_calls" || r == "function_call") {
        if (emittedCalls_) return StopReason::toolCalls;
        // The service announced tool calls but none was emitted. If one is still waiting for its
        // name, the turn cannot be acted on and the reason is unknown.
        for (const auto& [slot, call] : calls_)
            if (!call.started) return StopReason::unknown;
        return StopReason::toolCalls;
    }
    if (r == "stop" || r == "end_turn" || r == "eos") return emittedCalls_ ? StopReason::toolCalls : StopReason::endOfTurn;
    if (r == "length" || r == "max_tokens") return StopReason::maxTokens;
    if (r == "content_filter") return StopReason::contentFilter;
    if (r == "stop_sequence") return StopReason::stopSequence;
    return StopReason::unknown;
}

Events ChatCompletionsStreamDecoder::finish() {
    // Makes a second call harmless, for example when [DONE] has already ended the message.
    if (finished_) return {};
    finished_ = true;
    Events out;
    // An answer that ends without a single chunk still gets a start event before its completion.
    if (!started_) {
        started_ = true;
        out.push_back(StreamEvent::messageStarted());
    }
    auto state = turnState();
    for (const auto& [slot, call] : calls_) {
        // A call that never received a name was never announced, so it is not completed either.
        if (!call.started) continue;
        out.push_back(StreamEvent::toolCallCompleted(
            HalyxCore::ToolCall{call.id, call.name, ToolArguments::parse(call.arguments), std::move(state)}));
        // The state rides on the first completed call only. A moved-from optional still holds a
        // value, so without the reset later calls would carry an emptied state.
        state.reset();
    }
    out.push_back(StreamEvent::messageCompleted(stopReason()));
    return out;
}

std::optional<HalyxCore::TokenUsage> ChatCompletionsStreamDecoder::usage(const JSONValue* value) {
    if (!value || !value->objectValue()) return std::nullopt;
    const auto count = [](const JSONValue* v) -> std::optional<std::int64_t> {
        if (!v) return std::nullopt;
        return v->intValue();
    };
    const auto nested = [&](const char* outer, const char* inner) -> const JSONValue* {
        const auto* o = (*value)[outer];
        return o ? (*o)[inner] : nullptr;
    };
    // Services report cached tokens in different places; the first one that yields an integer is
    // used, so the counts are not added up.
    auto cached = count(nested("prompt_tokens_details", "cached_tokens"));
    if (!cached) cached = count((*value)["prompt_cache_hit_tokens"]);
    if (!cached) cached = count((*value)["cached_tokens"]);
    std::optional<double> cost;
    if (const auto* c = (*value)["cost"]) cost = c->doubleValue();
    return HalyxCore::TokenUsage::make(count((*value)["prompt_tokens"]), count((*value)["completion_tokens"]), cached,
                                       count(nested("prompt_tokens_details", "cache_write_tokens")),
                                       count(nested("completion_tokens_details", "reasoning_tokens")), cost);
}

// Maps an error sent inside a stream to the same errors as a failed HTTP request. The error is
// wrapped in an "error" member again because the body parser is given the shape of a full
// response.
HalyxError ChatCompletionsStreamDecoder::streamError(const JSONValue& error, const std::string& modelID) {
    const auto body = ProviderErrorBody::parse(JSONValue::object({{"error", error}}));
    std::int64_t status = 0;
    if (auto c = error["code"] ? error["code"]->intValue() : std::nullopt) status = *c;
    else if (auto s = error["status"] ? error["status"]->intValue() : std::nullopt) status = *s;
    // Without a usable HTTP error status, one is chosen from the text code, and the first match
    // wins: rate_limit_exceeded gives 429, context_length_exceeded gives 400, and an unknown or
    // missing code gives 502.
    if (status < 400 || status > 599) {
        const std::string code = Platform::toLower(body.code.value_or(""));
        if (code.find("rate_limit") != std::string::npos) status = 429;
        else if (code.find("overloaded") != std::string::npos || code.find("unavailable") != std::string::npos) status = 503;
        else if (code.find("context_length") != std::string::npos || code.find("invalid") != std::string::npos) status = 400;
        else status = 502;
    }
    return HalyxCore::mapHTTPError(static_cast<int>(status), body.code, body.message, std::nullopt, modelID);
}

}  // namespace HalyxProviders
