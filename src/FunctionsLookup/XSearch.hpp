#pragma once

// The search front end of XLOOKUP and XMATCH: a match mode and a search mode (forward, backward, binary
// ascending or descending), optionally through a shared ExactIndex.

#include <cstdint>
#include <optional>

#include "DiduzCore/Engine/Evaluator.hpp"
#include "DiduzCore/Model/Value.hpp"
#include "FunctionsLookup/ExactIndex.hpp"
#include "FunctionsLookup/MatchMode.hpp"
#include "FunctionsLookup/ValueList.hpp"

namespace FunctionsLookup {

struct XSearch {
    MatchMode match = MatchMode::exact;
    bool backward = false;
    bool binary = false;
    bool descending = false;
    std::optional<ExactIndex> index;

    // From the worksheet's modes: match 0, -1, 1, 2 and search 1, -1, 2, -2; anything else, and binary search
    // with wildcard matching, raise #VALUE!.
    static DiduzCore::Eval<XSearch> make(std::int64_t matchMode, std::int64_t searchMode);

    std::optional<std::int64_t> find(const DiduzCore::Value& key, const ValueList& values) const;
};

}  // namespace FunctionsLookup
