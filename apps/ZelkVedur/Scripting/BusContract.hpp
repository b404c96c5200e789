#pragma once

// The names the automation service answers under on the session bus, and how failures become bus
// errors: the name "ai.tarnwick.zelk.Error.<code>" with the snake_case code of the command error, and a
// body of one text. Script commands answer with the text "<code>: <message> (error <number>)", the script
// error number last; workbook actions with the message alone.

#include <cstdint>
#include <optional>
#include <string>

#include "DiduzCommands/Core/DiduzCommandError.hpp"
#include "Scripting/WorkbookIntents.hpp"

namespace Platform {
class UserDefaults;
}

namespace ZelkVedur::Scripting::Bus {

inline constexpr const char* serviceName = "ai.tarnwick.zelk.Vedur";
inline constexpr const char* objectPath = "/ai/tarnwick/zelk/Vedur";
inline constexpr const char* scriptingInterface = "ai.tarnwick.zelk.Scripting1";
inline constexpr const char* intentsInterface = "ai.tarnwick.zelk.Intents1";
inline constexpr const char* errorPrefix = "ai.tarnwick.zelk.Error.";

// The user-defaults key of the switch that turns the service on (Boolean, off when absent).
inline constexpr const char* settingKey = "systemAutomation";
// The switch in the user's defaults: on only for the Boolean true; absent or of another type, off.
bool isEnabledIn(const Platform::UserDefaults& defaults);

struct Error {
    std::string name;
    std::string text;
    std::optional<std::int32_t> number;  // script commands only
    friend bool operator==(const Error&, const Error&) = default;
};

Error scriptError(const DiduzCommands::DiduzCommandError& error);
Error intentError(const IntentError& error);

// The refusal of a caller that runs as another user (or whose user cannot be learnt).
DiduzCommands::DiduzCommandError foreignCaller();

}  // namespace ZelkVedur::Scripting::Bus
