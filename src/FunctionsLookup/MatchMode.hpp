#pragma once

#include <cstdint>

namespace FunctionsLookup {

// How a key matches: exactly, exactly or the next smaller, exactly or the next larger, or as a wildcard
// pattern.
enum class MatchMode : std::uint8_t { exact, exactOrSmaller, exactOrLarger, wildcard };

}  // namespace FunctionsLookup
