// GCC 12 reports the moves of the JSON variants inside the parsed replies as possibly uninitialised; they are not.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "DiduzAgent/Run/JSONActionProtocol.hpp"

#include "DiduzAgent/Text/AgentText.hpp"
#include "HalyxAgents/Safety/SchemaValidator.hpp"
#include "Platform/Text/Unicode.hpp"
#include "Platform/Text/Whitespace.hpp"

namespace DiduzAgent::JSONActionProtocol {

using HalyxCore::JSONValue;
using HalyxCore::PromptMessage;

// Checks only the outer shape: action is required and has 1 to 80 characters, and unknown keys are
// refused. Whether arguments or answer fits depends on the action, so parse decides that. The
// schema is built once, on the first call.
const JSONValue& actionSchema() {
    static const JSONValue schema = JSONValue::object(
        {{"type", "object"},
         {"properties",
          JSONValue::object({{"action", JSONValue::object({{"type", "string"}, {"minLength", 1}, {"maxLength", 80}})},
                             {"arguments", JSONValue::object({{"type", "object"}})},
                             {"answer", JSONValue::object({{"type", "string"}})}})},
         {"required", JSONValue::array({"action"})},
         {"additionalProperties", false}});
    return schema;
}

// The two reply forms shown here must stay in step with actionSchema and with the way transform
// replays earlier calls, or the model would see examples that parse refuses.
std::string instructions(const std::vector<HalyxCore::ToolDefinition>& tools) {
    std::string out =
        "TOOL PROTOCOL. You cannot call tools natively. Every reply must be exactly ONE JSON object and nothing else (no "
        "prose, no code fence):\n"
        "  {\"action\": \"<tool name>\", \"arguments\": { \u2026 }}   to call a tool \u2014 one call per reply\n"
        "  {\"action\": \"final\", \"answer\": \"<your answer to the user>\"}   when the task is done\n"
        "After a tool call you receive its result in the next message. Arguments must match the tool's JSON Schema "
        "exactly.\n"
        "Tools:";
    for (const auto& t : tools) out += "\n- " + t.name + ": " + t.summary + "\n  arguments schema: " + t.parameters.serialized(false);
    return out;
}

// Starts from a full copy, so settings other than the system text, tools and messages pass through
// unchanged. The conversation is then rebuilt from user and assistant messages only.
HalyxCore::GenerationRequest transform(const HalyxCore::GenerationRequest& request) {
    HalyxCore::GenerationRequest out = request;
    const std::string protocol = instructions(request.tools);
    out.system = request.system ? *request.system + "\n\n" + protocol : protocol;
    // The system text now describes the tools, so the native list is emptied.
    out.tools.clear();
    out.messages.clear();
    for (const auto& m : request.messages) {
        switch (m.role) {
            case PromptMessage::Role::user:
                out.messages.push_back(m);
                break;
            case PromptMessage::Role::assistant: {
                if (m.toolCalls.empty()) {
                    out.messages.push_back(PromptMessage::assistant(m.text));
                    break;
                }
                // Earlier calls are replayed in the same JSON form the model is told to write, one
                // object per line. Text that accompanied the calls is dropped, because a reply may
                // hold nothing but the object.
                std::string text;
                for (std::size_t i = 0; i < m.toolCalls.size(); ++i) {
                    if (i) text += "\n";
                    text += JSONValue::object({{"action", m.toolCalls[i].name}, {"arguments", m.toolCalls[i].arguments}})
                                .serialized(false);
                }
                out.messages.push_back(PromptMessage::assistant(text));
                break;
            }
            case PromptMessage::Role::tool: {
                const std::string block = "RESULT of " + m.toolName.value_or("tool") + (m.toolIsError ? " (error)" : "") +
                                          ":\n" + m.text;
                // Results that follow each other are joined into one user message, so two calls in
                // one turn do not produce two user messages in a row. Results of a and b become
                // "RESULT of a:", its text, a blank line, then "RESULT of b:" and its text.
                if (!out.messages.empty() && out.messages.back().role == PromptMessage::Role::user &&
                    out.messages.back().text.starts_with("RESULT of ")) {
                    out.messages.back().text += "\n\n" + block;
                } else {
                    out.messages.push_back(PromptMessage::user(block));
                }
                break;
            }
        }
    }
    return out;
}

// Counts braces outside strings and returns the text from the first opening brace to its match.
// In: Done {"a":"}"} ok, the brace inside the string is skipped and {"a":"}"} is returned. Quotes
// and closing braces before the object are ignored, so prose around it does no harm.
std::optional<std::string> firstObject(std::string_view text) {
    int depth = 0;
    bool inString = false, escape = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // The character after a backslash is consumed whatever it is, so an escaped quote does
            // not end the string and an escaped backslash does not escape what follows it.
            if (escape) escape = false;
            else if (c == '\\') escape = true;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '{') {
            if (depth == 0) start = i;
            ++depth;
        } else if (c == '}' && depth > 0) {
            if (--depth == 0) return std::string(text.substr(start, i - start + 1));
        } else if (c == '"' && depth > 0) {
            inString = true;
        }
    }
    // Reached when there is no opening brace or the first object is never closed.
    return std::nullopt;
}

