#pragma once

// The search engines over one value list: binary search over sorted data, the exact linear scan and the
// approximate linear scan over unsorted data. Each returns a 0-based position or nothing; none raises or
// reads cells beyond the list.

#include <cstdint>
#include <optional>

#include "DiduzCore/Model/Value.hpp"
#include "FunctionsLookup/MatchMode.hpp"
#include "FunctionsLookup/ValueList.hpp"

namespace FunctionsLookup::Finder {

// Binary search in data sorted ascending (or descending) that steps over incomparable items. A key found
// equal is returned (moved back to the first of its run with `firstOfEqualRun`); otherwise the mode decides
// between the nearest smaller or larger item of the key's class and nothing.
std::optional<std::int64_t> binary(const DiduzCore::Value& key, const ValueList& values, bool descending,
                                   MatchMode mode, bool firstOfEqualRun);

// The first item equal to the key in scan order (from the end with `backward`). With `wildcard` a text key
// holding "*", "?" or "~" is a pattern; with `emptyEquivalence` a blank or empty-text key finds the first
// blank cell or empty text.
std::optional<std::int64_t> exact(const DiduzCore::Value& key, const ValueList& values, bool backward,
                                  bool wildcard, bool emptyEquivalence);

// For unsorted data: an item equal to the key, else the closest item above it (`larger`) or below it, of
// the key's class; among equally close items the first in scan order.
std::optional<std::int64_t> approxLinear(const DiduzCore::Value& key, const ValueList& values, bool larger,
                                         bool backward);

}  // namespace FunctionsLookup::Finder
