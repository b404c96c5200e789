#include "Platform/Process/Subprocess.hpp"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdint>
#include <system_error>

#include "Platform/Process/Detail/Spawn.hpp"

namespace Platform {

namespace {

constexpr std::size_t kReadChunk = 65536;
constexpr std::size_t kWriteChunk = 1 << 20;
// Without a pidfd the I/O thread looks for the child's end this often.
constexpr int kExitPollMs = 10;

}  // namespace

ProcessError::ProcessError(std::string call, const std::string& subject, int errorNumber)
    : std::runtime_error(call + (subject.empty() ? "" : " " + subject) + ": " +
                         std::system_category().message(errorNumber)),
      call_(std::move(call)),
      errorNumber_(errorNumber) {}

ProcessError::ProcessError(SentenceTag, const std::string& sentence)
    : std::runtime_error(sentence), call_("options"), errorNumber_(EINVAL) {}

ProcessError ProcessError::invalidOptions(const std::string& sentence) { return ProcessError(SentenceTag{}, sentence); }

Subprocess::Subprocess(const ProcessOptions& options, Handlers handlers)
    : options_(options), handlers_(std::move(handlers)), buffer_(kReadChunk) {
    int w = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (w < 0) throw ProcessError("eventfd", "", errno);
    wake_.reset(w);

    Detail::SpawnedChild child = Detail::spawnChild(options_);
    started_ = Clock::now();
    pid_ = child.pid;
    stdin_ = std::move(child.stdinWrite);
    stdout_ = std::move(child.stdoutRead);
    stderr_ = std::move(child.stderrRead);
    stdinOpen_ = static_cast<bool>(stdin_);
    // A pidfd of a child that has not been reaped cannot refer to another process. Kernels before 5.3 (or a
    // seccomp filter) refuse it; the I/O thread then asks waitid at short intervals instead.
    // (The raw system call: glibc 2.36's <sys/pidfd.h> declares pidfd_open without C linkage.)
    long p = ::syscall(SYS_pidfd_open, pid_, 0);
    if (p >= 0) pidfd_.reset(static_cast<int>(p));

    try {
        thread_ = std::thread([this] { ioLoop(); });
    } catch (const std::system_error&) {
        // No thread to supervise the child: it must not run on unsupervised.
        ::kill(-pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        throw;
    }
}

Subprocess::~Subprocess() {
    assert(std::this_thread::get_id() != thread_.get_id() && "a handler destroyed its own Subprocess");
    closing_ = true;  // no handler runs from now on: the owner is going away
    {
        std::lock_guard lock(mutex_);
        if (!reaped_) {
            stopRequested_ = true;
            ::kill(-pid_, SIGKILL);
        }
        stdinClosing_ = true;
    }
    wake();
    if (thread_.joinable()) thread_.join();
}

bool Subprocess::running() const {
    std::lock_guard lock(mutex_);
    return !reaped_;
}

bool Subprocess::write(std::string_view bytes) {
    {
        std::lock_guard lock(mutex_);
        if (!stdinOpen_ || stdinClosing_) return false;
        stdinQueue_.append(bytes);
    }
    wake();
    return true;
}

void Subprocess::closeStdin() {
    {
        std::lock_guard lock(mutex_);
        stdinClosing_ = true;
    }
    wake();
}

void Subprocess::stop(std::chrono::milliseconds grace) {
    {
        std::lock_guard lock(mutex_);
        startStopLocked(grace);
    }
    wake();
}

void Subprocess::sendSignal(int signal) {
    std::lock_guard lock(mutex_);
    if (!reaped_) ::kill(-pid_, signal);
}

ProcessExit Subprocess::wait() {
    std::unique_lock lock(mutex_);
    finishedCv_.wait(lock, [&] { return finished_; });
    if (handlerError_) std::rethrow_exception(handlerError_);
    return exit_;
}

std::optional<ProcessExit> Subprocess::waitFor(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    if (!finishedCv_.wait_for(lock, limit, [&] { return finished_; })) return std::nullopt;
    if (handlerError_) std::rethrow_exception(handlerError_);
    return exit_;
}

void Subprocess::startStopLocked(std::chrono::milliseconds grace) {
    if (reaped_) return;
    stopRequested_ = true;
    if (grace <= std::chrono::milliseconds::zero()) {
        ::kill(-pid_, SIGKILL);
        killAt_.reset();
        return;
    }
    ::kill(-pid_, SIGTERM);
    auto at = Clock::now() + grace;
    if (!killAt_ || at < *killAt_) killAt_ = at;
}

void Subprocess::wake() {
    std::uint64_t one = 1;
    // Fails only when the counter would overflow, and then a wake-up is pending anyway.
    if (::write(wake_.get(), &one, sizeof one) < 0) {
    }
}

template <class Call>
void Subprocess::deliver(Call&& call) {
    if (handlerFailed_ || closing_) return;
    try {
        call();
    } catch (...) {
        // Thread boundary: the handler's exception cannot unwind the I/O thread. It goes to wait(), the child
        // is killed, and no handler runs again.
        handlerFailed_ = true;
        std::lock_guard lock(mutex_);
        handlerError_ = std::current_exception();
        if (!reaped_) {
            stopRequested_ = true;
            ::kill(-pid_, SIGKILL);
        }
    }
}

void Subprocess::ioLoop() {
    // A write into a pipe whose reader has gone raises SIGPIPE in the writing thread. Blocked here, the write
    // fails with EPIPE instead; a signal left pending on this thread is discarded when the thread ends.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

    std::optional<Clock::time_point> deadline;
    if (options_.timeout) deadline = started_ + *options_.timeout;

    while (true) {
        auto now = Clock::now();
        std::optional<Clock::time_point> next;
        auto consider = [&](Clock::time_point t) {
            if (!next || t < *next) next = t;
        };
        if (!exited_) {
            std::lock_guard lock(mutex_);
            if (deadline && !timedOut_ && !reaped_ && now >= *deadline) {
                timedOut_ = true;
                startStopLocked(options_.terminationGrace);
            }
            if (killAt_ && now >= *killAt_) {
                ::kill(-pid_, SIGKILL);
                killAt_.reset();
            }
            if (deadline && !timedOut_) consider(*deadline);
            if (killAt_) consider(*killAt_);
        } else {
            if ((!stdout_ && !stderr_) || now >= drainUntil_ || closing_) break;
            consider(drainUntil_);
        }

        int timeoutMs = -1;
        if (next) {
            auto ms = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
            timeoutMs = static_cast<int>(std::clamp<decltype(ms)>(ms, 0, INT_MAX));
        }
        if (!exited_ && !pidfd_) timeoutMs = timeoutMs < 0 ? kExitPollMs : std::min(timeoutMs, kExitPollMs);
        pollOnce(timeoutMs);
    }

    stdout_.reset();
    stderr_.reset();
    pidfd_.reset();
    ProcessExit exit;
    {
        std::lock_guard lock(mutex_);
        exit = exit_;
    }
    if (handlers_.onExit) deliver([&] { handlers_.onExit(exit); });
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    finishedCv_.notify_all();
}

void Subprocess::pollOnce(int timeoutMs) {
    pollfd fds[5];
    nfds_t n = 0;
    int iPid = -1, iOut = -1, iErr = -1, iIn = -1;
    fds[n++] = {wake_.get(), POLLIN, 0};
    if (!exited_ && pidfd_) {
        iPid = static_cast<int>(n);
        fds[n++] = {pidfd_.get(), POLLIN, 0};
    }
    if (stdout_) {
        iOut = static_cast<int>(n);
        fds[n++] = {stdout_.get(), POLLIN, 0};
    }
    if (stderr_) {
        iErr = static_cast<int>(n);
        fds[n++] = {stderr_.get(), POLLIN, 0};
    }
    {
        std::lock_guard lock(mutex_);
        if (stdin_ && stdinSent_ == stdinQueue_.size() && stdinClosing_) {
            stdin_.reset();
            stdinOpen_ = false;
        }
        if (stdin_ && stdinSent_ < stdinQueue_.size()) {
            iIn = static_cast<int>(n);
            fds[n++] = {stdin_.get(), POLLOUT, 0};
        }
    }

    if (::poll(fds, n, timeoutMs) < 0) {
        if (errno == EINTR) return;
        // poll fails only for want of memory. Rather than spin, end the child and stop reading.
        sendSignal(SIGKILL);
        if (!exited_) collectExit();
        stdout_.reset();
        stderr_.reset();
        return;
    }
    if (fds[0].revents & POLLIN) {
        std::uint64_t count = 0;
        if (::read(wake_.get(), &count, sizeof count) < 0) {
        }  // EAGAIN: another wake-up was consumed already
    }
    if (iIn >= 0 && fds[iIn].revents != 0) feedStdin();
    if (iOut >= 0 && fds[iOut].revents != 0) readOutput(stdout_, true);
    if (iErr >= 0 && fds[iErr].revents != 0) readOutput(stderr_, false);
    if (exited_) return;
    bool ended = false;
    if (iPid >= 0) {
        ended = fds[iPid].revents != 0;
    } else {
        siginfo_t info{};
        // WNOWAIT leaves the child a zombie, so collectExit can still signal its group safely.
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
            ended = info.si_pid != 0;
        else
            ended = errno == ECHILD;  // reaped behind our back (SIGCHLD ignored)
    }
    if (ended) collectExit();
}

void Subprocess::feedStdin() {
    std::lock_guard lock(mutex_);
    while (stdin_ && stdinSent_ < stdinQueue_.size()) {
        std::size_t size = std::min(stdinQueue_.size() - stdinSent_, kWriteChunk);
        ssize_t n = ::write(stdin_.get(), stdinQueue_.data() + stdinSent_, size);
        if (n > 0) {
            stdinSent_ += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) break;
        // EPIPE: the child closed its input or ended. What is left can never be delivered.
        stdin_.reset();
        stdinOpen_ = false;
        stdinSent_ = stdinQueue_.size();
    }
    // Keep the queue from growing without bound while the child reads slowly.
    if (stdinSent_ == stdinQueue_.size()) {
        stdinQueue_.clear();
        stdinSent_ = 0;
    } else if (stdinSent_ > stdinQueue_.size() / 2) {
        stdinQueue_.erase(0, stdinSent_);
        stdinSent_ = 0;
    }
}

void Subprocess::readOutput(UniqueFd& fd, bool isStdout) {
    ssize_t n = ::read(fd.get(), buffer_.data(), buffer_.size());
    if (n > 0) {
        std::string_view chunk(buffer_.data(), static_cast<std::size_t>(n));
        auto& handler = isStdout ? handlers_.onStdout : handlers_.onStderr;
        if (handler) deliver([&] { handler(chunk); });
        return;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    fd.reset();  // end of file, or a read error that would only repeat
}

void Subprocess::collectExit() {
    std::lock_guard lock(mutex_);
    // The ended child stays a zombie until reaped, so its process group id cannot be reused yet: the last
    // moment at which signalling the group reaches exactly what the child left behind.
    if (options_.killGroupOnExit || stopRequested_) ::kill(-pid_, SIGKILL);
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &status, 0);
    } while (r < 0 && errno == EINTR);
    reaped_ = true;
    killAt_.reset();
    exit_ = ProcessExit{};
    if (r != pid_) {
        exit_.exitCode = -1;  // the status was collected by someone else
    } else if (WIFSIGNALED(status)) {
        exit_.signal = WTERMSIG(status);
    } else if (WIFEXITED(status)) {
        exit_.exitCode = WEXITSTATUS(status);
    }
    exit_.timedOut = timedOut_;
    exit_.stopped = stopRequested_;
    stdin_.reset();
    stdinOpen_ = false;
    stdinQueue_.clear();
    stdinSent_ = 0;
    exited_ = true;
    drainUntil_ = Clock::now() + options_.drainTimeout;
}

}  // namespace Platform
