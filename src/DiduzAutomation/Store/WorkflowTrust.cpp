#include "DiduzAutomation/Store/WorkflowTrust.hpp"

#include <sys/stat.h>

#include <ctime>
#include <mutex>

#include "DiduzAutomation/Store/Detail/BoundedRead.hpp"
#include "DiduzAutomation/Store/Detail/LockedFile.hpp"
#include "DiduzAutomation/Store/WorkflowStore.hpp"
#include "DiduzData/Transform/TransformJSON.hpp"
#include "DiduzData/Transform/TransformRunner.hpp"
#include "Platform/AtomicFile.hpp"
#include "Platform/Crypto.hpp"
#include "Platform/JsonString.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzAutomation {
namespace {

std::mutex& trustLock() {
    static std::mutex m;
    return m;
}

std::string isoDate(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buffer;
}

std::optional<std::int64_t> parseISODate(const std::string& s) {
    if (s.size() != 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':' || s[19] != 'Z') return std::nullopt;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
    std::tm tm{};
    tm.tm_year = std::stoi(s.substr(0, 4)) - 1900;
    tm.tm_mon = std::stoi(s.substr(5, 2)) - 1;
    tm.tm_mday = std::stoi(s.substr(8, 2));
    tm.tm_hour = std::stoi(s.substr(11, 2));
    tm.tm_min = std::stoi(s.substr(14, 2));
    tm.tm_sec = std::stoi(s.substr(17, 2));
    if (tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 60) return std::nullopt;
    return static_cast<std::int64_t>(::timegm(&tm));
}

struct Loaded {
    std::vector<WorkflowTrustRecord> records;
    bool unreadable = false;  // a file exists but does not read as a store
};

Loaded readStore(const std::filesystem::path& file) {
    Loaded out;
    const auto read = Detail::readBounded(file, WorkflowStore::maxFileSize);
    if (read.status == Detail::BoundedRead::Status::missing) return out;
    out.unreadable = true;
    if (read.status != Detail::BoundedRead::Status::ok) return out;
    const auto doc = nlohmann::json::parse(read.bytes.begin(), read.bytes.end(), nullptr, false);
    if (!doc.is_array()) return out;
    std::vector<WorkflowTrustRecord> records;
    for (const auto& e : doc) {
        if (!e.is_object() || !e.contains("hash") || !e.contains("name") || !e.contains("date") || !e["hash"].is_string() ||
            !e["name"].is_string() || !e["date"].is_string())
            return out;
        const auto date = parseISODate(e["date"].get<std::string>());
        if (!date) return out;
        WorkflowTrustRecord record{e["hash"].get<std::string>(), e["name"].get<std::string>(), *date, {}};
        if (e.contains("references") && e["references"].is_object())
            for (const auto& [key, digest] : e["references"].items())
                if (digest.is_string()) record.references[key] = digest.get<std::string>();
        records.push_back(std::move(record));
    }
    out.records = std::move(records);
    out.unreadable = false;
    return out;
}

// The records as last read, with what identified the file then. Every check of an approval (each edit in
// the editor, each row of the library) asks for the records; reading and parsing the file each time costs
// more than the check. Every write replaces the file (a new file renamed over it), so a store written
// since, by this process or another, is seen as another file and read again. Used under trustLock().
struct ReadCache {
    std::filesystem::path file;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    std::int64_t modified = -1;  // nanoseconds
    std::vector<WorkflowTrustRecord> records;
};

std::vector<WorkflowTrustRecord> cachedRecords(const std::filesystem::path& file) {
    static ReadCache cache;
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        cache = {};
        return readStore(file).records;
    }
    const std::int64_t modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    if (cache.file == file && cache.device == st.st_dev && cache.inode == st.st_ino && cache.size == st.st_size &&
        cache.modified == modified)
        return cache.records;
    Loaded loaded = readStore(file);
    if (loaded.unreadable) {
        cache = {};
        return {};
    }
    cache = {file, st.st_dev, st.st_ino, st.st_size, modified, loaded.records};
    return std::move(loaded.records);
}

void writeStore(const std::filesystem::path& file, const Loaded& before, const std::vector<WorkflowTrustRecord>& records) {
    nlohmann::json doc = nlohmann::json::array();
    for (const auto& r : records) {
        nlohmann::json entry = {{"date", isoDate(r.date)}, {"hash", r.hash}, {"name", r.name}};
        if (!r.references.empty()) entry["references"] = r.references;
        doc.push_back(std::move(entry));
    }
    const std::string text = Platform::escapeSolidus(doc.dump(2));  // this file writes "/" as "\/"
    try {
        if (before.unreadable) Detail::setAside(file);  // keep what could not be read rather than overwrite it
        Platform::writeFileAtomically(file, text, {Platform::FilePermissions::ownerOnly, {}});
    } catch (...) {  // the previous store stays as it was
    }
}

