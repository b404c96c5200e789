#pragma once

// Which models each provider identity offers: fetched from the provider, merged with the curated
// catalogue, kept per identity in memory and in ai-models-cache.json (owner-only), served again while
// young enough and, after a failed refresh, served from the cache together with the failure. Also the
// connection test of the provider settings.
//
// One mutex guards the cache; it is never held while a provider is asked or a health check runs, so a
// lookup never waits for the network.

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "DiduzAI/ModelDescriptor.hpp"
#include "DiduzAI/ProviderFactory.hpp"

namespace DiduzAI {

class ModelDirectory {
  public:
    using Clock = std::function<Date()>;
    static constexpr std::string_view cacheFileName = "ai-models-cache.json";
    static constexpr double defaultMaxAge = 86'400;

    struct CacheEntry {
        Date fetchedAt;
        std::vector<ModelDescriptor> models;
        friend bool operator==(const CacheEntry&, const CacheEntry&) = default;
    };

    // Without a cache folder everything stays in memory. The file is read on first use.
    ModelDirectory(ProviderFactory factory, std::optional<std::filesystem::path> cacheDirectory = std::nullopt,
                   Clock now = {});

    const ProviderFactory& factory() const noexcept { return factory_; }

    // The cached descriptor of the model, else the catalogue's, else one that knows only the reference.
    ModelDescriptor descriptor(const HalyxCore::ModelRef& ref);
    std::optional<ModelListing> cachedListing(const ProviderIdentity& identity);
    // The cached models of the identities usable now, in their order.
    std::vector<ModelDescriptor> cachedModels();
    // Throws HalyxError when the refresh fails and nothing is cached.
    ModelListing models(const ProviderIdentity& identity, double maxAge = defaultMaxAge, bool forceRefresh = false);
    std::vector<ModelListing> refreshAll(double maxAge);
    // Drops the identity's entry and saves; a listing that was in flight for it stores nothing.
    void forget(const ProviderIdentity& identity);
    ConnectionDiagnostic testConnection(const ProviderIdentity& identity);

    static ModelDescriptor merge(const HalyxCore::ModelInfo& live, std::optional<Date> fetchedAt);

  private:
    void loadLocked();
    void saveLocked();
    double seconds(Date from, Date to) const { return std::chrono::duration<double>(to - from).count(); }

    ProviderFactory factory_;
    std::optional<std::filesystem::path> cacheURL_;
    Clock now_;
    std::mutex lock_;
    std::map<std::string, CacheEntry> cache_;
    // Bumped by forget: a listing stores its result only when the identity's generation is unchanged.
    std::map<std::string, std::uint64_t> generation_;
    bool loaded_ = false;
};

}  // namespace DiduzAI
