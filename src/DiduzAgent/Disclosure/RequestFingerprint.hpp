#pragma once

// What the agent sends to a model, named unambiguously: the canonical JSON document of a request, its
// compact text and SHA-256 fingerprint (shown to the user before workbook data goes to a cloud model,
// and checked again just before sending), and the count of the request's characters that come from the
// workbook. The run's privacy mode says whether cloud models may serve it at all. Pure functions.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DiduzAgent/Events/JsonForms.hpp"
#include "HalyxCore/Domain/JSONValue.hpp"
#include "HalyxCore/Domain/Messages.hpp"
#include "Platform/Crypto.hpp"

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

// The SHA-256 of a request's canonical text with the same counts.
struct CountedDigest {
    std::string digest;  // 64 lower-case hexadecimal digits
    std::int64_t graphemes = 0;
    std::int64_t toolTokens = 0;
};

// The canonical texts of the messages of a conversation, by position, and of the last tool list, with
// their counts: a conversation that grows turn by turn has only its new or changed parts written and
// counted again. It also keeps the digest's state after the messages of the last request digested, so
// that a request whose messages begin with the same parts is hashed from there on. Safe to share
// between threads.
class CanonicalParts {
  public:
    struct Part {
        std::string text;
        std::int64_t graphemes = 0;
        std::int64_t toolTokens = 0;
        std::int64_t textGraphemes = 0;  // of a message's part: the grapheme clusters of the message's text
    };
    using PartPtr = std::shared_ptr<const Part>;
    // A tool list that never changes, known again by its address.
    using SharedTools = std::shared_ptr<const std::vector<HalyxCore::ToolDefinition>>;

    // The part of the message at the position, of the tool list, of the system text (a JSON string).
    PartPtr message(std::size_t position, const HalyxCore::PromptMessage& message);
    // `shared`, when set, is written exactly as `tools`.
    PartPtr tools(const std::vector<HalyxCore::ToolDefinition>& tools, const SharedTools& shared = nullptr);
    PartPtr system(const std::string& system);

    // The digest fed the opening of the canonical text and the given message parts (joined by commas):
    // forked from the kept state when that was fed the same parts first (the very same parts, not
    // parts of equal text), else fed from the start. The state after all of them is kept.
    Platform::Digest messagesDigest(const std::vector<PartPtr>& parts);

  private:
    std::mutex lock_;
    std::vector<std::pair<HalyxCore::PromptMessage, PartPtr>> kept_;
    std::optional<std::pair<SharedTools, PartPtr>> tools_;
    std::optional<std::pair<std::string, PartPtr>> system_;
    struct Prefix {
        std::vector<PartPtr> parts;  // held, so a part's address is never that of another part
        Platform::Digest state;
    };
    std::optional<Prefix> prefix_;
};

HalyxCore::JSONValue canonical(const HalyxCore::GenerationRequest& request);
std::string canonicalText(const HalyxCore::GenerationRequest& request);
// The same text, with the parts' texts taken from (and kept in) the memo.
// `sharedTools`, when set, is written exactly as the request's tools.
std::string canonicalText(const HalyxCore::GenerationRequest& request, CanonicalParts& memo,
                          const CanonicalParts::SharedTools& sharedTools = nullptr);
// The same text with its counts.
CountedText canonicalCounted(const HalyxCore::GenerationRequest& request, CanonicalParts& memo,
                             const CanonicalParts::SharedTools& sharedTools = nullptr);
// The SHA-256 of the same text with its counts, the text itself never written out whole.
CountedDigest digestCounted(const HalyxCore::GenerationRequest& request, CanonicalParts& memo,
                            const CanonicalParts::SharedTools& sharedTools = nullptr);
// The token estimate of a tool list as a request record counts it: each tool's name, summary and
// parameters, and 12 more.
std::int64_t toolTokens(const std::vector<HalyxCore::ToolDefinition>& tools);
// 64 lower-case hexadecimal digits of the SHA-256 of the UTF-8 text.
std::string sha256(std::string_view text);
std::string sha256(const HalyxCore::GenerationRequest& request);
// User and tool message characters, less the goal where a user message begins with it; never negative.
std::int64_t workbookCharacters(const HalyxCore::GenerationRequest& request, std::string_view goal);

// The same count, with the texts' counts taken from the messages' parts of the memo (kept there, so that
// the request's canonical text written next finds them).
std::int64_t workbookCharacters(const HalyxCore::GenerationRequest& request, std::string_view goal, CanonicalParts& memo);
}  // namespace RequestFingerprint

}  // namespace DiduzAgent
