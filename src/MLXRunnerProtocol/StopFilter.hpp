#pragma once

// Cuts streamed answer text at the first stop string. Text that could still grow into a stop string is
// held back, so a stop string split across chunks is never passed on in part.
//
// Works in UTF-8 bytes: a held-back end is a beginning of a stop string, so every cut falls where a
// stop string's first character starts and never inside a character. Everything before the held-back
// end has been ruled out, so an occurrence starts in the held-back bytes (at most the longest stop string
// less one) or in the new chunk: a long answer costs one pass over its bytes, and a chunk without any
// byte that starts a stop string passes through uncopied.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace MLXRunnerProtocol {

class StopFilter {
  public:
    struct Result {
        // Text that may be passed on now: a view of the chunk or of the filter's own memory, valid until
        // the next call and while the chunk is.
        std::string_view emit;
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
    Result search(std::string_view text);

    std::vector<std::string> stops_;
    std::array<bool, 256> starts_{};  // bytes a stop string begins with
    std::string held_;                // the received text not yet handed out: a possible beginning of a stop
    std::string joined_;              // held_ and the chunk, when both are needed for a search
    bool stopped_ = false;
};

}  // namespace MLXRunnerProtocol