template <class F>
void modify(F change) noexcept {
    try {
        std::lock_guard guard(trustLock());
        const auto file = WorkflowPaths::trustStore();
        Detail::FileLock lock(file);
        const Loaded before = readStore(file);
        writeStore(file, before, change(before.records));
    } catch (...) {
    }
}

}  // namespace

std::optional<std::string> WorkflowTrust::hash(const Workflow& workflow) {
    try {
        return Platform::sha256Hex(workflow.jsonData(false));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::map<std::string, std::string> WorkflowTrust::referenceDigests(const Workflow& workflow, const DiduzCore::Workbook& workbook) {
    std::map<std::string, std::string> out;
    const auto text = [](const WorkflowStep& step, std::string_view name) {
        const JSONValue* v = step.member(name);
        return v && v->stringValue() ? *v->stringValue() : std::string();
    };
    for (const auto& entry : workflow.flattened()) {
        const WorkflowStep& step = entry.item->step;
        if (step.kind() == StepKind::runTransform) {
            const JSONValue* inline_ = step.member("pipeline");
            if (inline_ && !inline_->isNull()) continue;  // covered by the workflow's own hash
            const std::string id = text(step, "pipelineID");
            std::string digest = "missing";
            for (const auto& p : DiduzData::Transform::TransformStore::all(workbook))
                if (Platform::caseFold(p.id.string()) == Platform::caseFold(id) || Platform::caseFold(p.name) == Platform::caseFold(id)) {
                    digest = Platform::sha256Hex(DiduzData::Transform::JSON::encode(p).dump());
                    break;
                }
            out["transform:" + id] = digest;
        } else if (step.kind() == StepKind::runPython) {
            const std::string script = text(step, "script");
            std::string digest = "missing";
            for (const auto& [name, bytes] : workbook.attachments) {
                if (!name.starts_with("python/") || !name.ends_with(".json")) continue;
                const auto doc = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
                const bool named = doc.is_object() && ((doc.contains("name") && doc["name"] == script) ||
                                                       name == "python/" + script + ".json");
                if (named) {
                    digest = Platform::sha256Hex(bytes);
                    break;
                }
            }
            out["python:" + script] = digest;
        }
    }
    return out;
}

bool WorkflowTrust::isTrusted(const Workflow& workflow, const DiduzCore::Workbook* workbook) {
    return isTrusted(workflow, workbook, hash(workflow));
}

bool WorkflowTrust::isTrusted(const Workflow& workflow, const DiduzCore::Workbook* workbook, const std::optional<std::string>& h) {
    if (!h) return false;
    const auto all = records();
    return std::any_of(all.begin(), all.end(), [&](const WorkflowTrustRecord& r) {
        if (r.hash != *h) return false;
        return r.references.empty() || !workbook || referenceDigests(workflow, *workbook) == r.references;
    });
}

void WorkflowTrust::approve(const Workflow& workflow, const DiduzCore::Workbook* workbook) noexcept {
    std::optional<std::string> h;
    try {
        h = hash(workflow);
    } catch (...) {
    }
    approve(workflow, workbook, h);
}

void WorkflowTrust::approve(const Workflow& workflow, const DiduzCore::Workbook* workbook, const std::optional<std::string>& h) noexcept {
    if (!h) return;
    std::map<std::string, std::string> references;
    try {
        if (workbook) references = referenceDigests(workflow, *workbook);
    } catch (const std::exception&) {  // an approval without references is what the store held before
    }
    modify([&](std::vector<WorkflowTrustRecord> records) {
        std::erase_if(records, [&](const WorkflowTrustRecord& r) { return r.hash == *h; });
        records.push_back({*h, workflow.name, static_cast<std::int64_t>(std::time(nullptr)), references});
        return records;
    });
}

void WorkflowTrust::revoke(const Workflow& workflow) noexcept {
    std::optional<std::string> h;
    try {
        h = hash(workflow);
    } catch (...) {
    }
    revoke(h);
}

void WorkflowTrust::revoke(const std::optional<std::string>& h) noexcept {
    modify([&](std::vector<WorkflowTrustRecord> records) {
        if (h) std::erase_if(records, [&](const WorkflowTrustRecord& r) { return r.hash == *h; });
        return records;
    });
}

void WorkflowTrust::revokeAll() noexcept {
    try {
        std::lock_guard guard(trustLock());
        std::error_code ec;
        std::filesystem::remove(WorkflowPaths::trustStore(), ec);
    } catch (...) {
    }
}

std::vector<WorkflowTrustRecord> WorkflowTrust::records() {
    std::lock_guard guard(trustLock());
    return cachedRecords(WorkflowPaths::trustStore());
}

std::string WorkflowPin::sha256(std::span<const std::uint8_t> bytes) { return Platform::sha256Hex(bytes); }

std::optional<std::string> WorkflowPin::normalized(std::string_view text) {
    if (text.size() != 64) return std::nullopt;
    std::string out;
    for (char c : text) {
        const char l = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!std::isdigit(static_cast<unsigned char>(l)) && (l < 'a' || l > 'f')) return std::nullopt;
        out += l;
    }
    return out;
}

}  // namespace DiduzAutomation
