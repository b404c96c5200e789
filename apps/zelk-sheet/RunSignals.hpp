#pragma once

#include <functional>
#include <thread>

namespace CLI {

// While one lives, SIGINT and SIGTERM do not end the process: a sigaction handler writes the signal to a
// self-pipe, and a watcher thread reads it and calls `onSignal` (which may take locks and print; a signal
// handler may not). Every further signal calls it again. Not nestable.
class RunSignals {
  public:
    explicit RunSignals(std::function<void()> onSignal);
    ~RunSignals();
    RunSignals(const RunSignals&) = delete;
    RunSignals& operator=(const RunSignals&) = delete;

  private:
    std::function<void()> onSignal_;
    std::thread watcher_;
};

}  // namespace CLI
