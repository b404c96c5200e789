/*
 * Maps failures to bus errors, prefixing the raw code and keeping the message, and reads the
 * switch that turns the service on.
 */
#include "Scripting/BusContract.hpp"

#include "Platform/UserDefaults.hpp"
#include "Scripting/ScriptCommands.hpp"

namespace ZelkVedur::Scripting::Bus {

using DiduzCommands::DiduzCommandError;

namespace {

std::string errorName(DiduzCommandError::Code code) {
    return errorPrefix + std::string(DiduzCommandError::rawValue(code));
}

}  // namespace

bool isEnabledIn(const Platform::UserDefaults& defaults) {
    return defaults.getBool(settingKey).value_or(false);
}

Error scriptError(const DiduzCommandError& error) {
    // The qualifier matters: a plain scriptError would find this function in Bus first.
    const ScriptError e = Scripting::scriptError(error);
    return {errorName(e.code), e.text, e.number};
}

Error intentError(const IntentError& error) {
    // Without a number, sendError adds no suffix to the text.
    return {errorName(error.code()), error.message(), std::nullopt};
}

DiduzCommandError foreignCaller() {
    return {DiduzCommandError::Code::permissionDenied,
            "Zelk Vedur serves only programs that run as the same user."};
}

}  // namespace ZelkVedur::Scripting::Bus
