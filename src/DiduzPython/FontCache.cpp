/*
 * Gets a font list out of one run of the interpreter and hands it to later runs as a file. build
 * imports matplotlib's font manager in a run, picks the list from that run's home folder with
 * firstList and writes it to the folder that directory derives from the interpreter. stored and
 * copyIn derive the same folder, so after a change of interpreter or matplotlib version they find
 * nothing until build has run again. Builds share one lock and a set of failures kept in memory.
 */
#include "DiduzPython/FontCache.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <regex>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "DiduzPython/PythonRunner.hpp"
#include "Platform/Crypto.hpp"
#include "Platform/Folders.hpp"
#include "Platform/UniqueFd.hpp"

namespace DiduzPython::FontCache {

namespace {

constexpr std::size_t maxListBytes = std::size_t{8} << 20;

// The whole name must match: "fontlist-v390.json" passes, "fontlist-v390.json.tmp" does not. The
// name is later joined to a folder path, so it must never admit a slash.
bool listName(const std::string& name) {
    static const std::regex pattern(R"(^fontlist-v\d{1,9}\.json$)");
    return std::regex_match(name, pattern);
}

// The first usable list in the folder, in name order.
std::optional<std::pair<std::string, std::string>> firstList(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // On success the stream owns the descriptor and closedir closes it; only the failure path
    // closes it by hand.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (auto* e = ::readdir(dir)) names.emplace_back(e->d_name);
    // readdir gives no fixed order. Sorting is by text, so "fontlist-v1000.json" comes before
    // "fontlist-v390.json".
    std::sort(names.begin(), names.end());
    std::optional<std::pair<std::string, std::string>> found;
    for (auto& name : names) {
        if (!listName(name)) continue;
        auto bytes = readPlainFile(::dirfd(dir), name, maxListBytes);
        // With exceptions off, broken JSON parses to a discarded value, which is no object, so the
        // search moves on to the next name.
        if (!bytes || !nlohmann::json::parse(*bytes, nullptr, false).is_object()) continue;
        found = std::pair{name, std::move(*bytes)};
        break;
    }
    ::closedir(dir);
    return found;
}

// The old file goes first because O_EXCL creates only a new one, and the 0600 mode applies only on
// creation. If the removal fails, the open fails too and nothing is written.
void writeOwnerOnly(const std::filesystem::path& file, const std::string& bytes) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
    Platform::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return;
    std::string_view rest = bytes;
    while (!rest.empty()) {
        auto n = ::write(fd.get(), rest.data(), rest.size());
        if (n <= 0) return;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Whether the path is a folder itself, not a link to one.
bool realFolder(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::mutex buildLock;
// Cache folders whose build failed, guarded by buildLock; a new process tries them again.
std::set<std::string> failedBuilds;

}  // namespace

// A plain substring search that may say yes too often: "history" contains "hist". Without
// matplotlib the answer is no, whatever the code holds.
bool wanted(std::string_view code, const PythonInterpreter& interpreter) {
    if (!interpreter.packages.contains("matplotlib")) return false;
    for (std::string_view sign : {"matplotlib", "pyplot", "seaborn", "plot", "hist", "plt."})
        if (code.find(sign) != std::string_view::npos) return true;
    return false;
}

std::filesystem::path directory(const std::filesystem::path& support, const PythonInterpreter& interpreter) {
    auto it = interpreter.packages.find("matplotlib");
    // The line feeds keep the three parts apart, so that text moving from one part to the next
    // gives another key. Without matplotlib the last part is empty.
    std::string key = interpreter.executable + "\n" + interpreter.version + "\n" + (it == interpreter.packages.end() ? "" : it->second);
    return support / "python" / "cache" / ("trusted-" + Platform::sha256Hex(key).substr(0, 24));
}

std::optional<std::pair<std::string, std::string>> stored(const std::filesystem::path& support, const PythonInterpreter& interpreter) {
    return firstList(directory(support, interpreter));
}

void copyIn(const std::filesystem::path& support, const PythonInterpreter& interpreter, const std::filesystem::path& folder) {
    if (auto list = stored(support, interpreter)) writeOwnerOnly(folder / list->first, list->second);
}

void removeLegacy(const std::filesystem::path& support) {
    const auto python = support / "python";
    const auto cache = python / "cache";
    // Only inside the support folder's own cache folder: never through a link to somewhere else.
    if (!realFolder(python) || !realFolder(cache)) return;
    for (const char* name : {"restricted", "unrestricted"}) {
        std::error_code ignored;
        // A link is removed itself; the links inside a folder are removed, never followed.
        std::filesystem::remove_all(cache / name, ignored);
    }
}

void build(const std::filesystem::path& support, const PythonInterpreter& interpreter, const std::string& launcher) {
    const auto cache = directory(support, interpreter);
    std::lock_guard lock(buildLock);
    // Checked under the lock: a caller that waited for another build finds its list, or its
    // failure, and does not run again.
    if (failedBuilds.contains(cache.string()) || stored(support, interpreter)) return;
    removeLegacy(support);
    PythonRunner runner(interpreter);
    runner.setLauncher(launcher);
    PythonRunOptions options;
    options.timeout = 120;
    options.scriptName = "fontlist.py";
    PythonRunResult result;
    try {
        // The import alone is enough, since the font manager creates its list and saves it while
        // loading.
        result = runner.run("import matplotlib.font_manager\n", options);
    } catch (const PythonRunError&) {
        failedBuilds.insert(cache.string());
        return;
    }
    std::optional<std::pair<std::string, std::string>> list;
    if (result.succeeded() && result.runDirectory) list = firstList(*result.runDirectory / "home");
    // The list is already in memory here; nothing may read the run's folder after this.
    result.discard();
    if (!list) {
        failedBuilds.insert(cache.string());
        return;
    }
    std::error_code ec;
    // Whatever lies here held no usable list, or stored would have returned it.
    std::filesystem::remove_all(cache, ec);
    // The support folder itself may not exist yet on the first run.
    try {
        Platform::Folders::ensureFolder(cache, Platform::FilePermissions::ownerOnly);
    } catch (const std::exception&) {
        // Not recorded as a failed build, so the next call runs the script again.
        return;
    }
    writeOwnerOnly(cache / list->first, list->second);
}

}  // namespace DiduzPython::FontCache
