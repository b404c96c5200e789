#pragma once

// The order check of one provider stream: supplies a missing start, drops a repeated one, and refuses
// events after the end, tool calls started or completed twice, arguments of unknown calls and a tool-call
// ending with a call still open. One validator serves one stream (a retry starts a new one).

#include <set>
#include <string>
#include <vector>

#include "HalyxCore/Domain/StreamEvent.hpp"

namespace HalyxCore {

class StreamValidator {
  public:
    // The events to pass on in place of this one (none, it, or a start followed by it). Throws
    // HalyxError::protocolViolation; a start supplied before the failing event stays counted.
    std::vector<StreamEvent> accept(const StreamEvent& event);

    bool started() const noexcept { return started_; }
    bool finished() const noexcept { return finished_; }

  private:
    bool started_ = false;
    bool finished_ = false;
    std::set<std::string, std::less<>> openCalls_;
    std::set<std::string, std::less<>> completedCalls_;
};

}  // namespace HalyxCore
