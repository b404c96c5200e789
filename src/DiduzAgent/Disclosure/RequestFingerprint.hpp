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

// The compact text of a request's canonical document with what a request record counts of it: its
// grapheme clusters and the token estimate of its tools.
struct CountedText {
    std::string text;
    std::int64_t graphemes = 0;
    std::int64_t toolTokens = 0;
};

// The canonical texts of the messages of a conversation, by position, and of the last tool list, with
// their counts: a conversation that grows turn by turn has only its new or changed parts written and
// counted again. Safe to share between threads.
class CanonicalParts {
  public:
    // Appends the part's text to out and adds its counts.
    void append(std::size_t position, const HalyxCore::PromptMessage& message, CountedText& out);
    void append(const std::vector<HalyxCore::ToolDefinition>& tools, CountedText& out);
    // The system text as a JSON string.
    void appendSystem(const std::string& system, CountedText& out);

  private:
    struct Part {  // value-initialised (no member initialisers, so the pairs below can be made in the class)
        std::string text;
        std::int64_t graphemes;
        std::int64_t toolTokens;
    };
    std::mutex lock_;
    std::vector<std::pair<HalyxCore::PromptMessage, Part>> kept_;
    std::optional<std::pair<std::vector<HalyxCore::ToolDefinition>, Part>> tools_;
    std::optional<std::pair<std::string, Part>> system_;
};

HalyxCore::JSONValue canonical(const HalyxCore::GenerationRequest& request);
std::string canonicalText(const HalyxCore::GenerationRequest& request);
// The same text, with the parts' texts taken from (and kept in) the memo.
std::string canonicalText(const HalyxCore::GenerationRequest& request, CanonicalParts& memo);
// The same text with its counts.
CountedText canonicalCounted(const HalyxCore::GenerationRequest& request, CanonicalParts& memo);
// The token estimate of a tool list as a request record counts it: each tool's name, summary and
// parameters, and 12 more.
std::int64_t toolTokens(const std::vector<HalyxCore::ToolDefinition>& tools);
// 64 lower-case hexadecimal digits of the SHA-256 of the UTF-8 text.
std::string sha256(std::string_view text);
std::string sha256(const HalyxCore::GenerationRequest& request);
// User and tool message characters, less the goal where a user message begins with it; never negative.
std::int64_t workbookCharacters(const HalyxCore::GenerationRequest& request, std::string_view goal);
}  // namespace RequestFingerprint

}  // namespace DiduzAgent
