#pragma once

// A child program started directly (argument vector, no shell) in a process group of its own, with pipes for
// its standard streams, an environment of its own and an optional time limit. One I/O thread per child feeds
// its input, hands its output to callbacks as it arrives, collects its exit status and stops the whole group
// on request. runProcess (ProcessRunner.hpp) builds the run-to-completion form on top of it.
//
// Stopping reaches the child's whole process group: SIGTERM, then SIGKILL once the grace period has passed.
// Descendants that leave the group (setsid, setpgid) are out of its reach.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Platform/UniqueFd.hpp"

namespace Platform {

// A child that cannot be started. The message names the failing step and its subject, then the system's text:
// "posix_spawn /usr/bin/nope: No such file or directory". Options that cannot be passed to a program (a NUL
// byte in an argument, "=" in an environment name) fail the same way with errorNumber EINVAL.
class ProcessError : public std::runtime_error {
  public:
    ProcessError(std::string call, const std::string& subject, int errorNumber);
    // Options that no program can be given; `call()` is "options".
    static ProcessError invalidOptions(const std::string& sentence);

    const char* message() const noexcept { return what(); }
    const std::string& call() const noexcept { return call_; }
    int errorNumber() const noexcept { return errorNumber_; }

  private:
    struct SentenceTag {};
    ProcessError(SentenceTag, const std::string& sentence);

    std::string call_;
    int errorNumber_;
};

enum class StdinMode { pipe, null };
enum class StdoutMode { pipe, null };
enum class StderrMode { pipe, null, toStdout };  // toStdout: both streams arrive through the output pipe

struct ProcessOptions {
    // The program's path, used as given: PATH is not searched, and a relative path is resolved in the working
    // folder. It is also the child's argument zero; `arguments` follow it.
    std::string executable;
    std::vector<std::string> arguments;
    // The child's whole environment. Nothing of this process's environment is passed on unless
    // `inheritEnvironment` is set; then these entries replace inherited ones of the same name.
    std::map<std::string, std::string> environment;
    bool inheritEnvironment = false;
    std::optional<std::filesystem::path> workingDirectory;  // absent: this process's working folder
    StdinMode stdinMode = StdinMode::pipe;
    StdoutMode stdoutMode = StdoutMode::pipe;
    StderrMode stderrMode = StderrMode::pipe;
    // Counted from the start. When it passes, the child is stopped as by stop(terminationGrace) and its exit
    // reports timedOut.
    std::optional<std::chrono::milliseconds> timeout;
    std::chrono::milliseconds terminationGrace{500};
    // When the child ends, SIGKILL whatever it left running in its process group, so that no background job
    // outlives it and keeps the output pipes open.
    bool killGroupOnExit = true;
    // After the child has ended, output is read for at most this long more (descendants outside the group
    // may still hold the pipes); then the pipes are closed.
    std::chrono::milliseconds drainTimeout{1000};
    // Further descriptors the child receives: each descriptor of this process is placed at 3, 4, ... in
    // this order (a private channel beside the standard streams); every other descriptor stays closed.
    // The caller keeps its own descriptors and closes them when it sees fit.
    std::vector<int> passedDescriptors;
};

struct ProcessExit {
    int exitCode = 0;           // the program's exit code; 0 when a signal ended it, -1 when the status was
                                // lost (this process ignores SIGCHLD, so the kernel reaped the child)
    std::optional<int> signal;  // the signal that ended it
    bool timedOut = false;      // the time limit stopped it
    bool stopped = false;       // it was asked to stop (stop(), the time limit, or the destructor)
    // The shell's convention: the exit code, or 128 + the signal number (137 after SIGKILL).
    int status() const noexcept { return signal ? 128 + *signal : exitCode; }
};

class Subprocess {
  public:
    // Called on the child's I/O thread, never two at once. Output callbacks receive raw bytes in the order
    // they arrive (a chunk may cut a UTF-8 sequence). onExit comes last, after every byte of output that was
    // read has been delivered. A handler must not destroy the Subprocess or call wait(); an exception
    // thrown by one stops the child (SIGKILL), ends the delivery and is rethrown by wait().
    struct Handlers {
        std::function<void(std::string_view)> onStdout;
        std::function<void(std::string_view)> onStderr;
        std::function<void(const ProcessExit&)> onExit;
    };

    // Starts the child; it runs when this returns. Throws ProcessError (nothing is left running then).
    Subprocess(const ProcessOptions& options, Handlers handlers);
    // A child still running is killed (SIGKILL to its group); returns once it has been reaped and the I/O
    // thread has ended.
    ~Subprocess();
    Subprocess(const Subprocess&) = delete;
    Subprocess& operator=(const Subprocess&) = delete;

    pid_t pid() const noexcept { return pid_; }  // also the id of its process group
    bool running() const;                        // until its exit status has been collected

    // Queues bytes for the child's standard input; the I/O thread writes them without blocking the caller.
    // False (and the bytes dropped) once input is closed, the child closed its end, or stdin is not a pipe.
    // A child that stops reading never raises SIGPIPE in this process.
    bool write(std::string_view bytes);
    // Closes the child's standard input once the queued bytes are written.
    void closeStdin();

    // SIGTERM to the whole group, then SIGKILL to it when the child is still running after `grace` (at once
    // for a zero grace). Later calls never move an earlier SIGKILL deadline back. No effect once reaped.
    void stop(std::chrono::milliseconds grace);
    // Sends one signal to the whole group while the child has not been reaped.
    void sendSignal(int signal);

    // Blocks until the child has ended, its output has been delivered and onExit has returned.
    ProcessExit wait();
    // As wait(), giving up after `limit`.
    std::optional<ProcessExit> waitFor(std::chrono::milliseconds limit);

  private:
    using Clock = std::chrono::steady_clock;

    void ioLoop();
    void pollOnce(int timeoutMs);
    void feedStdin();
    void readOutput(UniqueFd& fd, bool isStdout);
    void collectExit();
    void startStopLocked(std::chrono::milliseconds grace);
    void wake();
    template <class Call>
    void deliver(Call&& call);

    ProcessOptions options_;
    Handlers handlers_;
    pid_t pid_ = -1;
    UniqueFd stdin_, stdout_, stderr_;
    UniqueFd pidfd_;  // readable once the child has ended; absent where the kernel lacks pidfd_open
    UniqueFd wake_;   // eventfd that interrupts the I/O thread's poll
    Clock::time_point started_;

    // Owned by the I/O thread.
    bool exited_ = false;
    Clock::time_point drainUntil_{};
    std::vector<char> buffer_;
    bool handlerFailed_ = false;
    std::atomic<bool> closing_{false};  // set by the destructor

    mutable std::mutex mutex_;  // guards everything below
    std::condition_variable finishedCv_;
    std::string stdinQueue_;
    std::size_t stdinSent_ = 0;  // bytes at the front of stdinQueue_ already written
    bool stdinClosing_ = false;
    bool stdinOpen_ = false;
    bool reaped_ = false;    // no signal is sent once set: the pid may belong to someone else by then
    bool finished_ = false;  // the I/O thread has delivered everything
    bool stopRequested_ = false;
    bool timedOut_ = false;
    std::optional<Clock::time_point> killAt_;
    ProcessExit exit_;
    std::exception_ptr handlerError_;

    std::thread thread_;  // last: started when everything above is in place
};

}  // namespace Platform
