#pragma once

// A recalculation held open for as long as a test needs: the worksheet function HOLD waits at a gate the
// test opens, so the test knows the pass is running (not just probably still running) while it looks.
// While it waits it checks for cancellation as the long loops of built-in functions do, so a pass held
// there can still be stopped. Every wait is bounded: a broken test fails instead of hanging.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "DiduzCore/Engine/Registry.hpp"

namespace TestSupport {

class Gate {
  public:
    // The held side: notes its arrival, then waits until the gate is opened (or the bound has passed),
    // calling `poll` between short waits as a long function loop checks for cancellation.
    void arriveAndWait(const std::function<void()>& poll,
                       std::chrono::seconds bound = std::chrono::seconds(300));
    // The test's side: true once an evaluation waits at the gate; false when none came within the bound.
    bool waitForArrival(std::chrono::seconds bound = std::chrono::seconds(60));
    void open();
    bool isOpen();

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool arrived_ = false;
    bool open_ = false;
};

// The core functions plus HOLD(x), which waits at `gate` and then gives x (1 without an argument).
std::shared_ptr<DiduzCore::FunctionRegistry> holdingRegistry(std::shared_ptr<Gate> gate);

}  // namespace TestSupport
