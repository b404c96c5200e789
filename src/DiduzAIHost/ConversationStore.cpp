/*
 * Reads, merges and writes the JSON files that hold each workbook's conversation. A workbook path
 * is made canonical and hashed into a file name; load reads that file, gathers files named after
 * other spellings of the path, and hands the union to save. Saving takes the file's lock, reads
 * the file again, merges and replaces it, so that reading and writing form one step for everyone
 * who takes the lock. Decoding is strict: the helpers throw a private type that readFile turns
 * into no result, so one bad entry makes the whole file count as unreadable.
 */
#include "DiduzAIHost/ConversationStore.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "DiduzAgent/Events/JsonForms.hpp"
#include "HalyxCore/Errors/Redactor.hpp"
#include "Platform/AtomicFile.hpp"
#include "Platform/Crypto.hpp"
#include "Platform/Folders.hpp"
#include "Platform/JsonNesting.hpp"
#include "Platform/LockedFile.hpp"

namespace DiduzAIHost {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Must stay in the order of ConversationEntry::Role: save indexes this table with the role and
// decodeEntry casts the index back, so "report" at index 2 is Role::report. Renaming a string
// makes files already written with it unreadable.
constexpr std::array<std::string_view, 4> roleNames{"user", "assistant", "report", "notice"};
// A conversation of 400 entries is well below this; a larger file is not one of ours.
constexpr std::uintmax_t maxFileBytes = 64u << 20;

// Thrown by the decoding helpers and caught in readFile; it never leaves this source.
struct Unreadable {};

// Returns a reference into j, so it is valid only as long as j lives. A missing key and a value
// that is not a string both throw.
const std::string& text(const json& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_string()) throw Unreadable{};
    return it->get_ref<const std::string&>();
}

ConversationEntry decodeEntry(const json& j) {
    if (!j.is_object()) throw Unreadable{};
    ConversationEntry e;
    const auto id = Platform::Uuid::fromString(text(j, "id"));
    if (!id) throw Unreadable{};
    e.id = *id;
    const std::string& role = text(j, "role");
    std::size_t r = 0;
    while (r < roleNames.size() && roleNames[r] != role) ++r;
    // An unknown role rejects the entry, and with it the file, rather than being mapped to a
    // default.
    if (r == roleNames.size()) throw Unreadable{};
    e.role = static_cast<ConversationEntry::Role>(r);
    e.text = text(j, "text");
    try {
        // The checked string is wrapped as JSON again because the shared date decoder takes its
        // own JSON form; whatever it throws becomes Unreadable.
        e.date = DiduzAgent::JsonForm::decodeDate(DiduzAgent::JsonForm::ordered(json(text(j, "date"))));
    } catch (const std::exception&) {
        throw Unreadable{};
    }
    // For the optional fields, absent and null both leave the value empty, but a value of the
    // wrong type still throws.
    if (auto it = j.find("model"); it != j.end() && !it->is_null()) e.model = text(j, "model");
    if (auto it = j.find("status"); it != j.end() && !it->is_null()) e.status = text(j, "status");
    if (auto it = j.find("isLocalModel"); it != j.end() && !it->is_null()) {
        if (!it->is_boolean()) throw Unreadable{};
        e.isLocalModel = it->get<bool>();
    }
    return e;
}

struct SavedFile {
    std::string workbookName;
    std::vector<ConversationEntry> entries;
};

std::optional<SavedFile> readFile(const fs::path& file);

// Hashes the text exactly as given, without making it canonical, so that load can find files named
// after other spellings of a path.
fs::path fileFor(const fs::path& directory, const std::string& text) { return directory / (Platform::sha256Hex(text) + ".json"); }

}  // namespace

// Never throws for a file system error: if the absolute path cannot be found the given one is
// used, and if links cannot be resolved the path is only tidied lexically. The workbook itself
// need not exist, since only the existing part is resolved.
fs::path ConversationStore::canonicalPath(const fs::path& workbook) {
    std::error_code ec;
    fs::path absolute = fs::absolute(workbook, ec);
    if (ec) absolute = workbook;
    fs::path canonical = fs::weakly_canonical(absolute, ec);
    return ec ? absolute.lexically_normal() : canonical.lexically_normal();
}

std::string ConversationStore::key(const fs::path& workbook) { return Platform::sha256Hex(canonicalPath(workbook).string()); }

fs::path ConversationStore::fileURL(const fs::path& workbook) const { return directory_ / (key(workbook) + ".json"); }

