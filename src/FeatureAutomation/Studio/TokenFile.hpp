#pragma once

// A token for the command-line tool (zelk-sheet app), written to a file only its owner can read and never
// shown: the token is issued, written (0600, created anew), and taken back again when the file cannot be
// written, so that no token lives whose secret nobody holds.

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "DiduzAPIHost/AutomationAPIService.hpp"

namespace FeatureAutomation {

struct CommandLineToken {
    AutomationHTTP::TokenRecord record;
    std::filesystem::path file;
    std::string environmentLines;  // the two "export" lines that make the tool use the file
    // "“<file name>” holds the token of “<client>” and can be read by you only. …"
    std::string summary() const;
};

struct CommandLineTokenResult {
    std::optional<CommandLineToken> token;
    std::string problem;  // when there is no token: what went wrong, for the form's problem line
};

inline constexpr const char* commandLineClientName = "zelk-sheet";
inline constexpr const char* suggestedTokenFileName = "zelk-sheet-token";

CommandLineTokenResult createCommandLineToken(DiduzAPIHost::AutomationAPIService& service, const std::string& clientName,
                                              const std::set<AutomationHTTP::TokenScope>& scopes,
                                              const std::filesystem::path& file,
                                              std::optional<AutomationHTTP::Timestamp> expiresAt = std::nullopt);

}  // namespace FeatureAutomation
