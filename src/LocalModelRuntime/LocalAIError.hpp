#pragma once

// The one error type of local model work: a case the caller can branch on and one sentence for the user.

#include <stdexcept>
#include <string>

#include "MLXRunnerProtocol/RunnerReply.hpp"

namespace LocalModelRuntime {

class LocalAIError : public std::runtime_error {
  public:
    enum class Kind {
        unavailable, runnerCrashed, incompatibleRunner, notLoaded, busy, loadFailed, contextTooLong,
        generationFailed, cancelled, invalidRequest, unsupported, internal, memory
    };
    LocalAIError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const noexcept { return kind_; }
    std::string message() const { return what(); }

  private:
    Kind kind_;
};

// The helper's error reply as the error the caller sees; a cancellation carries the fixed sentence
// "Stopped." whatever the helper wrote.
LocalAIError fromWire(const MLXRunnerProtocol::WireError& error);

}  // namespace LocalModelRuntime
