// GCC 12 reports the moves of the JSON variants inside these records as possibly uninitialised; they are not.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "DiduzAgent/Disclosure/RequestFingerprint.hpp"

#include "HalyxCore/Budget/Budget.hpp"
#include "Platform/Crypto.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzAgent {

using HalyxCore::JSONValue;

std::string_view rawValue(AgentPrivacyMode mode) {
    return mode == AgentPrivacyMode::localOnly ? "localOnly" : "cloudWithDisclosure";
}

std::optional<AgentPrivacyMode> privacyModeFromRaw(std::string_view text) {
    if (text == "localOnly") return AgentPrivacyMode::localOnly;
    if (text == "cloudWithDisclosure") return AgentPrivacyMode::cloudWithDisclosure;
    return std::nullopt;
}

Json toJSON(AgentPrivacyMode mode) { return std::string(rawValue(mode)); }

AgentPrivacyMode decodePrivacyMode(const Json& j) {
    return Platform::Json::getEnum<AgentPrivacyMode>(j, privacyModeFromRaw, "AgentPrivacyMode");
}

namespace {

JSONValue canonicalMessage(const HalyxCore::PromptMessage& m) {
    JSONValue::Object msg;
    msg["role"] = JSONValue(std::string(HalyxCore::rawValue(m.role)));
    msg["text"] = JSONValue(m.text);
    if (!m.toolCalls.empty()) {
        JSONValue::Array calls;
        for (const auto& c : m.toolCalls)
            calls.push_back(JSONValue::object({{"id", c.id},
                                               {"name", c.name},
                                               {"arguments", c.arguments},
                                               {"providerState", c.providerState.value_or(JSONValue())}}));
        msg["toolCalls"] = JSONValue(std::move(calls));
    }
    if (m.toolCallID) msg["toolCallID"] = JSONValue(*m.toolCallID);
    if (m.toolName) msg["toolName"] = JSONValue(*m.toolName);
    if (m.toolIsError) msg["toolIsError"] = JSONValue(true);
    if (!m.images.empty()) {
        JSONValue::Array images;
        for (const auto& i : m.images) images.push_back(JSONValue(RequestFingerprint::sha256(i.data)));
        msg["images"] = JSONValue(std::move(images));
    }
    return JSONValue(std::move(msg));
}

JSONValue canonicalTools(const std::vector<HalyxCore::ToolDefinition>& list) {
    JSONValue::Array tools;
    for (const auto& t : list)
        tools.push_back(JSONValue::object({{"name", t.name}, {"summary", t.summary}, {"parameters", t.parameters}}));
    return JSONValue(std::move(tools));
}

JSONValue canonicalParameters(const HalyxCore::GenerationRequest& request) {
    JSONValue::Object parameters;
    const auto& p = request.parameters;
    if (p.temperature) parameters["temperature"] = JSONValue(*p.temperature);
    if (p.topP) parameters["topP"] = JSONValue(*p.topP);
    if (p.maxOutputTokens) parameters["maxOutputTokens"] = JSONValue(static_cast<double>(*p.maxOutputTokens));
    if (p.reasoning) parameters["reasoning"] = JSONValue(std::string(HalyxCore::rawValue(*p.reasoning)));
    if (p.seed) parameters["seed"] = JSONValue(static_cast<double>(*p.seed));
    if (!p.stop.empty()) {
        JSONValue::Array stop;
        for (const auto& s : p.stop) stop.push_back(JSONValue(s));
        parameters["stop"] = JSONValue(std::move(stop));
    }
    return JSONValue(std::move(parameters));
}

}  // namespace

JSONValue RequestFingerprint::canonical(const HalyxCore::GenerationRequest& request) {
    JSONValue::Array messages;
    for (const auto& m : request.messages) messages.push_back(canonicalMessage(m));
    return JSONValue::object({{"model", request.model.id()},
                              {"system", request.system.value_or("")},
                              {"messages", JSONValue(std::move(messages))},
                              {"tools", canonicalTools(request.tools)},
                              {"parameters", canonicalParameters(request)}});
}

void RequestFingerprint::CanonicalParts::append(std::size_t position, const HalyxCore::PromptMessage& message, CountedText& out) {
    // Messages the same byte for byte have the same texts (`==` would also take a text in another Unicode
    // normal form as equal, whose canonical text differs).
    {
        std::lock_guard guard(lock_);
        if (position < kept_.size() && HalyxCore::sameText(kept_[position].first, message)) {
            out.text += kept_[position].second.text;
            out.graphemes += kept_[position].second.graphemes;
            return;
        }
    }
    Part part{};  // outside the lock: it is the slow part
    part.text = canonicalMessage(message).serialized(false);
    part.graphemes = static_cast<std::int64_t>(Platform::graphemeCount(part.text));
    out.text += part.text;
    out.graphemes += part.graphemes;
    std::lock_guard guard(lock_);
    if (kept_.size() <= position) kept_.resize(position + 1);
    kept_[position] = {message, std::move(part)};
}

