// Runs the built zelk-sheet in a child process with its output channels captured in files.
#include "CliHarness.hpp"

namespace zelk_cli {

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
        std::vector<char*> argv;
        std::string exe = ZELK_SHEET_EXE;
        argv.push_back(exe.data());
        std::vector<std::string> copy = args;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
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

}  // namespace zelk_cli
