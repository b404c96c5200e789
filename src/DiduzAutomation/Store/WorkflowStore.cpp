/*
 * Reads and writes workflows in three places: workbook attachments, the library folder and single
 * files. Listings decode through tryDecode, which drops bad entries, and then sort by name;
 * decodeFile, used for a single file, turns the failure into a readable message instead. File
 * content is read through readBounded with the same size limit before it is decoded. The library
 * path is derived from the support folder on each call, so an override applies from the next call
 * on.
 */
#include "DiduzAutomation/Store/WorkflowStore.hpp"

#include <cstdlib>
#include <mutex>

#include "DiduzAutomation/Model/WorkflowError.hpp"
#include "DiduzAutomation/Store/Detail/BoundedRead.hpp"
#include "Platform/AtomicFile.hpp"
#include "Platform/Folders.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzAutomation {
namespace {

std::mutex& pathsLock() {
    static std::mutex m;
    return m;
}
// Returns the shared override itself, so callers must hold pathsLock for as long as they use the
// reference.
std::optional<std::filesystem::path>& overrideFolder() {
    static std::optional<std::filesystem::path> folder;
    return folder;
}

std::optional<Workflow> tryDecode(std::span<const std::uint8_t> bytes) {
    try {
        return Workflow::decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const std::exception&) {  // an entry that does not decode is left out
        return std::nullopt;
    }
}

void sortByName(std::vector<Workflow>& list) {
    // The sort is stable because nameBefore treats some different names as equal; such workflows
    // keep the order in which they were collected.
    std::stable_sort(list.begin(), list.end(), [](const Workflow& a, const Workflow& b) { return WorkflowStore::nameBefore(a.name, b.name); });
}

// Gives a phrase to append to a message: the path {"steps", "2", "kind"} becomes " at
// steps.2.kind", and an empty path adds nothing.
std::string location(const std::vector<std::string>& path) {
    if (path.empty()) return "";
    std::string out = " at ";
    for (std::size_t i = 0; i < path.size(); ++i) out += (i ? "." : "") + path[i];
    return out;
}

}  // namespace

std::filesystem::path WorkflowPaths::supportDirectory() {
    std::lock_guard guard(pathsLock());
    // The path is copied while the lock is held, so a later set or reset cannot change what the
    // caller received.
    if (overrideFolder()) return *overrideFolder();
    return Platform::Folders::supportFolder();
}
void WorkflowPaths::setSupportDirectory(std::filesystem::path folder) {
    std::lock_guard guard(pathsLock());
    overrideFolder() = std::move(folder);
}
void WorkflowPaths::resetSupportDirectory() {
    std::lock_guard guard(pathsLock());
    overrideFolder().reset();
}
// These paths go through supportDirectory, which takes pathsLock; the mutex is not recursive, so
// they must not be called with it held.
std::filesystem::path WorkflowPaths::library() { return supportDirectory() / "Workflows"; }
std::filesystem::path WorkflowPaths::history() { return supportDirectory() / "workflow-history.jsonl"; }
std::filesystem::path WorkflowPaths::trustStore() { return supportDirectory() / "workflow-trust.json"; }
void WorkflowPaths::ensure(const std::filesystem::path& folder) { Platform::Folders::ensureFolder(folder, Platform::FilePermissions::ownerOnly); }

// Walks both folded names together, comparing digit runs as numbers and other bytes singly. For
// "report 2" and "Report 10" the first seven bytes match, then the runs "2" and "10" have lengths
// 1 and 2, so the first name comes first.
bool WorkflowStore::nameBefore(std::string_view a, std::string_view b) {
    const std::string x = Platform::caseFold(a), y = Platform::caseFold(b);
    std::size_t i = 0, j = 0;
    while (i < x.size() && j < y.size()) {
        const bool dx = std::isdigit(static_cast<unsigned char>(x[i])), dy = std::isdigit(static_cast<unsigned char>(y[j]));
        if (dx && dy) {
            std::size_t ei = i, ej = j;
            while (ei < x.size() && std::isdigit(static_cast<unsigned char>(x[ei]))) ++ei;
            while (ej < y.size() && std::isdigit(static_cast<unsigned char>(y[ej]))) ++ej;
            std::string_view nx = std::string_view(x).substr(i, ei - i), ny = std::string_view(y).substr(j, ej - j);
            while (nx.size() > 1 && nx.front() == '0') nx.remove_prefix(1);
            while (ny.size() > 1 && ny.front() == '0') ny.remove_prefix(1);
            // With leading zeros gone, the longer run is the larger number, and runs of equal
            // length compare correctly as text. Nothing is converted to an integer, so long runs
            // cannot overflow; a run of zeros keeps one digit.
            if (nx.size() != ny.size()) return nx.size() < ny.size();
            if (nx != ny) return nx < ny;
            // Equal values may have different lengths, as in "007" and "7", so each side skips its
            // own run.
            i = ei, j = ej;
            continue;
        }
        // The unsigned comparison places the bytes of non-ASCII characters after ASCII; a signed
        // char could place them before.
        if (x[i] != y[j]) return static_cast<unsigned char>(x[i]) < static_cast<unsigned char>(y[j]);
        ++i, ++j;
    }
    // One name has run out: the one with nothing left comes first, as "a" before "ab". If both
    // ended, as with "a07" and "a7", neither is before the other, which the sort requires for
    // ties.
    return x.size() - i < y.size() - j;
}

