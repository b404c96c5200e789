/*
 * Turns one flat argument list into a filled CommandDescriptor, so that a command can be declared
 * in a single call. The Capabilities value supplies the five support flags, and the remaining
 * arguments are moved or copied into their fields.
 */
#pragma once

// Building the descriptors of the standard commands as one table row each.

#include <string>

#include "DiduzCommands/Core/CommandDescriptor.hpp"

namespace DiduzCommands::Detail {

// Callers fill this by position, as in {true, true, false, true, true}. Since all members are
// bool, reordering them changes what existing values mean without a compile error.
struct Capabilities {
    bool preview = false;
    bool undo = false;
    bool cancellable = false;
    bool targetsWorkbook = true;
    bool transaction = false;
};

inline CommandDescriptor describeCommand(std::string id, std::string title, std::string summary, CommandSchema input,
                                         CommandSchema output, ScopeSet scopes, CommandSideEffect effect,
                                         Capabilities caps) {
    CommandDescriptor d;
    d.id = std::move(id);
    d.title = std::move(title);
    d.summary = std::move(summary);
    d.inputSchema = std::move(input);
    d.outputSchema = std::move(output);
    d.requiredScopes = std::move(scopes);
    d.sideEffect = effect;
    d.supportsPreview = caps.preview;
    d.supportsUndo = caps.undo;
    d.isCancellable = caps.cancellable;
    d.targetsWorkbook = caps.targetsWorkbook;
    d.supportsTransaction = caps.transaction;
    return d;
}

// Writing commands: preview, undo, cancellation, a target and transactions.
inline constexpr Capabilities writing{true, true, true, true, true};

}  // namespace DiduzCommands::Detail
