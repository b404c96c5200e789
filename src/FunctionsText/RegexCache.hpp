#pragma once

// The process-wide cache of compiled regular expressions shared by SEARCH and the REGEX functions. Keyed by
// the options' number, "|" and the pattern. Lookups and stores run under the lock and compilation outside
// it; a table holding more than 512 entries is emptied wholesale before the next store. Patterns that do
// not compile are never stored.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "FunctionsText/Regex.hpp"

namespace FunctionsText {

class RegexCache {
  public:
    static constexpr std::size_t clearAbove = 512;

    static RegexCache& shared();

    // The compiled expression, or null when the pattern does not compile.
    std::shared_ptr<const Regex> regex(std::string_view pattern, unsigned options);

    // Diagnostics and tests.
    std::size_t count() const;
    bool contains(std::string_view pattern, unsigned options) const;
    void removeAll();

  private:
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    static std::string key(std::string_view pattern, unsigned options);

    mutable std::mutex lock_;
    std::unordered_map<std::string, std::shared_ptr<const Regex>, KeyHash, std::equal_to<>> table_;
};

}  // namespace FunctionsText
