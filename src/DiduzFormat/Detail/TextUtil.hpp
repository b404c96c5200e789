#pragma once

// Small text helpers shared by the number-format code: user-perceived characters (grapheme clusters),
// UTF-8 repair, letter case and whitespace tests. Every function has a fast path for ASCII text.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace DiduzFormat::detail {

// Splits a text into its user-perceived characters, each as its UTF-8 bytes. Ill-formed UTF-8 is
// repaired first (each ill-formed sequence becomes U+FFFD).
std::vector<std::string> characters(std::string_view text);

// Number of user-perceived characters of a text.
std::size_t characterCount(std::string_view text);

// The first user-perceived character of a text (empty for an empty text).
std::string firstCharacter(std::string_view text);

// True when every byte is below 0x80.
bool isASCII(std::string_view text) noexcept;

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD; well-formed text is returned as is.
std::string repairedUTF8(std::string&& bytes);

// Full Unicode upper-casing (root locale).
std::string upperCased(std::string_view text);

// A character that is horizontal whitespace: a space separator of any kind, or a tab.
bool isHorizontalSpace(std::string_view character);

// Drops horizontal whitespace characters at both ends of a list of characters and joins the rest.
std::string trimmedJoin(const std::vector<std::string>& chars, std::size_t from, std::size_t to);

// Equality under Unicode canonical equivalence, and a hash consistent with it.
bool canonicallyEqual(std::string_view a, std::string_view b);
std::size_t canonicalHash(std::string_view text);

}  // namespace DiduzFormat::detail
