#pragma once

// The AI sidebar's conversation with each workbook, kept between launches: one small JSON file per
// workbook file, named by the SHA-256 of the workbook's canonical path (absolute, links resolved), in the
// Conversations folder of the AI folder, so that one file opened by any of its paths finds one conversation. The folder is owner-only (0700) and so is every file (0600): they hold workbook text.
//
// Reading never fails outwardly: a missing, unreadable or undecodable file is an empty conversation and is
// left as it is for the next save to replace. Texts are saved with credentials masked. No state: every
// operation works on the files directly, on the calling thread. A save holds an advisory lock on a sibling
// "<file>.lock" and keeps what another process saved in the meantime, so that two windows or programs
// holding the same workbook's conversation both keep their questions.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Uuid.hpp"

namespace DiduzAIHost {

struct ConversationEntry {
    enum class Role { user, assistant, report, notice };
    Platform::Uuid id;
    Role role = Role::user;
    std::string text;
    std::chrono::system_clock::time_point date;
    std::optional<std::string> model;     // display name of the model that produced it
    std::optional<bool> isLocalModel;
    std::optional<std::string> status;    // a report's final run status ("failed", ...)
    friend bool operator==(const ConversationEntry&, const ConversationEntry&) = default;
};

class ConversationStore {
  public:
    static constexpr std::size_t maxEntries = 400;
    static constexpr std::int64_t currentVersion = 1;

    explicit ConversationStore(std::filesystem::path directory) : directory_(std::move(directory)) {}
    const std::filesystem::path& directory() const { return directory_; }

    // The path a workbook's conversation is kept by: absolute, "." and ".." resolved, and every symbolic link
    // of its existing part resolved, so a relative path, an absolute one and a link to the file are one.
    static std::filesystem::path canonicalPath(const std::filesystem::path& workbook);
    // 64 lower-case hexadecimal digits of the SHA-256 of the canonical path.
    static std::string key(const std::filesystem::path& workbook);
    std::filesystem::path fileURL(const std::filesystem::path& workbook) const;

    // The saved entries, oldest first; empty when there is no readable file. Dates to the whole second.
    // A conversation kept under another form of the same path (the path as given, or absolute with its
    // links unresolved, as earlier versions keyed it) is merged into the canonical file, oldest first and
    // without repeats, and its file removed once the merged one is written.
    std::vector<ConversationEntry> load(const std::filesystem::path& workbook) const;
    // Under the file's lock: adds the entries the file holds that the given ones do not (same id, or same
    // role, second and text), orders them by date, keeps the last 400, masks credentials in their texts,
    // creates the folder (0700) and writes the file atomically (0600). Throws the file system's error; the
    // previous file then stays intact.
    void save(const std::vector<ConversationEntry>& entries, const std::filesystem::path& workbook,
              const std::string& name) const;
    // Deletes the workbook's file and its lock file, under its lock; reports nothing.
    void remove(const std::filesystem::path& workbook) const;
    // Deletes every file of the folder whose extension is exactly ".json", and the lock files of those and of
    // conversations already gone, each under its lock; reports nothing.
    void removeAll() const;

  private:
    std::filesystem::path directory_;
};

}  // namespace DiduzAIHost
