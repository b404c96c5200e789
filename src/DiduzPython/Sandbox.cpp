#include "DiduzPython/Sandbox.hpp"

#include <unistd.h>

#include <map>
#include <mutex>

#include "Platform/Process/ProcessRunner.hpp"

namespace DiduzPython::Sandbox {

namespace {

// Namespaces, session and capabilities every confined run gets.
const std::vector<std::string> isolation = {"--unshare-all", "--unshare-user", "--die-with-parent", "--new-session",
                                            "--cap-drop",    "ALL"};

// Debian's merged /usr: the top-level program and library folders are links into /usr.
void addSystemFolders(std::vector<std::string>& args) {
    args.insert(args.end(), {"--ro-bind", "/usr", "/usr", "--symlink", "usr/lib", "/lib", "--symlink", "usr/lib64",
                             "/lib64", "--symlink", "usr/bin", "/bin", "--symlink", "usr/sbin", "/sbin"});
    // Debian's alternatives name the BLAS and LAPACK libraries numpy loads, and its matplotlib keeps its
    // settings in /etc: without them neither starts.
    for (const char* file : {"/etc/ld.so.cache", "/etc/localtime", "/etc/ssl/certs", "/etc/alternatives", "/etc/fonts",
                             "/etc/matplotlibrc"})
        if (::access(file, R_OK) == 0) args.insert(args.end(), {"--ro-bind", file, file});
    args.insert(args.end(), {"--proc", "/proc", "--dev", "/dev", "--tmpfs", "/tmp"});
}

bool underUsr(const std::filesystem::path& p) {
    auto text = p.lexically_normal().string();
    return text == "/usr" || text.starts_with("/usr/");
}

void bindReadOnly(std::vector<std::string>& args, const std::filesystem::path& p) {
    if (p.empty() || !p.is_absolute() || underUsr(p)) return;
    std::error_code ec;
    if (!std::filesystem::exists(p, ec)) return;
    args.insert(args.end(), {"--ro-bind", p.string(), p.string()});
}

}  // namespace

std::optional<std::string> unavailabilityReason(const std::string& launcher) {
    static std::mutex mutex;
    static std::map<std::string, std::optional<std::string>> answers;
    std::lock_guard lock(mutex);
    if (auto it = answers.find(launcher); it != answers.end()) return it->second;

    std::optional<std::string> reason;
    if (::access(launcher.c_str(), X_OK) != 0) {
        reason = "the sandbox program " + launcher + " is missing.";
    } else {
        Platform::ProcessOptions probe;
        probe.executable = launcher;
        probe.arguments = isolation;
        addSystemFolders(probe.arguments);
        probe.arguments.insert(probe.arguments.end(), {"--", "/usr/bin/true"});
        probe.environment = {{"PATH", "/usr/bin:/bin"}};
        probe.stdinMode = Platform::StdinMode::null;
        probe.timeout = std::chrono::seconds(10);
        try {
            auto run = Platform::runProcess(probe);
            if (run.exit.status() != 0) {
                auto detail = run.err.substr(0, run.err.find('\n'));
                reason = "the sandbox cannot create its namespaces on this system" +
                         (detail.empty() ? std::string(".") : " (" + detail + ").");
            }
        } catch (const Platform::ProcessError& e) {
            reason = std::string("the sandbox program could not be started (") + e.message() + ").";
        }
    }
    answers.emplace(launcher, reason);
    return reason;
}

std::vector<std::string> launchArguments(const PythonInterpreter& interpreter, const std::filesystem::path& runFolder,
                                         const PythonRunOptions& options, const std::vector<std::string>& command) {
    std::vector<std::string> args = isolation;
    addSystemFolders(args);
    // An interpreter installed outside /usr (a virtual environment, pyenv, conda) brings its own folders.
    bindReadOnly(args, interpreter.prefix);
    bindReadOnly(args, interpreter.basePrefix);
    bindReadOnly(args, std::filesystem::path(interpreter.executable).parent_path());
    bindReadOnly(args, std::filesystem::path(interpreter.path).parent_path());
    for (auto& site : interpreter.sitePackages) bindReadOnly(args, site);
    // A virtual environment is recognised by the pyvenv.cfg beside its bin folder: without the environment
    // itself in sight, its interpreter would run as the base one, without the environment's packages.
    auto venvRoot = std::filesystem::path(interpreter.path).parent_path().parent_path();
    std::error_code ec;
    if (!venvRoot.empty() && std::filesystem::is_regular_file(venvRoot / "pyvenv.cfg", ec)) bindReadOnly(args, venvRoot);
    for (auto& p : options.readablePaths) bindReadOnly(args, p);
    for (auto& p : options.writablePaths)
        if (p.is_absolute()) args.insert(args.end(), {"--bind-try", p.string(), p.string()});
    args.insert(args.end(), {"--bind", runFolder.string(), runFolder.string(), "--chdir",
                             options.workingDirectory ? options.workingDirectory->string() : runFolder.string()});
    args.push_back("--");
    args.insert(args.end(), command.begin(), command.end());
    return args;
}

}  // namespace DiduzPython::Sandbox
