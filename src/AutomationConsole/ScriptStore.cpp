/*
 * Keeps scripts, their histories and run records as JSON files, and turns what it reads back into
 * values or typed errors. Lookups and saves go through readDocument, whose three states decide
 * what a save does: missing starts a new file, ok pushes the stored state into the history,
 * unreadable has the old file moved aside first. The mutex is not recursive, so restore and
 * importScript call the locking methods without holding it themselves. Listing keeps decoded
 * scripts in a cache checked against each file's stamp, while run records live in one shared list
 * that append rewrites whole.
 */
#include "AutomationConsole/ScriptStore.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "Platform/AtomicFile.hpp"
#include "Platform/BoundedRead.hpp"
#include "Platform/Folders.hpp"
#include "Platform/JsonNesting.hpp"
#include "Platform/JsonString.hpp"
#include "Platform/LockedFile.hpp"
#include "Platform/Text/Unicode.hpp"

namespace AutomationConsole {

namespace fs = std::filesystem;

namespace {

// Document file names are built from this form; with another case, fileOf would miss the stored
// files on a case-sensitive file system.
std::string upper(const Platform::Uuid& id) { return Platform::toUpper(id.string()); }

// A read ending in BoundedReadError, such as a file above the 64 MiB cap, gives nullopt. Other
// exceptions pass through to the caller.
std::optional<std::string> readText(const fs::path& file) {
    try {
        return Platform::readRegularFile(file, 64 * 1024 * 1024);
    } catch (const Platform::BoundedReadError&) {
        return std::nullopt;
    }
}

// Every file of the store and every export: indented, keys sorted, "/" written as "\/".
std::string storedText(const JSONValue& value) {
    return Platform::escapeSolidus(value.text(true));
}

// A null `versions` leaves the key out, as exports do, while an empty list writes an empty array.
// readDocument takes both as a script without history.
std::string documentText(const CommandScript& script, const std::vector<ScriptVersion>* versions) {
    JSONValue doc = JSONValue::object({{"format", std::string(ScriptStore::formatName)}, {"version", 1}, {"script", script.json()}});
    if (versions) {
        JSONValue::Array list;
        for (const auto& v : *versions) list.push_back(v.json());
        (*doc.mutableObject())["versions"] = JSONValue(std::move(list));
    }
    return storedText(doc);
}

// Gives callers one error type: any standard exception from the write leaves here as
// ScriptStoreError::io with its text kept.
void writeAtomically(const fs::path& file, const std::string& text) {
    try {
        Platform::writeFileAtomically(file, text);
    } catch (const std::exception& e) {
        throw ScriptStoreError::io(e.what());
    }
}

// `a` is a copy, so its date can be overwritten before the comparison. Content saved again
// unchanged five minutes later therefore counts as the same.
bool sameContent(CommandScript a, const CommandScript& b) {
    a.updatedAt = b.updatedAt;
    return a == b;
}

}  // namespace

// The raw text is scanned first, so a refused text never reaches JSONValue::parse. With the
// default limit, 256 nested arrays pass the scan and 257 throw.
JSONValue parseJSONCapped(std::string_view text, int maxDepth) {
    Platform::JsonNesting::Scanner depth(maxDepth);
    if (!depth.feed(text))
        throw DiduzCommands::JSONDecodingError(DiduzCommands::JSONDecodingError::Kind::dataCorrupted, {},
                                               "The JSON nests deeper than " + std::to_string(maxDepth) + " levels.");
    return JSONValue::parse(text);
}

ScriptStore::ScriptStore(fs::path directory) : directory_(std::move(directory)) {
    try {
        Platform::Folders::ensureFolder(directory_, Platform::FilePermissions::ownerOnly);
    } catch (const std::exception&) {
        // Later operations then fail or read nothing.
    }
}

fs::path ScriptStore::fileOf(const Platform::Uuid& id) const { return directory_ / (upper(id) + ".json"); }

// Reports bad content as a state instead of throwing, so one broken document cannot end a listing.
// Its callers hold the mutex.
std::pair<ScriptStore::Read, ScriptStore::Document> ScriptStore::readDocument(const fs::path& file) const {
    std::error_code ec;
    // The link itself is examined, not its target: a dangling link counts as present and
    // unreadable, so a save moves it aside rather than writing as if nothing were there.
    if (!fs::exists(fs::symlink_status(file, ec))) return {Read::missing, {}};
    const auto text = readText(file);
    if (!text) return {Read::unreadable, {}};
    try {
        const JSONValue j = parseJSONCapped(*text);
        Document d{CommandScript::fromJSON(j["script"]), {}};
        if (j.contains("versions") && !j["versions"].isNull()) {
            const auto* list = j["versions"].arrayValue();
            // A history that is not an array, or a single version that fails to decode, makes the
            // whole document unreadable. Reading it as ok without them would let the next save
            // drop them for good.
            if (!list) return {Read::unreadable, {}};
            for (const auto& v : *list) d.versions.push_back(ScriptVersion::fromJSON(v));
        }
        return {Read::ok, std::move(d)};
    } catch (const std::exception&) {
        return {Read::unreadable, {}};
    }
}

std::vector<CommandScript> ScriptStore::scripts() const {
    std::lock_guard guard(lock_);
    std::vector<CommandScript> out;
    std::error_code ec;
    // Filled only with files met in this walk and then swapped in for the cache, so entries of
    // deleted files disappear.
    std::map<std::string, Listed> seen;
    // An error ends the walk and keeps what was found so far; a folder that cannot be opened gives
    // an empty list.
    for (fs::directory_iterator it(directory_, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        // The UUID test keeps "runs.json" out of the list, since it shares the folder and the
        // extension.
        if (p.extension() != ".json" || !Platform::Uuid::fromString(p.stem().string())) continue;
        // A document whose file is the one decoded last time (same inode, size and change time: every save
        // replaces the file) is not decoded again.
        struct stat info{};
        const bool known = ::stat(p.c_str(), &info) == 0;
        // The change time is one count of nanoseconds: 2 s and 5 ns become 2,000,000,005. If stat
        // failed the fields are zero, and `known` keeps that stamp out of the cache.
        const FileStamp stamp{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                              static_cast<std::int64_t>(info.st_size),
                              static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
        if (const auto cached = listed_.find(p.string()); known && cached != listed_.end() && cached->second.stamp == stamp) {
            out.push_back(cached->second.script);
            seen.emplace(p.string(), cached->second);
            continue;
        }
        if (auto [state, doc] = readDocument(p); state == Read::ok) {
            // The stamp was taken before the read. If the file is replaced in between, the newer
            // content sits under the older stamp and the next listing decodes it again; the
            // reverse order could keep stale content. The script is copied here, before the next
            // line moves it away.
            if (known) seen.emplace(p.string(), Listed{stamp, doc.script});
            out.push_back(std::move(doc.script));
        }
    }
    listed_ = std::move(seen);
    std::vector<std::pair<std::string, CommandScript>> keyed;
    // Normalizing makes an "é" stored as one code point and one stored as "e" plus accent sort
    // alike. The key is computed before the script is moved into the pair.
    for (auto& s : out) keyed.emplace_back(Platform::toNFC(Platform::toLower(s.name)), std::move(s));
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;  // UTF-8 byte order is code point order
        // std::sort is not stable, so scripts with equal names need the id to keep the same order
        // between calls.
        return upper(a.second.id) < upper(b.second.id);
    });
    out.clear();
    for (auto& [k, s] : keyed) out.push_back(std::move(s));
    return out;
}

std::optional<CommandScript> ScriptStore::script(const Platform::Uuid& id) const {
    std::lock_guard guard(lock_);
    auto [state, doc] = readDocument(fileOf(id));
    if (state != Read::ok) return std::nullopt;
    return std::move(doc.script);
}

// The caller must hold the mutex, because the stored document is read, extended and replaced as
// one step.
CommandScript ScriptStore::saveLocked(CommandScript script, WallTime now) {
    const fs::path file = fileOf(script.id);
    auto [state, doc] = readDocument(file);
    std::vector<ScriptVersion> versions;
    if (state == Read::ok) {
        if (sameContent(doc.script, script)) return doc.script;
        versions = std::move(doc.versions);
        // Newest first: after saving A, B and C the file holds C with the versions B, A. The entry
        // carries the date of the state it preserves, not the time of this save.
        versions.insert(versions.begin(), ScriptVersion{Platform::Uuid::random(), doc.script.updatedAt, doc.script});
        if (versions.size() > maxVersions) versions.resize(maxVersions);
    } else if (state == Read::unreadable && !Platform::moveAside(file)) {
        // Thrown before any write, so the unreadable file stays in place. Where moving it aside
        // worked, the script starts with an empty history.
        throw ScriptStoreError::io("The file of “" + script.name +
                                   "” could not be read and could not be moved aside, so it was not replaced.");
    }
    // Cut to whole seconds, so 12:00:00.750 is stored as 12:00:00; the returned script carries the
    // same cut date.
    script.updatedAt = std::chrono::time_point_cast<std::chrono::seconds>(now);
    writeAtomically(file, documentText(script, &versions));
    return script;
}

CommandScript ScriptStore::save(CommandScript script, WallTime now) {
    std::lock_guard guard(lock_);
    return saveLocked(std::move(script), now);
}

// The history goes too, as it lives in the same document, but the script's run records stay in
// "runs.json". A failed removal is not reported.
void ScriptStore::remove(const Platform::Uuid& id) {
    std::lock_guard guard(lock_);
    std::error_code ec;
    fs::remove(fileOf(id), ec);
}

std::vector<ScriptVersion> ScriptStore::versions(const Platform::Uuid& id) const {
    std::lock_guard guard(lock_);
    auto [state, doc] = readDocument(fileOf(id));
    return state == Read::ok ? std::move(doc.versions) : std::vector<ScriptVersion>{};
}

// An ordinary save of old content: the state it replaces joins the history, and nothing newer than
// the chosen version is discarded. The mutex is free between the two calls, so a save by another
// thread in that gap becomes a version as well.
std::optional<CommandScript> ScriptStore::restore(const Platform::Uuid& id, const Platform::Uuid& version, WallTime now) {
    const auto list = versions(id);
    const auto found = std::find_if(list.begin(), list.end(), [&](const ScriptVersion& v) { return v.id == version; });
    if (found == list.end()) return std::nullopt;
    CommandScript script = found->script;
    script.id = id;
    return save(std::move(script), now);
}

std::string ScriptStore::exportData(const CommandScript& script) { return documentText(script, nullptr); }

void ScriptStore::exportScript(const CommandScript& script, const fs::path& to) const { writeAtomically(to, exportData(script)); }

CommandScript ScriptStore::decodeImport(std::string_view bytes) {
    JSONValue j;
    CommandScript script;
    try {
        j = parseJSONCapped(bytes);
        script = CommandScript::fromJSON(j["script"]);
        // Checked inside the try so that the dereferences of `format` and `version` below have a
        // value to read.
        if (!j["format"].stringValue() || !j["version"].doubleValue()) throw ConsoleError("no format");
    } catch (const std::exception&) {
        throw ScriptStoreError::notAScript("it does not have the expected JSON structure.");
    }
    if (*j["format"].stringValue() != formatName)
        throw ScriptStoreError::notAScript("its format is “" + *j["format"].stringValue() + "”.");
    if (j["version"].intValue() != std::optional<std::int64_t>(1))
        throw ScriptStoreError::notAScript("it was written by a newer version (format version " + j["version"].text() + ").");
    // A new id means importing one file twice gives two scripts, and an import cannot overwrite
    // the script it was exported from.
    script.id = Platform::Uuid::random();
    return script;
}

CommandScript ScriptStore::importScript(const fs::path& from) {
    std::string bytes;
    try {
        bytes = Platform::readRegularFile(from, maxImportBytes);
    } catch (const Platform::BoundedReadError& e) {
        throw ScriptStoreError::io(e.what());
    }
    CommandScript script = decodeImport(bytes);
    return save(std::move(script), std::chrono::system_clock::now());
}

// One record that fails to decode empties the whole result rather than giving a partial list.
std::vector<ScriptRunRecord> ScriptStore::runs(const std::optional<Platform::Uuid>& script) const {
    std::lock_guard guard(lock_);
    std::vector<ScriptRunRecord> out;
    const auto text = readText(directory_ / "runs.json");
    if (!text) return out;
    try {
        const JSONValue j = parseJSONCapped(*text);
        const auto* list = j.arrayValue();
        if (!list) return {};
        for (const auto& r : *list) out.push_back(ScriptRunRecord::fromJSON(r));
    } catch (const std::exception&) {
        return {};
    }
    if (script) std::erase_if(out, [&](const ScriptRunRecord& r) { return r.scriptID != *script; });
    return out;
}

void ScriptStore::append(const ScriptRunRecord& run) {
    std::lock_guard guard(lock_);
    const fs::path file = directory_ / "runs.json";
    // Held until return, over both the read and the write; otherwise two processes could start
    // from the same list and the later write would lose the other's run.
    Platform::FileLock processes(file);
    JSONValue::Array list;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(file, ec))) {
        bool readable = false;
        if (const auto text = readText(file)) {
            try {
                const JSONValue j = parseJSONCapped(*text);
                if (const auto* a = j.arrayValue()) {
                    // The decoded record is thrown away; only an exception matters, as it leaves
                    // `readable` false. The list keeps the original JSON values, so old records
                    // are not re-encoded.
                    for (const auto& r : *a) ScriptRunRecord::fromJSON(r);  // every record must read
                    list = *a;
                    readable = true;
                }
            } catch (const std::exception&) {
            }
        }
        if (!readable && !Platform::moveAside(file)) return;  // keep what could not be read
    }
    list.insert(list.begin(), run.json());
    // Newest first, so the cut falls on the oldest: with 200 stored, the new run makes 201 and the
    // last one goes.
    if (list.size() > maxRuns) list.resize(maxRuns);
    try {
        Platform::writeFileAtomically(file, storedText(JSONValue(std::move(list))));
    } catch (const std::exception&) {
        // The run is then not recorded; the file stays as it was.
    }
}

}  // namespace AutomationConsole
