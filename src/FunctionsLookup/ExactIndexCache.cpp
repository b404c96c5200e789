/*
 * Decides for each list whether an index should serve its lookups, and keeps the few built on this
 * thread. A list passes the size limits, gets its content key, and is then looked for among the
 * kept indexes. On a miss the first meeting only notes the key, and a later one builds the index.
 * The order matters because metBefore records the key as it answers.
 */
#include "FunctionsLookup/ExactIndexCache.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace FunctionsLookup {

namespace {

struct Cache {
    struct Entry {
        ValueList::ContentKey key;
        std::shared_ptr<const ExactIndex> index;
        std::uint64_t lastUse = 0;
    };
    std::array<Entry, ExactIndexCache::capacity> entries;
    // Lists met once and not indexed yet: the second meeting builds the index.
    std::array<ValueList::ContentKey, 8> seen{};
    // The seen keys form a ring: once 8 are noted, the next new one overwrites the oldest, which
    // then counts as unmet again.
    std::size_t nextSeen = 0;
    std::uint64_t clock = 0;

    std::shared_ptr<const ExactIndex> find(const ValueList::ContentKey& key) {
        for (Entry& e : entries) {
            if (e.index && e.key == key) {
                e.lastUse = ++clock;
                return e.index;
            }
        }
        return nullptr;
    }

    // Records a first meeting; true when the list was met before.
    bool metBefore(const ValueList::ContentKey& key) {
        for (const auto& k : seen)
            if (k == key) return true;
        seen[nextSeen] = key;
        nextSeen = (nextSeen + 1) % seen.size();
        return false;
    }

    std::shared_ptr<const ExactIndex> keep(const ValueList::ContentKey& key, const ValueList& values) {
        Entry* slot = &entries.front();
        // A slot without an index has lastUse 0, below any clock value handed out, so it is taken
        // first. With all slots full and uses 5, 2, 9, 7, the second is replaced.
        for (Entry& e : entries)
            if (!e.index || e.lastUse < slot->lastUse) slot = &e;
        slot->key = key;
        slot->index = std::make_shared<const ExactIndex>(values, false);
        slot->lastUse = ++clock;
        return slot->index;
    }
};

}  // namespace

std::shared_ptr<const ExactIndex> ExactIndexCache::forward(const ValueList& values) {
    if (values.size() < minItems || values.size() > maxItems) return nullptr;
    const std::optional<ValueList::ContentKey> key = values.contentKey();
    if (!key) return nullptr;
    // One cache for each thread, so it needs no lock.
    thread_local Cache cache;
    if (auto found = cache.find(*key)) return found;
    if (!cache.metBefore(*key)) return nullptr;
    return cache.keep(*key, values);
}

}  // namespace FunctionsLookup
