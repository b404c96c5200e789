/*
 * Turns protocol requests and replies into nlohmann::json values and back. Both directions work by
 * overload: enc builds the JSON of one value and dec fills one value from JSON, and the struct
 * overloads call back into them through put for optional members when writing, and through req and
 * opt when reading. The four functions at the end are the way in from outside, and they handle the
 * envelope (id, op or type, optional payloads) before the payloads recurse. The two halves must
 * agree member by member: a key written unconditionally is read with req, a key written with put
 * is read with opt. No state is kept between calls.
 */
#include "MLXRunnerProtocol/Detail/WireJSON.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include "MLXRunnerProtocol/WireCodec.hpp"
#include "Platform/Json.hpp"

namespace MLXRunnerProtocol::Detail {

namespace {

using J = nlohmann::json;
namespace PJ = Platform::Json;

// ---- Encoding: enc(value) gives the JSON of one member's value.

J enc(const std::string& s) { return s; }
// Pass a std::string, not a character pointer, to enc: a pointer converts to bool by a built-in
// conversion, which beats the conversion to std::string, so enc("x") would give true.
J enc(bool b) { return b; }
J enc(std::int64_t i) { return i; }
J enc(std::uint64_t u) { return u; }
J enc(double d) {
    // The library writes NaN and infinity as null, which opt would read back as absent and req
    // does not accept. Throwing here stops such a value on the sending side.
    if (!std::isfinite(d)) throw WireCodecError("A number that is not finite cannot be written as JSON.");
    return d;
}
J enc(const LocalJSON& v) {
    try {
        return v.toJSON();
    } catch (const LocalJSONEncodeError& e) {
        // Rethrown with the same message as the error type that the check for finite numbers uses,
        // so a caller of toJSON can catch both under WireCodecError.
        throw WireCodecError(e.what());
    }
}
template <WireEnumeration E>
J enc(E e) {
    return std::string(toString(e));
}
// These declarations have to stand before the vector and optional templates below. The structs
// live in the outer namespace, so argument-dependent lookup does not search this unnamed one when
// a template is instantiated; only overloads declared above the template are found. A new struct
// that is used in a vector or an optional needs its line here.
J enc(const WireHello& h);
J enc(const WireLoad& l);
J enc(const WireToolCall& c);
J enc(const WireToolDefinition& t);
J enc(const WireMessage& m);
J enc(const WireGenerateRequest& g);
J enc(const WireHelloReply& h);
J enc(const WireLoadedModel& m);
J enc(const WireMemory& m);
J enc(const WireGenerationSummary& s);
J enc(const WireHealth& h);
J enc(const WireError& e);

template <class T>
J enc(const std::vector<T>& items) {
    // Starting from an array rather than a default J makes an empty vector come out as [] and not
    // as null, which the decoder would refuse.
    J out = J::array();
    for (const auto& e : items) out.push_back(enc(e));
    return out;
}

// An optional member is left out when it has no value, never written as null.
template <class T>
void put(J& o, const char* key, const std::optional<T>& v) {
    // The test is for presence, not for truth: an optional holding 0, false or "" is still
    // written.
    if (v) o[key] = enc(*v);
}

// The library reads a braced list as an object when each element is a pair that starts with a
// string, so this gives an object with two keys and not an array of arrays.
J enc(const WireHello& h) { return J{{"protocolVersion", h.protocolVersion}, {"client", h.client}}; }

J enc(const WireLoad& l) {
    J o{{"modelID", l.modelID}, {"directory", l.directory}};
    put(o, "revision", l.revision);
    put(o, "maxSessions", l.maxSessions);
    put(o, "cacheLimitBytes", l.cacheLimitBytes);
    put(o, "contextLength", l.contextLength);
    return o;
}

J enc(const WireToolCall& c) {
    J o{{"id", c.id}, {"name", c.name}};
    o["arguments"] = enc(c.arguments);
    return o;
}

J enc(const WireToolDefinition& t) {
    J o{{"name", t.name}, {"summary", t.summary}};
    o["parameters"] = enc(t.parameters);
    return o;
}

J enc(const WireMessage& m) {
    // The role goes through enc to be written by name; left to itself, the library stores an enum
    // as its underlying number by default.
    J o{{"role", enc(m.role)}, {"text", m.text}};
    o["toolCalls"] = enc(m.toolCalls);
    put(o, "toolCallID", m.toolCallID);
    put(o, "toolName", m.toolName);
    return o;
}

J enc(const WireGenerateRequest& g) {
    J o = J::object();
    put(o, "system", g.system);
    o["messages"] = enc(g.messages);
    o["tools"] = enc(g.tools);
    put(o, "temperature", g.temperature);
    put(o, "topP", g.topP);
    put(o, "maxTokens", g.maxTokens);
    o["stop"] = enc(g.stop);
    put(o, "seed", g.seed);
    put(o, "contextLength", g.contextLength);
    o["thinking"] = g.thinking;
    put(o, "sessionKey", g.sessionKey);
    o["responseFormat"] = enc(g.responseFormat);
    put(o, "jsonSchema", g.jsonSchema);
    return o;
}

J enc(const WireHelloReply& h) {
    return J{{"protocolVersion", h.protocolVersion}, {"runnerVersion", h.runnerVersion}, {"runtime", h.runtime},
             {"pid", h.pid}, {"architecture", h.architecture}};
}

J enc(const WireLoadedModel& m) {
    J o{{"modelID", m.modelID}, {"directory", m.directory}, {"family", m.family},
        {"hasChatTemplate", m.hasChatTemplate}};
    put(o, "revision", m.revision);
    put(o, "architecture", m.architecture);
    put(o, "contextLength", m.contextLength);
    put(o, "grantedContextLength", m.grantedContextLength);
    put(o, "quantization", m.quantization);
    put(o, "chatTemplateProblem", m.chatTemplateProblem);
    o["thinking"] = enc(m.thinking);
    o["toolCalling"] = enc(m.toolCalling);
    o["jsonInstructed"] = enc(m.jsonInstructed);
    o["jsonConstrained"] = enc(m.jsonConstrained);
    o["vision"] = enc(m.vision);
    put(o, "weightsMemoryBytes", m.weightsMemoryBytes);
    // Passed through enc rather than assigned directly, so that a duration that is not finite
    // throws instead of ending up as null.
    o["loadSeconds"] = enc(m.loadSeconds);
    return o;
}

J enc(const WireMemory& m) {
    // Each member here is optional, so without J::object() a value with nothing set would stay
    // null. As it is, it becomes {}, which the matching dec accepts.
    J o = J::object();
    put(o, "footprintBytes", m.footprintBytes);
    put(o, "peakFootprintBytes", m.peakFootprintBytes);
    put(o, "mlxActiveBytes", m.mlxActiveBytes);
    put(o, "mlxCacheBytes", m.mlxCacheBytes);
    put(o, "mlxPeakBytes", m.mlxPeakBytes);
    return o;
}

J enc(const WireGenerationSummary& s) {
    J o = J::object();
    o["stopReason"] = enc(s.stopReason);
    put(o, "promptTokens", s.promptTokens);
    put(o, "cachedPromptTokens", s.cachedPromptTokens);
    put(o, "completionTokens", s.completionTokens);
    put(o, "reasoningTokens", s.reasoningTokens);
    put(o, "timeToFirstToken", s.timeToFirstToken);
    put(o, "timeToFirstAnswerToken", s.timeToFirstAnswerToken);
    put(o, "promptSeconds", s.promptSeconds);
    put(o, "generationSeconds", s.generationSeconds);
    o["totalSeconds"] = enc(s.totalSeconds);
    put(o, "promptTokensPerSecond", s.promptTokensPerSecond);
    put(o, "generationTokensPerSecond", s.generationTokensPerSecond);
    put(o, "requestedContextLength", s.requestedContextLength);
    put(o, "effectiveContextLength", s.effectiveContextLength);
    o["thinkingRequested"] = s.thinkingRequested;
    o["thinkingApplied"] = s.thinkingApplied;
    // Absent and false are different answers for this member and for jsonValid: no value leaves
    // the key out, while false is written. The plain bool members around them are written in both
    // cases.
    put(o, "reasoningUnterminated", s.reasoningUnterminated);
    o["reusedSession"] = s.reusedSession;
    o["coldStart"] = s.coldStart;
    put(o, "jsonValid", s.jsonValid);
    put(o, "memory", s.memory);
    return o;
}

J enc(const WireHealth& h) {
    J o{{"generating", h.generating}, {"liveSessions", h.liveSessions}};
    put(o, "loadedModelID", h.loadedModelID);
    o["memory"] = enc(h.memory);
    o["uptimeSeconds"] = enc(h.uptimeSeconds);
    return o;
}

J enc(const WireError& e) { return J{{"code", enc(e.code)}, {"message", e.message}}; }

// ---- Decoding: dec(json, out) reads one member's value into out.

void dec(const J& v, std::string& out) { out = PJ::getString(v); }
void dec(const J& v, bool& out) { out = PJ::getBool(v); }
void dec(const J& v, double& out) { out = PJ::getDouble(v); }
void dec(const J& v, std::int64_t& out) { out = PJ::getInteger(v); }
void dec(const J& v, std::int32_t& out) {
    // The int32 range is handed to getInteger because the cast alone would not notice an overflow:
    // 2147483648 would become -2147483648.
    out = static_cast<std::int32_t>(
        PJ::getInteger(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}
void dec(const J& v, std::uint64_t& out) {
    // This test has to come first, since is_number_integer is also true for unsigned numbers.
    // Taking the value as uint64 keeps the upper half of the range, up to 18446744073709551615,
    // which would not fit a signed integer.
    if (v.is_number_unsigned()) {
        out = v.get<std::uint64_t>();
    } else if (v.is_number_integer()) {  // the parser keeps non-negative integers unsigned
        // From parsed text only negative numbers such as -1 get here. A J built in code from a
        // signed int is held as signed even when it is positive, so it lands here too; build it
        // from an unsigned value.
        PJ::fail("The number " + v.dump() + " does not fit an unsigned integer.");
    } else if (v.is_number_float()) {
        // Whole numbers in floating form are accepted: 3.0 and 1e3 give 3 and 1000, while 2.5 and
        // -1.0 are refused. The upper bound is 2 to the 64th and is excluded, because casting a
        // double that large to uint64 is undefined. The integer literal 18446744073709551616 is
        // too big for the parser's integer types, arrives as a double equal to that bound, and is
        // refused as well.
        const double d = v.get<double>();
        if (!(std::trunc(d) == d && d >= 0 && d < 18446744073709551616.0))
            PJ::fail("The number " + v.dump() + " does not fit an unsigned integer.");
        out = static_cast<std::uint64_t>(d);
    } else {
        PJ::typeMismatch("UInt64", v);
    }
}
void dec(const J& v, LocalJSON& out) {
    auto value = LocalJSON::from(v);
    // PJ::fail must not return: the next line dereferences value, which is empty in this case.
    if (!value) PJ::fail("The JSON value nests too deeply.");
    out = std::move(*value);
}
template <WireEnumeration E>
void dec(const J& v, E& out) {
    out = PJ::getEnum<E>(v, fromString<E>, WireEnum<E>::typeName);
}
// Declared ahead of the vector, req and opt templates for the same lookup reason as the enc
// overloads.
void dec(const J& v, WireHello& out);
void dec(const J& v, WireLoad& out);
void dec(const J& v, WireToolCall& out);
void dec(const J& v, WireToolDefinition& out);
void dec(const J& v, WireMessage& out);
void dec(const J& v, WireGenerateRequest& out);
void dec(const J& v, WireHelloReply& out);
void dec(const J& v, WireLoadedModel& out);
void dec(const J& v, WireMemory& out);
void dec(const J& v, WireGenerationSummary& out);
void dec(const J& v, WireHealth& out);
void dec(const J& v, WireError& out);

template <class T>
void dec(const J& v, std::vector<T>& out) {
    if (!v.is_array()) PJ::typeMismatch("Array", v);
    // Old elements are dropped first, so out ends up with exactly the elements of v, in order.
    // Each one is decoded in place, so a throw midway leaves out partly filled.
    out.clear();
    out.reserve(v.size());
    for (const auto& e : v) dec(e, out.emplace_back());
}

// A member that must be present and not null.
template <class T>
void req(const J& o, const char* key, T& out) {
    dec(PJ::member(o, key), out);
}

// A member that may be absent; null reads as absent.
template <class T>
void opt(const J& o, const char* key, std::optional<T>& out) {
    if (const J* v = PJ::optionalMember(o, key)) {
        // Decoded into a local first, so out is not touched if dec throws. The reset in the other
        // branch matters when out already held something: an absent key clears it.
        T value{};
        dec(*v, value);
        out = std::move(value);
    } else {
        out.reset();
    }
}

// Struct overloads look members up by key and write straight into out. Keys they do not name are
// not looked at, and a failure partway leaves the earlier members already set.
void dec(const J& v, WireHello& out) {
    req(v, "protocolVersion", out.protocolVersion);
    req(v, "client", out.client);
}

void dec(const J& v, WireLoad& out) {
    req(v, "modelID", out.modelID);
    req(v, "directory", out.directory);
    opt(v, "revision", out.revision);
    opt(v, "maxSessions", out.maxSessions);
    opt(v, "cacheLimitBytes", out.cacheLimitBytes);
    opt(v, "contextLength", out.contextLength);
}

void dec(const J& v, WireToolCall& out) {
    req(v, "id", out.id);
    req(v, "name", out.name);
    req(v, "arguments", out.arguments);
}

void dec(const J& v, WireToolDefinition& out) {
    req(v, "name", out.name);
    req(v, "summary", out.summary);
    req(v, "parameters", out.parameters);
}

void dec(const J& v, WireMessage& out) {
    req(v, "role", out.role);
    req(v, "text", out.text);
    // Required even when there are no calls: the sender must write "toolCalls":[] rather than
    // leave the key out. The same holds for messages, tools and stop in a generation request.
    req(v, "toolCalls", out.toolCalls);
    opt(v, "toolCallID", out.toolCallID);
    opt(v, "toolName", out.toolName);
}

void dec(const J& v, WireGenerateRequest& out) {
    opt(v, "system", out.system);
    req(v, "messages", out.messages);
    req(v, "tools", out.tools);
    opt(v, "temperature", out.temperature);
    opt(v, "topP", out.topP);
    opt(v, "maxTokens", out.maxTokens);
    req(v, "stop", out.stop);
    opt(v, "seed", out.seed);
    opt(v, "contextLength", out.contextLength);
    req(v, "thinking", out.thinking);
    opt(v, "sessionKey", out.sessionKey);
    req(v, "responseFormat", out.responseFormat);
    opt(v, "jsonSchema", out.jsonSchema);
}

void dec(const J& v, WireHelloReply& out) {
    req(v, "protocolVersion", out.protocolVersion);
    req(v, "runnerVersion", out.runnerVersion);
    req(v, "runtime", out.runtime);
    req(v, "pid", out.pid);
    req(v, "architecture", out.architecture);
}

// The order differs from the encoder's, which does no harm since lookup is by key; it only decides
// which of several bad members is met first.
void dec(const J& v, WireLoadedModel& out) {
    req(v, "modelID", out.modelID);
    req(v, "directory", out.directory);
    opt(v, "revision", out.revision);
    opt(v, "architecture", out.architecture);
    req(v, "family", out.family);
    opt(v, "contextLength", out.contextLength);
    opt(v, "grantedContextLength", out.grantedContextLength);
    opt(v, "quantization", out.quantization);
    req(v, "hasChatTemplate", out.hasChatTemplate);
    opt(v, "chatTemplateProblem", out.chatTemplateProblem);
    req(v, "thinking", out.thinking);
    req(v, "toolCalling", out.toolCalling);
    req(v, "jsonInstructed", out.jsonInstructed);
    req(v, "jsonConstrained", out.jsonConstrained);
    req(v, "vision", out.vision);
    opt(v, "weightsMemoryBytes", out.weightsMemoryBytes);
    req(v, "loadSeconds", out.loadSeconds);
}

void dec(const J& v, WireMemory& out) {
    // No member below is required, so the shape is checked explicitly here instead of relying on a
    // req to do it. An empty object is fine and leaves each field without a value.
    PJ::requireObject(v);
    opt(v, "footprintBytes", out.footprintBytes);
    opt(v, "peakFootprintBytes", out.peakFootprintBytes);
    opt(v, "mlxActiveBytes", out.mlxActiveBytes);
    opt(v, "mlxCacheBytes", out.mlxCacheBytes);
    opt(v, "mlxPeakBytes", out.mlxPeakBytes);
}

void dec(const J& v, WireGenerationSummary& out) {
    req(v, "stopReason", out.stopReason);
    opt(v, "promptTokens", out.promptTokens);
    opt(v, "cachedPromptTokens", out.cachedPromptTokens);
    opt(v, "completionTokens", out.completionTokens);
    opt(v, "reasoningTokens", out.reasoningTokens);
    opt(v, "timeToFirstToken", out.timeToFirstToken);
    opt(v, "timeToFirstAnswerToken", out.timeToFirstAnswerToken);
    opt(v, "promptSeconds", out.promptSeconds);
    opt(v, "generationSeconds", out.generationSeconds);
    req(v, "totalSeconds", out.totalSeconds);
    opt(v, "promptTokensPerSecond", out.promptTokensPerSecond);
    opt(v, "generationTokensPerSecond", out.generationTokensPerSecond);
    opt(v, "requestedContextLength", out.requestedContextLength);
    opt(v, "effectiveContextLength", out.effectiveContextLength);
    req(v, "thinkingRequested", out.thinkingRequested);
    req(v, "thinkingApplied", out.thinkingApplied);
    opt(v, "reasoningUnterminated", out.reasoningUnterminated);
    req(v, "reusedSession", out.reusedSession);
    req(v, "coldStart", out.coldStart);
    opt(v, "jsonValid", out.jsonValid);
    opt(v, "memory", out.memory);
}

void dec(const J& v, WireHealth& out) {
    opt(v, "loadedModelID", out.loadedModelID);
    req(v, "generating", out.generating);
    req(v, "liveSessions", out.liveSessions);
    // The key must be present, but its object may be empty, unlike the summary's memory, which may
    // be missing altogether.
    req(v, "memory", out.memory);
    req(v, "uptimeSeconds", out.uptimeSeconds);
}

void dec(const J& v, WireError& out) {
    req(v, "code", out.code);
    req(v, "message", out.message);
}

}  // namespace

// The payload follows from which optionals hold a value, not from op, and nothing here compares
// the two. nlohmann::json sorts object keys by default, so the order of these statements does not
// show in the text: "hello" comes before "id".
nlohmann::json toJSON(const RunnerRequest& r) {
    J o{{"id", r.id}, {"op", enc(r.op)}};
    put(o, "hello", r.hello);
    put(o, "load", r.load);
    put(o, "generate", r.generate);
    put(o, "target", r.target);
    put(o, "text", r.text);
    put(o, "sessionKey", r.sessionKey);
    return o;
}

// Payloads are not exclusive: a reply may carry an error together with a summary, and both are
// written. A delta whose text is "" keeps its "text" key, so the reader can tell it from a reply
// without text.
nlohmann::json toJSON(const RunnerReply& r) {
    J o{{"id", r.id}, {"type", enc(r.type)}};
    put(o, "hello", r.hello);
    put(o, "fraction", r.fraction);
    put(o, "model", r.model);
    put(o, "text", r.text);
    put(o, "toolCall", r.toolCall);
    put(o, "summary", r.summary);
    put(o, "health", r.health);
    put(o, "count", r.count);
    put(o, "error", r.error);
    return o;
}

// Builds the request in a local and returns it whole, so when a member fails to decode and throws,
// the caller gets no half-filled request.
RunnerRequest requestFromJSON(const nlohmann::json& j) {
    RunnerRequest r;
    req(j, "id", r.id);
    req(j, "op", r.op);
    opt(j, "hello", r.hello);
    opt(j, "load", r.load);
    opt(j, "generate", r.generate);
    opt(j, "target", r.target);
    opt(j, "text", r.text);
    opt(j, "sessionKey", r.sessionKey);
    return r;
}

// Mirrors toJSON for replies: id and type must be there, and a payload whose key is missing or
// null stays empty. A payload that is present but malformed fails the whole reply, even if its
// type has no use for it.
RunnerReply replyFromJSON(const nlohmann::json& j) {
    RunnerReply r;
    req(j, "id", r.id);
    req(j, "type", r.type);
    opt(j, "hello", r.hello);
    opt(j, "fraction", r.fraction);
    opt(j, "model", r.model);
    opt(j, "text", r.text);
    opt(j, "toolCall", r.toolCall);
    opt(j, "summary", r.summary);
    opt(j, "health", r.health);
    opt(j, "count", r.count);
    opt(j, "error", r.error);
    return r;
}

}  // namespace MLXRunnerProtocol::Detail
