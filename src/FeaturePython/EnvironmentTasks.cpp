/*
 * Lists an interpreter's packages with their origin, and creates, fills or removes the managed
 * environment. Changes go through acquire and release, which let one change run at a time, both
 * within this process and across processes. Creating and installing run on a detached thread
 * through start, while removing and listing block the caller. A refusal to begin comes back at
 * once as a message; a task that has begun reports through its callback.
 */
#include "FeaturePython/EnvironmentTasks.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <variant>

#include <nlohmann/json.hpp>

#include "DiduzPython/PythonDiscovery.hpp"
#include "DiduzPython/PythonEnvironment.hpp"
#include "DiduzUI/Design/Localization.hpp"
#include "Platform/Process/ProcessRunner.hpp"

namespace FeaturePython {

using DiduzUI::L;

std::string provenanceName(Provenance provenance) {
    switch (provenance) {
        case Provenance::managedVenv: return L("Zelk Vedur environment");
        case Provenance::venv: return L("Virtual environment");
        case Provenance::userSite: return L("User site");
        case Provenance::debian: return L("Debian system");
        case Provenance::pyenv: return "pyenv";
        case Provenance::conda: return "conda";
        case Provenance::other: break;
    }
    return L("Other");
}

namespace {

// Resolves symbolic links so that paths can be compared as text. The weak form accepts a path
// whose last parts do not exist; on an error the path is used as given.
std::string canonicalText(const std::filesystem::path& p) {
    std::error_code ec;
    auto c = std::filesystem::weakly_canonical(p, ec);
    return (ec ? p : c).string();
}
// Strictly inside, at a path boundary: "/a/lib/x" is under "/a/lib", but "/a/lib2/x" and "/a/lib"
// itself are not. The folder must come without a trailing slash, or the boundary test looks one
// character too far.
bool under(const std::string& location, const std::string& folder) {
    return !folder.empty() && location.starts_with(folder) && location.size() > folder.size() && location[folder.size()] == '/';
}

// Reads every distribution's metadata on the interpreter's path and the user site, one JSON array on the
// last line; a name is listed once (the first on the path wins, as for an import).
constexpr const char* listingScript = R"PY(
import json, site, sys
from importlib import metadata
paths = list(sys.path)
try:
    user = site.getusersitepackages()
    if user not in paths:
        paths.append(user)
except Exception:
    pass
seen, out = set(), []
for d in metadata.distributions(path=paths):
    name = (d.metadata.get('Name') or '').strip()
    if not name or name.lower() in seen:
        continue
    seen.add(name.lower())
    try:
        location = str(d.locate_file(''))
    except Exception:
        location = ''
    try:
        installer = (d.read_text('INSTALLER') or '').strip()
    except Exception:
        installer = ''
    out.append({'name': name, 'version': d.version or '', 'location': location.rstrip('/'),
                'installer': installer, 'summary': d.metadata.get('Summary')})
out.sort(key=lambda p: p['name'].lower())
print(json.dumps(out))
)PY";

// Trailing line breaks are skipped first, so "x\n[1]\n" gives "[1]". Anything printed before the
// listing is thereby ignored. Text made only of line breaks gives an empty string.
std::string lastLine(const std::string& text) {
    const auto end = text.find_last_not_of("\r\n");
    if (end == std::string::npos) return {};
    const auto lf = text.rfind('\n', end);
    const std::size_t from = lf == std::string::npos ? 0 : lf + 1;
    return text.substr(from, end + 1 - from);
}

std::string tail(const std::string& text, std::size_t n) { return text.size() <= n ? text : text.substr(text.size() - n); }

// The process's one busy state and the lock file shared with other processes.
std::mutex busyMutex;
// Read and written only with busyMutex held.
bool running = false;

// A plain copyable value without a destructor: each successful acquire must be matched by exactly
// one release.
struct Hold {
    int fd = -1;
};

std::variant<Hold, std::string> acquire(const std::filesystem::path& support) {
    std::lock_guard lock(busyMutex);
    if (running) return L("The Zelk Vedur environment is already being changed in another window. Wait until that finishes.");
    std::error_code ec;
    // The error is not examined here: if the folder is missing, opening the lock file fails and is
    // reported below.
    std::filesystem::create_directories(support / "python", ec);
    const auto file = support / "python" / "venv.lock";
    // O_CLOEXEC keeps the descriptor out of started programs, where a copy could hold the lock
    // after this process ends. O_NOFOLLOW refuses a symbolic link in place of the lock file.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return L("The environment's lock file %@ cannot be opened.", {file.string()});
    // LOCK_NB fails at once instead of waiting. A wait here would keep busyMutex locked and block
    // busy() and release() as well.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return L("Another Zelk Vedur process is changing the environment. Wait until it finishes.");
    }
    // Set only once the file lock is held, so the refusals above have no flag to undo.
    running = true;
    return Hold{fd};
}

