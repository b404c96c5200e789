#pragma once

// The one list of local models the application shows and chooses from: every catalogue card, every
// card added from the model hub, and every installed model, each joined with its installed copy, its
// compatibility with this computer and the categories it is listed under. An immutable snapshot built
// afresh after any change; it reads no file itself.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "LocalModelRuntime/Compatibility.hpp"
#include "LocalModelRuntime/ModelStore.hpp"

namespace LocalModelRuntime {

struct ModelRegistryEntry {
    LocalModelCard card;
    std::optional<InstalledModel> installed;  // whatever its revision
    CompatibilityReport compatibility;
    std::vector<ModelCategory> categories;
    bool operator==(const ModelRegistryEntry&) const = default;

    bool isInstalled() const { return installed.has_value(); }
    bool updateAvailable() const { return installed && installed->revision != card.revision; }
    std::int64_t estimatedMemoryBytes() const;
};

class ModelRegistry {
  public:
    ModelRegistry() = default;
    // Catalogue cards in order, then the hub cards whose ids the catalogue lacks, then the installed
    // models that neither lists (with the card of their manifest).
    ModelRegistry(const std::vector<LocalModelCard>& catalog, const std::vector<InstalledModel>& installed,
                  const LocalHardware& hardware, const MemorySituation& situation, const CompatibilityEngine& engine,
                  const std::map<std::string, LocalBenchmarkResult>& measurements,
                  const std::vector<LocalModelCard>& extraCards);

    const std::vector<ModelRegistryEntry>& entries() const { return entries_; }
    const ModelRegistryEntry* entry(std::string_view id) const;
    std::vector<ModelRegistryEntry> entries(ModelCategory category) const;
    std::vector<ModelRegistryEntry> installed() const { return entries(ModelCategory::installed); }
    // The categories some entry carries, in the order of allModelCategories.
    std::vector<ModelCategory> categories() const;
    // Entries whose id, name, publisher, family, repository or architecture contains the query, or one
    // of whose tags equals it, ignoring case; an empty query matches all.
    std::vector<ModelRegistryEntry> search(std::string_view query) const;
    // The best recommended tool-calling model that can load now: an excellent fit first, then the most
    // parameters, then the smaller id.
    const ModelRegistryEntry* suggestedDefault() const;

  private:
    std::vector<ModelRegistryEntry> entries_;
};

}  // namespace LocalModelRuntime
