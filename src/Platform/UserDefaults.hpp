#pragma once

// The user defaults: small settings that outlive the process, kept per domain as one JSON object in a
// file under the configuration folder (<config>/zelk-sheet/defaults/<domain>.json, mode 0600).
//
// Values are what JSON holds: booleans, integers, finite floating-point numbers, UTF-8 text, and
// arrays and objects of these. A store holds the whole file in memory; reads never touch the disk.
//
// Writing. With WriteMode::eachChange (the default) every set or remove has written the file
// atomically (Platform::writeFileAtomically) before it returns; with WriteMode::onFlush changes are
// written by flush() and by the destructor. Before each write the store takes an exclusive lock on a
// file beside it ("<file>.lock", flock) and, when another process has changed the file since this
// store last read or wrote it, reads it again and applies its own changes on top, key by key: two
// processes that change different keys both keep their change; for one key the last writer wins.
//
// Failures. A write that fails never throws from set or remove: the change stays in memory and
// pending, lastWriteError() tells why, and the next write tries again; flush() throws the error. A
// file that is not a JSON object (bad JSON, invalid UTF-8, another top level) is damaged: it is renamed
// aside to "<file>.damaged-<UTC time>-<pid>-<n>", never overwritten, the store goes on with what it
// held in memory (nothing, when it is being made), and damage() reports it. A file that exists but
// cannot be read throws FileSystemError from the constructor and from reload().
//
// Thread safety: every member may be called from any thread; one mutex per store serialises them, and
// a write holds it while the file is written.

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace Platform {

class UserDefaults {
  public:
    using Json = nlohmann::json;
    enum class WriteMode : std::uint8_t { eachChange, onFlush };

    struct Damage {
        std::filesystem::path file;    // the store's file
        std::filesystem::path keptAs;  // where the damaged content now lies
        std::string reason;            // what was wrong with it
    };

    // The product's own domain, the one the application's settings use.
    static constexpr std::string_view standardDomain = "ZelkVedur";

    // <Folders::configFolder()>/defaults/<domain>.json. Throws std::invalid_argument for a domain that is
    // not a plain file name (empty, with "/" or a NUL, starting with ".", or longer than 200 bytes).
    static std::filesystem::path fileForDomain(std::string_view domain);

    // The process's one store of `domain` in eachChange mode, made and loaded at its first use (its
    // file is resolved then), kept until the process ends. Throws what fileForDomain and the
    // constructor throw.
    static UserDefaults& shared(std::string_view domain = standardDomain);

    // A store kept in `file`, loaded now. The folder is created (owner-only) at the first write.
    explicit UserDefaults(std::filesystem::path file, WriteMode mode = WriteMode::eachChange);
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;
    // Writes pending changes; a failure is lost here (call flush() first to see it).
    ~UserDefaults();

    const std::filesystem::path& file() const { return file_; }

    // ---- reading: nothing when the key is absent or holds a value of another type ----
    std::optional<bool> getBool(std::string_view key) const;
    // An integer in the signed 64-bit range; a floating-point number with a whole value reads too.
    std::optional<std::int64_t> getInt(std::string_view key) const;
    // Any number.
    std::optional<double> getDouble(std::string_view key) const;
    std::optional<std::string> getString(std::string_view key) const;
    // An array whose elements are all text.
    std::optional<std::vector<std::string>> getStringList(std::string_view key) const;
    // Whatever the key holds.
    std::optional<Json> getJSON(std::string_view key) const;
    bool contains(std::string_view key) const;
    // The keys that start with `prefix` (all keys for an empty one), in byte order.
    std::vector<std::string> keys(std::string_view prefix = {}) const;

    // ---- changing ----
    // Keys are any UTF-8 text. Throw std::invalid_argument, changing nothing, for a key or text that is
    // not valid UTF-8, a number that is not finite, or (setJSON) a null or binary value anywhere.
    void setBool(std::string_view key, bool value);
    void setInt(std::string_view key, std::int64_t value);
    void setDouble(std::string_view key, double value);
    void setString(std::string_view key, std::string_view value);
    void setStringList(std::string_view key, const std::vector<std::string>& value);
    void setJSON(std::string_view key, const Json& value);
    // Whether the key was there.
    bool remove(std::string_view key);

    // ---- the file ----
    // Writes pending changes now (nothing to do when none are pending). Throws FileSystemError; the
    // changes then stay pending.
    void flush();
    // Reads the file again, so that changes of other processes show; pending changes stay on top.
    void reload();
    // The last damaged file this store found and kept aside, if any.
    std::optional<Damage> damage() const;
    // Why the last write failed; nothing once a write has succeeded.
    std::optional<std::string> lastWriteError() const;

  private:
    struct FileIdentity {
        std::uint64_t device = 0, inode = 0, size = 0;
        std::int64_t modifiedNs = 0;
        bool exists = false;
        friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
    };

    void change(std::string_view key, std::optional<Json> value);
    // With mutex_ held: the file's content as the new base of values_, pending changes applied on top.
    void loadLocked(bool keepValuesIfDamaged);
    void writeLocked();
    FileIdentity identity() const;

    const std::filesystem::path file_;
    const WriteMode mode_;
    mutable std::mutex mutex_;
    Json values_ = Json::object();
    std::map<std::string, std::optional<Json>, std::less<>> pending_;  // none: removed
    FileIdentity seen_;
    std::optional<Damage> damage_;
    std::optional<std::string> lastWriteError_;
};

}  // namespace Platform
