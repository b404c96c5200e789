/*
 * Turns possible paths into described Python interpreters. candidatePaths gathers and filters the
 * paths, discover hands them in batches to probe, and probe checks ownership, runs a small script
 * with the interpreter and builds the description from the last line it prints. A candidate that
 * fails on the way becomes an absent result and drops out of the list. The user's choice is kept
 * apart from this in a small JSON file, which candidatePaths reads first.
 */
#include "DiduzPython/PythonDiscovery.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "DiduzPython/Sandbox.hpp"
#include "DiduzPython/SupportScripts.hpp"
#include "Platform/AtomicFile.hpp"
#include "Platform/Folders.hpp"
#include "Platform/JsonString.hpp"
#include "Platform/Process/ProcessRunner.hpp"
#include "Platform/UniqueFd.hpp"

namespace DiduzPython::PythonDiscovery {

namespace {

namespace fs = std::filesystem;

// Keeps threads of this process from reading and writing the selection file at the same time; it
// does not hold off other processes.
std::mutex selectionLock;
constexpr std::size_t maxSelectionBytes = 16384;

// stat follows links, so a link to an interpreter counts. The regular-file test is needed because
// X_OK also succeeds on a folder, where it means permission to enter.
bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// "3.12" before "3.10" before "3.9": the version parts compared as numbers, the largest first.
std::vector<int> versionKey(const std::string& text) {
    // "python3.12" gives {3, 12} and "python3.9" gives {3, 9}. Vectors compare element by element,
    // so 12 beats 9, whereas as text "3.9" would come out larger.
    std::vector<int> key;
    for (std::size_t i = 0; i < text.size();) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) { ++i; continue; }
        int value = 0;
        // The bound keeps value within int: it is below 100000 before a digit is added, so it ends
        // at 999999 at most. Further digits of a longer run start a new element.
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && value < 100000)
            value = value * 10 + (text[i++] - '0');
        key.push_back(value);
    }
    return key;
}

std::vector<std::string> versionedInterpreters(const fs::path& folder) {
    // Leaves out plain python3, which candidatePaths adds itself, and companions such as
    // python3.12-config.
    static const std::regex pattern(R"(^python3\.\d+$)");
    std::vector<std::string> names;
    std::error_code ec;
    // With an error code a missing or unreadable folder ends the loop instead of throwing, so the
    // result is then an empty list.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        auto name = it->path().filename().string();
        if (std::regex_match(name, pattern)) names.push_back(name);
    }
    std::sort(names.begin(), names.end(), [](auto& a, auto& b) { return versionKey(a) > versionKey(b); });
    std::vector<std::string> paths;
    for (auto& n : names) paths.push_back((folder / n).string());
    return paths;
}

std::optional<std::string> problemOf(const fs::path& item) {
    struct stat st {};
    if (::stat(item.c_str(), &st) != 0) return item.string() + " cannot be inspected.";
    if (st.st_uid != 0 && st.st_uid != ::geteuid()) return item.string() + " belongs to another user.";
    // In a folder with the sticky bit, such as /tmp with mode 1777, users cannot rename or delete
    // each other's entries, so being writable by all is accepted there. For a file the bit makes
    // no difference.
    if ((st.st_mode & S_IWOTH) && !(S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)))
        return item.string() + " can be modified by every user of this computer.";
    return std::nullopt;
}

