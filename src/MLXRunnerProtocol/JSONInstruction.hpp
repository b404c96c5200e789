#pragma once

// Asking a model for a bare JSON answer, and reading such an answer back.

#include <optional>
#include <string>
#include <string_view>

#include "MLXRunnerProtocol/LocalJSON.hpp"

namespace MLXRunnerProtocol::JSONInstruction {

// The instruction sentence; with a schema, followed by the schema's sorted compact text.
std::string text(const std::optional<LocalJSON>& schema);

// The answer as one JSON object or array, whitespace around it allowed; nothing for anything else (a
// code fence, prose before or after, a bare number or string, an empty answer).
std::optional<LocalJSON> parse(std::string_view answer);

}  // namespace MLXRunnerProtocol::JSONInstruction
