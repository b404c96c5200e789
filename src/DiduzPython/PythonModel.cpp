/*
 * Converts the records of a script run to and from JSON and carries the helpers those records
 * share: times, texts, files, folder removal and errors. Decoding checks the shape of the input
 * first and reports bad input as Platform::JsonDecodeError instead of filling in defaults. A write
 * block is decoded row by row, each cell through cellFromJson, so one bad cell refuses the whole
 * block. Once a run has ended, its result answers whether it succeeded and, through discard, takes
 * its folder away.
 */
#include "DiduzPython/PythonModel.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/stat.h>

#include <charconv>
#include <system_error>

#include "Platform/Crypto.hpp"
#include "Platform/Json.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzPython {

namespace {

namespace J = Platform::Json;

// Read in both directions, by sourceName for writing and sourceNamed for reading, so changing a
// text here makes JSON written earlier unreadable. An enumerator missing from the table would be
// written as "other".
constexpr std::pair<PythonInterpreter::Source, std::string_view> sourceNames[] = {
    {PythonInterpreter::Source::homebrew, "homebrew"}, {PythonInterpreter::Source::system, "system"},
    {PythonInterpreter::Source::xcode, "xcode"},       {PythonInterpreter::Source::pyenv, "pyenv"},
    {PythonInterpreter::Source::pythonOrg, "pythonOrg"}, {PythonInterpreter::Source::user, "user"},
    {PythonInterpreter::Source::venv, "venv"},         {PythonInterpreter::Source::other, "other"},
};

// Counting the digits first keeps from_chars, which also accepts a minus sign, to plain digits:
// "0rc1" gives 0, "12b" gives 12 and "-5" gives 0.
std::int64_t leadingNumber(std::string_view piece) {
    std::size_t digits = 0;
    while (digits < piece.size() && piece[digits] >= '0' && piece[digits] <= '9') ++digits;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + digits, value);
    return digits == 0 || ec != std::errc{} || end != piece.data() + digits ? 0 : value;
}

}  // namespace

// For example "3.12.0rc1" gives (3, 12, 0) and "3..11" gives (3, 11, 0), as the empty piece takes
// up no place.
std::tuple<std::int64_t, std::int64_t, std::int64_t> PythonInterpreter::versionTriple() const {
    std::int64_t parts[3] = {0, 0, 0};
    int found = 0;
    std::string_view rest = version;
    while (!rest.empty() && found < 3) {
        auto dot = rest.find('.');
        auto piece = rest.substr(0, dot);
        // Without the npos test, dot + 1 would wrap to 0 and the last piece would be read again:
        // "3" would give (3, 3, 3).
        rest = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
        if (piece.empty()) continue;
        parts[found++] = leadingNumber(piece);
    }
    return {parts[0], parts[1], parts[2]};
}

// The minor version is compared as a number, so 3.10 ranks above 3.9. An empty version reads as
// (0, 0, 0) and is not supported.
bool PythonInterpreter::isSupported() const {
    auto [major, minor, patch] = versionTriple();
    return major == 3 && minor >= 9;
}

std::string_view sourceName(PythonInterpreter::Source source) {
    for (auto& [s, name] : sourceNames)
        if (s == source) return name;
    return "other";
}

std::optional<PythonInterpreter::Source> sourceNamed(std::string_view name) {
    for (auto& [s, n] : sourceNames)
        if (n == name) return s;
    return std::nullopt;
}

nlohmann::json toJson(const PythonInterpreter& p) {
    nlohmann::json j = {{"path", p.path},
                        {"executable", p.executable},
                        {"version", p.version},
                        {"isVirtualEnv", p.isVirtualEnv},
                        {"packages", p.packages},
                        {"source", std::string(sourceName(p.source))},
                        {"prefix", p.prefix},
                        {"basePrefix", p.basePrefix},
                        {"sitePackages", p.sitePackages}};
    // Written only when present, which is why interpreterFromJson reads it as an optional member.
    if (p.userSite) j["userSite"] = *p.userSite;
    return j;
}

