#pragma once

// The search front end of VLOOKUP, HLOOKUP, LOOKUP and MATCH: approximate (binary search in ascending data,
// the last of a run of equal values) or exact (the first equal item, case-insensitive for text, with
// wildcards for text keys), optionally through a shared ExactIndex.

#include <cstdint>
#include <memory>
#include <optional>

#include "DiduzCore/Model/Value.hpp"
#include "FunctionsLookup/ExactIndex.hpp"
#include "FunctionsLookup/ValueList.hpp"

namespace FunctionsLookup {

struct ClassicSearch {
    bool approximate = false;
    std::optional<ExactIndex> index;
    // An index kept across calls (used when `index` is empty).
    std::shared_ptr<const ExactIndex> shared;

    // Chooses the index of an exact search of `keys` keys in `values`: one kept across calls, else one
    // of this call's own when the keys are many, else none (a scan).
    void useIndexFor(std::int64_t keys, const ValueList& values);

    std::optional<std::int64_t> find(const DiduzCore::Value& key, const ValueList& values) const;
};

}  // namespace FunctionsLookup
