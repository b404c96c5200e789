#pragma once

// The on-disk home of installed local models: one folder per model, named by its id, holding the
// card's files and "manifest.json" (the card, its revision, when it was installed and the SHA-256 of
// every file). Downloads fill ".staging/<id>-<revision prefix>" and install moves that folder into
// place in one step; removal moves a model folder into ".trash" in one step and deletes it there.
// Names starting with "." are never models. Folders are made 0700 and the manifest 0600.
//
// A value holding only its root; every call reads or changes the disk, none keeps state, and readers
// that meet a half-made or foreign folder skip it. No lock: a model folder comes and goes by rename.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "LocalModelRuntime/LocalModelCard.hpp"

namespace LocalModelRuntime {

struct InstalledModel {
    std::string id;
    std::string revision;
    LocalModelCard card;
    std::chrono::sys_seconds installedAt{};
    std::map<std::string, std::string> fileHashes;  // relative path to lower-case SHA-256 hex
    std::int64_t sizeBytes = 0;                     // the card's totalBytes
    std::filesystem::path directory;                // not in the manifest: where it was read from
    // Not in the manifest either: what the model's files take on disk as read, and how many of them are
    // gone (a file removed by hand, until Repair brings it back).
    std::int64_t bytesOnDisk = 0;
    std::size_t missingFiles = 0;
    bool operator==(const InstalledModel&) const = default;
};

class ModelStoreError : public std::runtime_error {
  public:
    enum class Kind { notInstalled, unsafeID, io };
    ModelStoreError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const noexcept { return kind_; }

  private:
    Kind kind_;
};

class ModelStore {
  public:
    static constexpr const char* manifestName = "manifest.json";

    explicit ModelStore(std::filesystem::path root);
    // <XDG_DATA_HOME>/zelk-sheet/Models, beside the AI folder.
    static std::filesystem::path defaultRoot();

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path directory(const std::string& id) const { return root_ / id; }
    // ".staging/<id>-<first 8 characters of the revision>".
    std::filesystem::path stagingDirectory(const LocalModelCard& card) const;

    // Makes the root (0700) and marks it as a cache folder that backups skip (CACHEDIR.TAG). Throws
    // ModelStoreError io "The models folder could not be created: <reason>".
    void prepare() const;
    // Writes the manifest into `staging` and puts the folder in the model's place: a rename when the
    // model is new, an atomic exchange with the installed revision otherwise, whose old tree is then
    // deleted without following any symbolic link inside it. On failure the staging folder stays as it
    // is (manifest included) and ModelStoreError io "“<id>” could not be installed: <reason>" is thrown.
    InstalledModel install(const LocalModelCard& card, const std::filesystem::path& staging,
                           const std::map<std::string, std::string>& hashes,
                           std::chrono::sys_seconds now) const;
    // The model whose folder and manifest agree, or nothing (unsafe id, no folder, a manifest that is
    // missing, does not decode, lacks a key or names another id).
    std::optional<InstalledModel> installedModel(const std::string& id) const;
    // Every readable model, by id ascending; empty when the root does not exist.
    std::vector<InstalledModel> installed() const;
    // Moves the model folder into ".trash" and deletes it there. Throws ModelStoreError: unsafeID
    // before touching anything, notInstalled, or io "“<id>” could not be removed: <reason>".
    void uninstall(const std::string& id) const;
    std::int64_t installedBytes() const;
    // Free bytes for this user on the volume of the root (of its nearest existing parent before it exists).
    std::optional<std::int64_t> freeDiskBytes() const;
    // Empties ".trash" and removes staging folders other than those of `keep`. Failures are ignored.
    void cleanup(const std::vector<LocalModelCard>& keep) const;

  private:
    std::filesystem::path root_;
};

// The manifest's text and its reading; decoding throws for any fault (missing key, wrong type, a date
// that is not "YYYY-MM-DDTHH:MM:SSZ").
// The internet date-time in UTC without fractions, "2026-03-01T09:30:00Z", and its exact reading
// (std::invalid_argument for any other text).
std::string formatInternetDate(std::chrono::sys_seconds t);
std::chrono::sys_seconds parseInternetDate(const std::string& text);

std::string encodeManifest(const InstalledModel& model);
InstalledModel decodeManifest(std::string_view text);

}  // namespace LocalModelRuntime
