/*
 * Answers a lookup by binary search, through a hash-style index or by a scan. For an exact search
 * to profit from an index, useIndexFor has to run before find and with the same list, because the
 * positions returned belong to that list.
 */
#include "FunctionsLookup/ClassicSearch.hpp"

#include "FunctionsLookup/ExactIndexCache.hpp"
#include "FunctionsLookup/Finder.hpp"
#include "FunctionsLookup/LookupSupport.hpp"
#include "FunctionsLookup/Wildcard.hpp"

namespace FunctionsLookup {

using DiduzCore::Value;

void ClassicSearch::useIndexFor(std::int64_t keys, const ValueList& values) {
    shared = ExactIndexCache::forward(values);
    // Building an index costs a pass over the list, so a few keys or a short list are left to the
    // scan.
    if (!shared && keys >= indexMinKeys && values.size() >= indexMinItems) index.emplace(values, false);
}

std::optional<std::int64_t> ClassicSearch::find(const Value& keyIn, const ValueList& values) const {
    const Value key = keyIn.isBlank() ? Value::num(0) : keyIn;
    if (approximate) return Finder::binary(key, values, false, MatchMode::exactOrSmaller, false);
    if (const ExactIndex* indexed = index ? &*index : shared.get()) {
        // A pattern can match many different texts, so it cannot be looked up as one key and needs
        // the scan.
        if (key.isText() && Wildcard::mayContainWildcards(key.textView()))
            return Finder::exact(key, values, false, true, false);
        return indexed->find(key, false);
    }
    return Finder::exact(key, values, false, true, false);
}

}  // namespace FunctionsLookup
