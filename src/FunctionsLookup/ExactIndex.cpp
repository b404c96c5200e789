/*
 * Hashes a value list once, by kind, so that many exact lookups need no walk over it. The
 * constructor fills every table in a single pass and find only reads them afterwards. Both sides
 * must form keys alike, numbers by adding 0.0 and texts through foldText, or stored items would be
 * missed. Kinds that neither switch names are not stored and find nothing.
 */
#include "FunctionsLookup/ExactIndex.hpp"

#include "FunctionsLookup/MatchValues.hpp"

namespace FunctionsLookup {

using DiduzCore::Value;

ExactIndex::ExactIndex(const ValueList& values, bool backward) {
    numbers_.reserve(static_cast<std::size_t>(values.size()));
    // Walking forward, a backward index lets every later occurrence replace the stored one, which leaves the
    // last occurrence, as a walk from the end keeping the first visit would.
    auto put = [backward](std::optional<std::int64_t>& slot, std::int64_t i) {
        if (!slot || backward) slot = i;
    };
    // scanAll is used because it hands blanks to the visitor too, and empty_ needs them.
    values.scanAll([&](std::int64_t i, const Value& v) {
        switch (v.kind()) {
            case Value::Kind::number: {
                const double key = v.asNumber() + 0.0;  // -0 and 0 share one entry
                // try_emplace leaves an existing entry alone. For 5, 7, 5 a forward index keeps
                // position 0 for 5, and a backward one overwrites it with 2.
                auto [it, inserted] = numbers_.try_emplace(key, i);
                if (!inserted && backward) it->second = i;
                break;
            }
            case Value::Kind::text: {
                // Empty text is entered twice, in empty_ and below in texts_, so that find can
                // serve an empty key with or without emptyEquivalence.
                if (v.textView().empty()) put(empty_, i);
                auto [it, inserted] = texts_.try_emplace(foldText(v.textView()), i);
                if (!inserted && backward) it->second = i;
                break;
            }
            case Value::Kind::boolean:
                put(bools_[v.asBool() ? 1 : 0], i);
                break;
            case Value::Kind::blank:
                put(empty_, i);
                break;
            default:
                break;
        }
        return true;
    });
}

std::optional<std::int64_t> ExactIndex::find(const Value& key, bool emptyEquivalence) const {
    switch (key.kind()) {
        case Value::Kind::number: {
            auto it = numbers_.find(key.asNumber() + 0.0);
            if (it == numbers_.end()) return std::nullopt;
            return it->second;
        }
        case Value::Kind::text: {
            if (key.textView().empty() && emptyEquivalence) return empty_;
            auto it = texts_.find(foldText(key.textView()));
            if (it == texts_.end()) return std::nullopt;
            return it->second;
        }
        case Value::Kind::boolean:
            return bools_[key.asBool() ? 1 : 0];
        case Value::Kind::blank:
            if (emptyEquivalence) return empty_;
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

}  // namespace FunctionsLookup
