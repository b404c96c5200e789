#include "DiduzPython/PythonRunner.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <map>
#include <mutex>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <sstream>

#include "DiduzPython/Bridge.hpp"
#include "DiduzPython/FontCache.hpp"
#include "DiduzPython/ProcessTree.hpp"
#include "DiduzPython/PythonAudit.hpp"
#include "DiduzPython/PythonDiscovery.hpp"
#include "DiduzPython/Sandbox.hpp"
#include "DiduzPython/SupportScripts.hpp"
#include "Platform/Process/ProcessRunner.hpp"
#include "Platform/Text/UTF8.hpp"
#include "Platform/UniqueFd.hpp"
#include "Platform/Uuid.hpp"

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
    // mkdir makes the folder or fails when the name is taken: no one else can have made it or hold it.
    for (int attempt = 0; attempt < 8; ++attempt) {
        auto folder = base / (std::string(runFolderPrefix) + Platform::Uuid::random().string());
        if (::mkdir(folder.c_str(), 0700) == 0) {
            ::chmod(folder.c_str(), 0700);  // owner-only whatever the umask
            return folder;
        }
        if (errno != EEXIST) break;
    }
    throw PythonRunError::launchFailed("no run folder could be created.");
}

// The tasks (threads included) that run under this user now: what the kernel's process limit counts
// outside a user namespace of our own.
std::int64_t currentUserTasks() {
    std::int64_t tasks = 0;
    std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
    if (!proc) return 0;
    auto uid = ::getuid();
    while (auto* entry = ::readdir(proc.get())) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
        std::ifstream status(std::string("/proc/") + entry->d_name + "/status");
        std::string line;
        bool ours = false;
        while (std::getline(status, line)) {
            if (line.starts_with("Uid:")) {
                // Real, effective, saved and file-system ids: the limit is charged to the real one.
                std::istringstream ids(line.substr(4));
                long real = -1;
                ids >> real;
                ours = real == static_cast<long>(uid);
                if (!ours) break;
            } else if (ours && line.starts_with("Threads:")) {
                tasks += std::strtoll(line.c_str() + 8, nullptr, 10);
                break;
            }
        }
    }
    return tasks;
}

// The process limit for a run. In the sandbox's own user namespace the kernel counts only the run's tasks;
// outside one it counts every task of the user, so the run's allowance goes on top of those running now
// (never above the hard limit this process has, which the child could not raise to).
std::optional<std::int64_t> processLimit(const PythonRunOptions& options, bool inNamespace) {
    if (!options.maxProcesses) return std::nullopt;
    if (inNamespace) return *options.maxProcesses;
    rlimit current{};
    if (::getrlimit(RLIMIT_NPROC, &current) != 0) return std::nullopt;
    auto limit = currentUserTasks() + *options.maxProcesses;
    if (current.rlim_max != RLIM_INFINITY) limit = std::min<std::int64_t>(limit, static_cast<std::int64_t>(current.rlim_max));
    return limit;
}

std::uint64_t addressSpaceBackstop(std::uint64_t memoryLimit) {
    constexpr std::uint64_t extra = std::uint64_t{4} << 30;
    return memoryLimit > (UINT64_MAX - extra) / 4 ? UINT64_MAX : memoryLimit * 4 + extra;
}

