#pragma once

// Two text tools: exact counts of a text ("text_stats") and regular-expression extraction under
// bounds on pattern and text length, nested repeats and wall-clock time ("regex_extract").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "HalyxAgents/Tools/ToolRuntime.hpp"

namespace HalyxAgents {

struct TextStatistics {
    std::int64_t characters = 0, charactersWithoutSpaces = 0, words = 0, lines = 0, sentences = 0, paragraphs = 0,
                 bytes = 0;
    explicit TextStatistics(std::string_view text);
    friend bool operator==(const TextStatistics&, const TextStatistics&) = default;
};

class TextStatsTool final : public AgentTool {
  public:
    static constexpr std::size_t maxBytes = 2000000;
    HalyxCore::ToolDefinition definition() const override;
    ToolRisk risk() const override { return ToolRisk::safe; }
    ToolOutput run(const HalyxCore::JSONValue& arguments, const ToolContext& context) const override;
};

namespace BoundedRegex {
inline constexpr std::size_t maxPatternLength = 500;
inline constexpr std::size_t maxInputCharacters = 200000;
inline constexpr double defaultTimeLimit = 0.5;

struct Match {
    std::string text;
    std::vector<std::optional<std::string>> groups;  // entry 0 is the whole match
    std::int64_t location = 0;                        // in UTF-16 code units
    friend bool operator==(const Match&, const Match&) = default;
};

// Whether a repeated group holds an unbounded repeat, judged on the pattern's text.
bool looksCatastrophic(std::string_view pattern);
// Throws ToolError for the bounds, a refused or invalid pattern, and a search over its time.
std::vector<Match> matches(std::string_view pattern, std::string_view text, bool caseInsensitive,
                           std::int64_t maxMatches, double timeLimit, bool refuseRiskyPatterns);
}  // namespace BoundedRegex

class RegexExtractTool final : public AgentTool {
  public:
    explicit RegexExtractTool(double timeLimit = BoundedRegex::defaultTimeLimit) : timeLimit_(timeLimit) {}
    HalyxCore::ToolDefinition definition() const override;
    ToolRisk risk() const override { return ToolRisk::safe; }
    ToolOutput run(const HalyxCore::JSONValue& arguments, const ToolContext& context) const override;

  private:
    double timeLimit_;
};

}  // namespace HalyxAgents
