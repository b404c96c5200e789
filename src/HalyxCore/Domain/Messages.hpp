#pragma once

// What is sent to a model: the conversation, the tools offered, sampling settings and routing wishes. Plain
// values, compared member by member. The JSON forms are the system's own records, never a provider's wire
// format (each adapter builds its own body).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "HalyxCore/Domain/JSONValue.hpp"
#include "HalyxCore/Domain/ProviderKind.hpp"

namespace HalyxCore {

struct ImageInput {
    std::string data;  // the encoded image bytes
    std::string mimeType;
    friend bool operator==(const ImageInput&, const ImageInput&) = default;
};

struct ToolCall {
    std::string id;  // issued by the provider; tool results refer to it
    std::string name;
    JSONValue arguments;
    // Opaque data the producing adapter needs back when the call is replayed: {"format": name, "payload": v}.
    std::optional<JSONValue> providerState;
    friend bool operator==(const ToolCall&, const ToolCall&) = default;
};

struct ToolDefinition {
    std::string name;
    std::string summary;
    JSONValue parameters;  // JSON Schema of the arguments object
    friend bool operator==(const ToolDefinition&, const ToolDefinition&) = default;
};

struct PromptMessage {
    enum class Role { user, assistant, tool };

    Role role = Role::user;
    std::string text;
    std::vector<ImageInput> images;
    std::vector<ToolCall> toolCalls;
    std::optional<std::string> toolCallID;
    std::optional<std::string> toolName;
    bool toolIsError = false;

    static PromptMessage user(std::string text, std::vector<ImageInput> images = {});
    static PromptMessage assistant(std::string text, std::vector<ToolCall> toolCalls = {});
    static PromptMessage tool(std::string text, std::string callID, std::string name, bool isError);
    friend bool operator==(const PromptMessage&, const PromptMessage&) = default;
};

// Equal and written alike: `==` takes JSON texts that differ only in their Unicode normal form as equal,
// these compare them byte for byte, so a cache keyed by them never hands back another value's text.
bool sameText(const ToolDefinition& a, const ToolDefinition& b) noexcept;
bool sameText(const std::vector<ToolDefinition>& a, const std::vector<ToolDefinition>& b) noexcept;
bool sameText(const PromptMessage& a, const PromptMessage& b) noexcept;

std::string_view rawValue(PromptMessage::Role r) noexcept;
std::optional<PromptMessage::Role> roleFromRaw(std::string_view text) noexcept;

enum class ReasoningEffort { off, low, medium, high };
std::string_view rawValue(ReasoningEffort e) noexcept;
std::optional<ReasoningEffort> reasoningEffortFromRaw(std::string_view text) noexcept;
std::string_view title(ReasoningEffort e) noexcept;  // "Off", "Low", "Medium", "High"
std::span<const ReasoningEffort> allReasoningEfforts() noexcept;

struct GenerationParameters {
    std::optional<double> temperature;
    std::optional<double> topP;
    std::optional<std::int64_t> maxOutputTokens;
    std::optional<ReasoningEffort> reasoning;
    std::optional<std::int64_t> seed;
    std::vector<std::string> stop;
    std::optional<std::int64_t> contextLength;

    static const GenerationParameters& defaults();
    friend bool operator==(const GenerationParameters&, const GenerationParameters&) = default;
};

struct RoutingPreferences {
    std::vector<std::string> providerOrder;
    bool allowFallbacks = true;
    bool denyDataCollection = false;
    std::vector<std::string> fallbackModels;

    bool isDefault() const noexcept {
        return providerOrder.empty() && allowFallbacks && !denyDataCollection && fallbackModels.empty();
    }
    friend bool operator==(const RoutingPreferences&, const RoutingPreferences&) = default;
};

struct GenerationRequest {
    ModelRef model;
    std::optional<std::string> system;
    std::vector<PromptMessage> messages;
    GenerationParameters parameters;
    std::vector<ToolDefinition> tools;
    std::optional<RoutingPreferences> routing;
    std::optional<std::string> sessionKey;
    friend bool operator==(const GenerationRequest&, const GenerationRequest&) = default;
};

// Record forms; decoding throws Platform::JsonDecodeError.
nlohmann::json toJSON(const ImageInput& v);
ImageInput decodeImageInput(const nlohmann::json& j);
nlohmann::json toJSON(const ToolCall& v);
ToolCall decodeToolCall(const nlohmann::json& j);
nlohmann::json toJSON(const ToolDefinition& v);
ToolDefinition decodeToolDefinition(const nlohmann::json& j);
nlohmann::json toJSON(const PromptMessage& v);
PromptMessage decodePromptMessage(const nlohmann::json& j);
nlohmann::json toJSON(const GenerationParameters& v);
GenerationParameters decodeGenerationParameters(const nlohmann::json& j);
nlohmann::json toJSON(const RoutingPreferences& v);
RoutingPreferences decodeRoutingPreferences(const nlohmann::json& j);

}  // namespace HalyxCore
