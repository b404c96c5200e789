#pragma once

// The one writer of reply lines. Every reply is one write of one whole line under a lock, so replies
// of different threads (the serve loop, a load, a generation) never interleave or tear.

#include <mutex>

#include "MLXRunnerProtocol/RunnerReply.hpp"

namespace MLXRunner {

class Output {
  public:
    explicit Output(int fd) : fd_(fd) {}

    // Never throws. A reply that cannot be encoded is dropped when it is intermediate and becomes an
    // "internal" error for its id when it is terminal. When the line cannot be written (the application
    // has gone), the process ends at once with status 0, without running static destructors under
    // threads that are still decoding.
    void send(const MLXRunnerProtocol::RunnerReply& reply);
    // Writes raw bytes under the same lock; false when the write failed.
    bool write(std::string_view bytes);

  private:
    int fd_;
    std::mutex mutex_;
};

}  // namespace MLXRunner
