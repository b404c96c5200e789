#pragma once

// The application's side of the model helper (zelk-mlx-runner): finds it, starts it as a child process
// (argument vector, pipes with close-on-exec, an environment of portable variables only), greets it,
// reads its replies on the child's I/O thread and hands each to the request it answers, notices when it
// dies, and stops it: "shutdown", 3 s for the answer, 2 s to exit, SIGTERM, 1 s, SIGKILL.
//
// Thread-safe: every public function may be called from any thread. One mutex guards the state; no
// call holds it while it waits. Loads, generations and stops take the gate, a first-come lock, so that a
// stop never interleaves with a generation: a generation that arrives during a stop waits for it and
// then starts a new helper. Because the helper's input pipe is close-on-exec and held only here, the
// helper reads end of input and exits when this process dies.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "LocalModelRuntime/LocalAIError.hpp"
#include "LocalModelRuntime/LocalGeneration.hpp"
#include "LocalModelRuntime/LocalHardware.hpp"
#include "LocalModelRuntime/SystemMemoryProbe.hpp"
#include "MLXRunnerProtocol/LineBuffer.hpp"
#include "MLXRunnerProtocol/RunnerReply.hpp"
#include "MLXRunnerProtocol/RunnerRequest.hpp"

namespace Platform {
class Subprocess;
struct ProcessExit;
}  // namespace Platform

namespace LocalModelRuntime {

struct RunnerConfiguration {
    std::optional<std::filesystem::path> executable;  // instead of locating the helper
    double idleShutdown = 600;                        // seconds without use; <= 0 disables the idle stop
    double startupTimeout = 20;
    double cancelGrace = 5;
    double healthTimeout = 5;
    double controlTimeout = 30;
    int maxAutomaticRestarts = 2;
    std::map<std::string, std::string> environment;  // set on top of the kept portable variables
    std::optional<std::int64_t> cacheLimitBytes;
    int maxSessions = 2;
    // The stop sequence's waits; tests shorten them.
    double shutdownAnswerTimeout = 3, exitWait = 2, termWait = 1;
};

struct RunnerState {
    enum class Kind { unavailable, notRunning, starting, ready, crashed };
    Kind kind = Kind::notRunning;
    std::string reason;    // unavailable and crashed
    std::int32_t pid = 0;  // ready
    bool operator==(const RunnerState&) const = default;
};

class MLXRunnerClient : public LocalChatStreaming {
  public:
    // The runnerCrashed sentence of a helper that ended while it read a model: most often the model's
    // own file made it stop.
    static constexpr const char* stoppedWhileLoading =
        "The local model helper stopped while loading the model.";
    // Starts unavailable, with the verdict's reason, on a computer where local models cannot run.
    explicit MLXRunnerClient(RunnerConfiguration configuration = {},
                             LocalHardware hardware = LocalHardware::current());
    // Stops a running helper at once (SIGTERM, then SIGKILL after a second) and reaps it.
    ~MLXRunnerClient() override;
    MLXRunnerClient(const MLXRunnerClient&) = delete;
    MLXRunnerClient& operator=(const MLXRunnerClient&) = delete;

    // The helper: ZELK_MLX_RUNNER when it names an executable file, else beside this executable, else in
    // <prefix>/libexec/zelk-sheet/ where <prefix> is the folder above this executable's.
    static std::optional<std::filesystem::path> locateRunner();
    // Why local models cannot be used now (this computer cannot run them, the helper is missing or not
    // executable), or nothing.
    std::optional<std::string> unavailableReason() const;

    const RunnerConfiguration& configuration() const { return configuration_; }
    const LocalHardware& hardware() const { return hardware_; }
    RunnerState state() const;
    // The running helper's greeting, or nothing.
    std::optional<MLXRunnerProtocol::WireHelloReply> runnerInfo() const;
    // The load a generation reloads after a stop or crash (kept by suspend, forgotten by shutdown).
    std::optional<MLXRunnerProtocol::WireLoad> rememberedLoad() const;
    // The running helper's resident and peak memory, or nothing.
    std::optional<ProcessFootprint> helperFootprint() const;
    std::optional<MLXRunnerProtocol::WireLoadedModel> loadedModel() const;
    std::optional<MLXRunnerProtocol::WireGenerationSummary> lastSummary() const;
    int crashCount() const;
    int consecutiveCrashes() const;

