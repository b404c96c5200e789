#pragma once

// Answers the request lines of the helper protocol. handle() runs on the serve loop, one line at a
// time; a load or a generation runs on a worker thread of its own, at most one of either, so health,
// cancel and the other control requests are answered while it runs. Each worker writes its own final
// reply and then frees its slot.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "ModelRuntime.hpp"
#include "Output.hpp"
#include "Platform/Dispatch/Thread.hpp"

namespace MLXRunner {

// The libraries the helper runs on, as --version and the hello reply name them.
inline constexpr std::string_view runtimeDescription = "llama.cpp 0.5.0 (CPU), GGUF reader 1.0.0, chat templates 1.0.0";
inline constexpr std::string_view runnerVersion = "1.0.0";

class RunnerServer {
  public:
    RunnerServer(Output& output, bool networkDenied);
    ~RunnerServer();

    void handle(std::string_view line);
    // End of input: a load is abandoned, a generation cancelled and awaited (its final reply is
    // written), the model released.
    void finish();

  private:
    struct Slot {
        std::uint64_t id = 0;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };

    void reply(MLXRunnerProtocol::RunnerReply r) { output_.send(r); }
    void fail(std::uint64_t id, WireError::Code code, std::string message);
    void dispatch(const MLXRunnerProtocol::RunnerRequest& r);
    void startLoad(const MLXRunnerProtocol::RunnerRequest& r);
    void startGeneration(const MLXRunnerProtocol::RunnerRequest& r);
    void cancelGeneration(std::unique_lock<std::mutex>& lock, bool wait);
    MLXRunnerProtocol::WireHealth health();
    WireMemory memorySnapshot();

    Output& output_;
    bool networkDenied_;
    bool greeted_ = false;
    std::optional<std::chrono::steady_clock::time_point> uptimeOrigin_;

    // The workers, touched by the serve loop only. Starting the next one joins the last, which has
    // freed its slot by then and is at most returning.
    Platform::Thread loadThread_, generationThread_;

    std::mutex mutex_;  // guards the members below
    std::condition_variable idle_;
    std::shared_ptr<ModelRuntime> runtime_;
    std::optional<Slot> loading_, generating_;
};

}  // namespace MLXRunner