// Turns a reply into a call, a final answer or a reason for refusal. Only the first object counts;
// text around it and later objects are ignored.
Parsed parse(std::string_view reply, const std::set<std::string>& toolNames) {
    const std::string_view trimmed = Platform::trimWhitespace(reply);
    if (trimmed.empty()) return {Parsed::Invalid{"the reply was empty"}};
    // A reply without a brace is plain prose and is accepted as the final answer.
    if (trimmed.find('{') == std::string_view::npos) return {Parsed::Final{std::string(trimmed)}};
    const auto object = firstObject(trimmed);
    // A brace is known to exist here, so finding no object means that it was not closed.
    if (!object) return {Parsed::Invalid{"the reply contains an unfinished JSON object"}};
    const auto value = JSONValue::parse(*object);  // depth-capped: a deeply nested reply parses to nothing
    if (!value) return {Parsed::Invalid{"the reply is not valid JSON"}};
    const auto issues = HalyxAgents::SchemaValidator::issues(*value, actionSchema());
    if (!issues.empty()) {
        std::string reason;
        // At most three issues are quoted, which keeps the reason short.
        for (std::size_t i = 0; i < issues.size() && i < 3; ++i) reason += (i ? " " : "") + issues[i];
        return {Parsed::Invalid{reason}};
    }
    const JSONValue* actionValue = (*value)["action"];
    const std::string action = actionValue && actionValue->stringValue() ? *actionValue->stringValue() : "";
    const JSONValue* answer = (*value)["answer"];
    // Tested before the tool names, so a tool called "final" could not be reached through this
    // protocol.
    if (action == finalAction) {
        if (answer && answer->stringValue()) return {Parsed::Final{*answer->stringValue()}};
        return {Parsed::Invalid{"a \"final\" action needs an \"answer\" string"}};
    }
    if (toolNames.contains(action)) {
        if (answer) return {Parsed::Invalid{"\"answer\" is only allowed with the \"final\" action"}};
        const JSONValue* arguments = (*value)["arguments"];
        // Missing arguments become an empty object, so a tool without parameters can be called by
        // its action alone.
        return {Parsed::Call{action, arguments ? *arguments : JSONValue(JSONValue::Object{})}};
    }
    // The schema lets a name of up to 80 characters through, so it is shortened for the message.
    const std::string shown = SafeText::prefix(action, 60);
    std::string names;
    for (const auto& n : toolNames) names += (names.empty() ? "" : ", ") + n;  // a std::set is sorted
    return {Parsed::Invalid{"\u201C" + shown + "\u201D is not one of the tools (" + names + ")"}};
}
}  // namespace DiduzAgent::JSONActionProtocol
