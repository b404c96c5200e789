#pragma once

// ICU regular-expression searches under a wall-clock budget. ICU reports find progress only between
// start positions, so a single long attempt (a backtracking pattern such as (a|aa)*c on a run of "a")
// would ignore a budget watched there alone; the search here also installs the match callback, which ICU
// calls every few thousand steps inside an attempt, and both check the same deadline.

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace HalyxAgents {

// A compiled pattern shared between threads (an ICU pattern is immutable once built; each search makes
// its own matcher). Nothing when the pattern does not compile.
using CompiledRegex = std::shared_ptr<const icu::RegexPattern>;
CompiledRegex compileRegex(std::string_view pattern, uint32_t flags = 0);

enum class SearchEnd { finished, timedOut, failed };

using Clock = std::chrono::steady_clock;

// Calls onMatch for each match in order until it returns false, the text is exhausted or the deadline
// passes. The matcher handed to onMatch is positioned on the current match.
SearchEnd searchAll(const icu::RegexPattern& pattern, const icu::UnicodeString& text, Clock::time_point deadline,
                    const std::function<bool(const icu::RegexMatcher&)>& onMatch);

// Whether the pattern matches anywhere, within the deadline (a time-out counts as no match, and is told).
SearchEnd findAny(const icu::RegexPattern& pattern, const icu::UnicodeString& text, Clock::time_point deadline,
                  bool& found);

// Every match replaced by the template ($1 refers to a group); the text unchanged on any failure.
icu::UnicodeString replaceAll(const icu::RegexPattern& pattern, const icu::UnicodeString& text,
                              const icu::UnicodeString& replacement);

}  // namespace HalyxAgents