// Gives the fallback for a missing key and also for a value of another type, where get would
// throw.
std::string text(const nlohmann::json& j, const char* key, std::string fallback) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// Writes the probe script into a private folder of its own for the duration of one probe.
struct ProbeFolder {
    // Empty when the folder or the script could not be made; probe checks this and gives up.
    fs::path path;
    ProbeFolder() {
        std::error_code ec;
        // mkdtemp replaces the X's inside this string, so it needs a writable buffer, and creates
        // the folder with access for its owner only.
        std::string pattern = (fs::temp_directory_path(ec) / "zelk-python-probe-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) return;
        path = pattern;
        int fd = ::open((path / "probe.py").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) { path.clear(); return; }
        Platform::UniqueFd owner(fd);
        // A short write counts as a failure, because a cut-off script must not be run.
        if (::write(fd, SupportScripts::probe.data(), SupportScripts::probe.size()) != static_cast<ssize_t>(SupportScripts::probe.size()))
            path.clear();
    }
    ~ProbeFolder() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

}  // namespace

Roots Roots::standard() {
    Roots r;
    r.support = Platform::Folders::supportFolder();
    // Without a home folder the field stays empty, and candidatePaths then skips the pyenv and
    // conda paths below it.
    try {
        r.home = Platform::Folders::home();
    } catch (const std::exception&) {
    }
    r.programFolders = {"/usr/local/bin", "/usr/bin"};
    return r;
}

fs::path managedInterpreterPath(const fs::path& support) { return support / "python" / "venv" / "bin" / "python3"; }

std::vector<std::string> candidatePaths(const std::vector<std::string>& extraPaths, const Roots& roots) {
    std::vector<std::string> all;
    if (auto chosen = selectedInterpreterPath(roots.support)) all.push_back(*chosen);
    all.insert(all.end(), extraPaths.begin(), extraPaths.end());
    all.push_back(managedInterpreterPath(roots.support).string());
    for (auto& folder : roots.programFolders) {
        // The system interpreter is held back to the end of the list. With the standard roots
        // /usr/bin/python3 comes last, while /usr/bin/python3.12 keeps the place of its folder.
        if ((folder / "python3") != roots.systemInterpreter) all.push_back((folder / "python3").string());
        auto versioned = versionedInterpreters(folder);
        all.insert(all.end(), versioned.begin(), versioned.end());
    }
    if (!roots.home.empty())
        for (const char* rel : {".pyenv/shims/python3", "miniconda3/bin/python3", "anaconda3/bin/python3",
                                "miniforge3/bin/python3"})
            all.push_back((roots.home / rel).string());
    all.insert(all.end(), {"/opt/miniconda3/bin/python3", "/opt/anaconda3/bin/python3", roots.systemInterpreter.string()});

    // Only identical path texts are dropped here, the first one staying. Two links to one
    // installation both remain until discover merges them by what the probe reports.
    std::vector<std::string> kept;
    std::set<std::string> seen;
    for (auto& p : all)
        if (!p.empty() && isExecutableFile(p) && seen.insert(p).second) kept.push_back(p);
    return kept;
}

std::optional<std::string> ownershipProblem(const std::string& path) {
    std::error_code ec;
    // Resolves links first, so that the checks apply to the file that would really start and to
    // the folder holding it.
    auto resolved = fs::canonical(path, ec);
    if (ec) return path + " cannot be inspected.";
    if (auto problem = problemOf(resolved)) return problem;
    return problemOf(resolved.parent_path());
}

// The order of the tests decides. A virtual environment comes first because its real executable
// often lies in /usr/bin and would count as system. userChosen matters only when no location
// matched: a chosen path under .pyenv is still pyenv, and /usr/local/bin/python3 leading to
// /usr/bin/python3.12 is system.
PythonInterpreter::Source source(const std::string& path, const std::string& real, bool isVenv, bool userChosen) {
    using S = PythonInterpreter::Source;
    if (isVenv) return S::venv;
    if (path == "/usr/bin/python3") return S::system;
    if (real.starts_with("/opt/homebrew/") || real.find("/Cellar/") != std::string::npos ||
        real.starts_with("/home/linuxbrew/"))
        return S::homebrew;
    if (path.find("/.pyenv/") != std::string::npos || real.find("/.pyenv/") != std::string::npos) return S::pyenv;
    if (real.starts_with("/usr/bin/")) return S::system;
    if (userChosen) return S::user;
    return S::other;
}

std::optional<PythonInterpreter> probe(const std::string& path, bool userChosen) {
    // Must come before everything else, since the probe executes the file.
    if (!isExecutableFile(path) || ownershipProblem(path)) return std::nullopt;
    ProbeFolder folder;
    if (folder.path.empty()) return std::nullopt;
    auto script = (folder.path / "probe.py").string();
    Platform::ProcessOptions options;
    // -I makes Python ignore its PYTHON variables and the user's own packages folder, and -B stops
    // it from writing bytecode files.
    std::vector<std::string> command = {path, "-I", "-B", script};
    if (!Sandbox::unavailabilityReason()) {
        // The probe runs confined like a restricted script, with the candidate's own folders readable.
        PythonInterpreter bare;
        bare.path = bare.executable = path;
        std::error_code ec;
        auto real = fs::canonical(path, ec);
        // The sandbox arguments are needed before the probe can report a prefix, so it is derived
        // from the path: /opt/miniconda3/bin/python3.12 gives /opt/miniconda3. If the path cannot
        // be resolved, it stays empty.
        if (!ec) bare.prefix = real.parent_path().parent_path().string();
        PythonRunOptions confined;
        confined.workingDirectory = "/";
        if (Sandbox::mode() == Sandbox::Mode::landlock) {
            options.executable = Sandbox::confinementHelper()->string();
            // In both modes the program started is the confining one, and the interpreter's
            // command line is handed to it among the arguments.
            options.arguments = Sandbox::landlockArguments(bare, folder.path, confined, command, 0);
            options.workingDirectory = "/";
        } else {
            options.executable = Sandbox::defaultLauncher;
            options.arguments = Sandbox::launchArguments(bare, folder.path, confined, command);
        }
    } else {
        options.executable = path;
        options.arguments.assign(command.begin() + 1, command.end());
        options.workingDirectory = "/";
    }
    options.environment = {{"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}, {"PYTHONDONTWRITEBYTECODE", "1"}};
    options.stdinMode = Platform::StdinMode::null;
    options.timeout = std::chrono::seconds(8);
    Platform::RunResult run;
    try {
        run = Platform::runProcess(options);
    } catch (const Platform::ProcessError&) {
        return std::nullopt;
    }
    if (run.exit.timedOut || run.exit.status() != 0) return std::nullopt;
    // Only the last non-empty line is used, so text printed before the answer does no harm:
    // "note\n{...}\n" leaves {...}. A missing final newline is fine too.
    std::string last;
    for (std::size_t start = 0; start < run.out.size();) {
        auto end = run.out.find('\n', start);
        auto line = run.out.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty()) last = line;
        start = end == std::string::npos ? run.out.size() : end + 1;
    }
    // With exceptions turned off, invalid or empty text gives a discarded value, which the
    // is_object test below turns away.
    auto j = nlohmann::json::parse(last, nullptr, false);
    if (!j.is_object() || !j.contains("version") || !j["version"].is_string()) return std::nullopt;

    PythonInterpreter p;
    p.path = path;
    p.version = j["version"].get<std::string>();
    p.isVirtualEnv = j.contains("is_venv") && j["is_venv"].is_boolean() && j["is_venv"].get<bool>();
    auto real = text(j, "real_executable", path);
    // For a virtual environment the real executable is the base Python, and starting that would
    // lose the environment's packages. So the environment's own executable is kept, and real
    // serves only to classify the source.
    p.executable = p.isVirtualEnv ? text(j, "executable", path) : real;
    if (auto it = j.find("packages"); it != j.end() && it->is_object())
        for (auto& [name, version] : it->items())
            if (version.is_string()) p.packages[name] = version.get<std::string>();
    p.prefix = text(j, "prefix", "");
    p.basePrefix = text(j, "base_prefix", p.prefix);
    if (auto it = j.find("site_packages"); it != j.end() && it->is_array())
        for (auto& s : *it)
            if (s.is_string()) p.sitePackages.push_back(s.get<std::string>());
    if (auto it = j.find("user_site"); it != j.end() && it->is_string()) p.userSite = it->get<std::string>();
    p.source = source(path, real, p.isVirtualEnv, userChosen);
    return p;
}

std::vector<PythonInterpreter> discover(const std::vector<std::string>& extraPaths, const Roots& roots) {
    auto candidates = candidatePaths(extraPaths, roots);
    std::set<std::string> extras(extraPaths.begin(), extraPaths.end());
    std::vector<std::optional<PythonInterpreter>> probed(candidates.size());
    // hardware_concurrency may return 0 when the count is unknown. The minimum of 1 is essential,
    // as the loop below advances by pool and would otherwise never end.
    std::size_t pool = std::max(1u, std::thread::hardware_concurrency());
    // With 10 candidates and 4 cores the batches are 0 to 3, 4 to 7 and 8 to 9, each waiting for
    // its slowest probe. Every task writes only its own element of probed, so no lock is needed
    // and the order of preference is kept.
    for (std::size_t first = 0; first < candidates.size(); first += pool) {
        std::vector<std::future<void>> batch;
        for (std::size_t i = first; i < std::min(candidates.size(), first + pool); ++i)
            batch.push_back(std::async(std::launch::async, [&, i] { probed[i] = probe(candidates[i], extras.contains(candidates[i])); }));
        for (auto& f : batch) f.get();
    }
    std::vector<PythonInterpreter> found;
    std::set<std::string> keys;
    // /usr/bin/python3 and /usr/bin/python3.12 usually report the same executable and prefix, so
    // only the first, the more preferred, stays. The key is built before the move empties the
    // entry.
    for (auto& p : probed)
        if (p && p->isSupported() && keys.insert(p->executable + "|" + p->prefix).second) found.push_back(std::move(*p));
    return found;
}

std::optional<std::string> selectedInterpreterPath(const fs::path& support) {
    std::lock_guard lock(selectionLock);
    int fd = ::open((support / "python-interpreter.json").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    Platform::UniqueFd owner(fd);
    std::string bytes(maxSelectionBytes, '\0');
    auto n = ::read(fd, bytes.data(), bytes.size());
    // A full buffer cannot be told from the start of a longer file, so 16383 bytes is the most
    // that is accepted.
    if (n < 0 || static_cast<std::size_t>(n) >= maxSelectionBytes) return std::nullopt;
    bytes.resize(static_cast<std::size_t>(n));
    auto j = nlohmann::json::parse(bytes, nullptr, false);
    if (!j.is_object() || !j.contains("path") || !j["path"].is_string()) return std::nullopt;
    auto path = j["path"].get<std::string>();
    if (!path.starts_with("/")) return std::nullopt;
    return path;
}

void setSelectedInterpreterPath(const fs::path& support, const std::optional<std::string>& path) {
    std::lock_guard lock(selectionLock);
    auto file = support / "python-interpreter.json";
    std::error_code ec;
    if (!path || !path->starts_with("/")) {
        fs::remove(file, ec);
        return;
    }
    // The folder has to exist before the file is written into it. Exceptions end here, so a caller
    // who must know whether the choice was stored has to read it back.
    try {
        Platform::Folders::ensureFolder(support, Platform::FilePermissions::ownerOnly);
        Platform::writeFileAtomically(
            file, Platform::escapeSolidus(nlohmann::json{{"path", *path}}.dump()),
            {.permissions = Platform::FilePermissions::ownerOnly, .beforeRename = {}});
    } catch (const std::exception&) {
    }
}

}  // namespace DiduzPython::PythonDiscovery