// Collects every other spelling of the path, keeps those that have a file, and merges their
// entries into the canonical conversation. When there are none, it writes nothing.
std::vector<ConversationEntry> ConversationStore::load(const fs::path& workbook) const {
    const fs::path file = fileURL(workbook);
    auto saved = readFile(file);
    // The forms earlier versions keyed a conversation by: the path as it was given, which was absolute
    // without its links resolved, or relative to the folder the program was started in (the one it
    // stands in now, as a terminal starts it there again).
    std::vector<std::string> forms{workbook.lexically_normal().string()};
    std::error_code ec;
    const fs::path absolute = fs::absolute(workbook, ec);
    const fs::path here = fs::current_path(ec);
    for (const fs::path& full : {absolute.empty() ? workbook.lexically_normal() : absolute.lexically_normal(), canonicalPath(workbook)}) {
        forms.push_back(full.string());
        if (here.empty()) continue;
        const fs::path relative = full.lexically_relative(here);
        // A relative form is tried only for a workbook below the current folder: from /home/a,
        // /home/a/docs/b.xlsx gives docs/b.xlsx, while /home/c/b.xlsx would begin with ".." and is
        // skipped.
        if (!relative.empty() && *relative.begin() != "..") forms.push_back(relative.string());
    }
    std::vector<fs::path> others;
    for (const std::string& form : forms) {
        const fs::path other = fileFor(directory_, form);
        // Skipping the canonical file matters: it would otherwise be listed as an old one and
        // deleted right after the merged conversation was written to it. Different spellings can
        // also give the same file, which is listed once.
        if (other == file || std::find(others.begin(), others.end(), other) != others.end()) continue;
        if (fs::exists(other, ec)) others.push_back(other);
    }
    if (others.empty()) return saved ? std::move(saved->entries) : std::vector<ConversationEntry>{};
    SavedFile merged = saved ? std::move(*saved) : SavedFile{};
    // Looks in the merged list as it grows, so an entry held by two old files is added once. The
    // second test catches the same message stored under different ids.
    const auto known = [&](const ConversationEntry& e) {
        return std::any_of(merged.entries.begin(), merged.entries.end(), [&](const ConversationEntry& m) {
            return m.id == e.id || (m.role == e.role && m.text == e.text && m.date == e.date);
        });
    };
    for (const auto& other : others) {
        auto part = readFile(other);
        // An old file that cannot be read adds nothing.
        if (!part) continue;
        if (merged.workbookName.empty()) merged.workbookName = part->workbookName;
        for (auto& e : part->entries)
            if (!known(e)) merged.entries.push_back(std::move(e));
    }
    std::stable_sort(merged.entries.begin(), merged.entries.end(),
                     [](const ConversationEntry& a, const ConversationEntry& b) { return a.date < b.date; });
    // The old files are removed only after save has returned; if it throws, they remain and the
    // merged entries are still returned to the caller.
    try {
        save(merged.entries, workbook, merged.workbookName);
        for (const auto& other : others) fs::remove(other, ec);
    } catch (const std::exception&) {  // an unwritable folder: the old files stay for the next load
    }
    return std::move(merged.entries);
}

