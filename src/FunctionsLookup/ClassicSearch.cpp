#include "FunctionsLookup/ClassicSearch.hpp"

#include "FunctionsLookup/Finder.hpp"
#include "FunctionsLookup/Wildcard.hpp"

namespace FunctionsLookup {

using DiduzCore::Value;

std::optional<std::int64_t> ClassicSearch::find(const Value& keyIn, const ValueList& values) const {
    const Value key = keyIn.isBlank() ? Value::num(0) : keyIn;
    if (approximate) return Finder::binary(key, values, false, MatchMode::exactOrSmaller, false);
    if (index) {
        if (key.isText() && Wildcard::mayContainWildcards(key.textView()))
            return Finder::exact(key, values, false, true, false);
        return index->find(key, false);
    }
    return Finder::exact(key, values, false, true, false);
}

}  // namespace FunctionsLookup
