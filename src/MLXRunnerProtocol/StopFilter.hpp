#pragma once

// Cuts streamed answer text at the first stop string. Text that could still grow into a stop string is
// held back, so a stop string split across chunks is never passed on in part.
//
// Works in UTF-8 bytes: a held-back end is a beginning of a stop string, so every cut falls where a
// stop string's first character starts and never inside a character. Only the text that a new
// occurrence could overlap is searched and kept, so a long answer costs one pass over its bytes.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace MLXRunnerProtocol {

class StopFilter {
  public:
    struct Result {
        std::string emit;  // text that may be passed on now
        bool stopped = false;
        bool operator==(const Result&) const = default;
    };

    // Empty stop strings are dropped.
    explicit StopFilter(std::vector<std::string> stops);

    // The text the chunk releases; stopped once a stop string was found, whose text and everything
    // after it are dropped. Every later chunk is dropped as well.
    Result consume(std::string_view chunk);
    // The text still held back (empty after a stop), all of it counted as handed out.
    std::string finish();

    const std::vector<std::string>& stops() const noexcept { return stops_; }

  private:
    std::vector<std::string> stops_;
    std::size_t longest_ = 0;  // bytes of the longest stop string
    std::string tail_;         // the received text not yet handed out, after `context_` bytes handed out
    std::size_t context_ = 0;  // handed-out bytes kept in front of the held-back text to find a stop across the seam
    bool stopped_ = false;
};

}  // namespace MLXRunnerProtocol