nlohmann::json runConfig(const PythonRunOptions& options, const std::string& scriptName, bool inNamespace) {
    nlohmann::json limits = nlohmann::json::object();
    if (options.cpuSeconds) limits["RLIMIT_CPU"] = *options.cpuSeconds;
    if (options.maxFileBytes) limits["RLIMIT_FSIZE"] = *options.maxFileBytes;
    if (options.maxOpenFiles) limits["RLIMIT_NOFILE"] = *options.maxOpenFiles;
    // The memory limit holds for the resident memory of the whole tree, which the runner watches. The
    // address space of each process is bounded too, far above it, only so that one process cannot take the
    // machine's memory faster than the watch looks.
    if (options.maxMemoryBytes) limits["RLIMIT_AS"] = addressSpaceBackstop(*options.maxMemoryBytes);
    if (auto processes = processLimit(options, inNamespace)) limits["RLIMIT_NPROC"] = *processes;
    nlohmann::json config = {{"scriptName", scriptName},
                             {"workbookName", options.workbookName},
                             {"date1904", options.date1904},
                             {"limits", limits},
                             {"maxCellTextBytes", options.maxCellTextBytes},
                             {"maxBufferedTextBytes", options.maxBufferedTextBytes}};
    if (options.workingDirectory) config["workingDirectory"] = options.workingDirectory->string();
    return config;
}

PythonErrorInfo limitError(std::string type, std::string message) { return {std::move(type), std::move(message), "", {}}; }

std::string wholeMegabytes(std::uint64_t bytes) { return std::to_string(bytes / 1'048'576); }

void judgeStop(const PythonRunOptions& options, const Platform::RunResult& run, PythonRunResult& result) {
    result.timedOut = run.exit.timedOut;
    result.cancelled = run.cancelled;
    if (result.memoryLimitExceeded && options.maxMemoryBytes) {
        result.error = limitError("MemoryLimitExceeded", "The script's processes used more than " +
                                                             wholeMegabytes(*options.maxMemoryBytes) +
                                                             " MB of memory together and were stopped.");
        return;
    }
    if (result.processLimitExceeded) return;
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
    env["MPLBACKEND"] = "Agg";
    // The memory limit bounds address space, and every BLAS and OpenMP thread reserves its own: a pool as
    // wide as a many-core machine would use up the limit before the script ran. The caller's extras win.
    const auto threads = std::to_string(std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, 4));
    for (const char* name : {"OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS"})
        if (!options.extraEnvironment.contains(name)) env[name] = threads;
    return env;
}

namespace {

struct Channel {
    Platform::UniqueFd read, write;
};

Channel makeChannel() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw PythonRunError::launchFailed("the bridge to the script could not be opened.");
    return {Platform::UniqueFd(fds[0]), Platform::UniqueFd(fds[1])};
}

// The output a run keeps: standard output and standard error share one limit. Fed from the child's one
// I/O thread, so it needs no lock.
struct OutputBudget {
    std::size_t limit = 0;
    std::size_t used = 0;
    bool truncated = false;

    // Keeps what fits in the room left into `kept` and answers the part kept; `noticeDue` turns true on
    // the first chunk of the run that does not fit whole.
    std::string_view keep(std::string& kept, std::string_view chunk, bool& noticeDue) {
        const std::size_t room = limit > used ? limit - used : 0;
        noticeDue = false;
        if (chunk.size() > room && !truncated) truncated = noticeDue = true;
        chunk = chunk.substr(0, std::min(room, chunk.size()));
        used += chunk.size();
        kept.append(chunk);
        return chunk;
    }
};

// The largest figure file taken, and the most figure bytes one run keeps.
constexpr std::size_t maxFigureBytes = std::size_t{64} << 20;
constexpr std::size_t maxRunFigureBytes = std::size_t{512} << 20;

// The keeper's watched pipe follows the bridge's two descriptors.
constexpr int lifelineSlot = 2;

// The PNG bytes of a figure the script published, read without following links; absent when the file is
// no plain PNG file of the figure folder.
std::optional<std::string> figureBytes(int folder, const std::string& name) {
    auto bytes = readPlainFile(folder, name, maxFigureBytes);
    if (!bytes || !isPNG(*bytes)) return std::nullopt;
    return bytes;
}