PythonInterpreter interpreterFromJson(const nlohmann::json& j) {
    J::requireObject(j);
    PythonInterpreter p;
    p.path = J::getString(J::member(j, "path"));
    p.executable = J::getString(J::member(j, "executable"));
    p.version = J::getString(J::member(j, "version"));
    p.isVirtualEnv = J::getBool(J::member(j, "isVirtualEnv"));
    const auto& packages = J::member(j, "packages");
    // Checked before items(), which on an array would hand out the indexes as if they were package
    // names.
    J::requireObject(packages);
    for (auto& [name, version] : packages.items()) p.packages[name] = J::getString(version);
    auto sourceText = J::getString(J::member(j, "source"));
    auto source = sourceNamed(sourceText);
    // An unknown name is refused here, although sourceName falls back to "other" when writing.
    if (!source) throw Platform::JsonDecodeError("Unknown interpreter source \u201C" + sourceText + "\u201D.");
    p.source = *source;
    p.prefix = J::getString(J::member(j, "prefix"));
    p.basePrefix = J::getString(J::member(j, "basePrefix"));
    const auto& sites = J::member(j, "sitePackages");
    if (!sites.is_array()) throw Platform::JsonDecodeError("sitePackages must be an array.");
    for (auto& s : sites) p.sitePackages.push_back(J::getString(s));
    if (auto* user = J::optionalMember(j, "userSite")) p.userSite = J::getString(*user);
    return p;
}

nlohmann::json toJson(const PythonCell& cell) {
    struct Visitor {
        nlohmann::json operator()(std::monostate) const { return nullptr; }
        nlohmann::json operator()(double d) const { return d; }
        nlohmann::json operator()(const std::string& s) const { return s; }
        nlohmann::json operator()(bool b) const { return b; }
        // The one-member object keeps an error apart from a text with the same characters: the
        // error #N/A becomes {"error": "#N/A"}, the text just "#N/A".
        nlohmann::json operator()(const PythonCell::Error& e) const { return {{"error", e.text}}; }
    };
    return std::visit(Visitor{}, cell.value);
}

PythonCell cellFromJson(const nlohmann::json& j) {
    if (j.is_null()) return {};
    if (j.is_boolean()) return {j.get<bool>()};
    // Integers become doubles too, so those beyond 2^53 may be rounded: 9007199254740993 becomes
    // 9007199254740992.
    if (j.is_number()) return {j.get<double>()};
    if (j.is_string()) return {j.get<std::string>()};
    if (j.is_object() && j.size() == 1 && j.contains("error") && j["error"].is_string())
        return {PythonCell::Error{j["error"].get<std::string>()}};
    throw Platform::JsonDecodeError("A cell value must be a number, a text, a logical value, an error or null.");
}

PythonWrite writeFromJson(const nlohmann::json& j) {
    J::requireObject(j);
    PythonWrite w;
    if (auto* sheet = J::optionalMember(j, "diduz")) w.sheet = J::getString(*sheet);
    w.anchorA1 = J::getString(J::member(j, "anchorA1"));
    w.formulas = J::getBool(J::member(j, "formulas"));
    const auto& rows = J::member(j, "rows");
    if (!rows.is_array()) throw Platform::JsonDecodeError("rows must be an array.");
    for (auto& row : rows) {
        if (!row.is_array()) throw Platform::JsonDecodeError("Each row must be an array of cells.");
        std::vector<PythonCell> cells;
        cells.reserve(row.size());
        for (auto& c : row) cells.push_back(cellFromJson(c));
        // The first row sets the width. The failing row is not yet added, hence size() + 1 for its
        // number counted from 1: after two rows of 3 cells, a row of 2 is reported as row 3.
        if (!w.rows.empty() && cells.size() != w.rows.width())
            throw Platform::JsonDecodeError("Row " + std::to_string(w.rows.size() + 1) + " of the block at " +
                                            w.anchorA1 + " has " + std::to_string(cells.size()) +
                                            " cells; the first row has " + std::to_string(w.rows.width()) + ".");
        w.rows.addRow(cells);
    }
    const auto& formats = J::member(j, "formats");
    if (!formats.is_array()) throw Platform::JsonDecodeError("formats must be an array.");
    for (auto& f : formats) {
        J::requireObject(f);
        // Filled by position, so the order must stay that of the fields in PythonFormatHint.
        w.formats.push_back({J::getInteger(J::member(f, "r0")), J::getInteger(J::member(f, "c0")),
                             J::getInteger(J::member(f, "r1")), J::getInteger(J::member(f, "c1")),
                             J::getString(J::member(f, "format"))});
    }
    return w;
}

// An exit status of 0 is not enough, since a recorded error or a stop also counts as failure.
// cpuLimitExceeded needs no test: the runner sets it for SIGXCPU, where the exit status is 128
// plus the signal's number and so not 0.
bool PythonRunResult::succeeded() const {
    return exitStatus == 0 && !timedOut && !cancelled && !error && !memoryLimitExceeded && !bridgeLimitExceeded &&
           !processLimitExceeded;
}

