#pragma once
// A request composed in the request explorer (route, path and query values, body, preview flag) and the
// store of saved requests, one JSON array in "requests.json" in the automation folder, most recently
// saved first. The store keeps no copy in memory: every call reads the file again.
//
// A file that exists but cannot be read or decoded is never overwritten: before a save or delete writes
// the new list, the unreadable file is moved aside as "requests.json.unreadable-<UTC time>", so the
// requests in it can still be recovered by hand. The new file is written through an owner-only (0600)
// temporary that replaces it in one step.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "DiduzCommands/Core/JSONValue.hpp"
#include "Platform/Uuid.hpp"

namespace DiduzAPIHost {

using SavedTime = std::chrono::sys_time<std::chrono::milliseconds>;

struct ExplorerRequest {
    Platform::Uuid id;
    std::string name;
    std::string route;  // "PUT /v1/workbooks/{id}/ranges/{address}"
    std::map<std::string, std::string> pathValues;
    std::map<std::string, std::string> queryValues;
    std::string body;
    bool preview = false;
    SavedTime savedAt;

    friend bool operator==(const ExplorerRequest&, const ExplorerRequest&) = default;

    // The eight members; savedAt in whole seconds ("2026-05-01T08:30:00Z").
    DiduzCommands::JSONValue json() const;
    // Nothing when a member is missing, null, of the wrong type, or savedAt is in another form.
    static std::optional<ExplorerRequest> fromJSON(const DiduzCommands::JSONValue& value);
    // The copy the explorer saves: a fresh id, the name trimmed, the body indented when it is JSON, savedAt
    // now. Nothing when the trimmed name is empty.
    std::optional<ExplorerRequest> savedCopy(const std::string& name, SavedTime now) const;
};

class SavedRequestStore {
  public:
    explicit SavedRequestStore(std::filesystem::path file) : file_(std::move(file)) {}

    const std::filesystem::path& file() const { return file_; }

    // The saved requests in file order; empty when the file is missing, unreadable or does not decode.
    std::vector<ExplorerRequest> all() const;
    // Puts the request first, replacing any with the same id. Failures are not reported.
    void save(const ExplorerRequest& request);
    // Drops the request with that id; the file is written also when nothing matched.
    void remove(const Platform::Uuid& id);

    // The array as written: indented, keys sorted, "/" escaped.
    static std::string encode(const std::vector<ExplorerRequest>& list);
    // Nothing unless the whole text is an array of readable records.
    static std::optional<std::vector<ExplorerRequest>> decode(std::string_view text);

  private:
    struct Contents {
        std::vector<ExplorerRequest> list;
        bool unreadable = false;  // present but not a readable list
    };
    Contents read() const;
    void write(const std::vector<ExplorerRequest>& list, bool moveAside);

    std::filesystem::path file_;
    mutable std::mutex lock_;
};

// "2026-05-01T08:30:00Z" and back; the reader refuses every other form.
std::string wholeSecondsUTC(SavedTime time);
std::optional<SavedTime> parseWholeSecondsUTC(std::string_view text);

}  // namespace DiduzAPIHost