// Answers whether the runner reported the end of the script.
bool takeBridgeState(Bridge& bridge, const std::filesystem::path& folder, PythonRunResult& result) {
    auto state = bridge.take();
    result.writes = std::move(state.writes);
    result.tables = std::move(state.tables);
    result.error = std::move(state.error);
    for (auto& [name, value] : state.limits) result.appliedLimits[name] = value;
    for (auto& w : state.warnings) result.warnings.push_back(std::move(w));
    Platform::UniqueFd figures(::open((folder / "figures").c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    std::size_t total = 0;
    for (auto& f : state.figures) {
        auto bytes = figures ? figureBytes(figures.get(), f.file.filename().string()) : std::nullopt;
        if (bytes && bytes->size() > maxRunFigureBytes - total) bytes.reset();
        if (!bytes) {
            result.warnings.push_back("The figure \u201C" + f.title + "\u201D is not a PNG picture of this run and was left out.");
            continue;
        }
        result.figures.push_back(f.file);
        result.figureTitles.push_back(f.title);
        total += bytes->size();
        result.figureBytes.push_back(std::move(*bytes));
    }
    if (auto message = bridge.stopMessage()) {
        result.bridgeLimitExceeded = true;
        result.error = limitError("BridgeLimitExceeded", *message);
    }
    return state.done;
}

// The sandbox's own processes around the script: its launcher and the init of its namespace (with the
// keeper around them where the confinement helper is installed), or the confinement helper that keeps the
// tree where Landlock alone confines the run.
std::int64_t sandboxProcessesOf(Sandbox::Mode mode) {
    if (mode == Sandbox::Mode::landlock) return 1;
    return Sandbox::confinementHelper() ? 3 : 2;
}

constexpr std::string_view processGroupPrefix = "zelk-python-";

// When a process started, in clock ticks since boot (field 22 of its stat line, the 20th after the name's
// closing parenthesis), which tells it from a later process given the same number; absent when there is no
// such process.
std::optional<unsigned long long> startTimeOf(pid_t pid) {
    // Read at once: the process may end meanwhile, and a stream would answer that with an exception.
    const Platform::UniqueFd fd(::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::nullopt;
    char buffer[1024];
    const auto n = ::read(fd.get(), buffer, sizeof buffer - 1);
    if (n <= 0) return std::nullopt;
    const std::string text(buffer, static_cast<std::size_t>(n));
    const auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    for (int i = 0; i < 19 && fields >> field; ++i) {
    }
    unsigned long long start = 0;
    if (!(fields >> start)) return std::nullopt;
    return start;
}

// A pids control group of one run, made for it and removed with it (once its processes have gone). Its
// name tells its owner, this process, by number and start time: "zelk-python-PID.START.ID".
class ProcessGroup {
  public:
    ProcessGroup(const std::filesystem::path& base, std::int64_t limit) {
        static std::once_flag swept;
        std::call_once(swept, [] { sweepStaleProcessGroups(); });
        const auto self = ::getpid();
        path_ = base / (std::string(processGroupPrefix) + std::to_string(self) + "." +
                        std::to_string(startTimeOf(self).value_or(0)) + "." + Platform::Uuid::random().string());
        std::error_code ec;
        if (!std::filesystem::create_directory(path_, ec))
            throw PythonRunError::launchFailed("the process group of the run could not be made.");
        std::ofstream max(path_ / "pids.max");
        max << limit << "\n";
        max.close();
        if (!max) {
            std::filesystem::remove(path_, ec);
            throw PythonRunError::launchFailed("the process limit of the run could not be set.");
        }
    }
    ~ProcessGroup() {
        for (int i = 0; i < 200 && ::rmdir(path_.c_str()) != 0 && errno == EBUSY; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ProcessGroup(const ProcessGroup&) = delete;
    ProcessGroup& operator=(const ProcessGroup&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// The runs in progress in this process, each with the way to stop it.
struct Runs {
    std::mutex mutex;
    std::map<std::uint64_t, std::function<void()>> stops;
    std::uint64_t next = 0;
    static Runs& shared() {
        static auto* runs = new Runs();  // never destroyed: a run may still end during exit
        return *runs;
    }
};

class RunRegistration {
  public:
    explicit RunRegistration(std::function<void()> stop) {
        auto& runs = Runs::shared();
        std::lock_guard lock(runs.mutex);
        id_ = runs.next++;
        runs.stops.emplace(id_, std::move(stop));
    }
    ~RunRegistration() {
        auto& runs = Runs::shared();
        std::lock_guard lock(runs.mutex);
        runs.stops.erase(id_);
    }
    RunRegistration(const RunRegistration&) = delete;
    RunRegistration& operator=(const RunRegistration&) = delete;

  private:
    std::uint64_t id_ = 0;
};

PythonAuditEntry::Outcome outcomeOf(const PythonRunResult& r) {
    using O = PythonAuditEntry::Outcome;
    if (r.cancelled) return O::cancelled;
    if (r.timedOut) return O::timeout;
    // A run the supervisor stopped at a limit was killed; one that the CPU limit or a signal ended is an error.
    if (r.memoryLimitExceeded || r.bridgeLimitExceeded || r.processLimitExceeded) return O::killed;
    if (r.succeeded()) return O::ok;
    return O::error;
}

// The audit line's words for how a run ended: its stop reason first, then the script's own error, then the
// signal that ended it, else its exit status; nothing for a run that succeeded.
std::string auditDetail(const PythonRunResult& r) {
    if (r.succeeded()) return {};
    if (r.bridgeLimitExceeded) return "channel limit exceeded";
    if (r.processLimitExceeded) return "process limit exceeded";
    if (r.timedOut) return "time limit exceeded";
    if (r.cancelled) return "stopped by the user";
    if (r.memoryLimitExceeded) return "memory limit exceeded";
    // The errors judgeStop makes for a signal are not the script's.
    const bool ownError = r.error && r.error->type != "CPULimitExceeded" && r.error->type != "Signal";
    if (ownError) return "the script raised an exception" + (r.error->line ? " (line " + std::to_string(*r.error->line) + ")" : std::string());
    if (r.terminationSignal && *r.terminationSignal == SIGXCPU) return "CPU limit exceeded";
    if (r.terminationSignal) return "terminated by signal " + std::to_string(*r.terminationSignal);
    return "exit status " + std::to_string(r.exitStatus);
}

// A run ended from outside (its time, the user, its memory or its processes): what it asked to write
// counts as nothing written.
bool stopped(const PythonRunResult& r) {
    return r.timedOut || r.cancelled || r.memoryLimitExceeded || r.processLimitExceeded;
}

void audit(const PythonRunOptions& options, const PythonInterpreter& interpreter, const PythonRunResult* result,
           std::string_view code, const std::string& refusal) {
    if (!options.supportFolder) return;
    auto detail = result ? auditDetail(*result) : refusal;
    PythonAuditLog(*options.supportFolder)
        .record(PythonAuditEntry::make(
            options.workbookName, options.scriptName, codeHash(code), interpreter.path, interpreter.version,
            options.restricted, result ? result->duration : 0, result ? result->exitStatus : -1,
            result ? outcomeOf(*result) : PythonAuditEntry::Outcome::refused, detail,
            result && !stopped(*result) ? static_cast<std::int64_t>(result->writes.size()) : 0,
            // Only the sandbox keeps a script off the network.
            options.allowNetwork || !options.restricted));
}

}  // namespace

std::size_t sweepStaleRunFolders(std::chrono::seconds age) {
    std::error_code ec;
    auto base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    return sweepStaleRunFolders(base, age);
}

std::size_t sweepStaleRunFolders(const std::filesystem::path& base, std::chrono::seconds age) {
    std::size_t removed = 0;
    const auto now = std::chrono::system_clock::now();
    std::error_code ec;
    for (std::filesystem::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with("zelk-python-") && !name.starts_with("zelk-fontlist-")) continue;
        // The entry's own times: a link's, never its target's.
        struct stat st {};
        const bool known = ::lstat(it->path().c_str(), &st) == 0;
        if (known && st.st_uid != ::geteuid()) continue;
        if (known) {
            const auto changed = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
            if (now - changed <= age) continue;
        }
        std::error_code removeError;
        // remove_all takes a link away itself and removes the links inside a folder without following them.
        const auto count = std::filesystem::remove_all(it->path(), removeError);
        if (!removeError && count > 0) ++removed;
    }
    return removed;
}

std::size_t sweepStaleProcessGroups() {
    const auto base = Sandbox::processGroupBase();
    return base ? sweepStaleProcessGroups(*base) : 0;
}

std::size_t sweepStaleProcessGroups(const std::filesystem::path& base) {
    std::size_t removed = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(processGroupPrefix)) continue;
        // PID.START.ID. A run joins its group as it starts, so a group is empty while its run lives only in
        // the moment before: its owner still runs then. The groups of earlier versions (ID alone) name no
        // owner; one that has stayed empty for a minute is past that moment.
        unsigned long long owner = 0, start = 0;
        char dot1 = 0, dot2 = 0;
        std::istringstream fields(name.substr(processGroupPrefix.size()));
        if (!(fields >> owner >> dot1 >> start >> dot2) || dot1 != '.' || dot2 != '.' || owner == 0 ||
            owner > static_cast<unsigned long long>(std::numeric_limits<pid_t>::max())) {
            struct stat st {};
            if (name.size() != processGroupPrefix.size() + 36 || ::stat(it->path().c_str(), &st) != 0 ||
                std::time(nullptr) - st.st_mtime < 60)
                continue;
        } else {
            const auto pid = static_cast<pid_t>(owner);
            if (pid == ::getpid() || startTimeOf(pid) == start) continue;  // its owner still runs
        }
        // The kernel removes only a group without processes (or groups) in it.
        if (::rmdir(it->path().c_str()) == 0) ++removed;
    }
    return removed;
}

bool stopAllRuns(std::chrono::milliseconds bound) {
    auto& runs = Runs::shared();
    {
        std::lock_guard lock(runs.mutex);
        for (auto& [id, stop] : runs.stops) stop();
    }
    const auto until = steady_clock::now() + bound;
    for (;;) {
        {
            std::lock_guard lock(runs.mutex);
            if (runs.stops.empty()) return true;
        }
        if (steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(milliseconds(10));
    }
}

PythonRunResult PythonRunner::run(std::string_view code, const PythonRunOptions& options, std::stop_token cancel,
                                  PythonHost* host, const std::function<void(PythonStream, std::string_view)>& onOutput) {
    if (busy_.exchange(true)) throw PythonRunError::alreadyRunning();
    struct Release {
        std::atomic<bool>& flag;
        ~Release() { flag = false; }
    } release{busy_};

    try {
        if (options.restricted)
            if (auto reason = Sandbox::unavailabilityReason(launcher_)) throw PythonRunError::sandboxUnavailable(*reason);
        if (::access(interpreter_.path.c_str(), X_OK) != 0) throw PythonRunError::interpreterMissing(interpreter_.path);
        // Judged as it is now, not as it was when it was found: a file or folder that another user took
        // over or that every user may change since then is not started.
        for (const auto& program : {interpreter_.path, options.restricted ? Sandbox::startedProgram(interpreter_) : interpreter_.path})
            if (auto problem = PythonDiscovery::ownershipProblem(program)) throw PythonRunError::interpreterUnsafe(*problem);
    } catch (const PythonRunError& e) {
        audit(options, interpreter_, nullptr, code, e.what());
        throw;
    }
    // A restricted run starts no program after the interpreter: a version manager's shim gives way to the
    // interpreter it would start.
    const auto executable = options.restricted ? Sandbox::startedProgram(interpreter_) : interpreter_.path;

    PythonRunResult result;
    result.restricted = options.restricted;
    result.codeHash = codeHash(code);
    if (cancel.stop_requested()) {
        result.cancelled = true;
        return result;
    }

    // A plotting script finds matplotlib's font list ready instead of scanning the fonts on every run.
    if (options.supportFolder && FontCache::wanted(code, interpreter_)) FontCache::build(*options.supportFolder, interpreter_, launcher_);

    const auto mode = options.restricted ? Sandbox::mode(launcher_) : Sandbox::Mode::namespaces;
    const auto sandboxProcesses = options.restricted ? sandboxProcessesOf(mode) : 0;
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
        auto config = runConfig(options, scriptName, options.restricted && mode == Sandbox::Mode::namespaces);
        config["maxMessageBytes"] = options.maxMessageBytes;
        writeNewFile(dir.get(), "config.json", config.dump());
        if (options.supportFolder) FontCache::copyIn(*options.supportFolder, interpreter_, folder / "home");
    } catch (...) {
        result.discard();
        throw;
    }

    // Unbuffered, so that what a script prints reaches the console as it prints it and is kept when the
    // script is stopped; UTF-8 whatever the locale.
    std::vector<std::string> command = {executable, options.includeUserSite ? "-E" : "-I", "-B", "-u", "-X", "utf8",
                                        (folder / "runner.py").string(), (folder / "config.json").string()};
    Platform::ProcessOptions process;
    const auto grace = duration_cast<milliseconds>(duration<double>(std::max(0.0, options.terminationGrace)));
    std::optional<ProcessGroup> group;
    // Where the confinement helper keeps the tree, it watches this process through a pipe (descriptor 5,
    // after the bridge's two) and ends the tree and removes the run folder should this process die first.
    bool watchedByKeeper = false;
    const auto watched = [&] {
        watchedByKeeper = true;
        return std::vector<std::string>{"--watch", std::to_string(3 + lifelineSlot), "--remove", folder.string()};
    };
    if (options.restricted && mode == Sandbox::Mode::landlock) {
        // No namespaces here: the confinement helper confines the script alone and keeps its tree, as for
        // an unrestricted run.
        process.executable = Sandbox::confinementHelper()->string();
        process.arguments = Sandbox::landlockArguments(interpreter_, folder, options, command, grace.count());
        const auto watch = watched();
        process.arguments.insert(process.arguments.begin(), watch.begin(), watch.end());
        if (auto base = Sandbox::processGroupBase(); base && options.maxProcesses) {
            group.emplace(*base, *options.maxProcesses + sandboxProcesses);
            process.arguments.insert(process.arguments.begin(), {"--cgroup", group->path().string()});
        }
        process.workingDirectory = options.workingDirectory.value_or(folder);
    } else if (options.restricted) {
        process.executable = launcher_;
        process.arguments = Sandbox::launchArguments(interpreter_, folder, options, command);
        std::vector<std::string> around;
        if (auto base = Sandbox::processGroupBase(); base && options.maxProcesses) {
            // Root is not bound by the process limit: a pids group holds it, joined before the sandbox starts.
            group.emplace(*base, *options.maxProcesses + sandboxProcesses);
            around = {"--cgroup", group->path().string()};
        }
        if (Sandbox::confinementHelper()) {
            // The keeper outside the sandbox ends it should this process die (the sandbox's own tie to its
            // parent follows the thread that started it), and removes the run folder then. A stop reaches
            // the script from the keeper: the sandbox itself would die of it and kill the script at once.
            around.insert(around.end(), {"--reap", std::to_string(grace.count()), "--launcher"});
            const auto watch = watched();
            around.insert(around.end(), watch.begin(), watch.end());
        }
        if (!around.empty()) {
            around.insert(around.end(), {"--", launcher_});
            around.insert(around.end(), process.arguments.begin(), process.arguments.end());
            process.executable = Sandbox::confinementHelper()->string();
            process.arguments = std::move(around);
        }
    } else if (auto keeper = Sandbox::confinementHelper()) {
        process.executable = keeper->string();
        process.arguments = {"--reap", std::to_string(grace.count())};
        const auto watch = watched();
        process.arguments.insert(process.arguments.end(), watch.begin(), watch.end());
        process.arguments.push_back("--");
        process.arguments.insert(process.arguments.end(), command.begin(), command.end());
        process.workingDirectory = options.workingDirectory.value_or(folder);
    } else {
        process.executable = executable;
        process.arguments.assign(command.begin() + 1, command.end());
        process.workingDirectory = options.workingDirectory.value_or(folder);
    }
    process.environment = runEnvironment(options, folder);
    process.stdinMode = Platform::StdinMode::null;
    process.timeout = duration_cast<milliseconds>(duration<double>(std::max(0.0, options.timeout)));
    // A keeper gives the script its grace after the stop's SIGTERM and then kills the tree itself; the
    // SIGKILL to its group comes later, only should the keeper not have ended by then.
    process.terminationGrace = watchedByKeeper ? grace + seconds(1) : grace;
    // Whatever the script left running stops with it, and output stops being read 2 s after it ended.
    process.killGroupOnExit = true;
    process.drainTimeout = seconds(2);
    const auto outputLimit = static_cast<std::size_t>(std::max<std::int64_t>(0, options.maxOutputBytes));

    // The bridge: the script reads answers on its descriptor 3 and writes requests on its descriptor 4.
    Channel answers, requests, lifeline;
    try {
        answers = makeChannel();
        requests = makeChannel();
        if (watchedByKeeper) lifeline = makeChannel();
    } catch (...) {
        result.discard();
        throw;
    }
    ::fcntl(answers.write.get(), F_SETFL, O_NONBLOCK);
    process.passedDescriptors = {answers.read.get(), requests.write.get()};
    // The writing end stays here, close-on-exec, until the run has ended: only this process's end closes it.
    if (watchedByKeeper) process.passedDescriptors.push_back(lifeline.read.get());
    Bridge bridge(host, folder / "figures", options);

    Platform::RunResult run;
    Platform::Subprocess::Handlers handlers;
    OutputBudget budget{outputLimit};
    // The notice of dropped output goes to the callback once per run, on standard error; it is not kept.
    const std::string notice = "\n[output truncated: more than " + std::to_string(outputLimit) + " bytes]\n";
    const auto collect = [&](PythonStream stream, std::string& into, std::string_view c) {
        bool noticeDue = false;
        auto kept = budget.keep(into, c, noticeDue);
        if (!onOutput) return;
        if (!kept.empty()) onOutput(stream, kept);
        if (noticeDue) onOutput(PythonStream::stderr_, notice);
    };
    handlers.onStdout = [&](std::string_view c) { collect(PythonStream::stdout_, run.out, c); };
    handlers.onStderr = [&](std::string_view c) { collect(PythonStream::stderr_, run.err, c); };
    auto started = steady_clock::now();
    std::optional<Platform::Subprocess> child;
    try {
        child.emplace(process, std::move(handlers));
    } catch (const Platform::ProcessError& e) {
        result.discard();
        throw PythonRunError::launchFailed(e.message());
    }
    answers.read.reset();
    requests.write.reset();
    lifeline.read.reset();

    // A stop at a limit kills the whole tree at once. A keeper notices its program's end and exits; a
    // script (or sandbox) started directly is killed itself too.
    const auto killTree = [&] {
        ProcessTree::endBelow(child->pid());
        if (!watchedByKeeper) child->sendSignal(SIGKILL);
    };
    std::atomic<bool> cancelled{false};
    bridge.onStop([&](const std::string&) { killTree(); });
    const RunRegistration registration([&] {
        cancelled = true;
        child->stop(process.terminationGrace);
    });
    // The watch of the tree: its resident memory and, in restricted mode, its processes.
    std::atomic<bool> memoryExceeded{false}, tooManyProcesses{false};
    std::atomic<std::int64_t> processCount{0};
    std::stop_source watchStop;
    std::mutex watchMutex;
    std::condition_variable_any watchWake;
    std::jthread watch([&, stopping = watchStop.get_token()] {
        const pid_t root = child->pid();
        const auto memoryLimit = options.maxMemoryBytes ? static_cast<std::int64_t>(*options.maxMemoryBytes) : 0;
        const auto processLimit = options.restricted && options.maxProcesses ? *options.maxProcesses : 0;
        while (!stopping.stop_requested()) {
            auto tree = ProcessTree::descendants(root);
            tree.push_back(root);
            const bool overMemory = memoryLimit > 0 && ProcessTree::residentBytes(tree) > memoryLimit;
            // The sandbox's own processes (its launcher and init, the run's keeper) are not the script's.
            const auto scriptProcesses = static_cast<std::int64_t>(tree.size()) - sandboxProcesses;
            const bool overProcesses = processLimit > 0 && scriptProcesses > processLimit;
            if (overMemory || overProcesses) {
                (overMemory ? memoryExceeded : tooManyProcesses) = true;
                processCount = scriptProcesses;
                killTree();
                return;
            }
            std::unique_lock lock(watchMutex);
            watchWake.wait_for(lock, stopping, milliseconds(50), [] { return false; });
        }
    });
    std::promise<void> served;
    auto servedFuture = served.get_future();
    std::thread server([&, in = requests.read.release(), out = answers.write.release()] {
        bridge.serve(in, out);
        served.set_value();
    });
    {
        // A cancel that came while the run folder was prepared takes effect here, as the callback runs at once.
        std::stop_callback onCancel(cancel, [&] {
            cancelled = true;
            child->stop(process.terminationGrace);
        });
        run.exit = child->wait();
    }
    watchStop.request_stop();
    watch.join();
    // A process that escaped the run and keeps the request channel open does not keep the bridge going.
    if (servedFuture.wait_for(seconds(2)) != std::future_status::ready) bridge.finish();
    server.join();
    run.cancelled = cancelled && run.exit.stopped;

    result.duration = duration<double>(steady_clock::now() - started).count();
    result.stdoutText = Platform::UTF8::decodeLossy(run.out);
    result.stderrText = Platform::UTF8::decodeLossy(run.err);
    result.outputTruncated = budget.truncated;
    const bool reportedItsEnd = takeBridgeState(bridge, folder, result);
    // The sandbox ends with 128 + N when the script was killed by signal N: a script that never reported
    // its end and left that status was killed, and is reported as such.
    if (options.restricted && mode == Sandbox::Mode::namespaces && !run.exit.signal && !reportedItsEnd &&
        run.exit.exitCode > 128 && run.exit.exitCode <= 128 + 64)
        run.exit.signal = run.exit.exitCode - 128;
    result.exitStatus = run.exit.signal ? 128 + *run.exit.signal : run.exit.exitCode;
    result.terminationSignal = run.exit.signal;
    result.memoryLimitExceeded = memoryExceeded;
    if (tooManyProcesses) {
        result.processLimitExceeded = true;
        result.error = limitError("ProcessLimitExceeded", "The script had " + std::to_string(processCount.load()) +
                                                              " processes running; the limit in restricted mode is " +
                                                              std::to_string(options.maxProcesses.value_or(0)) + ". It was stopped.");
    }
    // The line comes from the script's side: one outside the script's text names nothing in it.
    if (result.error && result.error->line &&
        (*result.error->line < 1 || *result.error->line > static_cast<std::int64_t>(std::count(code.begin(), code.end(), '\n') + 1)))
        result.error->line.reset();
    // A stopped run keeps the writes it asked for: callers apply writes only of a run that succeeded, and
    // the studio lists what a stopped run would have written, each marked as not applied.
    if ((run.exit.timedOut || run.cancelled || memoryExceeded || tooManyProcesses) &&
        !result.bridgeLimitExceeded)
        result.error.reset();
    judgeStop(options, run, result);
    audit(options, interpreter_, &result, code, "");
    return result;
}

}  // namespace DiduzPython
