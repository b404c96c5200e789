#pragma once

// The user's command scripts in one folder (0700): one JSON document per script, named by its upper-case
// UUID, holding the script and up to 50 earlier versions, and "runs.json" with the newest 200 run records.
// Every operation reads its files afresh; every change is written atomically and is on disk when the call
// returns. A document or run file that no longer reads is moved aside ("<name>.unreadable-<UTC time>")
// before anything replaces it, so a save never drops what it could not read. Run records are changed
// under the store's lock and an advisory lock on "runs.json.lock", so two windows, the API service and
// another process can record runs at once without losing one.

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "AutomationConsole/CommandScript.hpp"

namespace AutomationConsole {

class ScriptStoreError : public std::runtime_error {
  public:
    enum class Kind : std::uint8_t { notAScript, io };
    static ScriptStoreError notAScript(const std::string& detail) {
        return ScriptStoreError(Kind::notAScript, "This file is not an Zelk Vedur command script: " + detail);
    }
    static ScriptStoreError io(const std::string& message) { return ScriptStoreError(Kind::io, message); }
    Kind kind() const noexcept { return kind_; }

  private:
    ScriptStoreError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
    Kind kind_;
};

class ScriptStore {
  public:
    static constexpr std::string_view formatName = "zelk-sheet-command-script";
    static constexpr std::string_view fileExtension = "zelkscript";
    // The largest file an import reads.
    static constexpr std::size_t maxImportBytes = 8 * 1024 * 1024;

    // Creates the folder (0700) when missing; a failure shows in later operations.
    explicit ScriptStore(std::filesystem::path directory);

    const std::filesystem::path& directory() const { return directory_; }
    std::size_t maxVersions = 50;
    std::size_t maxRuns = 200;

    // Every readable script, by lower-cased name, then by id.
    std::vector<CommandScript> scripts() const;
    std::optional<CommandScript> script(const Platform::Uuid& id) const;
    // Writes the script with `updatedAt` = now and the stored state as its newest version; a script equal
    // to the stored one (but for updatedAt) writes nothing and answers the stored one. Throws
    // ScriptStoreError::io.
    CommandScript save(CommandScript script, WallTime now);
    void remove(const Platform::Uuid& id);
    std::vector<ScriptVersion> versions(const Platform::Uuid& id) const;
    std::optional<CommandScript> restore(const Platform::Uuid& id, const Platform::Uuid& version, WallTime now);

    static std::string exportData(const CommandScript& script);
    void exportScript(const CommandScript& script, const std::filesystem::path& to) const;
    // The imported script with a new id; throws ScriptStoreError::notAScript.
    static CommandScript decodeImport(std::string_view bytes);
    // Reads (a regular file of at most 8 MiB), decodes and saves; throws ScriptStoreError.
    CommandScript importScript(const std::filesystem::path& from);

    // Newest first; all, or those of one script.
    std::vector<ScriptRunRecord> runs(const std::optional<Platform::Uuid>& script = std::nullopt) const;
    // Never throws: a run that cannot be written is not recorded.
    void append(const ScriptRunRecord& run);

  private:
    struct Document {
        CommandScript script;
        std::vector<ScriptVersion> versions;
    };
    enum class Read : std::uint8_t { missing, unreadable, ok };
    std::filesystem::path fileOf(const Platform::Uuid& id) const;
    std::pair<Read, Document> readDocument(const std::filesystem::path& file) const;
    CommandScript saveLocked(CommandScript script, WallTime now);

    struct FileStamp {
        std::uint64_t device = 0, inode = 0;
        std::int64_t size = 0, changedNs = 0;
        friend bool operator==(const FileStamp&, const FileStamp&) = default;
    };
    struct Listed {
        FileStamp stamp;
        CommandScript script;
    };

    std::filesystem::path directory_;
    mutable std::mutex lock_;
    // What scripts() decoded, by file, with the file's stamp then.
    mutable std::map<std::string, Listed> listed_;
};

// Reads JSON text with arrays and objects nested at most `maxDepth` deep (a deeper text is refused before
// any recursive walk could meet it). Throws DiduzCommands::JSONDecodingError.
JSONValue parseJSONCapped(std::string_view text, int maxDepth = 256);

}  // namespace AutomationConsole
