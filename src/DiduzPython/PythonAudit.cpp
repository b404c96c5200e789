/*
 * Keeps a log of script runs as one JSON object per line, oldest first. make fills an entry with
 * bounded text, record encodes it and appends it after trimming a file that has grown too large,
 * and recent reads the file from its end and decodes the newest entries first. What encode writes
 * and decode expects must stay in step, since a line that does not decode is skipped. One mutex
 * serves all log objects of the process.
 */
#include "DiduzPython/PythonAudit.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "DiduzPython/PythonModel.hpp"
#include "DiduzPython/PythonTrust.hpp"
#include "Platform/AtomicFile.hpp"
#include "Platform/Folders.hpp"
#include "Platform/LockedFile.hpp"
#include "Platform/Text/Unicode.hpp"
#include "Platform/UniqueFd.hpp"
#include "Platform/Uuid.hpp"

namespace DiduzPython {

namespace {

// Shared by record, recent and clear; record also takes a lock on the file itself.
std::mutex logLock;

// Indexed by the numeric value of Outcome, so the order must follow the enum. decode walks the
// same six names, and its loop bound has to grow with them.
constexpr const char* outcomeNames[] = {"ok", "error", "timeout", "cancelled", "killed", "refused"};

// The first cut bounds the work on a huge text and the second sets the final length. With a limit
// of 64, at most 256 characters reach singleLine, which leaves spare ones if it shortens the text.
std::string normalised(const std::string& text, std::size_t limit) {
    return firstCharacters(singleLine(firstCharacters(text, 4 * limit)), limit);
}

std::optional<std::string> encode(const PythonAuditEntry& e) {
    // JSON has no NaN or infinity; the library would write null, which decode cannot read as a
    // number.
    if (!std::isfinite(e.duration)) return std::nullopt;
    nlohmann::ordered_json j;
    j["codeHash"] = e.codeHash;
    j["detail"] = e.detail;
    j["duration"] = e.duration;
    j["exitStatus"] = e.exitStatus;
    j["id"] = e.id;
    j["interpreter"] = e.interpreter;
    j["interpreterVersion"] = e.interpreterVersion;
    j["networkAllowed"] = e.networkAllowed;
    j["outcome"] = outcomeNames[static_cast<int>(e.outcome)];
    j["restricted"] = e.restricted;
    j["script"] = e.script;
    j["timestamp"] = isoSeconds(e.timestamp);
    j["workbook"] = e.workbook;
    j["writes"] = e.writes;
    try {
        // dump escapes line feeds inside strings, so an entry stays on one line. It throws on text
        // that is not valid UTF-8, and then there is no entry.
        return j.dump() + "\n";
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Every field is required: a missing key or a wrong type throws and the line is rejected, while
// extra keys are ignored.
std::optional<PythonAuditEntry> decode(std::string_view line) {
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    try {
        PythonAuditEntry e;
        e.codeHash = j.at("codeHash").get<std::string>();
        e.detail = j.at("detail").get<std::string>();
        e.duration = j.at("duration").get<double>();
        e.exitStatus = j.at("exitStatus").get<std::int32_t>();
        e.id = j.at("id").get<std::string>();
        e.interpreter = j.at("interpreter").get<std::string>();
        e.interpreterVersion = j.at("interpreterVersion").get<std::string>();
        e.networkAllowed = j.at("networkAllowed").get<bool>();
        e.restricted = j.at("restricted").get<bool>();
        e.script = j.at("script").get<std::string>();
        e.workbook = j.at("workbook").get<std::string>();
        e.writes = j.at("writes").get<std::int64_t>();
        auto outcome = j.at("outcome").get<std::string>();
        auto date = parseIsoSeconds(j.at("timestamp").get<std::string>());
        if (!date) return std::nullopt;
        e.timestamp = *date;
        for (int i = 0; i < 6; ++i)
            if (outcome == outcomeNames[i]) {
                e.outcome = static_cast<PythonAuditEntry::Outcome>(i);
                return e;
            }
    } catch (const std::exception&) {
    }
    // Reached after an exception and for an outcome name not in the table.
    return std::nullopt;
}

std::optional<std::string> readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    // For an empty file this inserts nothing and sets the fail bit of the string stream, yet the
    // result is still an empty string, not nullopt.
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace

PythonAuditEntry PythonAuditEntry::make(std::string workbook, std::string script, std::string codeHash, std::string interpreter,
                                        std::string interpreterVersion, bool restricted, double duration, std::int32_t exitStatus,
                                        Outcome outcome, std::string detail, std::int64_t writes, bool networkAllowed) {
    PythonAuditEntry e;
    e.id = Platform::Uuid::random().string();
    e.timestamp = static_cast<std::int64_t>(std::time(nullptr));
    e.workbook = normalised(workbook, maxNameCharacters);
    e.script = normalised(script, maxNameCharacters);
    e.codeHash = normalised(codeHash, 64);
    e.interpreter = normalised(interpreter, 1024);
    e.interpreterVersion = normalised(interpreterVersion, 32);
    e.restricted = restricted;
    e.duration = duration;
    e.exitStatus = exitStatus;
    e.outcome = outcome;
    e.detail = normalised(detail, maxDetailCharacters);
    e.writes = writes;
    e.networkAllowed = networkAllowed;
    return e;
}

PythonAuditLog::PythonAuditLog(std::filesystem::path folder) : folder_(std::move(folder)) {}
PythonAuditLog::PythonAuditLog() : folder_(Platform::Folders::supportFolder()) {}

void PythonAuditLog::record(const PythonAuditEntry& entry) const {
    auto line = encode(entry);
    if (!line) return;
    std::lock_guard lock(logLock);
    std::error_code ec;
    // create_directories returns true only when it made a folder, so the permissions of an
    // existing one are left alone.
    if (std::filesystem::create_directories(folder_, ec)) std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, ec);
    // Held to the end of the method, so that trimming and appending happen under one lock.
    Platform::FileLock shared(file());
    const auto path = file();
    // A missing file sets the error code, which skips the trimming.
    auto size = std::filesystem::file_size(path, ec);
    if (!ec && size > trimAbove)
        if (auto bytes = readAll(path)) {
            std::string_view tail(*bytes);
            // keepWhenTrimming must not exceed the size of the file, or the subtraction wraps
            // around; it therefore has to stay at or below trimAbove.
            tail.remove_prefix(tail.size() - keepWhenTrimming);
            // The cut usually falls inside a line, so the rest of that line is dropped. Keeping 8
            // bytes of "aaaa\nbbbb\ncccc\n" leaves "bb\ncccc\n", and "cccc\n" is written. A tail
            // without a line feed leaves the file as it is.
            if (auto lf = tail.find('\n'); lf != std::string_view::npos) {
                try {
                    Platform::writeFileAtomically(path, tail.substr(lf + 1), {Platform::FilePermissions::ownerOnly, {}});
                } catch (const std::exception&) {
                }
            }
        }
    // Opened only after trimming, so that the line goes to the file now under this name. Reading
    // is needed for the look at the last byte.
    Platform::UniqueFd fd(::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return;
    // A line left half-written (a process that died while appending) must not swallow this one.
    struct stat st {};
    char last = '\n';
    if (::fstat(fd.get(), &st) == 0 && st.st_size > 0 && ::pread(fd.get(), &last, 1, st.st_size - 1) == 1 && last != '\n')
        line->insert(line->begin(), '\n');
    [[maybe_unused]] auto n = ::write(fd.get(), line->data(), line->size());
}

// Newest first. The limit counts decoded entries, so broken lines do not use it up.
std::vector<PythonAuditEntry> PythonAuditLog::recent(std::size_t limit) const {
    std::lock_guard lock(logLock);
    std::vector<PythonAuditEntry> out;
    auto bytes = readAll(file());
    if (!bytes) return out;
    std::string_view rest(*bytes);
    while (!rest.empty() && out.size() < limit) {
        // For "A\nB\n" the first step yields an empty line and leaves "A\nB", the second yields
        // "B", and the third finds no line feed and takes "A" as the last line.
        auto lf = rest.rfind('\n', rest.size() - 1);
        std::string_view line;
        if (lf == std::string_view::npos) {
            line = rest;
            rest = {};
        } else {
            line = rest.substr(lf + 1);
            rest = rest.substr(0, lf);
        }
        if (line.empty()) continue;
        if (auto e = decode(line)) out.push_back(std::move(*e));
    }
    return out;
}

// A missing file is no error here, and the next record creates the log again.
void PythonAuditLog::clear() const {
    std::lock_guard lock(logLock);
    std::error_code ec;
    std::filesystem::remove(file(), ec);
}

}  // namespace DiduzPython
