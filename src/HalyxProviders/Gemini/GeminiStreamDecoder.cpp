/*
 * Decodes a Gemini answer chunk by chunk: consume parses one JSON chunk and returns the events it
 * gives rise to, while the start flag, call count and usage carry over from chunk to chunk. Text
 * and thought parts become deltas, function calls go through functionCall, and end closes the
 * answer with the usage gathered so far. Once finished_ is set, further chunks yield nothing.
 * Signatures found on calls also go into a mutex-guarded store that can be shared across the
 * process.
 */
#include "HalyxProviders/Gemini/GeminiStreamDecoder.hpp"

#include "HalyxProviders/ChatCompletions/ChatCompletionsStreamDecoder.hpp"
#include "HalyxProviders/Detail/JSONFields.hpp"
#include "HalyxProviders/Gemini/GeminiProvider.hpp"
#include "Platform/Text/Unicode.hpp"

namespace HalyxProviders {

using HalyxCore::StopReason;
using HalyxCore::StreamEvent;
using Events = std::vector<StreamEvent>;

using Detail::nonEmpty;
using Detail::str;

namespace {

// A missing or non-numeric field gives nullopt, so an unreported token count stays unknown instead
// of turning into zero.
std::optional<std::int64_t> integer(const JSONValue* v) {
    if (!v || !v->isNumber()) return std::nullopt;
    return v->intValue();
}

}  // namespace

ThoughtSignatureStore& ThoughtSignatureStore::shared() {
    static ThoughtSignatureStore store;
    return store;
}

// order_ holds each id once, in order of first storing, and matches the keys of values_. Storing a
// known id again swaps the signature but keeps its old place in the queue. With 512 ids held, a
// new one pushes the front id out of both containers.
void ThoughtSignatureStore::store(const std::string& signature, const std::string& id) {
    std::lock_guard lock(lock_);
    auto [it, inserted] = values_.insert_or_assign(id, signature);
    if (inserted) order_.push_back(id);
    while (order_.size() > capacity) {
        values_.erase(order_.front());
        order_.pop_front();
    }
}

// Returns a copy, so the result stays valid after the lock is released and even if the entry is
// evicted.
std::optional<std::string> ThoughtSignatureStore::signature(const std::string& id) const {
    std::lock_guard lock(lock_);
    auto it = values_.find(id);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

Events GeminiStreamDecoder::consume(std::string_view data) {
    const std::string text = trimHorizontal(data);
    // Tested before parsing, so whatever trails a finished answer is ignored even when it is not
    // JSON.
    if (text.empty() || text == "[DONE]" || finished_) return {};
    auto parsed = JSONValue::parse(text);
    if (!parsed) throw HalyxError::decoding("a stream chunk was not valid JSON");
    const JSONValue& chunk = *parsed;
    if (const auto* e = chunk["error"]; e && !e->isNull()) {
        ProviderHTTP::Failure f;
        f.body = ProviderErrorBody::parse(chunk);
        // 500 stands in when the error carries no numeric code; a code of 429 replaces it. This
        // has to be settled before normalize and mapHTTPError, which work from the filled-in
        // failure.
        f.status = 500;
        if (auto code = integer((*e)["code"])) f.status = static_cast<int>(*code);
        f.retryAfter = f.body.retryDelay;
        f = GeminiProvider::normalize(f);
        throw HalyxCore::mapHTTPError(f.status, f.body.code, f.body.message, f.retryAfter, modelID_);
    }
    Events out;
    if (!started_) {
        started_ = true;
        // Read from the first chunk alone and kept for the call ids that functionCall makes up.
        if (const auto* id = str(chunk["responseId"])) responseID_ = *id;
        HalyxCore::MessageStart s;
        s.responseID = responseID_;
        if (const auto* m = str(chunk["modelVersion"])) s.reportedModel = *m;
        out.push_back(StreamEvent::messageStarted(std::move(s)));
    }
    // Merged ahead of the returns below, so usage that arrives without candidates, or in the
    // closing chunk itself, still reaches the usage event sent by end.
    if (auto u = usage(chunk["usageMetadata"])) usage_ = usage_ ? usage_->merged(*u) : *u;
    const auto* candidates = chunk["candidates"];
    const bool noCandidates = !candidates || !candidates->arrayValue() || candidates->arrayValue()->empty();
    if (const auto* feedback = chunk["promptFeedback"]; feedback && nonEmpty((*feedback)["blockReason"]) && noCandidates) {
        end(StopReason::contentFilter, out);
        return out;
    }
    if (noCandidates) return out;
    const JSONValue& candidate = *candidates->at(0);
    const auto* content = candidate["content"];
    const auto* parts = content ? (*content)["parts"] : nullptr;
    // Parts are handled before the finish reason because a call in this same chunk must raise
    // callCount_ before STOP is interpreted.
    if (parts && parts->arrayValue())
        for (const auto& part : *parts->arrayValue()) {
            if (part["functionCall"]) {
                functionCall(part, out);
            } else if (nonEmpty(part["text"])) {
                const bool thought = part["thought"] && part["thought"]->boolValue() == true;
                out.push_back(thought ? StreamEvent::reasoningSummaryDelta(*str(part["text"]))
                                      : StreamEvent::textDelta(*str(part["text"])));
            }
        }
    if (nonEmpty(candidate["finishReason"])) {
        const std::string& reason = *str(candidate["finishReason"]);
        if (reason == "MALFORMED_FUNCTION_CALL" || reason == "UNEXPECTED_TOOL_CALL" || reason == "TOO_MANY_TOOL_CALLS" ||
            reason == "MISSING_THOUGHT_SIGNATURE")
            throw HalyxError::protocolViolation("the model produced a tool call the provider could not use (" +
                                                Platform::toLower(reason) + ")");
        end(stopReason(reason, callCount_ > 0), out);
    }
    return out;
}

void GeminiStreamDecoder::functionCall(const JSONValue& part, Events& out) {
    const JSONValue& call = *part["functionCall"];
    const std::string name = str(call["name"]) ? *str(call["name"]) : "";
    // A call without an id gets one from the response id and the running count: the second call of
    // response abc becomes gemini-call-abc-1. Calls with their own id raise the count too, so
    // made-up ids differ within one answer.
    const std::string id = str(call["id"]) ? *str(call["id"])
                                           : "gemini-call-" + responseID_.value_or("r") + "-" + std::to_string(callCount_);
    ++callCount_;
    std::optional<JSONValue> state;
    if (nonEmpty(part["thoughtSignature"])) {
        const std::string& signature = *str(part["thoughtSignature"]);
        signatures_.store(signature, id);
        state = ProviderState::make(geminiSignatureFormat, JSONValue(signature));
    }
    // Missing or non-object arguments become an empty object, so the delta and the completed call
    // carry the same JSON object.
    const JSONValue args = call["args"] && call["args"]->objectValue() ? *call["args"] : JSONValue(JSONValue::Object{});
    out.push_back(StreamEvent::toolCallStarted(id, name));
    out.push_back(StreamEvent::toolCallDelta(id, args.serialized(false)));
    out.push_back(StreamEvent::toolCallCompleted(HalyxCore::ToolCall{id, name, args, std::move(state)}));
}

// Usage goes out before the completion event, which is the last one of the answer.
void GeminiStreamDecoder::end(StopReason reason, Events& out) {
    finished_ = true;
    if (usage_) out.push_back(StreamEvent::usage(*usage_));
    out.push_back(StreamEvent::messageCompleted(reason));
}

std::optional<HalyxCore::TokenUsage> GeminiStreamDecoder::usage(const JSONValue* value) {
    if (!value || !value->objectValue()) return std::nullopt;
    // Thought tokens are used twice: added to the candidate tokens and passed separately. With 120
    // candidate and 30 thought tokens, the sum is 150 and the separate count 30.
    const auto thoughts = integer((*value)["thoughtsTokenCount"]);
    return HalyxCore::TokenUsage::make(integer((*value)["promptTokenCount"]),
                                       HalyxCore::TokenUsage::sum({integer((*value)["candidatesTokenCount"]), thoughts}),
                                       integer((*value)["cachedContentTokenCount"]), std::nullopt, thoughts);
}

// STOP alone does not tell whether tools must run, so the caller passes in whether any call was
// seen. Matching is exact, and an unlisted reason becomes unknown instead of an error.
StopReason GeminiStreamDecoder::stopReason(std::string_view r, bool calledTools) {
    if (r == "STOP") return calledTools ? StopReason::toolCalls : StopReason::endOfTurn;
    if (r == "MAX_TOKENS") return StopReason::maxTokens;
    for (std::string_view filtered : {"SAFETY", "RECITATION", "BLOCKLIST", "PROHIBITED_CONTENT", "SPII", "LANGUAGE",
                                      "IMAGE_SAFETY", "IMAGE_PROHIBITED_CONTENT", "IMAGE_RECITATION"})
        if (r == filtered) return StopReason::contentFilter;
    return StopReason::unknown;
}

}  // namespace HalyxProviders
