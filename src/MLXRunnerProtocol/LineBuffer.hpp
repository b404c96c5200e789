#pragma once

// Splits a byte stream into lines at 0x0A, with a cap on the unfinished line. One reader owns a buffer
// and feeds it every chunk it receives; there is no locking.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace MLXRunnerProtocol {

class LineBuffer {
  public:
    explicit LineBuffer(std::int64_t maxLineBytes) : maxLineBytes_(maxLineBytes) {}

    // Appends the bytes and returns the lines they complete, in stream order, each its own copy without
    // its line feed; empty lines are skipped. When the unfinished tail left afterwards is longer than the
    // cap it is discarded and overflowed() turns true; the lines taken out first are still returned.
    // The rest of an over-long line, up to its line feed, comes out of a later append as a line of its
    // own: the owner stops reading when it sees the flag.
    std::vector<std::string> append(std::string_view bytes);

    bool overflowed() const noexcept { return overflowed_; }
    std::string_view pending() const noexcept { return pending_; }
    std::int64_t maxLineBytes() const noexcept { return maxLineBytes_; }

  private:
    std::string pending_;
    std::int64_t maxLineBytes_;
    bool overflowed_ = false;
};

}  // namespace MLXRunnerProtocol
