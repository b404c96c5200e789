#include "DiduzPython/PythonRunner.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "DiduzPython/SupportScripts.hpp"
#include "Platform/Process/ProcessRunner.hpp"
#include "Platform/Text/UTF8.hpp"
#include "Platform/UniqueFd.hpp"

namespace DiduzPython {

namespace {

using namespace std::chrono;

// Creates `name` in the folder as a new file (never through a link, never over an existing file), 0600.
void writeNewFile(int folder, const std::string& name, std::string_view bytes) {
    int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw PythonRunError::launchFailed("the run folder could not be prepared (" + name + ").");
    Platform::UniqueFd owner(fd);
    while (!bytes.empty()) {
        auto n = ::write(fd, bytes.data(), bytes.size());
        if (n <= 0) throw PythonRunError::launchFailed("the run folder could not be prepared (" + name + ").");
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// A script name is a plain file name: anything else would place the script outside its folder.
std::string safeScriptName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return "script.py";
    return name;
}

std::filesystem::path makeRunFolder() {
    std::error_code ec;
    auto base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string pattern = (base / "zelk-python-run-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw PythonRunError::launchFailed("no run folder could be created.");
    return pattern;  // mkdtemp makes it 0700
}

nlohmann::json runConfig(const PythonRunOptions& options, const std::string& scriptName, bool inNamespace) {
    nlohmann::json limits = nlohmann::json::object();
    if (options.cpuSeconds) limits["RLIMIT_CPU"] = *options.cpuSeconds;
    if (options.maxFileBytes) limits["RLIMIT_FSIZE"] = *options.maxFileBytes;
    if (options.maxOpenFiles) limits["RLIMIT_NOFILE"] = *options.maxOpenFiles;
    if (options.maxMemoryBytes) limits["RLIMIT_AS"] = *options.maxMemoryBytes;
    // In the sandbox's own user namespace the process limit counts only the run's tasks; outside one it
    // would count every task of the user, so unrestricted runs do not get it.
    if (options.restricted && inNamespace && options.maxProcesses) limits["RLIMIT_NPROC"] = *options.maxProcesses;
    nlohmann::json config = {{"scriptName", scriptName},
                             {"workbookName", options.workbookName},
                             {"limits", limits},
                             {"maxCellTextBytes", options.maxCellTextBytes},
                             {"maxBufferedTextBytes", options.maxBufferedTextBytes}};
    if (options.workingDirectory) config["workingDirectory"] = options.workingDirectory->string();
    return config;
}

PythonErrorInfo limitError(std::string type, std::string message) { return {std::move(type), std::move(message), "", {}}; }

// Reads result.json the wrapper wrote; a missing or unreadable file leaves the result as it is.
void readWrapperResult(const std::filesystem::path& runFolder, PythonRunResult& result) {
    int fd = ::open((runFolder / "result.json").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    Platform::UniqueFd owner(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    if (::read(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return;
    try {
        auto j = nlohmann::json::parse(bytes);
        if (auto it = j.find("writes"); it != j.end() && it->is_array())
            for (auto& w : *it) result.writes.push_back(writeFromJson(w));
        if (auto it = j.find("appliedLimits"); it != j.end() && it->is_object())
            for (auto& [name, value] : it->items())
                if (value.is_number_integer()) result.appliedLimits[name] = value.get<std::int64_t>();
        if (auto it = j.find("error"); it != j.end() && it->is_object()) {
            PythonErrorInfo e;
            e.type = it->value("type", "Exception");
            e.message = it->value("message", "");
            e.traceback = it->value("traceback", "");
            if (auto line = it->find("line"); line != it->end() && line->is_number_integer()) e.line = line->get<std::int64_t>();
            result.error = std::move(e);
        }
    } catch (const std::exception& e) {
        result.writes.clear();
        result.error = limitError("MalformedResult", std::string("The script's results could not be read: ") + e.what());
    }
}

void judgeStop(const PythonRunOptions& options, const Platform::RunResult& run, PythonRunResult& result) {
    result.timedOut = run.exit.timedOut;
    result.cancelled = run.cancelled;
    if (result.error && result.error->type == "MemoryError" && options.maxMemoryBytes) result.memoryLimitExceeded = true;
    if (run.exit.signal == SIGXCPU) result.cpuLimitExceeded = true;
    if (result.error || result.timedOut || result.cancelled || !run.exit.signal) return;
    int n = *run.exit.signal;
    auto cpu = std::to_string(options.cpuSeconds.value_or(0));
    bool cpuKill = n == SIGKILL && options.cpuSeconds && result.duration >= static_cast<double>(*options.cpuSeconds);
    if (n == SIGXCPU || cpuKill)
        result.error = limitError("CPULimitExceeded", "The script used more than " + cpu + " s of CPU time and was stopped.");
    else
        result.error = limitError("Signal", "Python was terminated by signal " + std::to_string(n) + ".");
}

}  // namespace

std::map<std::string, std::string> runEnvironment(const PythonRunOptions& options,
                                                  const std::filesystem::path& runFolder) {
    std::map<std::string, std::string> env;
    for (auto& name : options.environmentAllowList)
        if (const char* value = std::getenv(name.c_str())) env[name] = value;
    for (auto& [name, value] : options.extraEnvironment) env[name] = value;
    std::erase_if(env, [](auto& entry) { return entry.first.starts_with("LD_") || entry.first.empty(); });
    env["PATH"] = "/usr/bin:/bin";
    if (!env.contains("LANG")) env["LANG"] = "C.UTF-8";
    env["PYTHONDONTWRITEBYTECODE"] = "1";
    env["PYTHONIOENCODING"] = "utf-8";
    env["HOME"] = (runFolder / "home").string();
    env["TMPDIR"] = (runFolder / "tmp").string();
    env["MPLCONFIGDIR"] = (runFolder / "home").string();
    return env;
}

PythonRunResult PythonRunner::run(std::string_view code, const PythonRunOptions& options, std::stop_token cancel) {
    if (busy_.exchange(true)) throw PythonRunError::alreadyRunning();
    struct Release {
        std::atomic<bool>& flag;
        ~Release() { flag = false; }
    } release{busy_};

    if (options.restricted)
        if (auto reason = Sandbox::unavailabilityReason(launcher_)) throw PythonRunError::sandboxUnavailable(*reason);
    const auto& executable = interpreter_.path;
    if (::access(executable.c_str(), X_OK) != 0) throw PythonRunError::interpreterMissing(executable);

    PythonRunResult result;
    result.restricted = options.restricted;
    result.codeHash = codeHash(code);
    if (cancel.stop_requested()) {
        result.cancelled = true;
        return result;
    }

    auto folder = makeRunFolder();
    result.runDirectory = folder;
    auto scriptName = safeScriptName(options.scriptName);
    try {
        Platform::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        for (const char* sub : {"script", "home", "tmp", "figures"})
            if (::mkdirat(dir.get(), sub, 0700) != 0) throw PythonRunError::launchFailed("the run folder could not be prepared.");
        Platform::UniqueFd scriptDir(::openat(dir.get(), "script", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        writeNewFile(scriptDir.get(), scriptName, code);
        writeNewFile(dir.get(), "runner.py", SupportScripts::runner);
        writeNewFile(dir.get(), "config.json", runConfig(options, scriptName, options.restricted).dump());
    } catch (...) {
        result.discard();
        throw;
    }

    std::vector<std::string> command = {executable, options.includeUserSite ? "-E" : "-I", "-B",
                                        (folder / "runner.py").string(), (folder / "config.json").string()};
    Platform::ProcessOptions process;
    if (options.restricted) {
        process.executable = launcher_;
        process.arguments = Sandbox::launchArguments(interpreter_, folder, options, command);
        if (options.allowNetwork)
            result.warnings.push_back("The network is not available to restricted scripts on this system; the script ran without it.");
    } else {
        process.executable = executable;
        process.arguments.assign(command.begin() + 1, command.end());
        process.workingDirectory = options.workingDirectory.value_or(folder);
    }
    process.environment = runEnvironment(options, folder);
    process.stdinMode = Platform::StdinMode::null;
    process.timeout = duration_cast<milliseconds>(duration<double>(std::max(0.0, options.timeout)));
    process.terminationGrace = duration_cast<milliseconds>(duration<double>(std::max(0.0, options.terminationGrace)));
    // Whatever the script left running stops with it, and output stops being read 2 s after it ended.
    process.killGroupOnExit = true;
    process.drainTimeout = seconds(2);
    Platform::OutputLimits limits;
    limits.maxStdoutBytes = limits.maxStderrBytes = static_cast<std::size_t>(std::max<std::int64_t>(0, options.maxOutputBytes));

    auto started = steady_clock::now();
    Platform::RunResult run;
    try {
        run = Platform::runProcess(process, {}, limits, cancel);
    } catch (const Platform::ProcessError& e) {
        result.discard();
        throw PythonRunError::launchFailed(e.message());
    }
    result.duration = duration<double>(steady_clock::now() - started).count();
    result.exitStatus = run.exit.signal ? 128 + *run.exit.signal : run.exit.exitCode;
    result.terminationSignal = run.exit.signal;
    result.stdoutText = Platform::UTF8::decodeLossy(run.out);
    result.stderrText = Platform::UTF8::decodeLossy(run.err);
    result.outputTruncated = run.outTruncated || run.errTruncated;
    if (!run.exit.timedOut && !run.cancelled) readWrapperResult(folder, result);
    judgeStop(options, run, result);
    return result;
}

}  // namespace DiduzPython
