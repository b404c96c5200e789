#pragma once

// Calls a tool's run with arguments written as JSON text and gives back its text, or its error
// message prefixed by "error: ".

#include <string>
#include <string_view>

#include "HalyxAgents/Tools/ToolRuntime.hpp"

namespace HalyxTest {

inline std::string call(const HalyxAgents::AgentTool& tool, std::string_view argumentsJSON) {
    const auto args = HalyxCore::JSONValue::parse(argumentsJSON);
    if (!args) return "bad test arguments";
    try {
        return tool.run(*args, HalyxAgents::ToolContext{}).text;
    } catch (const HalyxAgents::ToolError& e) {
        return "error: " + e.message();
    }
}

}  // namespace HalyxTest