void RequestFingerprint::CanonicalParts::append(const std::vector<HalyxCore::ToolDefinition>& tools, CountedText& out) {
    const auto add = [&](const Part& part) {
        out.text += part.text;
        out.graphemes += part.graphemes;
        out.toolTokens = part.toolTokens;
    };
    {
        std::lock_guard guard(lock_);
        if (tools_ && HalyxCore::sameText(tools_->first, tools)) return add(tools_->second);
    }
    Part part{};
    part.text = canonicalTools(tools).serialized(false);
    part.graphemes = static_cast<std::int64_t>(Platform::graphemeCount(part.text));
    part.toolTokens = toolTokens(tools);
    add(part);
    std::lock_guard guard(lock_);
    tools_.emplace(tools, std::move(part));
}

void RequestFingerprint::CanonicalParts::appendSystem(const std::string& system, CountedText& out) {
    const auto add = [&](const Part& part) {
        out.text += part.text;
        out.graphemes += part.graphemes;
    };
    {
        std::lock_guard guard(lock_);
        if (system_ && system_->first == system) return add(system_->second);
    }
    Part part{};
    part.text = JSONValue(system).serialized(false);
    part.graphemes = static_cast<std::int64_t>(Platform::graphemeCount(part.text));
    add(part);
    std::lock_guard guard(lock_);
    system_.emplace(system, std::move(part));
}

std::string RequestFingerprint::canonicalText(const HalyxCore::GenerationRequest& request, CanonicalParts& memo) {
    return canonicalCounted(request, memo).text;
}

RequestFingerprint::CountedText RequestFingerprint::canonicalCounted(const HalyxCore::GenerationRequest& request,
                                                                     CanonicalParts& memo) {
    // The compact text of canonical(request), written part by part: its members in name order (messages,
    // model, parameters, system, tools), the array's items joined by commas. Every part begins and ends
    // with an ASCII mark (a bracket, brace, quote or comma) and JSON text holds no raw line break, so a
    // grapheme cluster never spans two parts: the text's count is the sum of its parts' counts.
    CountedText out;
    const auto fixed = [&](std::string_view piece) {
        out.text += piece;
        out.graphemes += static_cast<std::int64_t>(Platform::graphemeCount(piece));
    };
    fixed("{\"messages\":[");
    for (std::size_t i = 0; i < request.messages.size(); ++i) {
        if (i) fixed(",");
        memo.append(i, request.messages[i], out);
    }
    fixed("],\"model\":" + JSONValue(request.model.id()).serialized(false) +
          ",\"parameters\":" + canonicalParameters(request).serialized(false) + ",\"system\":");
    memo.appendSystem(request.system.value_or(""), out);
    fixed(",\"tools\":");
    memo.append(request.tools, out);
    fixed("}");
    return out;
}

std::int64_t RequestFingerprint::toolTokens(const std::vector<HalyxCore::ToolDefinition>& tools) {
    std::int64_t total = 0;
    for (const auto& t : tools)
        total += HalyxCore::TokenEstimator::estimate(t.name) + HalyxCore::TokenEstimator::estimate(t.summary) + 12 +
                 HalyxCore::TokenEstimator::estimate(t.parameters.serialized(false));
    return total;
}

std::string RequestFingerprint::canonicalText(const HalyxCore::GenerationRequest& request) {
    return canonical(request).serialized(false);
}

std::string RequestFingerprint::sha256(std::string_view text) { return Platform::sha256Hex(text); }

std::string RequestFingerprint::sha256(const HalyxCore::GenerationRequest& request) {
    return sha256(canonicalText(request));
}

std::int64_t RequestFingerprint::workbookCharacters(const HalyxCore::GenerationRequest& request, std::string_view goal) {
    const auto goalCount = static_cast<std::int64_t>(Platform::graphemeCount(goal));
    std::int64_t total = 0;
    for (const auto& m : request.messages) {
        if (m.role == HalyxCore::PromptMessage::Role::assistant) continue;
        total += static_cast<std::int64_t>(Platform::graphemeCount(m.text));
        if (m.role == HalyxCore::PromptMessage::Role::user && !goal.empty() && m.text.starts_with(goal))
            total -= goalCount;
    }
    return total > 0 ? total : 0;
}

}  // namespace DiduzAgent