namespace {

// Removes `name` in the folder `parent` and everything under it, never through a link: every folder is
// opened with O_NOFOLLOW relative to the one above it, so a link swapped in meanwhile is removed itself.
void removeTree(int parent, const char* name, int depth) {
    // Tried as a file first, which also removes a link itself. Only EISDIR or EPERM, the answers
    // for a folder, lead on; after another error the entry is left.
    if (::unlinkat(parent, name, 0) == 0 || (errno != EISDIR && errno != EPERM)) return;
    // Bounds the recursion and the descriptors held open, one for each level.
    if (depth > 256) return;
    int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    // From here the stream owns fd and closedir closes it; only when fdopendir fails must it be
    // closed directly.
    if (DIR* dir = ::fdopendir(fd)) {
        // The names are gathered before anything is removed, because what readdir returns for a
        // folder changed during the reading is unspecified.
        std::vector<std::string> entries;
        while (auto* e = ::readdir(dir))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) entries.emplace_back(e->d_name);
        for (auto& entry : entries) removeTree(::dirfd(dir), entry.c_str(), depth + 1);
        ::closedir(dir);
    } else {
        ::close(fd);
    }
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

}  // namespace

std::string isoSeconds(std::int64_t seconds) {
    const auto t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    // Four-digit years need 20 characters and the closing NUL: 0 gives 1970-01-01T00:00:00Z.
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buffer;
}

std::optional<std::int64_t> parseIsoSeconds(const std::string& text) {
    std::tm tm{};
    const char* end = ::strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm);
    // strptime also takes numbers without leading zeros, so the length is checked too:
    // "2024-1-05T00:00:00Z" parses but has 19 characters. The length also catches text hidden
    // behind a NUL.
    if (!end || *end != '\0' || text.size() != 20) return std::nullopt;
    // timegm reads the fields as UTC, where mktime would apply the local time zone.
    return static_cast<std::int64_t>(::timegm(&tm));
}

std::string firstCharacters(std::string_view text, std::size_t count) {
    return std::string(text.substr(0, Platform::graphemePrefixLength(text, count)));
}

std::optional<std::string> readPlainFile(int folder, const std::string& name, std::size_t maxBytes) {
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO, which the check
    // for a regular file then refuses.
    int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } close{fd};
    struct stat st {};
    // Asked of the open descriptor, not the name, so the file judged is the file read even if the
    // name is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
        static_cast<std::uint64_t>(st.st_size) > maxBytes)
        return std::nullopt;
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        auto n = ::read(fd, bytes.data() + got, bytes.size() - got);
        // A result of 0 means the file shrank after fstat; a partial text is never returned. An
        // empty file skips the loop and gives an empty string, not nullopt.
        if (n <= 0) return std::nullopt;
        got += static_cast<std::size_t>(n);
    }
    return bytes;
}

bool isPNG(std::string_view bytes) {
    return bytes.size() > 8 && bytes.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8));
}

// A second call does nothing, as the first resets runDirectory, even when something could not be
// removed. The figure paths go because they point into the folder, while figureBytes stays usable.
void PythonRunResult::discard() {
    if (!runDirectory) return;
    auto parent = runDirectory->parent_path(), name = runDirectory->filename();
    int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        removeTree(fd, name.c_str(), 0);
        ::close(fd);
    }
    runDirectory.reset();
    figures.clear();
}

// The description becomes what(), while the payload keeps the bare reason, path or name, which
// operator== compares along with the kind.
PythonRunError::PythonRunError(Kind kind, std::string payload, const std::string& description)
    : std::runtime_error(description), kind_(kind), payload_(std::move(payload)) {}

PythonRunError PythonRunError::sandboxUnavailable(const std::string& reason) {
    return {Kind::sandboxUnavailable, reason, "Restricted mode is unavailable, so the script was not run: " + reason};
}
PythonRunError PythonRunError::interpreterMissing(const std::string& path) {
    return {Kind::interpreterMissing, path, "The Python interpreter was not found at " + path + "."};
}
PythonRunError PythonRunError::interpreterUnsafe(const std::string& reason) {
    return {Kind::interpreterUnsafe, reason, "Python was not started, because it is not safe to run: " + reason};
}
PythonRunError PythonRunError::launchFailed(const std::string& reason) {
    return {Kind::launchFailed, reason, "Python could not be started: " + reason};
}
PythonRunError PythonRunError::resourcesMissing(const std::string& name) {
    return {Kind::resourcesMissing, name, "Zelk Vedur's Python support files are missing: " + name};
}
PythonRunError PythonRunError::alreadyRunning() {
    return {Kind::alreadyRunning, "", "This runner is already running a script."};
}

// Taken over the exact bytes, so even a changed line ending gives another digest.
std::string codeHash(std::string_view code) { return Platform::sha256Hex(code); }

}  // namespace DiduzPython
