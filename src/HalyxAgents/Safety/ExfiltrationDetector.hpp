#pragma once

// Warnings for approving a call that sends a web address out: the address carries text copied from the
// conversation or the user's documents, something shaped like a key, an unusually long query or address,
// or a long encoded value. It reports only; it blocks nothing and never fails.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace HalyxAgents {

// The parts of an address that the checks look at, from libcurl's URL parser. Query items and path
// components are percent-decoded with "+" kept; an address that does not parse has none of them.
struct URLParts {
    struct Item {
        std::string name, value;
    };
    bool parsed = false;
    std::vector<Item> queryItems;
    std::vector<std::string> pathComponents;  // "/" first for an absolute path
    std::optional<std::string> fragment;
    std::string query;  // as written, without "?"
    std::string host;

    static URLParts of(std::string_view url);
};

// "%41" and the like decoded; malformed escapes stay as written.
std::string percentDecoded(std::string_view text);

namespace ExfiltrationDetector {
inline constexpr std::size_t defaultThreshold = 24;

// Lower case, white-space runs as one blank, trimmed.
std::string fold(std::string_view text);
// Zero to four warnings, in the order copied text, key or password, length, encoded value.
std::vector<std::string> warnings(std::string_view url, std::span<const std::string> corpus,
                                  std::size_t threshold = defaultThreshold);
}  // namespace ExfiltrationDetector

}  // namespace HalyxAgents
