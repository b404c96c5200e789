/*
 * Keeps one cached model list per provider identity and decides when a caller gets that list and
 * when the provider is asked again. Lookups lock, make sure the file has been read, and copy their
 * answer out. A refresh takes the lock twice, before the request to check the cache and note the
 * generation, and afterwards to store the result or fall back to the old list. Fetched models pass
 * through the merge with the curated catalogue before they are cached, so cache hits need no
 * second merge. The connection test neither reads nor changes the cache.
 */
#include "DiduzAI/ModelDirectory.hpp"

#include <algorithm>
#include <system_error>

#include <nlohmann/json.hpp>

#include "DiduzAI/Detail/Files.hpp"
#include "HalyxProviders/CuratedCatalog/CuratedCatalog.hpp"
#include "Platform/AtomicFile.hpp"
#include "Platform/Json.hpp"

namespace DiduzAI {

namespace J = Platform::Json;
using HalyxCore::HalyxError;

// An empty clock falls back to the system clock, so now_ can be called without a check. Only the
// path is worked out here, so construction does no file access.
ModelDirectory::ModelDirectory(ProviderFactory factory, std::optional<std::filesystem::path> cacheDirectory, Clock now)
    : factory_(std::move(factory)), now_(now ? std::move(now) : Clock([] { return std::chrono::system_clock::now(); })) {
    if (cacheDirectory) cacheURL_ = *cacheDirectory / cacheFileName;
}

void ModelDirectory::loadLocked() {
    if (loaded_) return;
    // Set before the read, so a missing or unreadable file is tried once and not again on each
    // lookup. The caller must hold lock_.
    loaded_ = true;
    if (!cacheURL_) return;
    const auto bytes = Detail::readFile(*cacheURL_);
    if (!bytes) return;
    // Decoding goes into a local map, so an error halfway through cannot leave some identities
    // loaded and others not.
    std::map<std::string, CacheEntry> decoded;
    try {
        const auto j = Detail::parseJSON(*bytes);
        if (!j) throw Platform::JsonDecodeError("The file is not JSON.");
        J::requireObject(*j);
        for (const auto& [id, value] : j->items()) {
            CacheEntry entry;
            entry.fetchedAt = Detail::decodeISODate(J::member(value, "fetchedAt"));
            const auto& models = J::member(value, "models");
            if (!models.is_array()) J::fail("Expected to decode Array.");
            for (const auto& m : models) entry.models.push_back(decodeModelDescriptor(m));
            decoded.emplace(id, std::move(entry));
        }
    } catch (const std::exception&) {  // the file is dropped as a whole
        decoded.clear();
    }
    cache_ = std::move(decoded);
}

void ModelDirectory::saveLocked() {
    if (!cacheURL_) return;
    try {
        nlohmann::json j = nlohmann::json::object();
        for (const auto& [id, entry] : cache_) {
            nlohmann::json models = nlohmann::json::array();
            for (const auto& m : entry.models) models.push_back(toJSON(m));
            j[id] = {{"fetchedAt", Detail::iso8601(entry.fetchedAt)}, {"models", std::move(models)}};
        }
        // The text is complete before the disk is touched, so a value that cannot be dumped leaves
        // the previous file as it was. The error code of the folder creation is ignored because
        // the write that follows fails on its own if the folder is absent.
        const std::string text = Detail::dump(j);
        std::error_code ec;
        std::filesystem::create_directories(cacheURL_->parent_path(), ec);
        Platform::AtomicWriteOptions options;
        options.permissions = Platform::FilePermissions::ownerOnly;
        Platform::writeFileAtomically(*cacheURL_, text, options);
    } catch (const std::exception&) {  // a cache that cannot be saved is only a slower next start
    }
}

// What the provider reports wins and the catalogue only fills gaps: a live context length of
// 32,000 stays even if the catalogue says 128,000. Capabilities are the exception, being joined,
// so the catalogue can add one but never remove one.
ModelDescriptor ModelDirectory::merge(const HalyxCore::ModelInfo& live, std::optional<Date> fetchedAt) {
    const auto curated = HalyxProviders::CuratedCatalog::info(live.ref);
    if (!curated) return {live, std::nullopt, fetchedAt};
    HalyxCore::ModelInfo info = live;
    bool filled = false;
    const auto take = [&](auto& mine, const auto& theirs) {
        if (!mine && theirs) {
            mine = theirs;
            filled = true;
        }
    };
    take(info.contextLength, curated->contextLength);
    take(info.maxOutputTokens, curated->maxOutputTokens);
    take(info.pricing, curated->pricing);
    // Does not set filled, so a descriptor that took only its vendor from the catalogue names no
    // curated source.
    if (!info.vendor && curated->vendor) info.vendor = curated->vendor;
    // std::includes needs both ranges sorted, so capabilities must stay an ordered container.
    if (!std::includes(info.capabilities.begin(), info.capabilities.end(), curated->capabilities.begin(),
                       curated->capabilities.end())) {
        info.capabilities.insert(curated->capabilities.begin(), curated->capabilities.end());
        filled = true;
    }
    return {std::move(info), filled ? std::optional(curated->source) : std::nullopt, fetchedAt};
}

ModelDescriptor ModelDirectory::descriptor(const HalyxCore::ModelRef& ref) {
    {
        std::lock_guard lock(lock_);
        loadLocked();
        const auto it = cache_.find(ProviderIdentity(ref).id());
        if (it != cache_.end())
            for (const auto& m : it->second.models)
                if (m.ref() == ref) return m;
    }
    if (auto curated = HalyxProviders::CuratedCatalog::info(ref)) {
        // Copied first because the braces below are evaluated left to right, and by then the whole
        // of curated has been moved from.
        auto source = curated->source;
        return {std::move(*curated), std::move(source), std::nullopt};
    }
    HalyxCore::ModelInfo bare;
    bare.ref = ref;
    bare.displayName = ref.modelID;
    bare.capabilities = {HalyxCore::Capability::text};
    return {std::move(bare), std::nullopt, std::nullopt};
}

std::optional<ModelListing> ModelDirectory::cachedListing(const ProviderIdentity& identity) {
    std::lock_guard lock(lock_);
    loadLocked();
    const auto it = cache_.find(identity.id());
    if (it == cache_.end()) return std::nullopt;
    return ModelListing{identity, it->second.models, it->second.fetchedAt, true, std::nullopt};
}

std::vector<ModelDescriptor> ModelDirectory::cachedModels() {
    const auto identities = factory_.usableIdentities();  // reads the settings and keys: outside the lock
    std::lock_guard lock(lock_);
    loadLocked();
    std::vector<ModelDescriptor> out;
    for (const auto& identity : identities) {
        const auto it = cache_.find(identity.id());
        if (it != cache_.end()) out.insert(out.end(), it->second.models.begin(), it->second.models.end());
    }
    return out;
}

ModelListing ModelDirectory::models(const ProviderIdentity& identity, double maxAge, bool forceRefresh) {
    const std::string key = identity.id();
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(lock_);
        loadLocked();
        const auto it = cache_.find(key);
        // The comparison is strict: with a limit of 86,400 seconds, a list exactly that old is
        // fetched again.
        if (!forceRefresh && it != cache_.end() && seconds(it->second.fetchedAt, now_()) < maxAge)
            return {identity, it->second.models, it->second.fetchedAt, true, std::nullopt};
        generation = generation_[key];
    }
    const Date start = now_();
    try {
        const auto provider = factory_.provider(identity);
        const auto reported = provider->listModels();
        const Date fetchedAt = now_();
        std::vector<ModelDescriptor> descriptors;
        descriptors.reserve(reported.size());
        for (const auto& m : reported) descriptors.push_back(merge(m, fetchedAt));
        std::lock_guard lock(lock_);
        // If forget raised the generation from 0 to 1 during the request, the caller still gets
        // the fresh list, but the forgotten identity does not reappear in the cache or the file.
        if (generation_[key] == generation) {  // not forgotten meanwhile
            cache_[key] = CacheEntry{fetchedAt, descriptors};
            saveLocked();
        }
        return {identity, std::move(descriptors), fetchedAt, false, std::nullopt};
    } catch (...) {
        const HalyxError error = HalyxError::wrap(std::current_exception());
        // Unwinding has already released any lock taken in the try block, so locking the mutex
        // again cannot deadlock. If the entry was forgotten meanwhile, there is nothing to fall
        // back to and the error is thrown.
        std::unique_lock lock(lock_);
        const auto it = cache_.find(key);
        if (it == cache_.end()) throw error;
        ModelListing listing{identity, it->second.models, it->second.fetchedAt, true, std::nullopt};
        lock.unlock();
        listing.refreshFailure = ConnectionDiagnostic::failure(identity, error, start, seconds(start, now_()));
        return listing;
    }
}

