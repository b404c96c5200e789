#pragma once

// The plain-text tool protocol of models that cannot call tools natively: the tools are described in the
// system text, every reply is one JSON object naming a tool call or the final answer, and earlier calls and
// results are replayed as text. Pure functions.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "HalyxCore/Domain/JSONValue.hpp"
#include "HalyxCore/Domain/Messages.hpp"

namespace DiduzAgent::JSONActionProtocol {

inline constexpr std::string_view finalAction = "final";
inline constexpr int maxRepairs = 2;
const HalyxCore::JSONValue& actionSchema();

struct Parsed {
    struct Call {
        std::string name;
        HalyxCore::JSONValue arguments;
        friend bool operator==(const Call&, const Call&) = default;
    };
    struct Final {
        std::string answer;
        friend bool operator==(const Final&, const Final&) = default;
    };
    struct Invalid {
        std::string reason;
        friend bool operator==(const Invalid&, const Invalid&) = default;
    };
    std::variant<Call, Final, Invalid> value;
    friend bool operator==(const Parsed&, const Parsed&) = default;
};

std::string instructions(const std::vector<HalyxCore::ToolDefinition>& tools);
HalyxCore::GenerationRequest transform(const HalyxCore::GenerationRequest& request);
// A reply nested deeper than the JSON reader allows is an invalid reply, never a crash.
Parsed parse(std::string_view reply, const std::set<std::string>& toolNames);
std::optional<std::string> firstObject(std::string_view text);

}  // namespace DiduzAgent::JSONActionProtocol