std::string WorkflowStore::key(const Platform::Uuid& id) { return std::string(attachmentPrefix) + id.string() + ".json"; }

std::vector<Workflow> WorkflowStore::load(const DiduzCore::Workbook& workbook) {
    std::vector<Workflow> out;
    for (const auto& [name, bytes] : workbook.attachments) {
        if (!name.starts_with(attachmentPrefix) || !name.ends_with(".json")) continue;
        if (auto w = tryDecode(bytes)) out.push_back(std::move(*w));
    }
    sortByName(out);
    return out;
}

void WorkflowStore::save(const Workflow& workflow, DiduzCore::Workbook& workbook) {
    saveCompact(workflow.id, workflow.jsonData(false), workbook);  // the encoding may throw before anything changes
}

void WorkflowStore::saveCompact(const Platform::Uuid& id, std::string_view compactText, DiduzCore::Workbook& workbook) {
    // Assigning by key replaces an earlier version of the same workflow. The text is stored as
    // given, without checking that it belongs to this id.
    workbook.attachments[key(id)] = std::vector<std::uint8_t>(compactText.begin(), compactText.end());
}

void WorkflowStore::remove(const Platform::Uuid& id, DiduzCore::Workbook& workbook) { workbook.attachments.erase(key(id)); }

std::vector<Workflow> WorkflowStore::library() {
    std::vector<Workflow> out;
    std::error_code ec;
    // A missing library folder sets the error code instead of throwing, and the loop then yields
    // an empty list. An error while advancing ends the listing with what was found so far.
    std::filesystem::directory_iterator it(WorkflowPaths::library(), ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const auto& path = it->path();
        if (path.extension() != ".zelkflow") continue;
        const auto read = Detail::readBounded(path, maxFileSize);
        if (read.status != Detail::BoundedRead::Status::ok) continue;
        if (auto w = tryDecode(read.bytes)) out.push_back(std::move(*w));
    }
    sortByName(out);
    return out;
}

void WorkflowStore::saveToLibrary(const Workflow& workflow) {
    const auto folder = WorkflowPaths::library();
    // The folder has to exist before the file can be written in it. The file is named by the id,
    // so renaming a workflow and saving it again replaces the same file.
    WorkflowPaths::ensure(folder);
    Platform::writeFileAtomically(folder / (workflow.id.string() + ".zelkflow"), workflow.jsonData(true));
}

void WorkflowStore::removeFromLibrary(const Platform::Uuid& id) noexcept {
    try {
        std::error_code ec;
        std::filesystem::remove(WorkflowPaths::library() / (id.string() + ".zelkflow"), ec);
    } catch (...) {
    }
}

std::vector<std::uint8_t> WorkflowStore::readFileData(const std::filesystem::path& file) {
    auto read = Detail::readBounded(file, maxFileSize);
    using S = Detail::BoundedRead::Status;
    if (read.status == S::tooLarge) throw WorkflowError::step(file.filename().string() + " is too large to be a workflow file.");
    // Covers every remaining failure, a missing file included, and passes on the reader's reason.
    if (read.status != S::ok) throw WorkflowError::step("Cannot read " + file.string() + ": " + read.reason);
    // The move is needed because a member of a local variable is not moved implicitly on return;
    // without it the whole buffer would be copied.
    return std::move(read.bytes);
}

// Only these two exception types are reworded into a WorkflowError; others pass through unchanged.
// The name is used just for the message.
Workflow WorkflowStore::decodeFile(std::span<const std::uint8_t> bytes, const std::string& name) {
    try {
        return Workflow::decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const WorkflowDecodeError& e) {
        using K = WorkflowDecodeError::Kind;
        std::string detail;
        switch (e.kind()) {
            case K::typeMismatch:
            case K::valueNotFound: detail = e.description() + location(e.path()); break;
            case K::keyNotFound: {
                // Here the last path element is the missing key itself, so it is split off:
                // {"steps", "0", "kind"} reads “kind” is missing at steps.0, and a path of one
                // element gives no location.
                std::vector<std::string> at = e.path();
                const std::string key = at.empty() ? "" : at.back();
                if (!at.empty()) at.pop_back();
                detail = "\u201C" + key + "\u201D is missing" + location(at);
                break;
            }
            case K::dataCorrupted: detail = e.description(); break;
        }
        throw WorkflowError::step(name + " is not a valid workflow file: " + detail);
    } catch (const std::invalid_argument&) {
        throw WorkflowError::step(name + " is not a valid workflow file: unreadable content");
    }
}

Workflow WorkflowStore::importFile(const std::filesystem::path& file) { return decodeFile(readFileData(file), file.filename().string()); }

void WorkflowStore::exportFile(const Workflow& workflow, const std::filesystem::path& file) {
    Platform::writeFileAtomically(file, workflow.jsonData(true));
}

}  // namespace DiduzAutomation
