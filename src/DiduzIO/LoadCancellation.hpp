#pragma once

// The token shared between the thread that cancels a load and the thread that runs it. Once set it
// stays set.

#include <memory>
#include <mutex>

namespace DiduzIO {

class LoadCancellation {
  public:
    LoadCancellation() = default;
    LoadCancellation(const LoadCancellation&) = delete;
    LoadCancellation& operator=(const LoadCancellation&) = delete;

    void cancel() {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
    }
    bool isCancelled() const {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }

  private:
    mutable std::mutex mutex_;
    bool cancelled_ = false;
};

using LoadCancellationPtr = std::shared_ptr<LoadCancellation>;

}  // namespace DiduzIO
