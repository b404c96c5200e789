#include "HalyxProviders/ChatCompletions/ChatCompletionsStreamDecoder.hpp"
#include "HalyxProviders/Detail/JSONFields.hpp"
#include "HalyxProviders/Responses/ResponsesAPI.hpp"
#include "Platform/Text/Unicode.hpp"

namespace HalyxProviders {

using HalyxCore::StopReason;
using HalyxCore::StreamEvent;
using Events = std::vector<StreamEvent>;

using Detail::str;

namespace {

std::string itemKey(const JSONValue& item) {
    if (const auto* id = str(item["id"])) return *id;
    if (const auto* id = str(item["call_id"])) return *id;
    return {};
}

}  // namespace

void ResponsesStreamDecoder::start(const JSONValue* response, Events& out) const {
    if (started_) return;
    HalyxCore::MessageStart s;
    if (response && str((*response)["id"])) s.responseID = *str((*response)["id"]);
    if (response && str((*response)["model"])) s.reportedModel = *str((*response)["model"]);
    out.push_back(StreamEvent::messageStarted(std::move(s)));
}

void ResponsesStreamDecoder::bareStart(Events& out) {
    if (!started_) out.push_back(StreamEvent::messageStarted());
    started_ = true;
}

Events ResponsesStreamDecoder::consume(const HalyxCore::SSEEvent& event) {
    const std::string data = trimHorizontal(event.data);
    if (data.empty() || data == "[DONE]") return {};
    auto parsed = JSONValue::parse(data);
    if (!parsed) throw HalyxError::decoding("a stream event was not valid JSON");
    const JSONValue& e = *parsed;
    const std::string type = str(e["type"]) ? *str(e["type"]) : event.event.value_or("");
    Events out;
    const auto nonEmptyDelta = [&]() -> const std::string* {
        const auto* d = str(e["delta"]);
        return d && !d->empty() ? d : nullptr;
    };
    if (type == "response.created" || type == "response.in_progress" || type == "response.queued") {
        start(e["response"], out);
        started_ = true;
    } else if (type == "response.output_text.delta") {
        bareStart(out);
        if (const auto* d = nonEmptyDelta()) out.push_back(StreamEvent::textDelta(*d));
    } else if (type == "response.refusal.delta") {
        bareStart(out);
        sawRefusal_ = true;
        if (const auto* d = nonEmptyDelta()) out.push_back(StreamEvent::textDelta(*d));
    } else if (type == "response.reasoning_summary_part.added") {
        if (auto i = e["summary_index"] ? e["summary_index"]->intValue() : std::nullopt; i && *i > 0)
            out.push_back(StreamEvent::reasoningSummaryDelta("\n\n"));
    } else if (type == "response.reasoning_summary_text.delta") {
        bareStart(out);
        if (const auto* d = nonEmptyDelta()) out.push_back(StreamEvent::reasoningSummaryDelta(*d));
    } else if (type == "response.output_item.added") {
        bareStart(out);
        if (const auto* item = e["item"]; item && str((*item)["type"]) && *str((*item)["type"]) == "function_call") open(*item, out);
    } else if (type == "response.function_call_arguments.delta") {
        const auto* id = str(e["item_id"]);
        const auto* delta = str(e["delta"]);
        if (!id || !delta) return out;
        auto it = calls_.find(*id);
        if (it == calls_.end() || it->second.completed) return out;
        if (it->second.arguments.size() + delta->size() > maxArgumentBytes)
            throw HalyxError::protocolViolation("the arguments of a tool call exceeded 8 MB");
        it->second.arguments += *delta;
        if (!delta->empty()) out.push_back(StreamEvent::toolCallDelta(it->second.id, *delta));
    } else if (type == "response.output_item.done") {
        const auto* item = e["item"];
        const auto* itemType = item ? str((*item)["type"]) : nullptr;
        if (itemType && *itemType == "function_call") {
            open(*item, out);
            complete(itemKey(*item), str((*item)["arguments"]), out);
        } else if (itemType && *itemType == "reasoning") {
            const auto* encrypted = str((*item)["encrypted_content"]);
            if (!encrypted || encrypted->empty()) return out;
            JSONValue::Object kept{{"type", JSONValue("reasoning")},
                                   {"summary", (*item)["summary"] ? *(*item)["summary"] : JSONValue(JSONValue::Array{})},
                                   {"encrypted_content", JSONValue(*encrypted)}};
            if (const auto* id = (*item)["id"]) kept["id"] = *id;
            JSONValue value(std::move(kept));
            // Items past the state limit could never ride along, so they are not kept.
            const std::size_t size = value.data().size();
            if (pendingBytes_ + size <= ProviderState::maxBytes) {
                pendingBytes_ += size;
                pendingReasoning_.push_back(std::move(value));
            }
        }
    } else if (type == "response.completed" || type == "response.incomplete") {
        terminal(e, type == "response.completed", out);
    } else if (type == "response.failed") {
        const JSONValue* error = e["response"] ? (*e["response"])["error"] : nullptr;
        std::optional<std::string> code, message;
        if (error && str((*error)["code"])) code = *str((*error)["code"]);
        if (error && str((*error)["message"])) message = *str((*error)["message"]);
        throw streamError(code, message, modelID_);
    } else if (type == "error") {
        const JSONValue& error = e["error"] ? *e["error"] : e;
        std::optional<std::string> code, message;
        if (const auto* c = str(error["code"])) code = *c;
        else if (const auto* t = str(error["type"])) code = *t;
        if (const auto* m = str(error["message"])) message = *m;
        else if (const auto* s = error.stringValue()) message = *s;
        throw streamError(code, message, modelID_);
    }
    return out;
}

void ResponsesStreamDecoder::open(const JSONValue& item, Events& out) {
    const std::string key = itemKey(item);
    if (calls_.contains(key)) return;
    const auto* name = str(item["name"]);
    if (!name) return;
    const std::string id = str(item["call_id"]) ? *str(item["call_id"]) : key;
    calls_[key] = Call{id, *name, "", false};
    callOrder_.push_back(key);
    emittedCalls_ = true;
    out.push_back(StreamEvent::toolCallStarted(id, *name));
}

void ResponsesStreamDecoder::complete(const std::string& key, const std::string* finalArguments, Events& out) {
    auto it = calls_.find(key);
    if (it == calls_.end() || it->second.completed) return;
    Call& c = it->second;
    if (finalArguments && !finalArguments->empty() && *finalArguments != c.arguments) {
        if (finalArguments->starts_with(c.arguments)) {
            const std::string rest = finalArguments->substr(c.arguments.size());
            if (!rest.empty()) out.push_back(StreamEvent::toolCallDelta(c.id, rest));
        }
        c.arguments = *finalArguments;
    }
    c.completed = true;
    auto state = ProviderState::make(stateFormat_, JSONValue(pendingReasoning_));
    pendingReasoning_.clear();
    pendingBytes_ = 0;
    out.push_back(StreamEvent::toolCallCompleted(HalyxCore::ToolCall{c.id, c.name, ToolArguments::parse(c.arguments), std::move(state)}));
}

void ResponsesStreamDecoder::terminal(const JSONValue& e, bool completed, Events& out) {
    const JSONValue* response = e["response"];
    start(response, out);
    started_ = true;
    for (const auto& key : callOrder_) complete(key, nullptr, out);
    if (auto u = usage(response ? (*response)["usage"] : nullptr)) out.push_back(StreamEvent::usage(*u));
    StopReason reason = StopReason::unknown;
    if (completed) {
        reason = emittedCalls_ ? StopReason::toolCalls : sawRefusal_ ? StopReason::contentFilter : StopReason::endOfTurn;
    } else {
        const JSONValue* details = response ? (*response)["incomplete_details"] : nullptr;
        const auto* why = details ? str((*details)["reason"]) : nullptr;
        if (why && *why == "max_output_tokens") reason = StopReason::maxTokens;
        else if (why && *why == "content_filter") reason = StopReason::contentFilter;
    }
    out.push_back(StreamEvent::messageCompleted(reason));
    finished_ = true;
}

std::optional<HalyxCore::TokenUsage> ResponsesStreamDecoder::usage(const JSONValue* value) const {
    if (!value || !value->objectValue()) return std::nullopt;
    const auto count = [](const JSONValue* v) { return v ? v->intValue() : std::nullopt; };
    const auto nested = [&](const char* a, const char* b) -> const JSONValue* {
        const auto* x = (*value)[a];
        return x ? (*x)[b] : nullptr;
    };
    std::optional<double> cost;
    if (costTicksPerUSD_)
        if (const auto* ticks = (*value)["cost_in_usd_ticks"])
            if (auto t = ticks->doubleValue()) cost = *t / *costTicksPerUSD_;
    return HalyxCore::TokenUsage::make(count((*value)["input_tokens"]), count((*value)["output_tokens"]),
                                       count(nested("input_tokens_details", "cached_tokens")),
                                       count(nested("input_tokens_details", "cache_write_tokens")),
                                       count(nested("output_tokens_details", "reasoning_tokens")), cost);
}

HalyxError ResponsesStreamDecoder::streamError(const std::optional<std::string>& code, const std::optional<std::string>& message,
                                               const std::string& modelID) {
    const std::string c = Platform::toLower(code.value_or(""));
    const auto any = [&](std::initializer_list<std::string_view> words) {
        for (auto w : words)
            if (c.find(w) != std::string::npos) return true;
        return false;
    };
    int status = 500;
    if (any({"authentication", "api_key"})) status = 401;
    else if (any({"model_not_found"})) status = 404;
    else if (any({"rate_limit", "slow_down", "insufficient_quota", "credit", "spend_limit", "usage_limit"})) status = 429;
    else if (any({"context_length", "invalid", "unsupported", "content_policy", "string_above_max_length"})) status = 400;
    else if (any({"overloaded", "unavailable"})) status = 503;
    return HalyxCore::mapHTTPError(status, code, message, std::nullopt, modelID);
}

void runResponsesStream(const ProviderHTTP& http, const HalyxCore::GenerationRequest& request,
                        const ResponsesModelPlan& plan, const std::vector<std::string>& secrets,
                        std::optional<double> costTicksPerUSD, const FailureNormalize& normalize,
                        const MakeRequest& makeRequest, const HalyxCore::EventStream::Continuation& out) {
    JSONValue::Object body = ResponsesEncoder::body(request, plan);
    const std::string& model = request.model.modelID;
    auto response = sendRepairing(http, model, secrets, body, makeRequest, normalize, &ResponsesEncoder::adjust, out.token());
    ResponsesStreamDecoder decoder(model, costTicksPerUSD, plan.stateFormat);
    yieldServerEvents(
        response, out, [&](const HalyxCore::SSEEvent& event) { return decoder.consume(event); },
        [&] { return decoder.finished(); });
}

HalyxCore::EventStream streamResponses(const ProviderHTTP& http, const KeyFunction& apiKey, const std::string& baseURL,
                                       const HalyxCore::GenerationRequest& request, ResponsesModelPlan plan,
                                       std::optional<double> costTicksPerUSD, FailureNormalize normalize,
                                       std::optional<Platform::CancellationToken> parent) {
    auto box = std::make_shared<SecretBox>();
    return makeEventStream(
        [box] { return box->stored(); },
        [http, apiKey, target = appendPath(baseURL, "responses"), request, plan = std::move(plan), costTicksPerUSD,
         normalize = std::move(normalize), box](const HalyxCore::EventStream::Continuation& out) {
            const std::string key = *resolveKey(apiKey, http.kind, true);
            box->add(key);
            runResponsesStream(http, request, plan, {key}, costTicksPerUSD, normalize,
                               [&](const JSONValue::Object& body) {
                                   return buildRequest(target, "POST",
                                                       {{"Authorization", "Bearer " + key}, {"Accept", "text/event-stream"}},
                                                       JSONValue(body));
                               },
                               out);
        },
        std::move(parent));
}

}  // namespace HalyxProviders
