#pragma once

// What the data commands share beyond their public members.

#include <string>
#include <vector>

#include "DiduzCommands/Commands/Detail/Descriptors.hpp"
#include "DiduzCommands/Core/CommandContext.hpp"

namespace DiduzCommands::DataCommands::Detail {

// Preview, undo, cancellation and a target; never a step of a transaction (they run asynchronously).
inline constexpr DiduzCommands::Detail::Capabilities writing{true, true, true, true, false};
inline constexpr DiduzCommands::Detail::Capabilities reading{false, false, true, true, false};

// Registers the conversion of data-engine errors once; every command value calls it when it is built.
void registerTranslator();
// The target workbook of a run, chosen before anything else the body checks: a run over files alone never
// reads it, but its output and its sources name one, so with none open, or several open and none named,
// it is refused with the directory's message as every workbook command is.
void requireTarget(const DiduzCommandContext& context);
// Throws cancelled when the request's token is set.
void checkCancelled(const DiduzCommandContext& context);
// The sheet a file goes to without an output: its name without extension, cleared of the characters a
// sheet name may not hold, cut to 28 characters, trimmed, "Data" when nothing is left, then numbered
// " 2", " 3", ... past the names in use (ignoring case).
std::string importSheetName(const std::string& fileStem, const std::vector<std::string>& taken);

}  // namespace DiduzCommands::DataCommands::Detail
