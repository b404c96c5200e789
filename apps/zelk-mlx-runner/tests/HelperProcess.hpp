/*
 * Starts the helper as a child process with its three standard streams on pipes and lets a test
 * talk to it line by line. Requests go out through send(); replies are cut from a buffer by
 * nextLine(), on which next() and until() build. Closing the input tells the helper to end, after
 * which exitStatus() collects its status. The destructor kills and reaps a child whose exit was
 * not collected, so no process outlives its test object.
 */
#pragma once

// Runs the helper program with pipes for the tests: writes request lines, reads reply lines with a
// time-out, and gathers a request's replies up to its terminal one.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace MLXRunnerTest {

class HelperProcess {
  public:
    explicit HelperProcess(std::vector<std::string> args = {}, std::vector<std::string> env = {}) {
        signal(SIGPIPE, SIG_IGN);  // a helper that stopped reading must not end the test
        int in[2], out[2], err[2];
        if (pipe(in) || pipe(out) || pipe(err)) std::abort();
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_adddup2(&fa, err[1], 2);
        // The child must not keep the parent's ends: holding the write end of its own input, it
        // would never see that input end.
        for (int fd : {in[1], out[0], err[0]}) posix_spawn_file_actions_addclose(&fa, fd);
        std::vector<std::string> argv{ZELK_MLX_RUNNER_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> a;
        // These pointers lead into the strings of argv, which must stay unchanged until the spawn;
        // the null pointer marks the end of the list. The environment below is built likewise.
        for (auto& s : argv) a.push_back(s.data());
        a.push_back(nullptr);
        // The test's variables come before the inherited ones, so a lookup from the front, as
        // getenv commonly does, finds them first.
        std::vector<std::string> envs = env;
        for (char** e = environ; *e; ++e) envs.emplace_back(*e);
        std::vector<char*> e;
        for (auto& s : envs) e.push_back(s.data());
        e.push_back(nullptr);
        if (posix_spawn(&pid_, a[0], &fa, nullptr, a.data(), e.data()) != 0) std::abort();
        posix_spawn_file_actions_destroy(&fa);
        // Without closing the child's ends here, reading its output would never report the end
        // after it exits.
        close(in[0]), close(out[1]), close(err[1]);
        in_ = in[1], out_ = out[0], err_ = err[0];
    }
    ~HelperProcess() {
        closeInput();
        // Once exitStatus() has reaped the child, its pid may belong to another process and must
        // not be signalled.
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(out_), close(err_);
    }

    pid_t pid() const { return pid_; }

    void send(const std::string& line) {
        std::string l = line + "\n";
        std::size_t done = 0;
        // A pipe may take only part of a long line, hence the loop. A failed write returns
        // silently; the test notices by the missing reply.
        while (done < l.size()) {
            const auto n = write(in_, l.data() + done, l.size() - done);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }
    // dump() without indentation escapes line breaks inside strings, so one request stays one
    // line.
    void send(const nlohmann::json& j) { send(j.dump()); }
    void closeInput() {
        if (in_ >= 0) close(in_), in_ = -1;
    }

    // The next reply line, or nothing after the time-out or at end of output.
    std::optional<nlohmann::json> next(double seconds = 20) {
        auto line = nextLine(seconds);
        if (!line) return std::nullopt;
        // Throws when the line is not JSON.
        return nlohmann::json::parse(*line);
    }

    std::optional<std::string> nextLine(double seconds = 20) {
        // One deadline for the whole call, so output trickling in without a line break cannot
        // extend the wait.
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            // Checked first because one read can bring several lines; those left over are served
            // without polling.
            if (auto at = buffer_.find('\n'); at != std::string::npos) {
                std::string line = buffer_.substr(0, at);
                buffer_.erase(0, at + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
            if (left <= 0) return std::nullopt;
            pollfd p{out_, POLLIN, 0};
            // A time-out or an interrupted poll goes back to the clock check, which ends the loop.
            if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char chunk[65536];
            const auto n = read(out_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // Every reply for `id` up to its terminal one; replies for other ids are kept in `others`.
    std::vector<nlohmann::json> until(std::uint64_t id, double seconds = 30) {
        std::vector<nlohmann::json> got;
        // The time-out applies to each reply, not to the whole sequence. When it runs out, the
        // replies so far are returned without a terminal one.
        while (auto r = next(seconds)) {
            if ((*r)["id"] != id) {
                // Only set aside: a later until() for that id does not look here.
                others.push_back(*r);
                continue;
            }
            got.push_back(*r);
            const std::string t = (*r)["type"];
            // Any type other than these four ends the request.
            if (t != "progress" && t != "delta" && t != "reasoning" && t != "toolCall") break;
        }
        return got;
    }

    // The exit status, waiting up to the given time; nothing while it still runs.
    std::optional<int> exitStatus(double seconds = 10) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            // WNOHANG gives 0 while the child runs, so the status is polled every 10 ms. It can be
            // collected once; a further call waits out its time and returns nothing.
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                // A death by signal is told as in a shell: SIGKILL (9) gives 137.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(10000);
        }
        return std::nullopt;
    }

    std::string standardError() {
        std::string s;
        pollfd p{err_, POLLIN, 0};
        char chunk[4096];
        // The zero time-out takes only what is already there, without waiting for more. What is
        // read is gone from the pipe, so a second call returns only newer output.
        while (poll(&p, 1, 0) > 0) {
            const auto n = read(err_, chunk, sizeof chunk);
            if (n <= 0) break;
            s.append(chunk, static_cast<std::size_t>(n));
        }
        return s;
    }

    std::vector<nlohmann::json> others;

  private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    bool exited_ = false;
    std::string buffer_;
};

}  // namespace MLXRunnerTest
