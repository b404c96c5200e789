/*
 * Stores each model as a folder whose manifest travels with it, and makes models appear and vanish
 * by renaming whole folders. Installing writes the manifest into the staging folder and then moves
 * that folder into place; listing collects folder names and passes each through the single-model
 * reader, which decodes the manifest and measures the files. Removal renames first and deletes
 * afterwards, and cleanup collects what interrupted work left behind. The id check comes before an
 * id is used to read, move or delete a folder, because ids become path components.
 */
#include "LocalModelRuntime/ModelStore.hpp"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "LocalModelRuntime/Detail/Quoted.hpp"
#include "Platform/AtomicFile.hpp"
#include "Platform/Folders.hpp"
#include "Platform/Uuid.hpp"

#ifndef RENAME_EXCHANGE
// Linux's renameat2 flag, defined here for C library headers that lack it.
#define RENAME_EXCHANGE (1 << 1)
#endif

namespace LocalModelRuntime {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using Detail::quoted;

// Looks at the entry itself, so a dangling link counts as existing. A status error, such as an
// unreadable parent folder, counts as absent.
bool existsNoFollow(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

// remove_all unlinks a symbolic link itself and never descends through it, so a link planted inside
// a model folder cannot make a removal reach outside the store.
void removeTreeQuietly(const fs::path& p) {
    std::error_code ec;
    fs::remove_all(p, ec);
}

}  // namespace

std::string encodeManifest(const InstalledModel& m) {
    // Starting from an explicit object makes an empty map encode as {} rather than null.
    json hashes = json::object();
    for (const auto& [path, hash] : m.fileHashes) hashes[path] = hash;
    // nlohmann's object keeps its keys sorted, as the manifest wants them.
    const json j = {{"card", toJSON(m.card)}, {"fileHashes", hashes}, {"id", m.id},
                    {"installedAt", formatInternetDate(m.installedAt)}, {"revision", m.revision}, {"sizeBytes", m.sizeBytes}};
    return j.dump(2) + "\n";
}

InstalledModel decodeManifest(std::string_view text) {
    // Faults leave as exceptions: parse throws on malformed text, at() on a missing key and get on
    // a wrong type. installedModel turns them into an empty result.
    const json j = json::parse(text);
    InstalledModel m;
    m.card = cardFromJSON(j.at("card"));
    for (const auto& [path, hash] : j.at("fileHashes").items()) m.fileHashes[path] = hash.get<std::string>();
    m.id = j.at("id").get<std::string>();
    m.installedAt = parseInternetDate(j.at("installedAt").get<std::string>());
    m.revision = j.at("revision").get<std::string>();
    m.sizeBytes = j.at("sizeBytes").get<std::int64_t>();
    // The text does not say where it was read from. installedModel sets the real folder before it
    // measures, since file paths are resolved against it.
    m.directory = "/";
    return m;
}

// Normalising works on the text alone, so the root need not exist yet and links in it stay
// unresolved.
ModelStore::ModelStore(fs::path root) : root_(root.lexically_normal()) {}

fs::path ModelStore::defaultRoot() { return Platform::Folders::applicationSupportFolder() / "Models"; }

fs::path ModelStore::stagingDirectory(const LocalModelCard& card) const {
    // A revision shorter than 8 characters is used whole. Two revisions of one model that share
    // their first 8 characters share a staging folder.
    return root_ / ".staging" / (card.id + "-" + card.revision.substr(0, 8));
}

void ModelStore::prepare() const {
    try {
        Platform::Folders::ensureFolder(root_, Platform::FilePermissions::ownerOnly);
    } catch (const std::exception& e) {
        throw ModelStoreError(ModelStoreError::Kind::io, std::string("The models folder could not be created: ") + e.what());
    }
    // The backup-exclusion mark; a failure to set it changes nothing else.
    const fs::path tag = root_ / "CACHEDIR.TAG";
    // Any existing entry of that name is left alone, so repeated calls do not rewrite it.
    if (!existsNoFollow(tag)) {
        try {
            Platform::writeFileAtomically(tag, "Signature: 8a477f597d28d172789f06886806bc55\n"
                                               "# Local models of Zelk Vedur, downloaded again on demand.\n",
                                          {Platform::FilePermissions::ownerOnly, {}});
        } catch (const std::exception&) {
        }
    }
}

namespace {

// What the files of an installed model (its card's, or the manifest's for a card that lists none) take on
// disk now, and how many are gone.
void measure(InstalledModel& m) {
    m.bytesOnDisk = 0;
    m.missingFiles = 0;
    std::vector<std::string> files;
    for (const auto& f : m.card.files) files.push_back(f.path);
    if (files.empty())
        for (const auto& entry : m.fileHashes) files.push_back(entry.first);
    for (const auto& file : files) {
        std::error_code ec;
        const auto path = m.directory / file;
        // A symbolic link in a file's place counts as missing; its target's size is never added.
        const bool present = fs::is_regular_file(fs::symlink_status(path, ec));
        const std::uintmax_t size = present ? fs::file_size(path, ec) : 0;
        if (!present || ec) {
            ++m.missingFiles;
            continue;
        }
        // The sum stops at INT64_MAX instead of overflowing: with 10 bytes of room left, a 25-byte
        // file adds 10.
        m.bytesOnDisk += static_cast<std::int64_t>(std::min<std::uintmax_t>(size, INT64_MAX - m.bytesOnDisk));
    }
}

}  // namespace

InstalledModel ModelStore::install(const LocalModelCard& card, const fs::path& staging,
                                   const std::map<std::string, std::string>& hashes,
                                   std::chrono::sys_seconds now) const {
    // The recorded size is the card's total, not a measurement; the figures for the disk are
    // filled in by measure after the move.
    InstalledModel m{card.id, card.revision, card, now, hashes, card.totalBytes, directory(card.id)};
    const fs::path target = directory(card.id);
    auto fail = [&](const std::string& reason) {
        return ModelStoreError(ModelStoreError::Kind::io, quoted(card.id) + " could not be installed: " + reason);
    };
    // This comes before the first write, so an unsafe id leaves both staging and the store
    // untouched.
    if (!ModelPath::isSafeID(card.id)) throw ModelStoreError(ModelStoreError::Kind::unsafeID, quoted(card.id) + " cannot be used as a model identifier.");
    try {
        // The manifest must be in the folder before the move, or readers could meet the model's
        // folder without one and skip it.
        Platform::writeFileAtomically(staging / manifestName, encodeManifest(m), {Platform::FilePermissions::ownerOnly, {}});
    } catch (const std::exception& e) {
        throw fail(e.what());
    }
    // A plain rename cannot replace a non-empty folder, so an occupied place takes the exchange
    // below, even if what sits there is not a readable model.
    if (!existsNoFollow(target)) {
        if (::rename(staging.c_str(), target.c_str()) != 0) throw fail(std::strerror(errno));
        // Measured only now because m.directory names the final place, where the files have just
        // arrived.
        measure(m);
        return m;
    }
    // One exchange: readers see the old revision or the new one, never a mixture or nothing.
    if (::syscall(SYS_renameat2, AT_FDCWD, staging.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0)
        throw fail(std::strerror(errno));
    removeTreeQuietly(staging);  // now the old revision
    measure(m);
    return m;
}

std::optional<InstalledModel> ModelStore::installedModel(const std::string& id) const {
    if (!ModelPath::isSafeID(id)) return std::nullopt;
    const fs::path manifest = directory(id) / manifestName;
    std::error_code ec;
    // Neither check follows links, so a linked folder or manifest is not taken for a model.
    if (!fs::is_directory(fs::symlink_status(directory(id), ec)) || !fs::is_regular_file(fs::symlink_status(manifest, ec)))
        return std::nullopt;
    std::ifstream in(manifest, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // Catches a file that could not be opened. An empty file passes here and is refused by the
    // parser instead.
    if (!in) return std::nullopt;
    try {
        auto m = decodeManifest(text.str());
        // A model folder copied or renamed by hand still names its old id and is skipped, so one
        // id cannot be listed from two folders.
        if (m.id != id) return std::nullopt;
        m.directory = directory(id);
        measure(m);
        return m;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<InstalledModel> ModelStore::installed() const {
    std::vector<std::string> names;
    std::error_code ec;
    // A missing root sets ec and the loop never runs; an error midway ends the listing with the
    // names found so far.
    for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Leaves out .staging and .trash. Other strays, such as the CACHEDIR.TAG file, are turned
        // away by installedModel.
        if (!name.starts_with(".")) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    std::vector<InstalledModel> out;
    for (const auto& name : names)
        if (auto m = installedModel(name)) out.push_back(std::move(*m));
    return out;
}

void ModelStore::uninstall(const std::string& id) const {
    if (!ModelPath::isSafeID(id))
        throw ModelStoreError(ModelStoreError::Kind::unsafeID, quoted(id) + " cannot be used as a model identifier.");
    const fs::path folder = directory(id);
    // Only the folder's existence is asked, so a model with a damaged manifest, which installed()
    // does not list, can still be removed.
    if (!existsNoFollow(folder)) throw ModelStoreError(ModelStoreError::Kind::notInstalled, quoted(id) + " is not installed.");
    // A random name keeps the rename from colliding with leftovers of an earlier removal of the
    // same model.
    const fs::path aside = root_ / ".trash" / Platform::Uuid::random().string();
    try {
        Platform::Folders::ensureFolder(root_ / ".trash", Platform::FilePermissions::ownerOnly);
    } catch (const std::exception& e) {
        throw ModelStoreError(ModelStoreError::Kind::io, quoted(id) + " could not be removed: " + e.what());
    }
    if (::rename(folder.c_str(), aside.c_str()) != 0)
        throw ModelStoreError(ModelStoreError::Kind::io, quoted(id) + " could not be removed: " + std::strerror(errno));
    // The model is already gone for readers, so a failed deletion is not reported; cleanup tries
    // again on what remains.
    removeTreeQuietly(aside);
}

std::int64_t ModelStore::installedBytes() const {
    std::int64_t sum = 0;
    // Adds the sizes recorded in the manifests, not those on disk. A negative one counts as 0, and
    // a sum too large for the type is reported as INT64_MAX.
    for (const auto& m : installed())
        if (__builtin_add_overflow(sum, std::max<std::int64_t>(m.sizeBytes, 0), &sum)) return INT64_MAX;
    return sum;
}

std::optional<std::int64_t> ModelStore::freeDiskBytes() const {
    // The nearest folder that exists: the root is made on the first download.
    fs::path where = root_;
    while (!existsNoFollow(where) && where.has_relative_path()) where = where.parent_path();
    struct statvfs s {};
    if (::statvfs(where.c_str(), &s) != 0) return std::nullopt;
    // f_bavail leaves out blocks reserved for the superuser and is counted in units of f_frsize:
    // 1000 blocks of 4096 bytes give 4096000.
    return static_cast<std::int64_t>(s.f_bavail) * static_cast<std::int64_t>(s.f_frsize);
}

void ModelStore::cleanup(const std::vector<LocalModelCard>& keep) const {
    // The folder itself goes too; uninstall makes it again when needed.
    removeTreeQuietly(root_ / ".trash");
    std::vector<std::string> kept;
    // Folder names include the revision prefix, so once a kept card moves to a new prefix, its
    // older partial download is removed.
    for (const auto& card : keep) kept.push_back(stagingDirectory(card).filename().string());
    std::error_code ec;
    for (fs::directory_iterator it(root_ / ".staging", ec), end; !ec && it != end; it.increment(ec))
        if (std::find(kept.begin(), kept.end(), it->path().filename().string()) == kept.end())
            removeTreeQuietly(it->path());
}

std::string formatInternetDate(std::chrono::sys_seconds t) {
    // Rounding down keeps the time of day non-negative before 1970: one second before the epoch
    // becomes day -1 and 23:59:59.
    const auto day = std::chrono::floor<std::chrono::days>(t);
    const std::chrono::year_month_day ymd(day);
    const std::chrono::hh_mm_ss time(t - day);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
    return text;
}

std::chrono::sys_seconds parseInternetDate(const std::string& s) {
    // Exactly the internet date-time without fractions: 20 characters ending in "Z".
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
    char tail = 0;
    // The numeric conversions accept fewer digits than their width, so the length and the
    // separator positions are checked as well: "2026-3-01T09:30:00Z" has 19 characters and is
    // refused.
    if (s.size() != 20 || std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &se, &tail) != 7 ||
        tail != 'Z' || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':')
        throw std::invalid_argument("not an ISO 8601 date and time: " + s);
    const std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(static_cast<unsigned>(mo)),
                                          std::chrono::day(static_cast<unsigned>(d))};
    // ok() refuses dates such as 30 February. Second 60 is let through for leap seconds, and the
    // sum below carries it over: 23:59:60 becomes 00:00:00 of the next day.
    if (!ymd.ok() || h > 23 || mi > 59 || se > 60) throw std::invalid_argument("not a valid date: " + s);
    return std::chrono::sys_days(ymd) + std::chrono::hours(h) + std::chrono::minutes(mi) + std::chrono::seconds(se);
}

}  // namespace LocalModelRuntime