namespace {

// The size is checked before the content is read, and the nesting depth before it is parsed, so an
// oversized or deeply nested file is turned away early. The version must be an integer, but its
// value is not compared.
std::optional<SavedFile> readFile(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec || size > maxFileBytes) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string content = bytes.str();
    Platform::JsonNesting::Scanner nesting(16);
    if (!in || !nesting.feed(content)) return {};
    const json j = json::parse(content, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return {};
    try {
        for (const char* k : {"version", "workbookName", "updatedAt", "entries"})
            if (!j.contains(k)) return {};
        if (!j["version"].is_number_integer() || !j["workbookName"].is_string()) return {};
        // Called only for its check that the field is a string; the value is not used.
        text(j, "updatedAt");
        if (!j["entries"].is_array()) return {};
        SavedFile out;
        out.workbookName = j["workbookName"].get<std::string>();
        for (const auto& e : j["entries"]) out.entries.push_back(decodeEntry(e));
        return out;
    } catch (const Unreadable&) {
        return std::nullopt;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

}  // namespace

namespace {

// Files keep dates to the second, so an entry in memory must be cut the same way before the two
// are compared: 10:00:05.7 becomes 10:00:05.
std::chrono::system_clock::time_point wholeSecond(std::chrono::system_clock::time_point t) {
    return std::chrono::floor<std::chrono::seconds>(t);
}

// The caller's entries with those that only the file holds (another window or program saved them since
// this one loaded the conversation), in the order of their dates; the caller's come first among equal dates.
// An entry the file holds in its masked form, or with its date cut to the second, is the caller's own.
std::vector<ConversationEntry> mergedWith(const std::vector<ConversationEntry>& entries, std::vector<ConversationEntry> onDisk) {
    std::vector<ConversationEntry> merged = entries;
    const auto mine = [&](const ConversationEntry& d) {
        return std::any_of(entries.begin(), entries.end(), [&](const ConversationEntry& e) {
            return e.id == d.id || (e.role == d.role && wholeSecond(e.date) == d.date &&
                                    (e.text == d.text || HalyxCore::Redactor::redact(e.text) == d.text));
        });
    };
    bool added = false;
    for (auto& d : onDisk)
        if (!mine(d)) merged.push_back(std::move(d)), added = true;
    // Without additions the caller's order is left untouched. Sorting by whole seconds with a
    // stable sort keeps the caller's entries ahead of those read from disk within one second.
    if (added)
        std::stable_sort(merged.begin(), merged.end(), [](const ConversationEntry& a, const ConversationEntry& b) {
            return wholeSecond(a.date) < wholeSecond(b.date);
        });
    return merged;
}

}  // namespace

void ConversationStore::save(const std::vector<ConversationEntry>& given, const fs::path& workbook,
                             const std::string& name) const {
    // The folder has to exist before the lock is taken, because the lock file lies in it.
    Platform::Folders::ensureFolder(directory_, Platform::FilePermissions::ownerOnly);
    const fs::path file = fileURL(workbook);
    // Two windows or programs may hold the same workbook's conversation: under the lock, what the other
    // saved since is read back and kept, so that neither save loses the other's questions.
    Platform::FileLock lock(file);
    auto saved = readFile(file);
    const std::vector<ConversationEntry> entries = saved ? mergedWith(given, std::move(saved->entries)) : given;
    // The cut comes after the merge and drops from the front: with 405 entries first is 5, so
    // entries 0 to 4 are left out.
    const std::size_t first = entries.size() > maxEntries ? entries.size() - maxEntries : 0;
    json list = json::array();
    for (std::size_t i = first; i < entries.size(); ++i) {
        const auto& e = entries[i];
        json j{{"id", e.id.string()},
               {"role", std::string(roleNames[static_cast<std::size_t>(e.role)])},
               {"text", HalyxCore::Redactor::redact(e.text)},
               {"date", DiduzAgent::JsonForm::isoDate(e.date)}};
        if (e.model) j["model"] = *e.model;
        if (e.isLocalModel) j["isLocalModel"] = *e.isLocalModel;
        if (e.status) j["status"] = *e.status;
        list.push_back(std::move(j));
    }
    const json content{{"version", currentVersion},
                       {"workbookName", name},
                       {"updatedAt", DiduzAgent::JsonForm::isoDate(std::chrono::system_clock::now())},
                       {"entries", std::move(list)}};
    // Invalid UTF-8 in a text is written as the replacement character; with the default handler
    // dump would throw and the whole save would be lost.
    Platform::writeFileAtomically(file, content.dump(-1, ' ', false, json::error_handler_t::replace),
                                  {Platform::FilePermissions::ownerOnly, {}});
}

void ConversationStore::remove(const fs::path& workbook) const {
    const fs::path file = fileURL(workbook);
    std::error_code ec;
    if (!fs::is_directory(directory_, ec)) return;
    Platform::FileLock lock(file);
    fs::remove(file, ec);
    // The lock file goes only once the conversation is gone. symlink_status looks at the entry
    // itself, so a link whose target is missing still counts as present.
    if (!fs::exists(fs::symlink_status(file, ec))) lock.removeLockFile();
}

// Gathers the paths first and deletes afterwards, so the folder does not change while it is being
// listed.
void ConversationStore::removeAll() const {
    std::error_code ec;
    std::vector<fs::path> files;
    for (fs::directory_iterator it(directory_, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& item = it->path();
        if (item.extension() == ".json") files.push_back(item);
        // A lock left beside no conversation (by a clear of an earlier version) goes as well.
        else if (item.extension() == ".lock" && item.stem().extension() == ".json")
            files.push_back(item.parent_path() / item.stem());
    }
    std::sort(files.begin(), files.end());
    // A conversation and its lock file yield the same path; this leaves one, so each is locked and
    // removed once.
    files.erase(std::unique(files.begin(), files.end()), files.end());
    for (const auto& file : files) {
        Platform::FileLock lock(file);
        std::error_code ignored;
        fs::remove(file, ignored);
        if (!fs::exists(fs::symlink_status(file, ignored))) lock.removeLockFile();
    }
}

}  // namespace DiduzAIHost
