#pragma once

// Splits a body into lines: a line feed ends a line, and one carriage return directly before it is
// removed (a lone carriage return stays in the line). Lines are decoded as UTF-8 with U+FFFD for ill-formed
// bytes. The buffer keeps its capacity between lines, so a long answer does not allocate per line.

#include <functional>
#include <string>
#include <string_view>

namespace HalyxCore {

class LineSplitter {
  public:
    explicit LineSplitter(std::size_t maxLineBytes);

    // Calls emit for every completed line; false when emit asked to stop. Throws
    // HalyxError::protocolViolation "A single stream line exceeded 8 MB." when the pending line grows past
    // the limit.
    bool feed(std::string_view bytes, const std::function<bool(std::string)>& emit);
    // The last line when the body did not end with a line feed.
    bool finish(const std::function<bool(std::string)>& emit);

  private:
    std::string buffer_;
    std::size_t maxLineBytes_;
};

}  // namespace HalyxCore
