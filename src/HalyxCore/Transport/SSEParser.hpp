#pragma once

// Server-sent events from body lines (without terminators). One parser serves one stream.

#include <optional>
#include <string>
#include <vector>

namespace HalyxCore {

struct SSEEvent {
    std::optional<std::string> event;  // the block's last "event" field
    std::string data;                  // its "data" fields joined by line feeds
    friend bool operator==(const SSEEvent&, const SSEEvent&) = default;
};

class SSEParser {
  public:
    // An event when the line is blank and ends a block holding data; nothing otherwise. A byte-order mark
    // at the start of the very first line is dropped; comments are counted; fields other than "event"
    // and "data" are ignored.
    std::optional<SSEEvent> feed(const std::string& line);
    std::optional<SSEEvent> finish() { return feed(std::string()); }
    int comments() const noexcept { return comments_; }

  private:
    std::optional<std::string> event_;
    std::vector<std::string> data_;
    int comments_ = 0;
    bool atStart_ = true;
};

}  // namespace HalyxCore
