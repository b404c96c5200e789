/*
 * Builds the JSON body of a Chat Completions request and repairs it when a service rejects it. The
 * body function turns the messages into wire form one by one, then adds limits, sampling,
 * reasoning and routing as the dialect asks, and hands the result to the prepare hook last.
 * Reasoning kept from an earlier turn travels inside the tool calls of that turn, and goes back
 * into the assistant message in the shape the dialect's replay names. The functions share no
 * state: everything comes in through the request and dialect, and only the body being built or
 * repaired is changed.
 */
#include "HalyxProviders/ChatCompletions/ChatCompletionsDialect.hpp"

#include "Platform/Base64.hpp"
#include "Platform/Text/Unicode.hpp"

namespace HalyxProviders {

using HalyxCore::PromptMessage;
using Dialect = ChatCompletionsDialect;

namespace {

JSONValue::Array strings(const std::vector<std::string>& list) {
    JSONValue::Array out;
    for (const auto& s : list) out.emplace_back(s);
    return out;
}

// The wire wants arguments as a string of JSON, not as an object. An object whose sole member is a
// string "_raw" is unwrapped and its text sent unchanged, so {"_raw": "{bad"} goes out as {bad.
// With a second member it is serialized like any other object, and a value that is not an object
// becomes "{}".
std::string argumentsText(const JSONValue& arguments) {
    if (const auto* o = arguments.objectValue()) {
        if (o->size() == 1) {
            auto raw = o->find("_raw");
            if (raw != o->end() && raw->second.stringValue()) return *raw->second.stringValue();
        }
        return arguments.serialized(false);
    }
    return "{}";
}

// Without images the content stays a plain string. With images it becomes a list of parts, the
// text first and left out when empty, then each image inline as a data URL such as
// data:image/png;base64,...
JSONValue userMessage(const PromptMessage& m) {
    if (m.images.empty()) return JSONValue::object({{"role", "user"}, {"content", m.text}});
    JSONValue::Array parts;
    if (!m.text.empty()) parts.push_back(JSONValue::object({{"type", "text"}, {"text", m.text}}));
    for (const auto& image : m.images)
        parts.push_back(JSONValue::object(
            {{"type", "image_url"},
             {"image_url", JSONValue::object({{"url", "data:" + image.mimeType + ";base64," + Platform::base64Encode(image.data)}})}}));
    return JSONValue::object({{"role", "user"}, {"content", JSONValue(std::move(parts))}});
}

// Looks up the reasoning state stored with the message's tool calls under this replay's format.
// With no format or no stored payload the message stays as it was, and a payload of the wrong JSON
// type is left out too.
void replayInto(JSONValue::Object& message, const PromptMessage& m, const Dialect::Replay& replay) {
    const std::string format = replayFormat(replay);
    if (format.empty()) return;
    const auto payload = ProviderState::payload(m.toolCalls, format);
    if (!payload) return;
    if (const auto* f = std::get_if<Dialect::ReasoningField>(&replay)) {
        if (payload->stringValue()) message[f->field] = *payload;
    } else if (std::holds_alternative<Dialect::ThinkingChunks>(replay)) {
        if (!payload->stringValue()) return;
        JSONValue::Array content{JSONValue::object(
            {{"type", "thinking"},
             {"thinking", JSONValue::array({JSONValue::object({{"type", "text"}, {"text", *payload}})})}})};
        // This list replaces the content already set by the caller, so the visible text has to be
        // added again after the thinking part or it would be lost.
        if (!m.text.empty()) content.push_back(JSONValue::object({{"type", "text"}, {"text", m.text}}));
        message["content"] = JSONValue(std::move(content));
    } else if (std::holds_alternative<Dialect::ReasoningDetails>(replay)) {
        if (payload->arrayValue()) message["reasoning_details"] = *payload;
    }
}

// An absent setting and "off" are different: absent writes nothing in any mode, while off becomes
// "none" in the object and effortFieldWithNone modes. The effortField mode has no word for off, so
// the member is left out there.
void writeReasoning(JSONValue::Object& body, const HalyxCore::GenerationParameters& p, Dialect::Reasoning mode) {
    if (!p.reasoning) return;
    const bool off = *p.reasoning == HalyxCore::ReasoningEffort::off;
    const std::string effort = off ? "none" : std::string(HalyxCore::rawValue(*p.reasoning));
    switch (mode) {
        case Dialect::Reasoning::object: body["reasoning"] = JSONValue::object({{"effort", effort}}); break;
        case Dialect::Reasoning::effortField:
            if (!off) body["reasoning_effort"] = effort;
            break;
        case Dialect::Reasoning::effortFieldWithNone: body["reasoning_effort"] = effort; break;
        case Dialect::Reasoning::managed: break;
    }
}

// The caller must have checked that routing is present, since it is dereferenced at once. Only
// settings that differ from the service's usual behaviour are written, and an empty provider
// object is not sent.
void writeRouting(JSONValue::Object& body, const HalyxCore::GenerationRequest& request) {
    const auto& r = *request.routing;
    JSONValue::Object provider;
    if (!r.providerOrder.empty()) provider["order"] = JSONValue(strings(r.providerOrder));
    if (!r.allowFallbacks) provider["allow_fallbacks"] = false;
    if (r.denyDataCollection) provider["data_collection"] = "deny";
    if (!provider.empty()) body["provider"] = JSONValue(std::move(provider));
    std::vector<std::string> models;
    // The main model is already in "model", so it is dropped from the fallbacks: for model a with
    // fallbacks a and b, "models" holds only b.
    for (const auto& m : r.fallbackModels)
        if (m != request.model.modelID) models.push_back(m);
    if (!models.empty()) body["models"] = JSONValue(strings(models));
}

}  // namespace

std::string replayFormat(const Dialect::Replay& replay) {
    if (const auto* f = std::get_if<Dialect::ReasoningField>(&replay)) return f->format;
    if (const auto* t = std::get_if<Dialect::ThinkingChunks>(&replay)) return t->format;
    if (const auto* d = std::get_if<Dialect::ReasoningDetails>(&replay)) return d->format;
    return {};
}

JSONValue ChatCompletionsEncoder::wire(const PromptMessage& m, const Dialect::Replay& replay) {
    switch (m.role) {
        case PromptMessage::Role::user: return userMessage(m);
        // A failed tool is marked in the text itself, so a result "no such file" is sent as
        // "Error: no such file".
        case PromptMessage::Role::tool:
            return JSONValue::object({{"role", "tool"},
                                      {"tool_call_id", m.toolCallID.value_or("")},
                                      {"content", m.toolIsError ? "Error: " + m.text : m.text}});
        case PromptMessage::Role::assistant: break;
    }
    if (m.toolCalls.empty()) return JSONValue::object({{"role", "assistant"}, {"content", m.text}});
    JSONValue::Array calls;
    for (const auto& c : m.toolCalls)
        calls.push_back(JSONValue::object(
            {{"id", c.id},
             {"type", "function"},
             {"function", JSONValue::object({{"name", c.name}, {"arguments", argumentsText(c.arguments)}})}}));
    // A turn that only calls tools has null content rather than an empty string. The replay must
    // come after this, because it may overwrite the content member.
    JSONValue::Object message{{"role", JSONValue("assistant")},
                              {"content", m.text.empty() ? JSONValue() : JSONValue(m.text)},
                              {"tool_calls", JSONValue(std::move(calls))}};
    replayInto(message, m, replay);
    return JSONValue(std::move(message));
}

JSONValue::Object ChatCompletionsEncoder::body(const HalyxCore::GenerationRequest& request, const Dialect& dialect) {
    JSONValue::Array messages;
    if (request.system) {
        // A system text of nothing but whitespace trims to empty and adds no message.
        const std::string system = trimmed(*request.system);
        if (!system.empty()) messages.push_back(JSONValue::object({{"role", "system"}, {"content", system}}));
    }
    for (const auto& m : request.messages) messages.push_back(wire(m, dialect.replay));
    JSONValue::Object body{{"model", JSONValue(request.model.modelID)},
                           {"messages", JSONValue(std::move(messages))},
                           {"stream", JSONValue(true)}};
    if (dialect.requestsUsage) body["stream_options"] = JSONValue::object({{"include_usage", true}});
    if (!request.tools.empty()) {
        JSONValue::Array tools;
        for (const auto& t : request.tools)
            tools.push_back(JSONValue::object(
                {{"type", "function"},
                 {"function", JSONValue::object({{"name", t.name}, {"description", t.summary}, {"parameters", t.parameters}})}}));
        body["tools"] = JSONValue(std::move(tools));
    }
    const auto& p = request.parameters;
    if (p.maxOutputTokens) body[dialect.maxTokensKey] = JSONValue(*p.maxOutputTokens);
    if (p.temperature) body["temperature"] = *p.temperature;
    if (p.topP) body["top_p"] = *p.topP;
    // A seed is dropped silently when the dialect names no key for it.
    if (p.seed && dialect.seedKey) body[*dialect.seedKey] = JSONValue(*p.seed);
    if (!p.stop.empty()) {
        // Keeps the first four stop sequences, so six become four; the min also keeps the end
        // iterator in range for shorter lists.
        std::vector<std::string> stop(p.stop.begin(), p.stop.begin() + std::min<std::size_t>(4, p.stop.size()));
        body["stop"] = JSONValue(strings(stop));
    }
    writeReasoning(body, p, dialect.reasoning);
    if (dialect.includesRouting && request.routing && !request.routing->isDefault()) writeRouting(body, request);
    // Runs last so that the hook sees the finished body and can override any member of it.
    if (dialect.prepare) dialect.prepare(request, body);
    return body;
}

// Edits the body in place. True means something changed and a resend makes sense; false means the
// generic repair has nothing to offer.
bool ChatCompletionsEncoder::adjust(const ProviderHTTP::Failure& failure, JSONValue::Object& body) {
    const std::string message = Platform::toLower(failure.body.message.value_or(""));
    if (failure.status == 400 && message.find("max_completion_tokens") != std::string::npos) {
        // Moves the limit to the new name with its value unchanged. If max_tokens is no longer
        // there, the code goes on to the search for a blamed member.
        if (auto it = body.find("max_tokens"); it != body.end()) {
            JSONValue value = it->second;
            body.erase(it);
            body["max_completion_tokens"] = std::move(value);
            return true;
        }
    }
    std::vector<UnsupportedParameter::Candidate> candidates;
    // Only optional members present in the body are candidates, so one removed earlier cannot be
    // blamed again. Model, messages, tools and the token limit are not listed and are never
    // removed here.
    for (const char* key : {"stream_options", "reasoning_effort", "reasoning", "thinking", "seed", "random_seed", "top_p",
                            "temperature", "stop"}) {
        if (!body.contains(key)) continue;
        UnsupportedParameter::Candidate c{key, {}};
        // A service may complain about the inner name, so include_usage also points to
        // stream_options.
        if (c.key == "stream_options") c.aliases = {"include_usage"};
        candidates.push_back(std::move(c));
    }
    if (auto blamed = UnsupportedParameter::detect(failure, candidates)) {
        body.erase(*blamed);
        return true;
    }
    return false;
}

}  // namespace HalyxProviders
