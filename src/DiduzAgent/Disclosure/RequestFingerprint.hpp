#pragma once

// What the agent sends to a model, named unambiguously: the canonical JSON document of a request, its
// compact text and SHA-256 fingerprint (shown to the user before workbook data goes to a cloud model,
// and checked again just before sending), and the count of the request's characters that come from the
// workbook. The run's privacy mode says whether cloud models may serve it at all. Pure functions.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DiduzAgent/Events/JsonForms.hpp"
#include "HalyxCore/Domain/JSONValue.hpp"
#include "HalyxCore/Domain/Messages.hpp"

namespace DiduzAgent {

enum class AgentPrivacyMode { localOnly, cloudWithDisclosure };
std::string_view rawValue(AgentPrivacyMode mode);
std::optional<AgentPrivacyMode> privacyModeFromRaw(std::string_view text);
Json toJSON(AgentPrivacyMode mode);
AgentPrivacyMode decodePrivacyMode(const Json& j);

namespace RequestFingerprint {

// The canonical texts of the messages of a conversation, by position, and of the last tool list: a
// conversation that grows turn by turn has only its new or changed parts written again. Safe to share
// between threads.
class CanonicalParts {
  public:
    std::string text(std::size_t position, const HalyxCore::PromptMessage& message);
    std::string tools(const std::vector<HalyxCore::ToolDefinition>& tools);

  private:
    std::mutex lock_;
    std::vector<std::pair<HalyxCore::PromptMessage, std::string>> kept_;
    std::optional<std::pair<std::vector<HalyxCore::ToolDefinition>, std::string>> tools_;
};

HalyxCore::JSONValue canonical(const HalyxCore::GenerationRequest& request);
std::string canonicalText(const HalyxCore::GenerationRequest& request);
// The same text, with the messages' texts taken from (and kept in) the memo.
std::string canonicalText(const HalyxCore::GenerationRequest& request, CanonicalParts& memo);
// 64 lower-case hexadecimal digits of the SHA-256 of the UTF-8 text.
std::string sha256(std::string_view text);
std::string sha256(const HalyxCore::GenerationRequest& request);
// User and tool message characters, less the goal where a user message begins with it; never negative.
std::int64_t workbookCharacters(const HalyxCore::GenerationRequest& request, std::string_view goal);
}  // namespace RequestFingerprint

}  // namespace DiduzAgent