// Unlocks the file and clears the flag under one mutex, so no acquire in this process sees the
// flag cleared while the file is still locked. The lock file stays on disk.
void release(Hold hold) {
    std::lock_guard lock(busyMutex);
    ::flock(hold.fd, LOCK_UN);
    ::close(hold.fd);
    running = false;
}

// Runs `work` on a thread of its own with the environment held; the hold is released before `done`.
std::optional<std::string> start(const std::filesystem::path& support, std::function<EnvironmentTasks::Outcome()> work,
                                 std::function<void(EnvironmentTasks::Outcome)> done) {
    // Taken on the calling thread, so a refusal is the return value and `done` is not called for
    // it.
    auto held = acquire(support);
    if (auto* refusal = std::get_if<std::string>(&held)) return *refusal;
    const Hold hold = std::get<Hold>(held);
    std::thread([hold, work = std::move(work), done = std::move(done)] {
        EnvironmentTasks::Outcome outcome;
        try {
            outcome = work();
        } catch (const std::exception& e) {  // a task's failure ends as its message, never past its thread
            outcome = {false, e.what(), std::nullopt};
        }
        // With the hold gone, `done` can start the next task without being refused by this one. It
        // runs on the task's thread, not on the caller's.
        release(hold);
        if (done) done(std::move(outcome));
    }).detach();
    return std::nullopt;
}

}  // namespace

// The first match wins, so the order matters: the managed environment is itself a virtual
// environment and would be reported as venv if that test came first. Locations are compared as
// text, without touching the package's files.
Provenance provenanceOf(const PackageInfo& p, const DiduzPython::PythonInterpreter& interpreter,
                        const std::filesystem::path& support, const std::filesystem::path& home) {
    const std::string& at = p.location;
    if (under(at, canonicalText(DiduzPython::PythonEnvironment::managedVenv(support)))) return Provenance::managedVenv;
    if (interpreter.isVirtualEnv && under(at, interpreter.prefix)) return Provenance::venv;
    // The user site needs an equality test because a package's location is usually that folder
    // itself, which under() does not accept.
    if ((interpreter.userSite && at == canonicalText(*interpreter.userSite)) || under(at, (home / ".local/lib").string()))
        return Provenance::userSite;
    if (under(at, (home / ".pyenv").string())) return Provenance::pyenv;
    // Matched anywhere in the path and without a closing slash, so "/home/u/miniconda3/lib"
    // matches "/miniconda".
    for (const char* conda : {"/conda", "/miniconda", "/anaconda", "/miniforge"})
        if (at.find(conda) != std::string::npos) return Provenance::conda;
    if (p.installer == "conda") return Provenance::conda;
    if (at.starts_with("/usr/lib/python") || p.installer == "debian") return Provenance::debian;
    return Provenance::other;
}