std::vector<ModelListing> ModelDirectory::refreshAll(double maxAge) {
    std::vector<ModelListing> out;
    for (const auto& identity : factory_.usableIdentities()) {
        try {
            // A limit of zero or less also forces the request. An identity whose request fails but
            // which has a cached list still appears, carrying its refreshFailure.
            out.push_back(models(identity, maxAge, maxAge <= 0));
        } catch (const HalyxError&) {  // an identity without a list is left out
        }
    }
    return out;
}

void ModelDirectory::forget(const ProviderIdentity& identity) {
    std::lock_guard lock(lock_);
    loadLocked();
    const std::string key = identity.id();
    // Bumped under the same lock as the erase, so a finishing request sees both changes or
    // neither. The load above must come first, or the save would overwrite the file without the
    // other identities.
    ++generation_[key];
    cache_.erase(key);
    saveLocked();
}

ConnectionDiagnostic ModelDirectory::testConnection(const ProviderIdentity& identity) {
    const Date start = now_();
    // The enabled setting is consulted only for cloud identities; a local one goes straight to its
    // health check.
    if (!identity.isLocal() && !factory_.settings()->current().preferences(identity).enabled) {
        ConnectionDiagnostic d;
        d.identity = identity;
        d.outcome = ConnectionDiagnostic::Outcome::disabled;
        d.message = std::string(HalyxCore::displayName(identity.kind)) + " is turned off in the AI settings.";
        d.checkedAt = start;
        d.duration = seconds(start, now_());
        return d;
    }
    try {
        const auto status = factory_.provider(identity)->verify();
        return ConnectionDiagnostic::completed(identity, status, start, seconds(start, now_()));
    } catch (...) {
        return ConnectionDiagnostic::failure(identity, HalyxError::wrap(std::current_exception()), start,
                                             seconds(start, now_()));
    }
}

}  // namespace DiduzAI
