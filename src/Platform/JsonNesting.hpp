#pragma once

// The nesting depth of JSON text, found without parsing it: a check that readers of JSON run before
// handing a file to a parser whose recursion is bounded only by its thread's stack.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace Platform::JsonNesting {

// Tracks the arrays and objects open at each byte of a text fed in pieces. Brackets inside strings do
// not count; the text need not be valid JSON (a parser reports that later).
class Scanner {
  public:
    explicit Scanner(std::int64_t limit) : limit_(limit) {}
    // Feeds the next piece; false once the depth went past the limit (and for every later piece).
    bool feed(std::string_view piece);
    // The offset, from the first byte fed, of the bracket that went past the limit.
    std::optional<std::int64_t> tooDeepAt() const { return tooDeepAt_; }

  private:
    std::int64_t limit_;
    std::int64_t depth_ = 0;
    std::int64_t offset_ = 0;
    bool inString_ = false;
    bool escaped_ = false;
    std::optional<std::int64_t> tooDeepAt_;
};

// The offset of the first bracket of the file that opens more than `limit` nested arrays and objects,
// read in pieces of 1 MiB; none when the file stays within it or cannot be read (the reader that
// follows reports that).
std::optional<std::int64_t> tooDeepAt(const std::filesystem::path& file, std::int64_t limit);

}  // namespace Platform::JsonNesting
