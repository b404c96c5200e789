/*
 * Runs the user's systemctl and folds each outcome into a Result. run takes the program from
 * program() and the time limit from one atomic that setTimeout writes, so a new limit applies to
 * later calls from any thread. An exception while running also becomes a Result, so callers need
 * only look at ok() and describe().
 */
#include "FeatureAutomation/Schedule/Systemctl.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "Platform/Process/ProcessRunner.hpp"

namespace FeatureAutomation::Systemctl {

namespace {

std::string trimmed(std::string s) {
    const auto notSpace = [](char c) { return c != ' ' && c != '\n' && c != '\r' && c != '\t'; };
    while (!s.empty() && !notSpace(s.back())) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && !notSpace(s[i])) ++i;
    return s.substr(i);
}

std::atomic<std::int64_t> limitMillis{defaultTimeout.count()};

}  // namespace

void setTimeout(std::chrono::milliseconds limit) {
    limitMillis = limit.count();
}

std::string Result::describe() const {
    // Tested first, since a call that was cut off may have left partial output. The limit is shown
    // in whole seconds, at least 1: 10000 ms reads as 10 s, 200 ms as 1 s.
    if (timedOut) return "no answer within " + std::to_string(std::max<std::int64_t>(1, limitMillis / 1000)) + " s";
    if (!output.empty()) return output;
    return "status " + std::to_string(status);
}

std::string program() {
    if (const char* p = std::getenv("ZELK_SYSTEMCTL"); p && *p) return p;
    for (const char* candidate : {"/usr/bin/systemctl", "/bin/systemctl"})
        if (::access(candidate, X_OK) == 0) return candidate;
    // With no executable candidate a path is still returned, so the failure shows up when run
    // tries to start it.
    return "/usr/bin/systemctl";
}

bool available() {
    if (const char* p = std::getenv("ZELK_SYSTEMCTL"); p && *p) return ::access(p, X_OK) == 0;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || *runtime != '/') return false;
    std::error_code ec;
    // The error_code overload makes a failed lookup count as false instead of throwing.
    return ::access(program().c_str(), X_OK) == 0 && std::filesystem::exists(std::filesystem::path(runtime) / "systemd/private", ec);
}

Result run(const std::vector<std::string>& arguments) {
    const std::chrono::milliseconds timeout(limitMillis.load());
    Platform::ProcessOptions o;
    o.executable = program();
    o.arguments = {"--user", "--no-pager", "--no-ask-password"};
    o.arguments.insert(o.arguments.end(), arguments.begin(), arguments.end());
    o.inheritEnvironment = true;
    o.stdinMode = Platform::StdinMode::null;
    o.stderrMode = Platform::StderrMode::toStdout;
    o.timeout = timeout;
    o.terminationGrace = std::chrono::milliseconds(200);
    Result r;
    try {
        Platform::OutputLimits limits;
        limits.maxStdoutBytes = 64 << 10;
        const Platform::RunResult run = Platform::runProcess(o, {}, limits);
        r.status = run.exit.status();
        r.timedOut = run.exit.timedOut;
        r.output = trimmed(run.out);
    } catch (const std::exception& e) {
        // The status of -1 makes ok() false, and describe() then gives the exception's text.
        r.status = -1;
        r.output = e.what();
    }
    return r;
}

}  // namespace FeatureAutomation::Systemctl
