// Runs the built zelk-sheet in a child process with its output channels captured in files.
#include "CliHarness.hpp"

#include <pty.h>
#include <termios.h>

#include <cerrno>

namespace zelk_cli {

namespace {
// In the child: becomes the built tool with these arguments, or ends with 127.
[[noreturn]] void execTool(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string exe = ZELK_SHEET_EXE;
    argv.push_back(exe.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
}
}  // namespace

Outcome run(const std::vector<std::string>& args, const std::function<void(pid_t)>& whileRunning) {
    char outPath[] = "/tmp/zelk-cli-out-XXXXXX";
    char errPath[] = "/tmp/zelk-cli-err-XXXXXX";
    int outFd = mkstemp(outPath);
    int errFd = mkstemp(errPath);
    Outcome result;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(outFd, 1);
        dup2(errFd, 2);
        execTool(args);
    }
    if (whileRunning) whileRunning(pid);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    close(outFd);
    close(errFd);
    result.out = slurp(outPath);
    result.err = slurp(errPath);
    unlink(outPath);
    unlink(errPath);
    return result;
}

std::optional<Outcome> runOnTerminal(const std::vector<std::string>& args) {
    char errPath[] = "/tmp/zelk-cli-err-XXXXXX";
    const int errFd = mkstemp(errPath);
    struct termios raw {};
    cfmakeraw(&raw);
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, &raw, nullptr);
    if (pid < 0) {
        close(errFd);
        unlink(errPath);
        return std::nullopt;
    }
    if (pid == 0) {
        dup2(errFd, 2);
        execTool(args);
    }
    Outcome result;
    // The terminal's other end answers EIO once the tool has ended and everything it wrote has been read.
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(terminal, buffer, sizeof buffer);
        if (n > 0) {
            result.out.append(buffer, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    close(terminal);
    close(errFd);
    result.err = slurp(errPath);
    unlink(errPath);
    return result;
}

}  // namespace zelk_cli
