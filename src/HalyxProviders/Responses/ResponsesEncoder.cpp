#include <algorithm>

#include "HalyxProviders/Responses/ResponsesAPI.hpp"
#include "Platform/Base64.hpp"
#include "Platform/Text/Unicode.hpp"

namespace HalyxProviders {

using HalyxCore::PromptMessage;
using HalyxCore::ReasoningEffort;

namespace {

bool isReasoningItem(const JSONValue& v) { return v["type"] && *v["type"] == JSONValue("reasoning"); }

JSONValue::Array replayed(const HalyxCore::ToolCall& call, const std::string& format) {
    JSONValue::Array out;
    auto payload = ProviderState::payload(call, format);
    if (!payload || !payload->arrayValue()) return out;
    for (const auto& item : *payload->arrayValue())
        if (isReasoningItem(item)) out.push_back(item);
    return out;
}

std::string argumentsText(const JSONValue& arguments) {
    if (const auto* o = arguments.objectValue()) {
        if (o->size() == 1)
            if (auto raw = o->find("_raw"); raw != o->end() && raw->second.stringValue()) return *raw->second.stringValue();
        return arguments.serialized(false);
    }
    return "{}";
}

}  // namespace

JSONValue::Array ResponsesEncoder::items(const PromptMessage& m, const std::string& stateFormat) {
    JSONValue::Array out;
    switch (m.role) {
        case PromptMessage::Role::user: {
            JSONValue::Array parts;
            for (const auto& image : m.images)
                parts.push_back(JSONValue::object({{"type", "input_image"},
                                                   {"image_url", "data:" + image.mimeType + ";base64," + Platform::base64Encode(image.data)},
                                                   {"detail", "auto"}}));
            if (!m.text.empty() || parts.empty()) parts.push_back(JSONValue::object({{"type", "input_text"}, {"text", m.text}}));
            out.push_back(JSONValue::object({{"role", "user"}, {"content", JSONValue(std::move(parts))}}));
            break;
        }
        case PromptMessage::Role::assistant:
            if (!m.toolCalls.empty())
                for (auto& item : replayed(m.toolCalls.front(), stateFormat)) out.push_back(std::move(item));
            if (!m.text.empty()) out.push_back(JSONValue::object({{"role", "assistant"}, {"content", m.text}}));
            for (std::size_t k = 0; k < m.toolCalls.size(); ++k) {
                const auto& c = m.toolCalls[k];
                if (k > 0)
                    for (auto& item : replayed(c, stateFormat)) out.push_back(std::move(item));
                out.push_back(JSONValue::object(
                    {{"type", "function_call"}, {"call_id", c.id}, {"name", c.name}, {"arguments", argumentsText(c.arguments)}}));
            }
            break;
        case PromptMessage::Role::tool:
            out.push_back(JSONValue::object({{"type", "function_call_output"},
                                             {"call_id", m.toolCallID.value_or("")},
                                             {"output", m.toolIsError ? "Error: " + m.text : m.text}}));
            break;
    }
    return out;
}

std::optional<JSONValue> ResponsesEncoder::reasoning(std::optional<ReasoningEffort> effort, const ResponsesModelPlan& plan) {
    const auto& allowed = plan.reasoningEfforts;
    if (allowed && allowed->empty()) return std::nullopt;
    if (!effort) {
        if (plan.reasonsByDefault) return JSONValue::object({{"summary", "auto"}});
        return std::nullopt;
    }
    const std::string wanted = *effort == ReasoningEffort::off ? "none" : std::string(HalyxCore::rawValue(*effort));
    const auto listed = [&](const std::string& name) { return std::find(allowed->begin(), allowed->end(), name) != allowed->end(); };
    std::string chosen = wanted;
    if (allowed && !listed(wanted)) {
        chosen = allowed->front();
        if (*effort != ReasoningEffort::off) {
            if (listed("medium")) chosen = "medium";
        } else {
            for (const char* fallback : {"none", "minimal", "low"})
                if (listed(fallback)) {
                    chosen = fallback;
                    break;
                }
        }
    }
    if (chosen == "none") return JSONValue::object({{"effort", "none"}});
    return JSONValue::object({{"effort", chosen}, {"summary", "auto"}});
}

JSONValue::Object ResponsesEncoder::body(const HalyxCore::GenerationRequest& request, const ResponsesModelPlan& plan) {
    JSONValue::Object body{{"model", JSONValue(request.model.modelID)}, {"stream", JSONValue(true)}, {"store", JSONValue(false)}};
    JSONValue::Array input;
    const std::string system = trimmed(request.system.value_or(""));
    if (!system.empty()) {
        if (plan.systemAsDeveloperMessage)
            input.push_back(JSONValue::object({{"role", "developer"}, {"content", system}}));
        else
            body["instructions"] = JSONValue(system);
    }
    for (const auto& m : request.messages)
        for (auto& item : items(m, plan.stateFormat)) input.push_back(std::move(item));
    body["input"] = JSONValue(std::move(input));
    if (!request.tools.empty()) {
        JSONValue::Array tools;
        for (const auto& t : request.tools)
            tools.push_back(JSONValue::object({{"type", "function"},
                                               {"name", t.name},
                                               {"description", t.summary},
                                               {"parameters", t.parameters},
                                               {"strict", false}}));
        body["tools"] = JSONValue(std::move(tools));
    }
    const auto& p = request.parameters;
    if (p.maxOutputTokens) body["max_output_tokens"] = JSONValue(*p.maxOutputTokens);
    if (plan.acceptsSampling.value_or(true)) {
        if (p.temperature) body["temperature"] = *p.temperature;
        if (p.topP) body["top_p"] = *p.topP;
    }
    if (auto r = reasoning(p.reasoning, plan)) body["reasoning"] = *r;
    return body;
}

bool ResponsesEncoder::adjust(const ProviderHTTP::Failure& failure, JSONValue::Object& body) {
    const std::string m = Platform::toLower(failure.body.message.value_or(""));
    const auto says = [&](std::string_view w) { return m.find(w) != std::string::npos; };
    if (failure.status == 400 || failure.status == 404) {
        if (auto input = body.find("input"); input != body.end() && input->second.arrayValue()) {
            auto& list = *input->second.arrayValue();
            const bool replays = std::any_of(list.begin(), list.end(), isReasoningItem);
            if (replays && (says("encrypted") || says("reasoning item") || says("rs_") || (says("reasoning") && says("item")))) {
                std::erase_if(list, isReasoningItem);
                return true;
            }
        }
    }
    std::vector<UnsupportedParameter::Candidate> candidates;
    if (body.contains("temperature")) candidates.push_back({"temperature", {}});
    if (body.contains("top_p")) candidates.push_back({"top_p", {"topP"}});
    if (body.contains("reasoning"))
        candidates.push_back(
            {"reasoning", {"reasoning_effort", "reasoningEffort", "reasoning.effort", "reasoning.summary", "summary"}});
    if (body.contains("instructions")) candidates.push_back({"instructions", {}});
    const auto blamed = UnsupportedParameter::detect(failure, candidates);
    if (!blamed) return false;
    if (*blamed == "reasoning") {
        const JSONValue current = body["reasoning"];
        if (current["effort"] && *current["effort"] == JSONValue("none") && says("none")) {
            body["reasoning"] = JSONValue::object({{"effort", "low"}, {"summary", "auto"}});
        } else if (current["summary"] && says("summary") && current["effort"]) {
            body["reasoning"] = JSONValue::object({{"effort", *current["effort"]}});
        } else {
            body.erase("reasoning");
        }
        return true;
    }
    if (*blamed == "instructions") {
        auto input = body.find("input");
        if (input == body.end() || !input->second.arrayValue()) return false;
        JSONValue::Array list{JSONValue::object({{"role", "system"}, {"content", body["instructions"]}})};
        for (auto& item : *input->second.arrayValue()) list.push_back(std::move(item));
        input->second = JSONValue(std::move(list));
        body.erase("instructions");
        return true;
    }
    body.erase(*blamed);
    return true;
}

}  // namespace HalyxProviders