    // Launches and greets the helper unless it runs; concurrent calls share one launch. Waits for a stop
    // in progress first. Throws LocalAIError (unavailable, incompatibleRunner, runnerCrashed).
    MLXRunnerProtocol::WireHelloReply start();
    // Who asked for a load: the user (or a client) explicitly, which starts a fresh count of automatic
    // restarts, or a generation that needs its model back, which is refused once the helper has stopped
    // more than maxAutomaticRestarts times in a row.
    enum class LoadOrigin { explicitRequest, automatic };
    // Loads a model (starting the helper when needed) and remembers it for automatic reloads.
    // `progress` receives the helper's progress fractions, on this thread.
    MLXRunnerProtocol::WireLoadedModel load(MLXRunnerProtocol::WireLoad load,
                                            const std::function<void(double)>& progress = {},
                                            LoadOrigin origin = LoadOrigin::explicitRequest);
    // Forgets the remembered model, stops a running generation and waits for it to end, then unloads.
    void unload();
    // Loads `modelID` from `directory` unless it is the loaded model; reloads the remembered model after
    // a crash, at most maxAutomaticRestarts times in a row. Throws LocalAIError.
    MLXRunnerProtocol::WireLoadedModel ensureLoaded(const std::string& modelID,
                                                    const std::filesystem::path& directory);
    MLXRunnerProtocol::WireHealth health();
    // Asks a running helper to drop its caches; a failure or time-out is ignored, and nothing is sent
    // when no helper runs.
    void trimMemory();

    // One generation, holding the gate throughout: the model named is loaded first when another (or
    // none) is. Intermediate replies (delta, reasoning, toolCall) go to `onReply` on the helper's I/O
    // thread's caller, i.e. this thread. `cancelled` is polled; once it turns true the helper is asked
    // to stop and gets cancelGrace seconds before it is taken to be hung and stopped.
    struct GenerationTarget {
        std::string modelID;
        std::filesystem::path directory;
        std::optional<std::string> revision;
        // The context to load the model with when it is not loaded, or is loaded with less room than
        // this; absent: the helper's own default when loading, and whatever room the loaded model has.
        std::optional<std::int64_t> contextLength;
    };
    MLXRunnerProtocol::WireGenerationSummary generate(
        const GenerationTarget& target, MLXRunnerProtocol::WireGenerateRequest request,
        const std::function<void(const MLXRunnerProtocol::RunnerReply&)>& onReply,
        const std::function<bool()>& cancelled = {});
    bool isGenerating() const;

    // One generation as events: messageStarted once the request is sent, the answer's deltas and tool
    // calls as they come, then usage and messageCompleted. The request is checked against the loaded
    // model (sanitized) before anything is sent. Without a target the request's model is the loaded or
    // remembered one (its id, if the request names one, must match); throws LocalAIError notLoaded when
    // there is none. `onSummary` receives the helper's summary whenever one comes, also with a failure.
    void generate(const std::optional<GenerationTarget>& target, const LocalGenerationRequest& request,
                  const LocalEventSink& sink, const CancelPoll& cancelled = {},
                  const std::function<void(const MLXRunnerProtocol::WireGenerationSummary&)>& onSummary = {});
    void stream(const LocalGenerationRequest& request, const LocalEventSink& sink,
                const CancelPoll& cancelled = {}) override;
    // Asks the running generation to stop and returns once it, and whatever waited for the gate before
    // it, has ended. Returns at once when nothing is generating.
    void cancelGeneration();

    // The stop sequence; shutdown also forgets the remembered model and first stops a running
    // generation, suspend keeps the model and waits for the gate.
    void shutdown();
    void suspend();

  private:
    struct ReplyQueue;
    struct Process;