// Blocks while the interpreter runs the listing script, with a timeout of 30 seconds. Failures are
// thrown as std::runtime_error with a localized message.
std::vector<PackageInfo> listPackages(const DiduzPython::PythonInterpreter& interpreter, const std::filesystem::path& support) {
    // Must come before the process is started: an interpreter with an ownership problem is not run
    // at all.
    if (auto problem = DiduzPython::PythonDiscovery::ownershipProblem(interpreter.path))
        throw std::runtime_error(L("The package list could not be read: %@", {*problem}));
    Platform::ProcessOptions run;
    run.executable = interpreter.path;
    // -I ignores PYTHON variables and leaves the user site and the current folder off the path,
    // which is why the script adds the user site itself. -B writes no bytecode files.
    run.arguments = {"-I", "-B", "-c", listingScript};
    run.environment = {{"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}};
    const char* home = std::getenv("HOME");
    if (home) run.environment["HOME"] = home;
    run.stdinMode = Platform::StdinMode::null;
    run.timeout = std::chrono::seconds(30);
    Platform::RunResult result;
    try {
        result = Platform::runProcess(run);
    } catch (const Platform::ProcessError&) {
        throw std::runtime_error(L("The package list could not be read: the interpreter at %@ cannot be started safely.",
                                   {interpreter.path}));
    }
    const std::string last = lastLine(result.out);
    // With exceptions turned off, bad or empty input gives a discarded value, for which is_array()
    // is false, so the check below also covers unreadable output.
    const auto json = nlohmann::json::parse(last, nullptr, false);
    if (result.exit.status() != 0 || !json.is_array())
        throw std::runtime_error(L("The package list could not be read: %@", {tail(result.err.empty() ? result.out : result.err, 300)}));
    std::vector<PackageInfo> out;
    for (const auto& item : json) {
        if (!item.is_object()) continue;
        // A missing or non-string field becomes an empty string, so one odd entry does not fail
        // the list.
        auto text = [&](const char* key) {
            auto it = item.find(key);
            return it != item.end() && it->is_string() ? it->get<std::string>() : std::string();
        };
        PackageInfo p{text("name"), text("version"), text("location"), text("installer"), std::nullopt, Provenance::other};
        if (auto it = item.find("summary"); it != item.end() && it->is_string()) p.summary = it->get<std::string>();
        // Runs after the other fields are filled because it reads location and installer. Without
        // HOME, the home folders become relative paths such as ".pyenv", which no absolute
        // location matches.
        p.provenance = provenanceOf(p, interpreter, support, home ? home : "");
        out.push_back(std::move(p));
    }
    return out;
}

void InstallLog::append(std::string_view text) {
    std::lock_guard lock(mutex_);
    text_ += text;
}

// Moves the text out and leaves the log empty under the lock, so each chunk is handed over once
// even while an install is appending.
std::string InstallLog::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(text_, {});
}

namespace EnvironmentTasks {

// Covers this process only; a change made by another process shows up when acquire tries the file
// lock. The answer can be outdated on return, so a start may still be refused.
bool busy() {
    std::lock_guard lock(busyMutex);
    return running;
}

// `support` and `base` are captured by copy because the task outlives this call.
std::optional<std::string> startCreate(const std::filesystem::path& support, const DiduzPython::PythonInterpreter& base,
                                       std::function<void(Outcome)> done) {
    return start(support, [support, base] {
        auto created = DiduzPython::PythonEnvironment::create(support, base);
        return Outcome{true, L("Created: Python %@ at %@", {created.version, created.path}), created};
    }, std::move(done));
}

std::optional<std::string> startInstall(const std::filesystem::path& support, const std::string& requirement,
                                        std::chrono::seconds timeout, std::optional<std::filesystem::path> wheelhouse,
                                        std::shared_ptr<InstallLog> log, std::function<void(Outcome)> done) {
    // The copied shared_ptr keeps the log alive until the task ends, even if the caller drops its
    // own. A null log discards the output.
    return start(support, [=] {
        DiduzPython::PythonEnvironment::install(support, requirement, timeout, wheelhouse, nullptr,
                                                [log](std::string_view chunk) { if (log) log->append(chunk); });
        return Outcome{true, L("Installed."), std::nullopt};
    }, std::move(done));
}

std::optional<std::string> remove(const std::filesystem::path& support) {
    auto held = acquire(support);
    if (auto* refusal = std::get_if<std::string>(&held)) return *refusal;
    std::optional<std::string> problem;
    // Caught here so that release is reached; otherwise the environment would stay busy for the
    // rest of the process.
    try {
        DiduzPython::PythonEnvironment::remove(support);
    } catch (const std::exception& e) {
        problem = e.what();
    }
    release(std::get<Hold>(held));
    return problem;
}

}  // namespace EnvironmentTasks

}  // namespace FeaturePython
