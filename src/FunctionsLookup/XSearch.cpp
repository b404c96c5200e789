/*
 * Turns the worksheet's two mode numbers into search settings and sends each key to the matching
 * routine. make has to come first; a caller may then fill in the index before calling find, which
 * changes nothing in the object and so can serve many keys.
 */
#include "FunctionsLookup/XSearch.hpp"

#include "FunctionsLookup/Finder.hpp"
#include "FunctionsLookup/Wildcard.hpp"

namespace FunctionsLookup {

using DiduzCore::CellError;
using DiduzCore::Value;

DiduzCore::Eval<XSearch> XSearch::make(std::int64_t matchMode, std::int64_t searchMode) {
    XSearch s;
    switch (matchMode) {
        case 0:
            s.match = MatchMode::exact;
            break;
        case -1:
            s.match = MatchMode::exactOrSmaller;
            break;
        case 1:
            s.match = MatchMode::exactOrLarger;
            break;
        case 2:
            s.match = MatchMode::wildcard;
            break;
        default:
            return std::unexpected(CellError::value);
    }
    switch (searchMode) {
        case 1:
            break;
        case -1:
            s.backward = true;
            break;
        case 2:
            s.binary = true;
            break;
        case -2:
            s.binary = true;
            // The descending flag is set only together with binary; reverse linear search uses
            // backward instead.
            s.descending = true;
            break;
        default:
            return std::unexpected(CellError::value);
    }
    if (s.binary && s.match == MatchMode::wildcard) return std::unexpected(CellError::value);
    return s;
}

std::optional<std::int64_t> XSearch::find(const Value& key, const ValueList& values) const {
    if (binary) {
        // A blank key counts as 0 in the binary and approximate searches, while the exact and
        // wildcard path below passes it on as a blank.
        const Value k = key.isBlank() ? Value::num(0) : key;
        return Finder::binary(k, values, descending, match, !descending);
    }
    if (match == MatchMode::exact || match == MatchMode::wildcard) {
        const bool wild = match == MatchMode::wildcard;
        if (index) {
            // The index is asked only for whole keys, so in wildcard mode a text holding "*", "?"
            // or "~" has to scan the list. In exact mode such a text goes to the index like any
            // other.
            if (wild && key.isText() && Wildcard::mayContainWildcards(key.textView()))
                return Finder::exact(key, values, backward, true, true);
            return index->find(key, true);
        }
        return Finder::exact(key, values, backward, wild, true);
    }
    const Value k = key.isBlank() ? Value::num(0) : key;
    return Finder::approxLinear(k, values, match == MatchMode::exactOrLarger, backward);
}

}  // namespace FunctionsLookup
