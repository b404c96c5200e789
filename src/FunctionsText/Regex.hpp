#pragma once

// The regular-expression engine of the text library: ICU's own regex engine and pattern syntax, with
// positions in UTF-16 code units.
//
// A compiled `Regex` is immutable and shared between threads; every matching operation makes its own
// matcher. Patterns come from workbooks, so every operation is bounded: a `MatchGuard` polls the
// evaluation's cancellation from the engine's progress callback and gives each operation a step budget.
// An operation that runs out of budget reports `MatchFailure::timedOut`; a cancellation or interruption that
// the poll throws is rethrown once the engine has returned.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace FunctionsText {

enum class MatchFailure : std::uint8_t {
    timedOut,     // the operation used up its step budget
    badTemplate,  // a replacement template names a group the pattern does not have, or is malformed
};

// What bounds one matching operation.
struct MatchGuard {
    // The engine's step budget, in its time-limit units (roughly 10,000 steps, about a millisecond each);
    // 0 means no limit.
    std::int32_t timeLimit = defaultTimeLimit;
    // Called from the engine's progress callback; stops the operation by throwing (the failure is rethrown
    // to the caller after the engine has returned). May be empty.
    std::function<void()> poll;
    // The units left to all the operations of one formula, shared by their guards and spent as the
    // operations run; an operation that finds it spent stops as though its own budget ran out. Null
    // for no shared budget.
    std::int64_t* sharedBudget = nullptr;

    static constexpr std::int32_t defaultTimeLimit = 1000;
};

// The UTF-16 ranges [start, end) of one match: index 0 the whole match, then each capture group (none for a
// group that took no part).
struct RegexMatch {
    std::vector<std::optional<std::pair<std::size_t, std::size_t>>> ranges;
    std::size_t start() const { return ranges[0]->first; }
    std::size_t end() const { return ranges[0]->second; }
};

class Regex {
  public:
    // Option bits.
    static constexpr unsigned caseInsensitive = 1;
    static constexpr unsigned dotMatchesLineSeparators = 8;

    // The compiled pattern, or null when it is not valid.
    static std::shared_ptr<const Regex> compile(std::string_view pattern, unsigned options);
    // A pattern that matches exactly the text: letters and digits stand for themselves, everything else is
    // written as an escape.
    static std::string escapedPattern(std::string_view text);

    ~Regex();
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    std::size_t captureGroupCount() const;

    // The first match inside [from, to) of the text (UTF-16), or none.
    std::expected<std::optional<RegexMatch>, MatchFailure> firstMatch(const icu::UnicodeString& text,
                                                                      std::size_t from, std::size_t to,
                                                                      MatchGuard& guard) const;
    // Every match of the whole text, left to right (non-overlapping).
    std::expected<std::vector<RegexMatch>, MatchFailure> allMatches(const icu::UnicodeString& text,
                                                                    MatchGuard& guard) const;
    // The text with every match replaced by the template ("$n" group n, "\" quotes the next character).
    // When maxLength is given the result is refused (none) as soon as it grows beyond it.
    std::expected<std::optional<icu::UnicodeString>, MatchFailure> replaceAll(
        const icu::UnicodeString& text, const icu::UnicodeString& replacement,
        std::optional<std::size_t> maxLength, MatchGuard& guard) const;
    // The text with only the match number `index` (0-based, left to right) replaced; the text unchanged when
    // there is no such match.
    std::expected<icu::UnicodeString, MatchFailure> replaceOne(const icu::UnicodeString& text,
                                                               const icu::UnicodeString& replacement,
                                                               std::size_t index, MatchGuard& guard) const;

  private:
    explicit Regex(std::unique_ptr<icu::RegexPattern> pattern);
    std::unique_ptr<icu::RegexPattern> pattern_;
};

}  // namespace FunctionsText