    // Marks the running generation, if any, to be cancelled; its own loop sends the helper "cancel".
    void requestCancelLocked();
    std::uint64_t sendLocked(MLXRunnerProtocol::RunnerRequest request, std::shared_ptr<ReplyQueue>& queue);
    MLXRunnerProtocol::RunnerReply single(MLXRunnerProtocol::RunnerRequest request, double timeout);
    enum class Wait { reply, ended, timeout };
    Wait next(ReplyQueue& queue, std::chrono::steady_clock::time_point until,
              MLXRunnerProtocol::RunnerReply& out);
    void hung(std::uint64_t generation, const std::string& message);
    MLXRunnerProtocol::WireHelloReply spawn();
    // Throws runnerCrashed when the helper stopped more than maxAutomaticRestarts times in a row.
    void refuseCrashLoopLocked(const std::string& modelID);
    MLXRunnerProtocol::WireLoadedModel performLoad(const MLXRunnerProtocol::WireLoad& load,
                                                   const std::function<void(double)>& progress = {});
    void onLine(Process* process, std::string_view line);
    void onStderr(Process* process, std::string_view bytes);
    void onExit(Process* process, const Platform::ProcessExit& exit);
    MLXRunnerProtocol::WireLoadedModel ensureLoadedHoldingGate(const GenerationTarget& target);
    struct GenerationHooks {
        std::function<MLXRunnerProtocol::WireGenerateRequest(const MLXRunnerProtocol::WireLoadedModel&)>
            prepare;
        std::function<void(const MLXRunnerProtocol::WireLoadedModel&)> sent;
        std::function<void(const MLXRunnerProtocol::RunnerReply&)> onReply;
        std::function<void(const MLXRunnerProtocol::WireGenerationSummary&)> onSummary;
        CancelPoll cancelled;
    };
    MLXRunnerProtocol::WireGenerationSummary runGeneration(const std::optional<GenerationTarget>& target,
                                                           const GenerationHooks& hooks);
    void countCrashLocked();
    void cleanupLocked(const std::optional<LocalAIError>& error);
    void terminateLocked();
    void stopProcess();
    void setStateLocked(RunnerState state);
    bool runningLocked() const;
    void reapRetired();
    void enterGate();
    void leaveGate();
    void touchLocked();
    void idleLoop();

    const RunnerConfiguration configuration_;
    const LocalHardware hardware_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;  // state, stopping_, starting_, gate and the idle deadline
    RunnerState state_;
    std::optional<MLXRunnerProtocol::WireHelloReply> runnerInfo_;
    std::optional<MLXRunnerProtocol::WireLoadedModel> loadedModel_;
    std::optional<MLXRunnerProtocol::WireGenerationSummary> lastSummary_;
    std::optional<MLXRunnerProtocol::WireLoad> lastLoad_;
    std::optional<std::string> refusedReason_;
    std::optional<LocalAIError> startError_;  // the outcome shared with start() calls that waited
    std::shared_ptr<Process> process_;
    std::vector<std::shared_ptr<Process>> retired_;  // ended processes, destroyed off their I/O thread
    std::uint64_t generation_ = 0;
    std::uint64_t nextID_ = 1;
    std::map<std::uint64_t, std::shared_ptr<ReplyQueue>> pending_;
    int crashCount_ = 0, consecutiveCrashes_ = 0;
    // The model the helper was loading or holding when it last stopped: the crashes in a row are its
    // own, and refuse only its reloads.
    std::string crashedModelID_;
    std::optional<std::string> loadingModelID_;
    int activeRequests_ = 0;
    bool starting_ = false, stopping_ = false;
    std::optional<std::uint64_t> activeGenerationID_;
    std::optional<std::uint64_t> cancelRequested_;  // the generation cancelGeneration() asked to stop
    // The gate: tickets served in order.
    std::uint64_t gateNext_ = 0, gateServing_ = 0;
    std::optional<std::chrono::steady_clock::time_point> idleDeadline_;
    bool closing_ = false;
    std::thread idleThread_;
};

}  // namespace LocalModelRuntime
