#pragma once

// Looks through untrusted text (file contents, web pages, search results) for wording that tries to
// steer the model: overriding its instructions, asking for secrets, asking for a tool to be called, or
// sending data to a web address. At most one finding per category, each with a short redacted excerpt.
// The scan is bounded in size (60,000 characters after normalisation) and in time (0.4 s for all rules,
// checked inside long match attempts as well).

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "HalyxAgents/Safety/BoundedRegex.hpp"

namespace HalyxAgents {

struct InjectionFinding {
    enum class Category { overridesInstructions, requestsSecrets, requestsToolUse, exfiltration };
    Category category = Category::overridesInstructions;
    std::string excerpt;  // at most 160 characters, secrets masked
    friend bool operator==(const InjectionFinding&, const InjectionFinding&) = default;
};

std::string_view rawValue(InjectionFinding::Category c) noexcept;
std::optional<InjectionFinding::Category> injectionCategoryFromRaw(std::string_view text) noexcept;
// The phrase the envelope's warning shows ("tries to override the instructions", …).
std::string_view label(InjectionFinding::Category c) noexcept;
std::span<const InjectionFinding::Category> allInjectionCategories() noexcept;

nlohmann::json toJSON(const InjectionFinding& f);
InjectionFinding decodeInjectionFinding(const nlohmann::json& j);

class InjectionScanner {
  public:
    static constexpr std::size_t maxNormalisedScalars = 120000;
    static constexpr std::size_t maxScannedCharacters = 60000;
    static constexpr std::chrono::milliseconds timeBudget{400};

    // The fixed rules, plus one that finds a verb followed by one of the usable tool names (2 to 64
    // ASCII letters, digits, "_" or "-").
    explicit InjectionScanner(std::span<const std::string> toolNames = {});

    std::vector<InjectionFinding> scan(std::string_view text) const;
    std::vector<InjectionFinding> scan(std::string_view text, Clock::duration budget) const;
    // What a tool returned, as the model reads it: when it carries quoted JSON strings (the values of a
    // result, whatever wraps them), the text with their escapes decoded in place, then the texts they
    // hold, each on a line of its own; so an escaped line feed inside a cell ends a line, an escaped tab
    // is a blank, and a cell's text starts a line. At most one finding per category; those of the whole
    // text come first.
    std::vector<InjectionFinding> scanToolOutput(std::string_view text) const;
    // The decoded texts of the quoted JSON strings in `text` that are not empty, one after the other, each
    // ended by a line feed; empty when it holds none.
    static std::string heldStrings(std::string_view text);
    // Drops invisible format characters, collapses white space other than line feeds into one blank and
    // bounds the length.
    static std::string normalise(std::string_view text);

    std::size_t ruleCount() const noexcept { return rules_.size(); }

  private:
    struct CompiledRule {
        InjectionFinding::Category category;
        CompiledRegex pattern;
        std::vector<std::string> words;  // lower-case; ASCII text without any of them cannot match
        // Of the tool-name rule: the escaped names, one for each word. ASCII text is scanned with the rule
        // of the names it holds only (the others cannot take part in a match, so it finds the same one).
        std::vector<std::string> names;
        // Lower-case words one of which ASCII text must also hold (looked for first).
        std::vector<std::string> alsoWords;
        // The words without "-", each with its position: such a name matches only a whole run of letters,
        // digits and "_" (the rule's look-arounds), so the runs of a text are looked up here.
        std::map<std::string, std::size_t, std::less<>> plainNames;
    };
    // The positions of the tool-name rule's names that can take part in a match in the lower-case text.
    static std::vector<std::size_t> heldNames(const CompiledRule& rule, std::string_view lower);
    std::vector<std::shared_ptr<const CompiledRule>> rules_;  // the fixed ones shared by every scanner
};

}  // namespace HalyxAgents
