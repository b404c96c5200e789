/*
 * Prepares generation requests for the helper and folds its streamed answers into single values.
 * On the way out, sanitized() checks a request against the loaded model and returns an adjusted
 * copy, and wire() turns a request into the payload. wire() checks nothing itself, so sanitized()
 * has to come first for its refusals and temperature floor to count. On the way back, stream
 * events pass one by one through apply(), which collect() drives from a stream() implementation.
 * The options also convert to and from JSON, where both directions must agree on the keys.
 */
#include "LocalModelRuntime/LocalGeneration.hpp"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "LocalModelRuntime/Detail/JSONMembers.hpp"

#include "LocalModelRuntime/LocalAIError.hpp"

namespace LocalModelRuntime {

namespace P = MLXRunnerProtocol;
using json = nlohmann::json;

LocalTokenUsage LocalTokenUsage::from(const P::WireGenerationSummary& s) {
    LocalTokenUsage u;
    u.inputTokens = s.promptTokens;
    u.outputTokens = s.completionTokens;
    u.reasoningTokens = s.reasoningTokens;
    // A reported count of 0 stays absent, so readers cannot tell it from no report; a count of 1
    // or more is copied.
    if (s.cachedPromptTokens && *s.cachedPromptTokens >= 1) u.cachedInputTokens = s.cachedPromptTokens;
    return u;
}

LocalStreamEvent LocalStreamEvent::started(LocalMessageStart start) {
    LocalStreamEvent e;
    e.kind = Kind::messageStarted;
    e.start = std::move(start);
    return e;
}

// The kind is not checked, and only the text is filled in: a toolCallDelta built here has an empty
// id until the caller sets it.
LocalStreamEvent LocalStreamEvent::delta(Kind kind, std::string text) {
    LocalStreamEvent e;
    e.kind = kind;
    e.text = std::move(text);
    return e;
}

LocalStreamEvent LocalStreamEvent::completed(LocalStopReason reason) {
    LocalStreamEvent e;
    e.kind = Kind::messageCompleted;
    e.stopReason = reason;
    return e;
}

// ---- options as JSON ----

json toJSON(const LocalGenerationOptions& o) {
    json j = json::object();
    Detail::putOptional(j, "temperature", o.temperature);
    Detail::putOptional(j, "topP", o.topP);
    Detail::putOptional(j, "maxTokens", o.maxTokens);
    // Written even when empty, because optionsFromJSON reads this key with at(), which throws if
    // it is missing.
    j["stop"] = o.stop;
    Detail::putOptional(j, "seed", o.seed);
    Detail::putOptional(j, "contextLength", o.contextLength);
    j["thinking"] = o.thinking;
    j["responseFormat"] = std::string(P::toString(o.responseFormat));
    if (o.jsonSchema) j["jsonSchema"] = o.jsonSchema->toJSON();
    return j;
}

LocalGenerationOptions optionsFromJSON(const json& j) {
    LocalGenerationOptions o;
    o.temperature = Detail::optionalMember<double>(j, "temperature");
    o.topP = Detail::optionalMember<double>(j, "topP");
    o.maxTokens = Detail::optionalMember<std::int64_t>(j, "maxTokens");
    o.stop = j.at("stop").get<std::vector<std::string>>();
    o.seed = Detail::optionalMember<std::uint64_t>(j, "seed");
    o.contextLength = Detail::optionalMember<std::int64_t>(j, "contextLength");
    o.thinking = j.at("thinking").get<bool>();
    const auto format = P::fromString<P::WireResponseFormat>(j.at("responseFormat").get<std::string>());
    if (!format) throw std::invalid_argument("responseFormat names no response format");
    o.responseFormat = *format;
    // A null schema counts as absent, but one that cannot be converted throws, so a schema is not
    // silently dropped.
    if (const auto it = j.find("jsonSchema"); it != j.end() && !it->is_null()) {
        o.jsonSchema = P::LocalJSON::from(*it);
        if (!o.jsonSchema) throw std::invalid_argument("jsonSchema is not a JSON value the helper accepts");
    }
    return o;
}

// ---- checking and sending ----

LocalGenerationRequest LocalGenerationRequest::sanitized(const P::WireLoadedModel& model) const {
    using S = P::CapabilitySupport;
    using F = P::WireResponseFormat;
    const std::string quoted = "\u201c" + model.modelID + "\u201d";
    auto refuse = [](const std::string& text) { return LocalAIError(LocalAIError::Kind::unsupported, text); };
    if (!tools.empty() && model.toolCalling != S::supported)
        throw refuse(quoted + " has no tool-calling format in its chat template.");
    // Looser than the tools check: only a definite unsupported refuses here, while tools need a
    // definite supported.
    if (options.responseFormat == F::jsonInstructed && model.jsonInstructed == S::unsupported)
        throw refuse(quoted + " cannot be asked for JSON output.");
    if (options.responseFormat == F::jsonConstrained) {
        if (model.jsonConstrained != S::supported)
            throw refuse(quoted + " always thinks before answering, so its output cannot be constrained to a JSON Schema.");
        if (!tools.empty()) throw refuse("Schema-constrained output cannot be combined with tool definitions in one request.");
    }
    LocalGenerationRequest out = *this;
    // An alwaysOn model counts as reasoning even with options.thinking false; a toggleable one
    // needs thinking on and a format other than jsonConstrained.
    const bool reasons = model.thinking == P::FamilyThinkingBehavior::alwaysOn ||
                         (model.thinking == P::FamilyThinkingBehavior::toggleable && options.thinking &&
                          options.responseFormat != F::jsonConstrained);
    // For a reasoning request 0.2 becomes 0.6, while 0.9 or an absent temperature stays as it is.
    if (reasons && options.temperature && *options.temperature < minimumThinkingTemperature)
        out.options.temperature = minimumThinkingTemperature;
    return out;
}

// modelID is not copied, so the caller must settle which model answers before sending this
// payload.
P::WireGenerateRequest LocalGenerationRequest::wire() const {
    P::WireGenerateRequest w;
    w.system = system;
    w.messages = messages;
    w.tools = tools;
    w.temperature = options.temperature;
    w.topP = options.topP;
    w.maxTokens = options.maxTokens;
    w.stop = options.stop;
    w.seed = options.seed;
    w.contextLength = options.contextLength;
    w.thinking = options.thinking;
    w.responseFormat = options.responseFormat;
    w.jsonSchema = options.jsonSchema;
    w.sessionKey = sessionKey;
    return w;
}

// ---- folding ----

void LocalGenerationOutcome::apply(const LocalStreamEvent& e) {
    using K = LocalStreamEvent::Kind;
    // Text and reasoning pieces are appended, so events must be applied in arrival order; a later
    // usage or stop reason replaces the earlier one. Without messageCompleted the stop reason
    // keeps its initial value, unknown.
    switch (e.kind) {
        case K::textDelta: text += e.text; break;
        case K::reasoningSummaryDelta: reasoning += e.text; break;
        case K::toolCallCompleted: toolCalls.push_back(e.toolCall); break;
        case K::usage: usage = e.usage; break;
        case K::messageCompleted: stopReason = e.stopReason; break;
        case K::messageStarted:
        case K::toolCallStarted:
        case K::toolCallDelta: break;  // tool calls are taken whole from toolCallCompleted
    }
}

LocalGenerationOutcome LocalChatStreaming::collect(const LocalGenerationRequest& request, const CancelPoll& cancelled) {
    LocalGenerationOutcome outcome;
    // The sink holds a reference to the local outcome, so a stream() implementation must not call
    // it after returning.
    stream(request, [&](const LocalStreamEvent& e) { outcome.apply(e); }, cancelled);
    return outcome;
}

}  // namespace LocalModelRuntime
