#pragma once

// Built-in facts about specific cloud models: names, limits, capabilities, prices with the day they were
// taken, and the switches that steer request building. Constant tables and pure look-ups; the tables are
// built once, on first use, and never change.

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "HalyxCore/Domain/ModelInfo.hpp"

namespace HalyxProviders::CuratedCatalog {

using HalyxCore::Capability;

struct OpenAIEntry {
    std::string id, displayName;
    std::optional<std::int64_t> contextLength, maxOutputTokens;
    std::set<Capability> capabilities;
    double input;
    std::optional<double> cachedInput, cacheWrite;
    double output;
    bool acceptsSampling;
    std::vector<std::string> reasoningEfforts;  // empty: no reasoning control
    bool systemAsDeveloperMessage;
};

enum class ThinkingOff { disabled, betweenTools, unavailable };

struct Thinking {
    struct Adaptive {
        ThinkingOff off;
        bool onByDefault;
        bool summaryOptIn;
        friend bool operator==(const Adaptive&, const Adaptive&) = default;
    };
    struct Budget {
        friend bool operator==(Budget, Budget) = default;
    };
    std::variant<Adaptive, Budget> value;
    friend bool operator==(const Thinking&, const Thinking&) = default;
};

struct AnthropicEntry {
    std::string_view id, displayName;
    std::int64_t contextLength, maxOutputTokens;
    double input, cacheWrite, cacheRead, output;
    Thinking thinking;
    bool effort;
    std::int64_t cacheMinimumTokens;
};

struct PricedEntry {  // the Gemini and DeepSeek rows
    std::string id;
    double input, cachedInput, output;
    std::set<Capability> capabilities;
};
using GeminiEntry = PricedEntry;
using DeepSeekEntry = PricedEntry;

const std::vector<OpenAIEntry>& openAI();
std::span<const AnthropicEntry> anthropic();
const std::vector<GeminiEntry>& gemini();
const std::vector<DeepSeekEntry>& deepSeek();
const std::set<std::string, std::less<>>& moonshotToolModels();
inline constexpr std::string_view verifiedOn = "2026-11-21";

// The row of an identifier: the exact one, else the longest whose identifier the given one extends with
// "-" and a date (eight digits, or YYYY-MM-DD).
const OpenAIEntry* lookupOpenAI(std::string_view id);
const AnthropicEntry* lookupAnthropic(std::string_view id);
// Exact matches only.
const GeminiEntry* findGemini(std::string_view id);
const DeepSeekEntry* findDeepSeek(std::string_view id);

HalyxCore::Pricing pricing(const AnthropicEntry& e);
HalyxCore::Pricing geminiPricing(const GeminiEntry& e);
HalyxCore::Pricing deepSeekPricing(const DeepSeekEntry& e);

// What the catalogue knows of a model; nothing for providers and models it does not know.
std::optional<HalyxCore::ModelInfo> info(const HalyxCore::ModelRef& ref);

// Documentation pages the facts were taken from.
namespace Source {
inline constexpr std::string_view openAIPricing = "https://platform.openai.com/api/docs/pricing";
inline constexpr std::string_view openAIModels = "https://platform.openai.com/api/docs/models";
inline constexpr std::string_view anthropicPricing = "https://platform.claude.com/docs/en/about-claude/pricing";
inline constexpr std::string_view geminiPricing = "https://ai.google.dev/docs/pricing";
inline constexpr std::string_view deepSeekPricing = "https://api-docs.deepseek.com/quick_start/pricing";
inline constexpr std::string_view kimiChat = "https://platform.moonshot.ai/docs/api/chat";
}  // namespace Source

}  // namespace HalyxProviders::CuratedCatalog
