#pragma once

// What the approval alert says about a request to run code: who asks, which command on which workbook,
// and what the command's preview found in the script (its fingerprint, name, static analysis). Every
// part of the preview comes from the caller, so the view shows these texts as plain text only; a member
// that is missing or of another kind never fails the prompt, its line falls back instead.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzCommands/Core/Actors.hpp"

namespace ZelkVedur::Automation {

inline constexpr const char* approvalDeniedReason = "The request to run code was denied at this computer.";
// A request that cannot wait for its turn behind the alert that is up.
inline constexpr const char* approvalBusyReason =
    "Another request to run code is waiting for an answer at this computer. Try again once it is answered.";
inline constexpr const char* consoleRequester = "The Automation Studio console";
inline constexpr std::size_t maxImportsShown = 20;

struct ApprovalLookups {
    // The client name of an API token by its id.
    std::function<std::optional<std::string>(const std::string& tokenID)> clientName;
    // The display name of the document window that holds the workbook, when one does.
    std::function<std::optional<std::string>(const DiduzCommands::WorkbookID&)> documentName;
};

struct ApprovalPrompt {
    std::string requester;
    std::string message;             // "“<requester>” wants to run code on this computer"
    std::vector<std::string> lines;  // the informative text, one item per line
    // The code the request would run, as the person reads it: its control and direction characters
    // (which could make the text read otherwise than it runs) shown as \u{…} escapes. None when the
    // request carries no code text of its own (a stored script is named by the "Script:" line).
    std::optional<std::string> code;
    std::string informativeText() const;
};

// The console's actor (kind cli) names the console whatever its display name; an API actor the client
// of its token, else its display name; every other actor its display name.
std::string requesterName(const DiduzCommands::ApprovalRequest& request, const ApprovalLookups& lookups);

ApprovalPrompt approvalPrompt(const DiduzCommands::ApprovalRequest& request, const ApprovalLookups& lookups);

// `code` with every control character but tab and line feed, and every bidirectional embedding, override
// or isolate character, written as "\u{XXXX}".
std::string visibleCode(std::string_view code);

}  // namespace ZelkVedur::Automation
