#include "DiduzPython/Sandbox.hpp"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include <map>
#include <mutex>

#include "Platform/Process/ProcessRunner.hpp"

namespace DiduzPython::Sandbox {

namespace {

// Namespaces, session and capabilities every confined run gets.
const std::vector<std::string> isolation = {"--unshare-all", "--unshare-user", "--die-with-parent", "--new-session",
                                            "--cap-drop",    "ALL"};

// Debian's alternatives name the BLAS and LAPACK libraries numpy loads, and its matplotlib keeps its
// settings in /etc: without them neither starts.
constexpr const char* systemFiles[] = {"/etc/ld.so.cache", "/etc/localtime", "/etc/ssl/certs", "/etc/alternatives",
                                       "/etc/fonts", "/etc/matplotlibrc"};
// What names and certificates are looked up with, for a run that allows the network.
constexpr const char* networkFiles[] = {"/etc/hosts",    "/etc/resolv.conf", "/etc/nsswitch.conf", "/etc/host.conf",
                                        "/etc/gai.conf", "/etc/services",    "/etc/protocols",     "/etc/ssl"};

// Debian's merged /usr: the top-level program and library folders are links into /usr.
void addSystemFolders(std::vector<std::string>& args) {
    args.insert(args.end(), {"--ro-bind", "/usr", "/usr", "--symlink", "usr/lib", "/lib", "--symlink", "usr/lib64",
                             "/lib64", "--symlink", "usr/bin", "/bin", "--symlink", "usr/sbin", "/sbin"});
    for (const char* file : systemFiles)
        if (::access(file, R_OK) == 0) args.insert(args.end(), {"--ro-bind", file, file});
    args.insert(args.end(), {"--proc", "/proc", "--dev", "/dev", "--tmpfs", "/tmp"});
}

bool underUsr(const std::filesystem::path& p) {
    auto text = p.lexically_normal().string();
    return text == "/usr" || text.starts_with("/usr/");
}

// The folders of the interpreter's installation outside /usr (a virtual environment, pyenv, conda) and the
// run's further readable paths: what the sandbox binds read-only, and Landlock opens for reading.
std::vector<std::filesystem::path> readableTrees(const PythonInterpreter& interpreter, const PythonRunOptions& options) {
    std::vector<std::filesystem::path> out;
    const auto add = [&](const std::filesystem::path& p) {
        std::error_code ec;
        if (p.empty() || !p.is_absolute() || underUsr(p) || !std::filesystem::exists(p, ec)) return;
        out.push_back(p);
    };
    add(interpreter.prefix);
    add(interpreter.basePrefix);
    add(std::filesystem::path(interpreter.executable).parent_path());
    add(std::filesystem::path(interpreter.path).parent_path());
    for (auto& site : interpreter.sitePackages) add(site);
    // A virtual environment is recognised by the pyvenv.cfg beside its bin folder: without the environment
    // itself in sight, its interpreter would run as the base one, without the environment's packages.
    auto venvRoot = std::filesystem::path(interpreter.path).parent_path().parent_path();
    std::error_code ec;
    if (!venvRoot.empty() && std::filesystem::is_regular_file(venvRoot / "pyvenv.cfg", ec)) add(venvRoot);
    for (auto& p : options.readablePaths) add(p);
    return out;
}

int landlockVersion() {
    const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return abi < 0 ? 0 : static_cast<int>(abi);
}

// Why the confinement helper cannot confine a run alone here, or absent when it can: it confines a run of
// /usr/bin/true once.
std::optional<std::string> landlockProblem() {
    const auto helper = confinementHelper();
    if (!helper) return "the confinement helper zelk-python-confine is missing";
    if (landlockVersion() < 1) return "the kernel offers no Landlock";
    Platform::ProcessOptions probe;
    probe.executable = helper->string();
    probe.arguments = {"--alone", "--read", "/usr", "--exec", "/usr/bin", "--exec", "/usr/lib", "--", "/usr/bin/true"};
    probe.environment = {{"PATH", "/usr/bin:/bin"}};
    probe.stdinMode = Platform::StdinMode::null;
    probe.workingDirectory = "/";
    probe.timeout = std::chrono::seconds(10);
    try {
        auto run = Platform::runProcess(probe);
        if (run.exit.status() == 0) return std::nullopt;
        auto detail = run.err.substr(0, run.err.find('\n'));
        return "the confinement helper could not confine a test run" + (detail.empty() ? std::string() : ": " + detail);
    } catch (const Platform::ProcessError& e) {
        return std::string("the confinement helper could not be started: ") + e.message();
    }
}

struct Answer {
    std::optional<std::string> reason;
    Mode mode = Mode::namespaces;
};

const Answer& answerFor(const std::string& launcher) {
    static std::mutex mutex;
    static std::map<std::string, Answer> answers;
    std::lock_guard lock(mutex);
    if (auto it = answers.find(launcher); it != answers.end()) return it->second;

    Answer answer;
    std::optional<std::string> namespaceProblem;
    if (::geteuid() == 0 && (!processGroupBase() || !confinementHelper())) {
        // The kernel exempts root from the process limit whatever the namespaces: without a pids control
        // group to hold it, a restricted run could start processes without end.
        answer.reason = "Zelk Vedur runs as root, and the process limit of restricted runs does not bind root without a pids "
                        "control group, which this system does not offer. Run Zelk Vedur as a normal user, or run the "
                        "script unrestricted.";
        return answers.emplace(launcher, answer).first->second;
    }
    if (::access(launcher.c_str(), X_OK) != 0) {
        namespaceProblem = "the sandbox program " + launcher + " is missing";
    } else {
        Platform::ProcessOptions probe;
        probe.executable = launcher;
        probe.arguments = isolation;
        addSystemFolders(probe.arguments);
        if (const auto helper = confinementHelper()) {
            // As a run starts: the helper makes the writable mounts non-executable (which may need a user
            // namespace nested in the sandbox's), then confines the program.
            probe.arguments.insert(probe.arguments.end(),
                                   {"--ro-bind", helper->string(), helper->string(), "--cap-add", "CAP_SYS_ADMIN", "--cap-add",
                                    "CAP_SETPCAP", "--", helper->string(), "--noexec", "/tmp", "--noexec", "/", "--read",
                                    "/usr", "--exec", "/usr/bin", "--exec", "/usr/lib"});
        }
        probe.arguments.insert(probe.arguments.end(), {"--", "/usr/bin/true"});
        probe.environment = {{"PATH", "/usr/bin:/bin"}};
        probe.stdinMode = Platform::StdinMode::null;
        probe.timeout = std::chrono::seconds(10);
        try {
            auto run = Platform::runProcess(probe);
            if (run.exit.status() != 0) {
                auto detail = run.err.substr(0, run.err.find('\n'));
                namespaceProblem = "the sandbox cannot create its namespaces on this system" +
                                   (detail.empty() ? std::string() : " (" + detail + ")");
            }
        } catch (const Platform::ProcessError& e) {
            namespaceProblem = std::string("the sandbox program could not be started (") + e.message() + ")";
        }
    }
    if (namespaceProblem) {
        // Without namespaces, Landlock through the confinement helper holds the same path rules.
        if (auto problem = landlockProblem())
            answer.reason = *namespaceProblem + ", and Landlock cannot confine the script instead: " + *problem + ".";
        else
            answer.mode = Mode::landlock;
    }
    return answers.emplace(launcher, answer).first->second;
}

}  // namespace

std::optional<std::string> unavailabilityReason(const std::string& launcher) { return answerFor(launcher).reason; }

Mode mode(const std::string& launcher) { return answerFor(launcher).mode; }

std::optional<std::filesystem::path> processGroupBase() {
    if (::geteuid() != 0) return std::nullopt;
    static const std::optional<std::filesystem::path> found = []() -> std::optional<std::filesystem::path> {
        auto has = [](const char* file, std::string_view word) {
            std::ifstream in(file);
            std::string token;
            while (in >> token)
                if (token == word) return true;
            return false;
        };
        // The unified hierarchy, where the pids controller is given to the groups below the root; else the
        // pids hierarchy of its own.
        if (has("/sys/fs/cgroup/cgroup.subtree_control", "pids") && ::access("/sys/fs/cgroup", W_OK) == 0)
            return std::filesystem::path("/sys/fs/cgroup");
        if (::access("/sys/fs/cgroup/pids/cgroup.procs", W_OK) == 0) return std::filesystem::path("/sys/fs/cgroup/pids");
        return std::nullopt;
    }();
    return found;
}

std::optional<std::filesystem::path> confinementHelper() {
    static const std::optional<std::filesystem::path> found = []() -> std::optional<std::filesystem::path> {
        std::error_code ec;
        const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
        std::vector<std::filesystem::path> candidates;
        // Beside the program, from bin/ in libexec/zelk-vedur/, and from a program of libexec/zelk-sheet/
        // (zelk-sheet's own programs) in its sibling libexec/zelk-vedur/. Only places inside the program's
        // own installation: a fixed path elsewhere (such as the tree it was built in) could hold a program
        // that someone else planted there.
        if (!ec)
            candidates = {self.parent_path() / "zelk-python-confine",
                          self.parent_path().parent_path() / "libexec" / "zelk-vedur" / "zelk-python-confine",
                          self.parent_path().parent_path() / "zelk-vedur" / "zelk-python-confine"};
        for (auto& c : candidates)
            if (std::filesystem::is_regular_file(c, ec) && ::access(c.c_str(), X_OK) == 0) return c;
        return std::nullopt;
    }();
    return found;
}

namespace {

// Whether the file is an ELF program (not a script run by a shell).
bool isProgramFile(const std::filesystem::path& file) {
    char magic[4] = {};
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    auto n = ::read(fd, magic, sizeof magic);
    ::close(fd);
    return n == 4 && std::memcmp(magic, "\x7f" "ELF", 4) == 0;
}

// The loaders the kernel opens for a program (its ELF interpreter): they get the right to be started, which
// the kernel asks of them too, and the helper's filter keeps the script from starting them by name.
void addLoaders(std::vector<std::string>& args) {
    std::error_code ec;
    for (const char* loader : {"/lib64/ld-linux-x86-64.so.2", "/lib/ld-linux-aarch64.so.1"})
        if (auto real = std::filesystem::canonical(loader, ec); !ec) args.insert(args.end(), {"--exec", real.string()});
}

// The helper's rules: what the sandbox shows may be read, the run's own places written (mounted so that
// nothing on them runs as a program), and only the interpreter (with its loader) started.
std::vector<std::string> confinedCommand(const std::filesystem::path& helper, const PythonInterpreter& interpreter,
                                         const std::filesystem::path& runFolder, const PythonRunOptions& options,
                                         const std::vector<std::string>& readable, const std::vector<std::string>& command) {
    std::vector<std::string> out = {helper.string()};
    for (const char* p : {"/usr", "/etc", "/proc", "/dev"}) out.insert(out.end(), {"--read", p});
    for (auto& p : readable) out.insert(out.end(), {"--read", p});
    for (auto& p : options.writablePaths)
        if (p.is_absolute()) out.insert(out.end(), {"--write", p.string()});
    out.insert(out.end(), {"--write", runFolder.string(), "--write", "/tmp", "--write", "/dev"});
    // Every mount the sandbox made writable: the binds, /tmp, /dev (with /dev/shm) and the sandbox's root.
    for (auto& p : options.writablePaths)
        if (p.is_absolute()) out.insert(out.end(), {"--noexec", p.string()});
    out.insert(out.end(), {"--noexec", runFolder.string(), "--noexec", "/tmp", "--noexec", "/dev", "--noexec", "/"});
    std::error_code ec;
    for (auto& p : {std::filesystem::path(command.front()), std::filesystem::path(interpreter.executable)})
        if (!p.empty()) out.insert(out.end(), {"--exec", std::filesystem::canonical(p, ec).string()});
    // An interpreter that is a script (a shim of a version manager) needs its shell and what it starts:
    // then the system's programs may be started, and reading and writing stay limited.
    if (!isProgramFile(std::filesystem::canonical(command.front(), ec))) {
        for (const char* p : {"/usr/bin", "/usr/sbin", "/usr/lib", "/usr/libexec"}) out.insert(out.end(), {"--exec", p});
        for (auto& p : readable) out.insert(out.end(), {"--exec", p});
        out.push_back("--chain");
    }
    addLoaders(out);
    if (!options.allowNetwork) out.push_back("--no-tcp");
    out.push_back("--");
    out.insert(out.end(), command.begin(), command.end());
    return out;
}

}  // namespace

std::string startedProgram(const PythonInterpreter& interpreter) {
    std::error_code ec;
    if (isProgramFile(std::filesystem::canonical(interpreter.path, ec)) || interpreter.executable.empty()) return interpreter.path;
    if (isProgramFile(std::filesystem::canonical(interpreter.executable, ec))) return interpreter.executable;
    return interpreter.path;
}

std::vector<std::string> launchArguments(const PythonInterpreter& interpreter, const std::filesystem::path& runFolder,
                                         const PythonRunOptions& options, const std::vector<std::string>& command) {
    std::vector<std::string> args = isolation;
    addSystemFolders(args);
    if (options.allowNetwork) {
        // The host's network, and what names and certificates are looked up with.
        args.push_back("--share-net");
        for (const char* file : networkFiles)
            if (::access(file, R_OK) == 0) args.insert(args.end(), {"--ro-bind", file, file});
    }
    for (auto& p : readableTrees(interpreter, options)) args.insert(args.end(), {"--ro-bind", p.string(), p.string()});
    for (auto& p : options.writablePaths)
        if (p.is_absolute()) args.insert(args.end(), {"--bind-try", p.string(), p.string()});
    args.insert(args.end(), {"--bind", runFolder.string(), runFolder.string(), "--chdir",
                             options.workingDirectory ? options.workingDirectory->string() : runFolder.string()});
    args.push_back("--");
    if (auto helper = confinementHelper()) {
        // What the binds above made readable outside /usr and /etc is readable for the helper's rules too.
        std::vector<std::string> readable;
        for (std::size_t i = 0; i + 2 < args.size(); ++i)
            if (args[i] == "--ro-bind" && !underUsr(args[i + 2]) && !args[i + 2].starts_with("/etc")) readable.push_back(args[i + 2]);
        args.insert(args.end() - 1, {"--ro-bind", helper->string(), helper->string()});
        // For the helper to mount the writable places non-executable where the sandbox's user namespace owns
        // its mounts (a run as root); it drops them, and every other capability, before the run starts.
        args.insert(args.end() - 1, {"--cap-add", "CAP_SYS_ADMIN", "--cap-add", "CAP_SETPCAP"});
        auto confined = confinedCommand(*helper, interpreter, runFolder, options, readable, command);
        args.insert(args.end(), confined.begin(), confined.end());
        return args;
    }
    args.insert(args.end(), command.begin(), command.end());
    return args;
}

std::vector<std::string> landlockArguments(const PythonInterpreter& interpreter, const std::filesystem::path& runFolder,
                                           const PythonRunOptions& options, const std::vector<std::string>& command,
                                           long reapGraceMs) {
    std::vector<std::string> args = {"--alone"};
    if (options.allowNetwork) args.push_back("--network");
    args.insert(args.end(), {"--reap", std::to_string(std::max(0L, reapGraceMs))});
    const auto read = [&](const std::string& p) {
        if (::access(p.c_str(), F_OK) == 0) args.insert(args.end(), {"--read", p});
    };
    // What the sandbox shows of the system: /usr, a few files of /etc (with Debian's settings of the
    // interpreter itself), a few devices and what describes the processors; the rest of /etc, /proc (its own
    // folder excepted), /tmp, /run, /home and the other users' files stay closed.
    read("/usr");
    for (const char* file : systemFiles) read(file);
    if (options.allowNetwork)
        for (const char* file : networkFiles) read(file);
    std::error_code ec;
    for (auto& entry : std::filesystem::directory_iterator("/etc", ec))
        if (entry.path().filename().string().starts_with("python3")) read(entry.path().string());
    for (const char* p : {"/dev/null", "/dev/zero", "/dev/full", "/dev/random", "/dev/urandom", "/proc/cpuinfo",
                          "/proc/meminfo", "/sys/devices/system/cpu"})
        read(p);
    // The working folder opens nothing by itself, as in the sandbox, where it must be among these.
    for (auto& p : readableTrees(interpreter, options)) read(p.string());
    for (auto& p : options.writablePaths)
        if (p.is_absolute()) args.insert(args.end(), {"--write", p.string()});
    args.insert(args.end(), {"--write", runFolder.string(), "--write", "/dev/null"});
    for (auto& p : {std::filesystem::path(command.front()), std::filesystem::path(interpreter.executable)})
        if (!p.empty()) args.insert(args.end(), {"--exec", std::filesystem::canonical(p, ec).string()});
    // An interpreter that is a script (a shim of a version manager) needs its shell and what it starts.
    if (!isProgramFile(std::filesystem::canonical(command.front(), ec))) {
        for (const char* p : {"/usr/bin", "/usr/sbin", "/usr/lib", "/usr/libexec"}) args.insert(args.end(), {"--exec", p});
        for (auto& p : readableTrees(interpreter, options)) args.insert(args.end(), {"--exec", p.string()});
        args.push_back("--chain");
    }
    addLoaders(args);
    args.push_back("--");
    args.insert(args.end(), command.begin(), command.end());
    return args;
}

}  // namespace DiduzPython::Sandbox
