/*
 * Names the limits and converts them to and from text; the lookup goes through toString(), so both
 * directions share one spelling.
 */
#pragma once

// Which budget of a load was exceeded.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace DiduzIO {

enum class LoadLimit : std::uint8_t { cells, memory, expansion, cellText };

// A new enumerator must be added here as well, or loadLimitFromString() cannot find it.
inline constexpr std::array<LoadLimit, 4> allLoadLimits{LoadLimit::cells, LoadLimit::memory,
                                                        LoadLimit::expansion, LoadLimit::cellText};

constexpr std::string_view toString(LoadLimit limit) {
    switch (limit) {
        case LoadLimit::cells:
            return "cells";
        case LoadLimit::memory:
            return "memory";
        case LoadLimit::expansion:
            return "expansion";
        case LoadLimit::cellText:
            return "cellText";
    }
    // Reached only by a value outside the enumerators.
    return "cells";
}

// Matches exactly, case included.
constexpr std::optional<LoadLimit> loadLimitFromString(std::string_view text) {
    for (LoadLimit l : allLoadLimits)
        if (toString(l) == text) return l;
    return std::nullopt;
}

}  // namespace DiduzIO
