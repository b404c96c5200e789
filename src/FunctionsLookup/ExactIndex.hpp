#pragma once

// A hashed index of a value list for many exact lookups against it within one function call: numbers,
// texts (by their matching form, the same rule as the linear scans) and booleans, plus the first blank cell
// or empty text. Built forward the first occurrence wins; built backward the last.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "DiduzCore/Model/Value.hpp"
#include "FunctionsLookup/ValueList.hpp"

namespace FunctionsLookup {

class ExactIndex {
  public:
    ExactIndex(const ValueList& values, bool backward);

    std::optional<std::int64_t> find(const DiduzCore::Value& key, bool emptyEquivalence) const;

  private:
    struct StringHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<double, std::int64_t> numbers_;
    std::unordered_map<std::string, std::int64_t, StringHash, std::equal_to<>> texts_;
    std::optional<std::int64_t> bools_[2];
    std::optional<std::int64_t> empty_;
};

}  // namespace FunctionsLookup
