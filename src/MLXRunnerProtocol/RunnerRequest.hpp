#pragma once

// Requests of the helper protocol: what the application writes, one JSON object per line, to the
// helper's standard input. Members are named as their JSON keys. An optional member is omitted when it
// has no value; an absent key and null read alike. Payload members are all optional on the wire, so a
// request without the payload its operation needs still decodes and the helper refuses it by itself.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "MLXRunnerProtocol/LocalJSON.hpp"
#include "MLXRunnerProtocol/WireEnum.hpp"

namespace MLXRunnerProtocol {

struct WireHello {
    std::int64_t protocolVersion = 0;
    std::string client;
    bool operator==(const WireHello&) const = default;
};

struct WireLoad {
    std::string modelID;
    std::string directory;
    std::optional<std::string> revision;
    std::optional<std::int64_t> maxSessions;
    std::optional<std::int64_t> cacheLimitBytes;
    // Context length, in tokens, the model is to be loaded with; the helper takes the smallest of this,
    // the model's trained context and its own limit.
    std::optional<std::int64_t> contextLength;
    bool operator==(const WireLoad&) const = default;
};

struct WireToolCall {
    std::string id;
    std::string name;
    LocalJSON arguments;
    bool operator==(const WireToolCall&) const = default;
};

struct WireToolDefinition {
    std::string name;
    std::string summary;
    LocalJSON parameters;  // JSON Schema of the arguments
    bool operator==(const WireToolDefinition&) const = default;
};

struct WireMessage {
    enum class Role { user, assistant, tool };
    Role role = Role::user;
    std::string text;
    std::vector<WireToolCall> toolCalls;  // always written, empty for a message without calls
    std::optional<std::string> toolCallID;
    std::optional<std::string> toolName;
    bool operator==(const WireMessage&) const = default;
};

template <>
struct WireEnum<WireMessage::Role> {
    static constexpr std::array<std::string_view, 3> names{"user", "assistant", "tool"};
    static constexpr const char* typeName = "Role";
};

enum class WireResponseFormat { text, jsonInstructed, jsonConstrained };

template <>
struct WireEnum<WireResponseFormat> {
    static constexpr std::array<std::string_view, 3> names{"text", "jsonInstructed", "jsonConstrained"};
    static constexpr const char* typeName = "WireResponseFormat";
};

struct WireGenerateRequest {
    std::optional<std::string> system;
    std::vector<WireMessage> messages;  // oldest first
    std::vector<WireToolDefinition> tools;
    std::optional<double> temperature;
    std::optional<double> topP;
    std::optional<std::int64_t> maxTokens;
    std::vector<std::string> stop;
    std::optional<std::uint64_t> seed;
    std::optional<std::int64_t> contextLength;
    bool thinking = false;
    std::optional<std::string> sessionKey;
    WireResponseFormat responseFormat = WireResponseFormat::text;
    std::optional<LocalJSON> jsonSchema;
    bool operator==(const WireGenerateRequest&) const = default;
};

struct RunnerRequest {
    enum class Op { hello, load, unload, generate, cancel, health, countTokens, resetSession, trimMemory, shutdown };
    std::uint64_t id = 0;  // 1 upward from the application; 0 names no request
    Op op = Op::hello;
    std::optional<WireHello> hello;
    std::optional<WireLoad> load;
    std::optional<WireGenerateRequest> generate;
    std::optional<std::uint64_t> target;     // cancel: the request to stop (absent: the running generation)
    std::optional<std::string> text;         // countTokens
    std::optional<std::string> sessionKey;   // resetSession (absent: every session)
    bool operator==(const RunnerRequest&) const = default;
};

template <>
struct WireEnum<RunnerRequest::Op> {
    static constexpr std::array<std::string_view, 10> names{"hello",  "load",        "unload",       "generate",
                                                            "cancel", "health",      "countTokens", "resetSession",
                                                            "trimMemory", "shutdown"};
    static constexpr const char* typeName = "Op";
};

}  // namespace MLXRunnerProtocol
