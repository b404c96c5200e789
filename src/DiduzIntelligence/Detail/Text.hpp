#pragma once

// Text helpers of the assistant engine: counts and cuts in user-perceived characters, trimming, and the
// Unicode letter and numeric properties. Internal to the module.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace DiduzIntelligence::Detail {

// Number of user-perceived characters.
std::size_t length(std::string_view text);
// The first n user-perceived characters (the whole text when it is shorter).
std::string prefix(std::string_view text, std::size_t n);
// A text longer than n characters as its first n - 1 characters and "…" (exactly n characters; "…" alone
// when n is 1 or less); a shorter text unchanged.
std::string clip(std::string_view text, std::int64_t n);

// Removes Unicode space separators and tabs at both ends (line breaks stay).
std::string trim(std::string_view text);
// Removes white space and line breaks at both ends.
std::string trimFully(std::string_view text);

bool isLetter(char32_t c);
bool isNumeric(char32_t c);
bool isSpaceSeparatorOrTab(char32_t c);

// The scalars of a UTF-8 text.
std::u32string scalars(std::string_view text);
std::string utf8(std::u32string_view text);

// Every "|" written as "\|", so that a value cannot split a table row or a " | "-separated line.
std::string escapeBars(std::string_view text);

// Replaces every occurrence of `from` (compared ignoring case, simple folding) by `to`.
std::string replaceCaseless(std::string_view text, std::string_view from, std::string_view to);

}  // namespace DiduzIntelligence::Detail
